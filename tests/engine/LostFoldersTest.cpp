// A quick-formatted card: the format wrote new, empty tables and an empty root, and left the
// old folders and the pictures in place. The scan finds the folders on its own, their later
// clusters too, and gives every picture back under its name, in its folder below
// "Lost folders", byte for byte.
#include <gtest/gtest.h>

#include <map>

#include "JpegBytes.h"
#include "Makers.h"
#include "RecordingViews.h"
#include "VolumeBuilder.h"
#include "items/ReadItem.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

struct SFormatCase {
    const char* name;
    int fatBits;
    uint64_t bytes;
    int sectorsPerCluster;
};

void PrintTo(const SFormatCase& c, std::ostream* os) { *os << c.name; }

class LostFoldersTest : public testing::TestWithParam<SFormatCase> {};

bool Mtools(const std::vector<std::string>& argv) { return RunTool(argv) == 0; }

std::map<std::string, Bytes> ItemsByPath(CFSDriver& volume, const SScanResult& scan)
{
    std::map<std::string, Bytes> items;
    for (CFSFile* item : scan.rows) {
        Bytes bytes(item->m_found.length);
        bool damaged = false;
        EXPECT_TRUE(ReadItem(volume, item->m_found, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), damaged));
        items[ItemPath(*item)] = std::move(bytes);
    }
    return items;
}

TEST_P(LostFoldersTest, EveryPictureComesBackUnderItsNameAfterAQuickFormat)
{
    const SFormatCase& c = GetParam();
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mmd"))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    CTempDir dir;
    const std::string image = dir.File("card.img");
    ASSERT_TRUE(MakeFatImage(image, c.bytes, c.fatBits, c.sectorsPerCluster));
    ASSERT_TRUE(Mtools({"mmd", "-i", image, "::/DCIM"}));
    ASSERT_TRUE(Mtools({"mmd", "-i", image, "::/DCIM/100CANON"}));
    // More files than one folder cluster holds: the folder takes later clusters between the
    // pictures as they are written, and a quick format loses the chain that links them.
    std::map<std::string, Bytes> pictures;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
        Bytes jpeg = MakeJpeg(JpegOf(64 + 8 * (i % 5), 48, static_cast<uint32_t>(100 + i)));
        WriteFileBytes(dir.File(name), jpeg);
        ASSERT_TRUE(Mtools({"mcopy", "-i", image, dir.File(name), std::string("::/DCIM/100CANON/") + name}));
        pictures[name] = std::move(jpeg);
    }
    // The quick format: mkfs.fat with the same options over the card, without wiping it.
    ASSERT_TRUE(Mtools({"mkfs.fat", "-F", std::to_string(c.fatBits), "-n", "CAMERA", "-S", "512", "-s",
                        std::to_string(c.sectorsPerCluster), image}));
    const std::string hash = Sha256OfFile(image);

    auto volume = OpenImage(image);
    ASSERT_NE(volume, nullptr);
    const SScanResult scan = ScanVolume(*volume);
    ASSERT_TRUE(scan.completed);
    const std::map<std::string, Bytes> items = ItemsByPath(*volume, scan);
    EXPECT_EQ(items.size(), pictures.size());
    // The top folder's name was in the old root: it is named after its first cluster.
    std::string top;
    for (const auto& [path, bytes] : items)
        if (path.rfind("Lost folders/Folder_", 0) == 0)
            top = path.substr(0, path.find('/', std::string("Lost folders/").size()));
    ASSERT_FALSE(top.empty()) << "no lost folder found";
    for (const auto& [name, bytes] : pictures) {
        const std::string path = top + "/100CANON/" + name;
        const auto item = items.find(path);
        ASSERT_NE(item, items.end()) << path << " is not listed";
        EXPECT_TRUE(item->second == bytes) << path << " differs from the picture written";
    }
    EXPECT_EQ(Sha256OfFile(image), hash) << "the scanned image was changed";
}

INSTANTIATE_TEST_SUITE_P(Formats, LostFoldersTest,
                         testing::Values(SFormatCase{"Fat16", 16, 8u << 20, 1}, SFormatCase{"Fat32", 32, 40u << 20, 1},
                                         SFormatCase{"Fat12", 12, 2u << 20, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
