// Camera RAW previews through LibRaw, read through an item source: only the structure and
// the preview are read, whatever the file's size; and what is not a RAW with a preview (no
// RAW, a loop of directories, a preview running past the file) gives no picture and never
// hangs.
#include <gtest/gtest.h>

#include "CorpusManifest.h"
#include "DecoderHelpers.h"
#include "JpegBytes.h"
#include "preview/RawPreview.h"
#include "support/Tools.h"

namespace {

TEST(RawPreviewTest, OnlyTheStructureAndThePreviewAreRead)
{
    if (!HaveCorpusFolder("raw"))
        GTEST_SKIP() << "no corpus folder raw under " << CorpusDir();
    int checked = 0;
    for (auto& row : ReadManifest("raw")) {
        if (row["preview_bytes"] == "0")
            continue;
        const std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() + "/raw/" + row["file"]);
        uint64_t read = 0;
        CPicture picture;
        ASSERT_TRUE(DecodeRawPreview(CountingSource(bytes, &read), SPictureTarget{100, 90}, picture)) << row["file"];
        // The structure is read a block of 64 KiB at a time, the preview whole.
        EXPECT_LE(read, std::stoull(row["preview_bytes"]) + (192u << 10)) << row["file"];
        ++checked;
    }
    EXPECT_EQ(checked, 6);
}

void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A little-endian TIFF whose first directory holds `entries` (tag, type, count, value) and
// links to the directory at `next`.
Bytes Tiff(std::initializer_list<std::array<uint32_t, 4>> entries, uint32_t next, size_t size = 4096)
{
    Bytes b(size, 0);
    b[0] = b[1] = 'I';
    Put16(b, 2, 42);
    Put32(b, 4, 8);
    Put16(b, 8, uint16_t(entries.size()));
    size_t at = 10;
    for (const auto& e : entries) {
        Put16(b, at, uint16_t(e[0]));
        Put16(b, at + 2, uint16_t(e[1]));
        Put32(b, at + 4, e[2]);
        Put32(b, at + 8, e[3]);
        at += 12;
    }
    Put32(b, at, next);
    return b;
}

TEST(RawPreviewTest, WhatIsNotARawWithAPreviewGivesNoPicture)
{
    constexpr uint32_t kMake = 271, kModel = 272, kSubIfds = 330, kJpegOffset = 513, kJpegLength = 514;
    Bytes crw(4096, 0);
    const char heap[] = "II\x1a\0\0\0HEAPCCDR";
    std::copy(heap, heap + 14, crw.begin());
    struct SCase {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"zeros", Bytes(64 * 1024, 0)},
        {"random bytes", RandomBytes(64 * 1024, 11)},
        {"a directory that links to itself", Tiff({{kMake, 2, 4, 0x6E6F6B}}, 8)},
        {"sub-directories that point at the first one",
         Tiff({{kMake, 2, 6, 0x4E4F4B}, {kModel, 2, 4, 0x443730}, {kSubIfds, 4, 1, 8}}, 0)},
        {"a camera's preview running far past the file",
         Tiff({{kMake, 2, 6, 0x4E4F4B}, {kJpegOffset, 4, 1, 200}, {kJpegLength, 4, 1, 0x7FFFFFF0}}, 0)},
        {"a CRW heap with nothing in it", crw},
    };
    for (const SCase& c : cases) {
        uint64_t read = 0;
        CPicture picture;
        EXPECT_FALSE(DecodeRawPreview(CountingSource(c.bytes, &read), SPictureTarget{100, 90}, picture)) << c.name;
        EXPECT_FALSE(picture.IsValid()) << c.name;
    }
    // A source that cannot be read.
    SItemSource failing;
    failing.size = 1 << 20;
    failing.read = [](uint64_t, uint8_t*, uint32_t) { return false; };
    CPicture picture;
    EXPECT_FALSE(DecodeRawPreview(failing, SPictureTarget{100, 90}, picture));
}

}  // namespace
