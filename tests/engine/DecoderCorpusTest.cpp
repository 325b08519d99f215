// The decoders of the new kinds on the real files of the shared corpus: every PNG, HEIF and
// RAW with a preview gives its picture at the size its manifest states, a RAW without one
// gives none, every film its first frame, frame size and duration; and the same files cut in
// half either fail (and say why, for films) or show exactly what the whole file shows.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "CorpusManifest.h"
#include "DecoderHelpers.h"
#include "preview/ItemPicture.h"
#include "support/Tools.h"

namespace {

const SPictureTarget kCell{100, 90};

struct SKind {
    const char* folder;
    EPictureFamily family;
    const char* sizePattern;  // in the description: width x height
};

const SKind kPictureKinds[] = {
    {"png", EPictureFamily::Png, R"((\d+)x(\d+) \d+-bit)"},
    {"heic", EPictureFamily::Heif, R"(primary image (\d+)x(\d+))"},
    {"raw", EPictureFamily::Raw, R"(; (\d+)x(\d+);)"},
};
const SKind kFilmKinds[] = {
    {"mp4", EPictureFamily::Film, R"((\d+)x(\d+), \d+ frames)"},
    {"avi", EPictureFamily::Film, R"((\d+)x(\d+), \d+ frames)"},
};

// The manifests' codecs (FFmpeg's short names) as the preview's names of them begin.
const std::map<std::string, std::string> kCodecNames = {
    {"h264", "H.264"}, {"hevc", "H.265"}, {"mjpeg", "Motion JPEG"}, {"mpeg4", "MPEG-4"}, {"cinepak", "Cinepak"}};

bool SizeIn(const std::string& text, const char* pattern, uint32_t& width, uint32_t& height)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern)))
        return false;
    width = static_cast<uint32_t>(std::stoul(m[1]));
    height = static_cast<uint32_t>(std::stoul(m[2]));
    return true;
}

struct SDecoded {
    bool ok = false;
    CPicture picture;
    SFilmInfo film;
};

// Through the entry point, as the result list will call it: the kinds decoded from memory
// with their bytes, the others through a source.
SDecoded Decode(EPictureFamily family, const std::vector<uint8_t>& bytes, const SPictureTarget& target = kCell)
{
    SDecoded d;
    if (DecodesFromMemory(family)) {
        d.ok = DecodeItemPicture(family, bytes.data(), bytes.size(), target, d.picture);
    } else {
        uint64_t read = 0;
        d.ok = DecodeItemPicture(family, CountingSource(bytes, &read), target, d.picture, &d.film);
    }
    return d;
}

void ExpectCoversCell(const CPicture& picture, const std::string& file)
{
    EXPECT_GE(picture.PixelWidth(), std::min(kCell.width, picture.Width())) << file;
    EXPECT_GE(picture.PixelHeight(), std::min(kCell.height, picture.Height())) << file;
    EXPECT_LE(picture.PixelWidth(), picture.Width()) << file;
    EXPECT_LE(picture.PixelHeight(), picture.Height()) << file;
}

TEST(DecoderCorpusTest, EveryPictureDecodesAtTheSizeItsManifestStates)
{
    for (const SKind& kind : kPictureKinds) {
        if (!HaveCorpusFolder(kind.folder))
            GTEST_SKIP() << "no corpus folder " << kind.folder << " under " << CorpusDir();
        for (auto& row : ReadManifest(kind.folder)) {
            const std::string& file = row["file"];
            uint32_t width = 0, height = 0;
            ASSERT_TRUE(SizeIn(row["description"], kind.sizePattern, width, height)) << file;
            const SDecoded d = Decode(kind.family, ReadFileBytes(CorpusDir() + "/" + kind.folder + "/" + file));
            if (kind.family == EPictureFamily::Raw && row["preview_bytes"] == "0") {
                EXPECT_FALSE(d.ok) << file << ": a RAW without a preview is shown by its icon";
                continue;
            }
            ASSERT_TRUE(d.ok) << file;
            if (kind.family == EPictureFamily::Raw &&
                uint64_t{d.picture.PixelWidth()} * d.picture.PixelHeight() * 3 <= std::stoull(row["preview_bytes"])) {
                // A bitmap preview smaller than the cell is shown whole.
            } else {
                ExpectCoversCell(d.picture, file);
            }
            EXPECT_EQ(d.picture.Warnings(), 0u) << file;
            if (kind.family != EPictureFamily::Raw) {
                EXPECT_EQ(d.picture.Width(), width) << file;
                EXPECT_EQ(d.picture.Height(), height) << file;
                continue;
            }
            // A RAW's own size is what a converter develops of its sensor (LibRaw's visible
            // area), a little more than the size the camera writes its pictures at...
            EXPECT_NEAR(d.picture.Width(), width, width * 0.03) << file;
            EXPECT_NEAR(d.picture.Height(), height, height * 0.03) << file;
            // ...and the preview is shaped like the camera's picture.
            const double aspect = double(width) / height;
            EXPECT_NEAR(double(d.picture.PixelWidth()) / d.picture.PixelHeight(), aspect, aspect * 0.02) << file;
        }
    }
}

