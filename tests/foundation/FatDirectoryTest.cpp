// FAT directory entries decoded by hand-made bytes: short names in their code page and case,
// long names with their sequence and checksum checks, deleted names, and FAT times.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>

#include "fs/fat/FATDirectory.h"

namespace {

using Entry = std::array<uint8_t, 32>;

// The array reference makes the compiler insist on exactly 11 characters plus the closing null, so
// a short base or extension has to be padded with spaces. Bytes not set here stay zero, which
// gives cluster 0, size 0 and no times.
Entry Short(const char (&name11)[12], uint8_t attr = 0x20, uint8_t caseFlags = 0)
{
    Entry e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    e[12] = caseFlags;
    return e;
}

// The long-name entries of `name` for the short entry `shortEntry`, in disk order (last
// part first). `deleted` marks them as a deletion does, losing the sequence numbers.
std::vector<Entry> LongName(const std::u16string& name, const Entry& shortEntry, bool deleted = false)
{
    std::u16string padded = name;
    // A null ends the name only where the last part has room for it, and 0xFFFF fills the rest.
    // The 21 units of "a long name here.jpeg" get one null and four fillers, making two parts,
    // while a name of exactly 13 units gets neither.
    if (padded.size() % 13 != 0)
        padded += u'\0';
    while (padded.size() % 13 != 0)
        padded += u'\xFFFF';
    const size_t parts = padded.size() / 13;
    const uint8_t checksum = ShortNameChecksum(shortEntry.data());
    std::vector<Entry> out;
    for (size_t p = parts; p-- > 0;) {
        Entry e{};
        // Sequence numbers count from 1 and the name's last part also carries 0x40, so a two-part
        // name is stored as 0x42, then 0x01.
        e[0] = deleted ? 0xE5 : static_cast<uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0));
        e[11] = 0x0F;
        e[13] = checksum;
        size_t i = 0;
        // The 13 characters sit in three runs of 5, 6 and 2, little-endian, stepping around the
        // attribute and checksum bytes at 11 and 13.
        for (size_t at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
            const char16_t c = padded[p * 13 + i++];
            e[at] = static_cast<uint8_t>(c);
            e[at + 1] = static_cast<uint8_t>(c >> 8);
        }
        out.push_back(e);
    }
    return out;
}

std::vector<Entry> Then(std::vector<Entry> entries, const Entry& last)
{
    entries.push_back(last);
    return entries;
}

Entry Deleted(Entry e)
{
    e[0] = 0xE5;
    return e;
}

// All entries go to the parser in a single call, with the FAT32 flag off.
std::vector<SFATDirEntry> Parse(const std::vector<Entry>& entries)
{
    std::vector<uint8_t> bytes;
    for (const Entry& e : entries)
        bytes.insert(bytes.end(), e.begin(), e.end());
    std::vector<SFATDirEntry> out;
    CFATDirectoryParser parser(false);
    parser.Add(bytes.data(), bytes.size(), out);
    return out;
}

struct SNameCase {
    const char* what;
    std::vector<Entry> entries;
    const char* expected;
};

// Found by GoogleTest through argument-dependent lookup, so that a failing case shows its label.
void PrintTo(const SNameCase& c, std::ostream* os) { *os << c.what; }

class FatEntryNames : public ::testing::TestWithParam<SNameCase> {};

TEST_P(FatEntryNames, DecodeAsTheCardMeantThem)
{
    const auto out = Parse(GetParam().entries);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, GetParam().expected);
    // Relies on the short entry being the last one in each case, since its first byte tells
    // whether the file was deleted.
    EXPECT_EQ(out[0].deleted, GetParam().entries.back()[0] == 0xE5);
}

// These entries must stay above kNames, whose initialiser reads them at start-up; within one
// source file such objects are initialised in order of definition.
const Entry kImg = Short("IMG_0001JPG");
const Entry kEte = Short("\x90TEZ~1  JPG");  // what a generator makes of "Été à Zürich.jpg"
const Entry kDel = Short("DELMEL~1JPG");

// Needs at least two parts. The sequence bytes 0x42, 0x01 become 0x01, 0x42.
std::vector<Entry> Swapped(std::vector<Entry> v)
{
    std::swap(v[0], v[1]);
    return v;
}

