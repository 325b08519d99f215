// The MFT reader on small volumes built in memory: damaged and hostile records end cleanly,
// are counted as untrusted where they name a file, and never lend a file a folder it was
// not in.
#include <gtest/gtest.h>

#include <functional>

#include "MftImageBuilder.h"

namespace {

// Two different values, so that a reader that mixed up the two times would fail.
constexpr int64_t kCreated = 1700000000, kModified = 1700000100;

// Two files at the root: good.jpg (record 16) and other.jpg (record 17), each whole.
CMftVolume TwoFiles()
{
    CMftVolume v;
    // The data attribute takes its first and last VCN, the size in bytes, and the runs as first
    // cluster and count. Five clusters from 300 are VCNs 0 to 4. Ref(5, 5) is the root folder,
    // which NTFS keeps in record 5.
    v.PutRecord(16, 1, kInUse,
                {StandardInformationAttr(kCreated, kModified), FileNameAttr(Ref(5, 5), u"good.jpg"),
                 NonResidentDataAttr(0, 4, 5000, EncodeRuns({{300, 5}}))});
    v.PutRecord(17, 1, kInUse,
                {StandardInformationAttr(kCreated, kModified), FileNameAttr(Ref(5, 5), u"other.jpg"),
                 NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))});
    return v;
}

// other.jpg again, with `data` as its data attribute(s) and `parent` as its folder.
void PutOther(CMftVolume& v, std::vector<Bytes> data, uint64_t parent = Ref(5, 5), uint16_t flags = kInUse)
{
    std::vector<Bytes> attrs = {StandardInformationAttr(kCreated, kModified), FileNameAttr(parent, u"other.jpg")};
    attrs.insert(attrs.end(), data.begin(), data.end());
    // The sequence number stays 1, so an extension record made with Ref(17, 1) belongs to this
    // file and one with any other sequence does not.
    v.PutRecord(17, 1, flags, attrs);
}

// Passing kFolder without kInUse makes a deleted folder.
void PutFolder(CMftVolume& v, uint32_t record, uint16_t sequence, uint64_t parent, const std::u16string& name,
               uint16_t flags = kInUse | kFolder)
{
    v.PutRecord(record, sequence, flags, {StandardInformationAttr(1, 1), FileNameAttr(parent, name)});
}

// One change to the volume of TwoFiles and what must be read afterwards. With fewer than two files
// expected, the fields about other.jpg are not looked at.
struct SHostileCase {
    const char* name;
    std::function<void(CMftVolume&)> change;
    size_t files;       // good.jpg and other.jpg, or fewer
    int untrusted;
    bool otherRunsKnown;
    std::string otherFolder;
    std::vector<SClusterRun> otherRuns = {};  // checked when not empty
};

void PrintTo(const SHostileCase& c, std::ostream* os) { *os << c.name; }

// The result points into `records`, so it is valid only as long as they are. It is null when no
// file has the name.
const SFileRecord* Find(const SFileRecords& records, const std::string& name)
{
    for (const SFileRecord& r : records.files)
        if (r.name == name)
            return &r;
    return nullptr;
}

class MftHostile : public ::testing::TestWithParam<SHostileCase> {};

TEST_P(MftHostile, EndsCleanlyWithWhatCanBeTrusted)
{
    const SHostileCase& c = GetParam();
    // Each case starts from a newly built volume, so no change reaches the next one.
    CMftVolume volume = TwoFiles();
    c.change(volume);
    const SFileRecords found = volume.Read();
    EXPECT_EQ(found.files.size(), c.files);
    EXPECT_EQ(found.untrusted, c.untrusted);
    if (c.files == 0)
        return;
    // good.jpg is read whatever happens to its neighbour.
    const SFileRecord* good = Find(found, "good.jpg");
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->runsKnown);
    EXPECT_EQ(good->runs, (std::vector<SClusterRun>{{300, 5}}));
    EXPECT_EQ(good->firstCluster, 300u);
    EXPECT_EQ(good->size, 5000u);
    EXPECT_EQ(good->created, kCreated);
    EXPECT_EQ(good->modified, kModified);
    EXPECT_EQ(good->folder, "");
    const SFileRecord* other = Find(found, "other.jpg");
    // good.jpg has been found by now, so a count of one means that other.jpg must be the missing
    // file.
    if (c.files == 1) {
        EXPECT_EQ(other, nullptr);
        return;
    }
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->runsKnown, c.otherRunsKnown);
    EXPECT_EQ(other->folder, c.otherFolder);
    // An empty list means that the case makes no claim about the runs, not that there must be
    // none.
    if (!c.otherRuns.empty()) {
        EXPECT_EQ(other->runs, c.otherRuns);
        EXPECT_EQ(other->firstCluster, c.otherRuns.front().first);
    }
}

