// lumisave-cli on a real FAT32 card (mkfs.fat, mtools) holding every film, HEIF picture,
// camera RAW and PNG of the shared corpus, a third of them deleted: each one is recovered
// byte for byte (by SHA-256 against its manifest), named after its kind, with nothing else;
// --types lists only the kinds asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "CorpusManifest.h"
#include "VolumeBuilder.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

namespace fs = std::filesystem;

struct SCardFile {
    std::string name;    // on the card
    std::string sha256;  // the manifest's
    std::string type;    // the kind it must be listed as
    bool deleted = false;
};

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The kind a corpus file is: its extension's, but where its brand says otherwise.
std::string KindOf(const std::string& folder, const std::string& file)
{
    if (file == "mei__ftyp3gp5.mp4")
        return "3GP";  // a 3gp5 recording named .mp4
    const std::string extension = Upper(file.substr(file.rfind('.') + 1));
    return folder == "png" ? "PNG" : extension == "HIF" ? "HEIC" : extension;
}

// Its name and kind as the scan lists them: a deleted FAT entry's 8.3 name has lost its
// first character; a long name ("F11.HEIC") is kept whole. (Built piece by piece: GCC 12
// warns wrongly on "_" + std::string.)
std::string ListedName(const SCardFile& f)
{
    std::string name = f.name;
    if (f.deleted && name.size() - name.rfind('.') <= 4)
        name[0] = '_';
    name += ' ';
    name += f.type;
    return name;
}

std::string CliOutput(const std::vector<std::string>& args, int& status)
{
    std::vector<std::string> argv = {LUMISAVE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    status = RunTool(argv, &out);
    return out;
}

// "name type" of every item of a `scan --json`, one a line, sorted.
std::string NamesAndTypes(const std::string& json)
{
    CTempDir dir;
    WriteFileBytes(dir.File("scan.json"), std::vector<uint8_t>(json.begin(), json.end()));
    std::string out;
    const int status = RunTool({"python3", "-c",
                                "import json,sys\n"
                                "d=json.load(open(sys.argv[1]))\n"
                                "print('\\n'.join(sorted(i['name']+' '+i['type'] for i in d['items'])))",
                                dir.File("scan.json")},
                               &out);
    return status == 0 ? out : json;
}

class FormatsRecoverTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HaveCorpusFolders({"mp4", "heic", "raw", "png"}) || !HaveVolumeTools(EVolumeKind::Fat32) ||
            !HaveTool("python3"))
            return;
        s_dir = new CTempDir;
        s_files = new std::vector<SCardFile>;
        std::vector<SVolumeFile> volumeFiles;
        for (const char* folder : {"mp4", "heic", "raw", "png"}) {
            for (ManifestRow& row : ReadManifest(folder)) {
                const std::string& file = row["file"];
                SCardFile f;
                f.name = std::to_string(s_files->size() + 1);
                f.name.insert(0, 1, 'F');
                f.name += '.';
                f.name += Upper(file.substr(file.rfind('.') + 1));
                f.sha256 = row["sha256"];
                f.type = KindOf(folder, file);
                f.deleted = s_files->size() % 3 == 1;
                std::vector<uint8_t> bytes = ReadWholeFile(CorpusDir() + "/" + folder + "/" + file);
                const uint64_t size = bytes.size();
                volumeFiles.push_back({f.name, std::move(bytes), size, f.deleted});
                s_files->push_back(f);
            }
        }
        s_image = s_dir->File("card.img");
        if (!BuildVolume(EVolumeKind::Fat32, s_image, 96u << 20, volumeFiles, s_dir->File("in"), 2))
            s_image.clear();
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        delete s_dir;
        s_files = nullptr;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (s_files == nullptr)
            GTEST_SKIP() << "needs the corpus at " << CorpusDir() << ", mkfs.fat, mtools and python3";
        ASSERT_FALSE(s_image.empty()) << "the card could not be made";
    }

    static CTempDir* s_dir;
    static std::vector<SCardFile>* s_files;
    static std::string s_image;
    CTempDir m_out;
};

CTempDir* FormatsRecoverTest::s_dir = nullptr;
std::vector<SCardFile>* FormatsRecoverTest::s_files = nullptr;
std::string FormatsRecoverTest::s_image;

TEST_F(FormatsRecoverTest, EveryFileComesBackByteExactUnderItsNameAndKind)
{
    int status = -1;
    const std::string log = CliOutput({"recover", s_image, "--to", m_out.Path()}, status);
    ASSERT_EQ(status, 0) << log;

    std::multiset<std::string> expected, written;
    for (const SCardFile& f : *s_files)
        expected.insert(f.sha256);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_out.Path())) {
        written.insert(Sha256OfFile(entry.path().string()));
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(written, expected) << log;

    std::string want;
    std::vector<std::string> lines;
    for (const SCardFile& f : *s_files)
        lines.push_back(ListedName(f));
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        want += line + "\n";
    EXPECT_EQ(NamesAndTypes(CliOutput({"scan", s_image, "--json"}, status)), want);
    EXPECT_EQ(status, 0);
}

struct STypesCase {
    std::string name;
    std::string types;
    std::set<std::string> kinds;  // of the items listed
};
void PrintTo(const STypesCase& c, std::ostream* os) { *os << c.name; }

class FormatsTypesTest : public FormatsRecoverTest, public testing::WithParamInterface<STypesCase> {};

TEST_P(FormatsTypesTest, ListsOnlyTheKindsAskedFor)
{
    int status = -1;
    const std::string json = CliOutput({"scan", s_image, "--types", GetParam().types, "--json"}, status);
    ASSERT_EQ(status, 0) << json;
    std::string want;
    std::vector<std::string> lines;
    for (const SCardFile& f : *s_files)
        if (GetParam().kinds.count(f.type) != 0)
            lines.push_back(ListedName(f));
    ASSERT_FALSE(lines.empty());
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        want += line + "\n";
    EXPECT_EQ(NamesAndTypes(json), want);
}

INSTANTIATE_TEST_SUITE_P(Lists, FormatsTypesTest,
                         testing::Values(STypesCase{"Png", "png", {"PNG"}},
                                         STypesCase{"Raw", "raw", {"CRW", "KDC", "GPR"}},
                                         STypesCase{"FilmsByName", "mov,3gp", {"MOV", "3GP"}},
                                         STypesCase{"HeifAndAvif", "heif,AVIF", {"HEIC", "AVIF"}}),
                         [](const testing::TestParamInfo<STypesCase>& info) { return info.param.name; });

}  // namespace