// The same XOR is applied to each long part, so the parts still agree with one another and only
// the match with the short entry is broken.
std::vector<Entry> WrongChecksum(std::vector<Entry> v)
{
    for (auto& e : v)
        if (e[11] == 0x0F)
            e[13] ^= 0x5A;
    return v;
}

// A rejected long name must fall back to the short one, with "_" for a deleted entry's lost first
// letter. Literals such as "\x05" "BC" are split because B and C would otherwise be read as
// further hex digits. In deleted_long_for_another_short the short entry's bytes equal
// Deleted(kDel), so only the long name can reveal the mismatch: an X in the lost byte does not
// give the checksum that D gave.
const SNameCase kNames[] = {
    {"short", {kImg}, "IMG_0001.JPG"},
    {"short_no_extension", {Short("README     ")}, "README"},
    {"short_lower_case_flags", {Short("IMG_0001JPG", 0x20, 0x18)}, "img_0001.jpg"},
    {"short_lower_base_only", {Short("IMG_0001JPG", 0x20, 0x08)}, "img_0001.JPG"},
    {"short_0x05_is_0xE5", {Short("\x05" "BC     JPG")}, "\u03C3BC.JPG"},
    {"short_code_page_437", {Short("\x81" "BER    JPG")}, "\u00FCBER.JPG"},
    {"short_deleted_loses_first", {Deleted(kImg)}, "_MG_0001.JPG"},
    {"long", Then(LongName(u"a long name here.jpeg", kImg), kImg), "a long name here.jpeg"},
    {"long_non_ascii", Then(LongName(u"Été à Zürich.jpg", kEte), kEte), "Été à Zürich.jpg"},
    {"long_surrogate_pair", Then(LongName(u"\U0001F600.jpg", kImg), kImg), "\U0001F600.jpg"},
    {"long_lone_surrogate", Then(LongName(u"\xD800x.jpg", kImg), kImg), "\uFFFDx.jpg"},
    {"long_slash_kept_out_of_paths", Then(LongName(u"a/b.jpg", kImg), kImg), "a_b.jpg"},
    {"long_out_of_order", Then(Swapped(LongName(u"a long name here.jpeg", kImg)), kImg), "IMG_0001.JPG"},
    {"long_without_its_last_part", Then(std::vector<Entry>{LongName(u"a long name here.jpeg", kImg)[1]}, kImg),
     "IMG_0001.JPG"},
    {"long_checksum_wrong", Then(WrongChecksum(LongName(u"a long name here.jpeg", kImg)), kImg), "IMG_0001.JPG"},
    {"long_of_another_entry", Then(LongName(u"a long name here.jpeg", kDel), kImg), "IMG_0001.JPG"},
    {"deleted_long_ascii", Then(LongName(u"del me long.jpg", kDel, true), Deleted(kDel)), "del me long.jpg"},
    {"deleted_long_non_ascii_first", Then(LongName(u"Été à Zürich.jpg", kEte, true), Deleted(kEte)),
     "Été à Zürich.jpg"},
    {"deleted_long_for_another_short", Then(LongName(u"xyz long.jpg", kDel, true), Deleted(Short("QELMEL~1JPG"))),
     "_ELMEL~1.JPG"},
    // A newer entry took the slot of the name's last part: what is left matches the
    // checksum but ends in the middle of the name.
    {"deleted_long_lost_its_end", Then(std::vector<Entry>{LongName(u"del me long.jpg", kDel, true)[1]}, Deleted(kDel)),
     "_ELMEL~1.JPG"},
    {"live_short_ignores_deleted_long", Then(LongName(u"a long name here.jpeg", kImg, true), kImg), "IMG_0001.JPG"},
};

// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Names, FatEntryNames, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FatDirectoryParser, SkipsLabelAndDotEntriesAndStopsAtTheEnd)
{
    Entry sub = Short("DCIM       ", 0x10);
    sub[26] = 7;
    // The all-zero entry ends the directory, so kImg behind it must not be reported.
    const std::vector<SFATDirEntry> out =
        Parse({Short("CAMERA     ", 0x08), Short(".          ", 0x10), Short("..         ", 0x10), sub, Entry{}, kImg});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "DCIM");
    EXPECT_TRUE(out[0].directory);
    EXPECT_EQ(out[0].firstCluster, 7u);
}