// The columns are the files found, the untrusted count, whether other.jpg's runs are known, its
// folder and its runs. The last two bytes of every 512-byte stride hold a check value, so flipping
// offset 1022 breaks record 17; 0xFC, 0x01 moves the fixup array to 508, where it runs into that
// value. Among the run cases, 0xF6 is an offset of -10 from cluster 0, 310 to 312 overlaps 311 to
// 312, and a last VCN of 9 claims ten clusters where the runs give three.
const SHostileCase kCases[] = {
    {"Unchanged", [](CMftVolume&) {}, 2, 0, true, "", {{310, 3}}},
    // Records.
    {"FixupMismatch", [](CMftVolume& v) { v.Record(17)[1022] ^= 1; }, 1, 1, false, ""},
    {"FixupArrayPastItsStride", [](CMftVolume& v) { v.Record(17)[4] = 0xFC; v.Record(17)[5] = 0x01; }, 1, 1, false, ""},
    {"AttributeLengthZero",
     [](CMftVolume& v) { PutOther(v, {WithLength(NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}})), 0)}); }, 2,
     1, false, ""},
    {"AttributeLengthHuge",
     [](CMftVolume& v) {
         // Added to a 32-bit offset, this length would wrap round to 16 bytes before it. The name
         // comes earlier in the record, so the file is still listed, but its runs are not known.
         PutOther(v, {WithLength(NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}})), 0xFFFFFFF0)});
     },
     2, 1, false, ""},
    {"NameLengthPastItsAttribute",
     [](CMftVolume& v) {
         Bytes name = FileNameAttr(Ref(5, 5), u"other.jpg");
         // The content of this resident attribute starts at 0x18, and the name length stands 0x40
         // into it. 200 units are 400 bytes, far past the attribute's end. With no usable name
         // there is no file to list, and so nothing to count as untrusted.
         name[0x18 + 0x40] = 200;
         v.PutRecord(17, 1, kInUse, {name, NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))});
     },
     1, 0, false, ""},
    // Data runs.
    {"RunPastTheVolume", [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 19, 3000, EncodeRuns({{505, 20}}))}); },
     2, 1, false, ""},
    {"RunOnTheBootSector", [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{0, 3}}))}); },
     2, 1, false, ""},
    {"RunOffsetBelowClusterZero",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 2, 3000, Bytes{0x11, 3, 0xF6, 0})}); }, 2, 1, false, ""},
    {"RunsOverlap",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 4, 5000, EncodeRuns({{310, 3}, {311, 2}}))}); }, 2, 1,
     false, ""},
    {"RunsShorterThanTheSize",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 0, 3000, EncodeRuns({{310, 1}}))}); }, 2, 1, false, ""},
    {"SizeNear2To64",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 2, ~uint64_t{0}, EncodeRuns({{310, 3}}))}); }, 2, 1, false,
     ""},
    {"RunsDisagreeWithTheirVcns",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 9, 3000, EncodeRuns({{310, 3}}))}); }, 2, 1, false, ""},
    {"SparseRunKeepsOnlyTheClustersOnDisk",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 1}, {-1, 2}}))}); }, 2, 1,
     false, "", {{310, 1}}},
    {"Compressed",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}), 0x0001)}); }, 2, 1,
     false, ""},
    {"ContiguousRunsAreJoined",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 3, 4000, EncodeRuns({{310, 2}, {312, 2}}))}); }, 2,
     0, true, "", {{310, 4}}},
    // Data in extension records.
    {"DataInAnExtensionRecord",
     [](CMftVolume& v) {
         // The base record holds only the attribute list. Record 20 carries the data and points
         // back to its owner with Ref(17, 1).
         PutOther(v, {AttributeListAttr()});
         v.PutRecord(20, 1, kInUse, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{320, 3}}))}, Ref(17, 1));
     },
     2, 0, true, "", {{320, 3}}},
    {"DataSplitOverTwoRecords",
     [](CMftVolume& v) {
         PutOther(v, {AttributeListAttr(), NonResidentDataAttr(0, 1, 3000, EncodeRuns({{310, 2}}))});
         // The second piece starts at VCN 2, right after the two clusters of the first. Its size
         // is 0 because the first piece, the one at VCN 0, gives the size of the whole file.
         v.PutRecord(20, 1, kInUse, {NonResidentDataAttr(2, 2, 0, EncodeRuns({{330, 1}}))}, Ref(17, 1));
     },
     2, 0, true, "", {{310, 2}, {330, 1}}},
    {"ExtensionOfAnotherFileIsNotTaken",
     [](CMftVolume& v) {
         PutOther(v, {AttributeListAttr(), NonResidentDataAttr(0, 1, 3000, EncodeRuns({{310, 2}}))});
         // Record 17 has sequence 1, so a reference to sequence 4 means another file that once
         // used the record. Its cluster must not be added: other.jpg keeps the two clusters of its
         // own and is untrusted, as they do not cover 3000 bytes.
         v.PutRecord(20, 1, kInUse, {NonResidentDataAttr(2, 2, 0, EncodeRuns({{330, 1}}))}, Ref(17, 4));
     },
     2, 1, false, "", {{310, 2}}},
    {"ExtensionRecordMissing", [](CMftVolume& v) { PutOther(v, {AttributeListAttr()}); }, 2, 1, false, ""},
    // Folders.
    {"InAFolder",
     [](CMftVolume& v) {
         // The path is found from the inside out, 19, then 18, then the root, but is written with
         // the outermost folder first.
         PutFolder(v, 18, 1, Ref(5, 5), u"DCIM");
         PutFolder(v, 19, 1, Ref(18, 1), u"100CANON");
         PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))}, Ref(19, 1));
     },
     2, 0, true, "DCIM/100CANON"},
    {"ParentLoop",
     [](CMftVolume& v) {
         // Folder a lies in b and b lies in a. From a the walk goes to b and must stop on coming
         // back to a, so each name appears once. The loop does not affect the data, which stays
         // trusted.
         PutFolder(v, 18, 1, Ref(19, 1), u"a");
         PutFolder(v, 19, 1, Ref(18, 1), u"b");
         PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))}, Ref(18, 1));
     },
     2, 0, true, "b/a"},
    {"ParentIsItsOwnParent",
     [](CMftVolume& v) {
         PutFolder(v, 18, 1, Ref(18, 1), u"self");
         PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))}, Ref(18, 1));
     },
     2, 0, true, "self"},
    {"ParentRecordReused",
     [](CMftVolume& v) {
         // The file refers to sequence 1 but the record is now at 3, so it has been given to
         // another folder since. An empty folder is the right answer; the name found there would
         // be a false one.
         PutFolder(v, 18, 3, Ref(5, 5), u"someone else");
         PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))}, Ref(18, 1));
     },
     2, 0, true, ""},
    {"ParentIsAFile",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))}, Ref(16, 1)); }, 2, 0,
     true, ""},
    {"DeletedFolderOneSequenceOn",
     [](CMftVolume& v) {
         // NTFS raises the sequence number when it frees a record, so a deleted folder is one
         // ahead of the references to it. That difference of one is accepted only because the
         // folder is not in use; here the file is deleted as well and is still listed.
         PutFolder(v, 18, 2, Ref(5, 5), u"gone", kFolder);
         PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))}, Ref(18, 1), 0);
     },
     2, 0, true, "gone"},
    {"UnderASystemFolder",
     [](CMftVolume& v) { PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))}, Ref(11, 11)); }, 1, 0,
     false, ""},
    {"DollarNameAtTheRoot",
     [](CMftVolume& v) {
         // Names with a dollar sign at the root are taken for system files and left out, without
         // counting as untrusted.
         v.PutRecord(17, 1, kInUse, {FileNameAttr(Ref(5, 5), u"$Secret"), NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))});
     },
     1, 0, false, ""},
    // The MFT itself.
    {"MftSizeOf2To63",
     [](CMftVolume& v) { v.PutMftRecord(EncodeRuns({{CMftVolume::kMftLcn, 128}}), uint64_t{1} << 63); }, 2, 0, true,
     ""},
    {"MftRunsOverlapThemselves",
     [](CMftVolume& v) {
         // Both runs map the same clusters, so every record could be met twice. The expected count
         // is still two files, each listed once.
         v.PutMftRecord(EncodeRuns({{CMftVolume::kMftLcn, 128}, {CMftVolume::kMftLcn, 128}}), 256 * 1024, 256);
     },
     2, 0, true, ""},
    {"MftRunPastTheVolume",
     [](CMftVolume& v) { v.PutMftRecord(EncodeRuns({{CMftVolume::kMftLcn, 100000}}), 128 * 1024, 100000); }, 0, 0, false, ""},
    // Record 0 is still counted: the walk meets it again.
    {"MftRecordBrokenMirrorIntact", [](CMftVolume& v) { v.Record(0)[510] ^= 1; }, 2, 1, true, ""},
    {"MftRecordAndMirrorBroken",
     [](CMftVolume& v) {
         // Offset 510 is the end of the first stride of record 0. With the same byte flipped in
         // the mirror, neither copy tells where the MFT lies, so nothing can be read, not even
         // good.jpg.
         v.Record(0)[510] ^= 1;
         v.Volume()[CMftVolume::kMirrorLcn * CMftVolume::kClusterBytes + 510] ^= 1;
     },
     0, 0, false, ""},
    {"RecordSizeTooLarge", [](CMftVolume& v) { v.Volume()[0x40] = 0x7F; }, 0, 0, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Volumes, MftHostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A chain of folders deeper than the cap keeps the innermost levels, up to the cap.
TEST(MftFolders, DeepChainKeepsItsInnermostLevels)
{
    CMftVolume v = TwoFiles();
    // The 70 folders take records 20 to 89. With a cap of 64 levels the outermost six, d0 to d5,
    // are dropped and the path runs from d6 to d69.
    constexpr uint32_t kFirst = 20, kLevels = 70;
    for (uint32_t i = 0; i < kLevels; ++i) {
        std::string name(1, 'd');  // appended: GCC 12 warns wrongly on "d" + to_string
        name += std::to_string(i);
        // Each folder lies in the one made just before it, and the first in the root. Copying char
        // by char into UTF-16 is right only because the names are plain ASCII.
        PutFolder(v, kFirst + i, 1, i == 0 ? Ref(5, 5) : Ref(kFirst + i - 1, 1), std::u16string(name.begin(), name.end()));
    }
    PutOther(v, {NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))}, Ref(kFirst + kLevels - 1, 1));
    const SFileRecords found = v.Read();
    const SFileRecord* other = Find(found, "other.jpg");
    ASSERT_NE(other, nullptr);
    std::string expected;
    for (uint32_t i = kLevels - 64; i < kLevels; ++i)
        expected += (expected.empty() ? "d" : "/d") + std::to_string(i);
    EXPECT_EQ(other->folder, expected);
}

// The name the user gave wins over the 8.3 name, whatever their order in the record.
TEST(MftNames, LongNameWinsOverTheDosName)
{
    CMftVolume v = TwoFiles();
    // The last argument is the name's namespace: 1 for the long Windows name, 2 for the DOS name.
    // The long name stands between two DOS names, so neither taking the first nor taking the last
    // would pass.
    v.PutRecord(17, 1, kInUse,
                {FileNameAttr(Ref(5, 5), u"HOLIDA~1.JPG", 2), FileNameAttr(Ref(5, 5), u"Holiday in Zürich.jpg", 1),
                 FileNameAttr(Ref(5, 5), u"HOLIDA~2.JPG", 2), NonResidentDataAttr(0, 2, 3000, EncodeRuns({{310, 3}}))});
    const SFileRecords found = v.Read();
    EXPECT_NE(Find(found, "Holiday in Zürich.jpg"), nullptr);
    // Three names on one record must still give one file, next to good.jpg.
    EXPECT_EQ(found.files.size(), 2u);
}

}  // namespace