TEST(DecoderCorpusTest, EveryFilmGivesItsFirstFrameFrameSizeAndDuration)
{
    for (const SKind& kind : kFilmKinds) {
        if (!HaveCorpusFolder(kind.folder))
            GTEST_SKIP() << "no corpus folder " << kind.folder << " under " << CorpusDir();
        for (auto& row : ReadManifest(kind.folder)) {
            const std::string& file = row["file"];
            const std::string& description = row["description"];
            uint32_t width = 0, height = 0;
            ASSERT_TRUE(SizeIn(description, kind.sizePattern, width, height)) << file;
            const SDecoded d = Decode(kind.family, ReadFileBytes(CorpusDir() + "/" + kind.folder + "/" + file));
            // The headers give the frame size even when no frame is there.
            EXPECT_EQ(d.film.width, width) << file;
            EXPECT_EQ(d.film.height, height) << file;
            // Its video's codec by the name people know it by.
            std::smatch codec;
            ASSERT_TRUE(std::regex_search(description, codec, std::regex(R"((\w+) \d+x\d+, \d+ frames)"))) << file;
            EXPECT_TRUE(d.film.codec.starts_with(kCodecNames.at(codec[1]))) << file << ": " << d.film.codec;
            std::smatch seconds;
            if (std::regex_search(description, seconds, std::regex(R"(; (\d+\.\d+) s)"))) {
                EXPECT_NEAR(d.film.durationSeconds, std::stod(seconds[1]), 0.1) << file;
            }
            if (description.find("movi data removed") != std::string::npos) {
                EXPECT_FALSE(d.ok) << file << ": a header without frames";
                EXPECT_FALSE(d.film.error.empty()) << file;
                continue;
            }
            ASSERT_TRUE(d.ok) << file << ": " << d.film.error;
            EXPECT_EQ(d.picture.Width(), width) << file;
            EXPECT_EQ(d.picture.Height(), height) << file;
            ExpectCoversCell(d.picture, file);
        }
    }
}

// What a file cut in half shows: nothing (and a film says why), or for a PNG the rows before
// the cut, or for a film or RAW whose needed parts all lie before the cut exactly what the
// whole file shows.
TEST(DecoderCorpusTest, FilesCutInHalfFailCleanlyOrShowWhatTheyStillHold)
{
    const SKind kinds[] = {kPictureKinds[0], kPictureKinds[1], kPictureKinds[2], kFilmKinds[0], kFilmKinds[1]};
    for (const SKind& kind : kinds) {
        if (!HaveCorpusFolder(kind.folder))
            GTEST_SKIP() << "no corpus folder " << kind.folder << " under " << CorpusDir();
        for (auto& row : ReadManifest(kind.folder)) {
            const std::string& file = row["file"];
            std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() + "/" + kind.folder + "/" + file);
            const SDecoded whole = Decode(kind.family, bytes);
            bytes.resize(bytes.size() / 2);
            const SDecoded cut = Decode(kind.family, bytes);
            switch (kind.family) {
            case EPictureFamily::Png: {
                const auto idat = std::search(bytes.begin(), bytes.end(), std::begin("IDAT"), std::end("IDAT") - 1);
                if (idat == bytes.end()) {
                    EXPECT_FALSE(cut.ok) << file << ": cut before its image data";
                    break;
                }
                ASSERT_TRUE(cut.ok) << file;
                EXPECT_GT(cut.picture.Warnings(), 0u) << file;
                ASSERT_EQ(cut.picture.PixelWidth(), whole.picture.PixelWidth()) << file;
                for (uint32_t x = 0; x < cut.picture.PixelWidth(); ++x)
                    ASSERT_EQ(PixelAt(cut.picture, x, 0), PixelAt(whole.picture, x, 0)) << file << " at " << x;
                // The rows never reached show the background.
                EXPECT_EQ(PixelAt(cut.picture, 0, cut.picture.PixelHeight() - 1), (std::array<uint8_t, 3>{255, 255, 255}))
                    << file;
                break;
            }
            case EPictureFamily::Heif:
                EXPECT_FALSE(cut.ok) << file << ": libheif refuses data that its item locations run past";
                break;
            case EPictureFamily::Raw:
                // A CRW keeps its heap's table in its last bytes; a TIFF-based RAW its
                // preview near the start.
                if (row["preview_bytes"] == "0" || row["container"].rfind("CIFF", 0) == 0) {
                    EXPECT_FALSE(cut.ok) << file;
                    break;
                }
                ASSERT_TRUE(cut.ok) << file;
                EXPECT_EQ(MeanDifference(cut.picture, whole.picture), 0.0) << file;
                EXPECT_EQ(cut.picture.Width(), whole.picture.Width()) << file;
                break;
            default:  // films: the first frame needs the index and the first samples
                if (row["moov_after_mdat"] == "yes" || !whole.ok) {
                    EXPECT_FALSE(cut.ok) << file << ": its index was in the lost half";
                    EXPECT_FALSE(cut.film.error.empty()) << file;
                    break;
                }
                ASSERT_TRUE(cut.ok) << file << ": " << cut.film.error;
                EXPECT_EQ(MeanDifference(cut.picture, whole.picture), 0.0) << file;
            }
        }
    }
}

}  // namespace