TEST(FatDirectoryParser, HighClusterWordOnlyOnFat32)
{
    Entry e = kImg;
    e[20] = 0x01;  // high word 1
    e[26] = 0x02;
    e[28] = 0xFF;
    e[29] = 0xFF;
    e[30] = 0xFF;
    e[31] = 0xFF;
    // The same bytes are parsed both ways: FAT32 joins the words to 0x10002, while otherwise bytes
    // 20 and 21 are ignored and 2 remains.
    for (const bool fat32 : {false, true}) {
        std::vector<SFATDirEntry> out;
        CFATDirectoryParser(fat32).Add(e.data(), e.size(), out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].firstCluster, fat32 ? 0x10002u : 2u);
        EXPECT_EQ(out[0].size, 0xFFFFFFFFu);
    }
}

int64_t Local(int y, int mo, int d, int h, int mi, int s)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime work out daylight saving, so expected values hold in whichever time zone the
    // test runs.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Nothing is masked or checked, so month 13 or day 0 reaches the decoder as is. 2019-07-04 packs
// as 39, 7 and 4, giving 0x4EE4.
uint16_t Date(int y, int mo, int d) { return static_cast<uint16_t>((y - 1980) << 9 | mo << 5 | d); }
// Seconds are in units of two: 13:05 with s2 = 11 means 13:05:22 and packs to 0x68AB.
uint16_t Time(int h, int mi, int s2) { return static_cast<uint16_t>(h << 11 | mi << 5 | s2); }

// The hundredths add whole seconds, so 150 turns 22 into 23 and the half is dropped. Impossible
// fields must give 0 rather than roll over as mktime would, which turns 29 February 2021 into 1
// March.
TEST(FatTimes, FieldsAndInvalidDates)
{
    const struct {
        uint16_t date, time;
        uint8_t hundredths;
        int64_t expected;
    } cases[] = {
        {Date(2019, 7, 4), Time(13, 5, 11), 0, Local(2019, 7, 4, 13, 5, 22)},
        {Date(2019, 7, 4), Time(13, 5, 11), 150, Local(2019, 7, 4, 13, 5, 23)},
        {Date(2107, 12, 31), Time(23, 59, 29), 0, Local(2107, 12, 31, 23, 59, 58)},
        {Date(2020, 2, 29), Time(0, 0, 0), 0, Local(2020, 2, 29, 0, 0, 0)},
        {Date(2021, 2, 29), Time(0, 0, 0), 0, 0},
        {Date(2019, 13, 1), Time(0, 0, 0), 0, 0},
        {Date(2019, 4, 31), Time(0, 0, 0), 0, 0},
        {Date(2019, 0, 1), Time(0, 0, 0), 0, 0},
        {Date(2019, 1, 1), Time(24, 0, 0), 0, 0},
        {Date(2019, 1, 1), Time(0, 60, 0), 0, 0},
        {Date(2019, 1, 1), Time(0, 0, 30), 0, 0},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FatTimeToUnix(c.date, c.time, c.hundredths), c.expected) << std::hex << c.date << " " << c.time;
}

TEST(FatFolderStart, DotEntryNamingItsOwnClusterThenDotDot)
{
    std::array<uint8_t, 512> cluster{};
    Entry dot = Short(".          ", 0x10);
    dot[26] = 0x34;
    dot[27] = 0x12;
    // The high cluster word is set, so this entry names 0x11234 on FAT32 but 0x1234 where that
    // word is ignored.
    dot[20] = 0x01;
    const Entry dotdot = Short("..         ", 0x10);
    std::memcpy(cluster.data(), dot.data(), 32);
    std::memcpy(cluster.data() + 32, dotdot.data(), 32);
    EXPECT_TRUE(StartsFolder(cluster.data(), 0x1234, false));
    EXPECT_FALSE(StartsFolder(cluster.data(), 0x1234, true));
    EXPECT_TRUE(StartsFolder(cluster.data(), 0x11234, true));
    EXPECT_FALSE(StartsFolder(cluster.data(), 0x1235, false));
    cluster[32 + 11] = 0x20;  // ".." not a folder
    EXPECT_FALSE(StartsFolder(cluster.data(), 0x1234, false));
    // Puts the ".." attribute back, so that the next refusal can come only from the "." entry.
    cluster[32 + 11] = 0x10;
    // 0x18 keeps the folder bit 0x10 and adds the label bit 0x08, so testing for the folder bit
    // alone would not be enough.
    cluster[11] = 0x18;  // "." a volume label
    EXPECT_FALSE(StartsFolder(cluster.data(), 0x1234, false));
}

}  // namespace
