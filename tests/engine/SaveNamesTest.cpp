// Saving items under the names their file system still gives them: in their folders when
// asked, side by side otherwise (a repeated name gets " (2)"), with the entry's date; a name
// from the card never leaves the destination folder, whatever it holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "JpegBytes.h"
#include "Makers.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "items/SaveNames.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kCluster = 512;
constexpr int64_t kEntryTime = 1500000000;

struct SNamed {
    std::string folder;
    std::string name;
};

// One picture per entry on a small volume, filed in the catalog as its entry names it.
class SaveNamesTest : public testing::Test {
protected:
    void File(const std::vector<SNamed>& entries)
    {
        CMemoryFat fat(kCluster, 200);
        std::vector<uint32_t> firsts;
        for (size_t i = 0; i < entries.size(); ++i) {
            m_pictures.push_back(MakeJpeg(JpegOf(48, 32, static_cast<uint32_t>(30 + i))));
            firsts.push_back(static_cast<uint32_t>(10 + 20 * i));
            fat.Put(firsts.back(), m_pictures.back());
        }
        m_volume = fat.Open();
        ASSERT_NE(m_volume, nullptr);
        m_catalog = std::make_unique<CCatalog>(*m_volume);
        for (size_t i = 0; i < entries.size(); ++i) {
            SFileRecord record;
            record.folder = entries[i].folder;
            record.name = entries[i].name;
            record.size = m_pictures[i].size();
            record.created = record.modified = kEntryTime;
            record.firstCluster = firsts[i];
            SFoundItem found;
            found.length = record.size;
            found.extents = {{m_volume->ClusterOffset(firsts[i]), record.size}};
            m_items.push_back(m_catalog->FileRecordItem(record, found));
        }
    }
    SSaveCounts Save(bool keepFolders)
    {
        CScriptedSaveView view;
        SSaveOptions options;
        options.keepFolders = keepFolders;
        const SSaveCounts counts = SaveItems(*m_volume, m_items, FolderArg(m_out.Path()), view, {}, options);
        EXPECT_TRUE(view.errors.empty()) << view.errors.front();
        return counts;
    }
    // Every regular file below the destination, by its path relative to it.
    std::map<std::string, Bytes> Saved() const
    {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::recursive_directory_iterator(m_out.Path()))
            if (e.is_regular_file())
                files[fs::relative(e.path(), m_out.Path()).string()] = ReadFileBytes(e.path().string());
        return files;
    }

    CTempDir m_out;
    std::vector<Bytes> m_pictures;
    std::unique_ptr<CFATDriver> m_volume;
    std::unique_ptr<CCatalog> m_catalog;
    std::vector<CFSFile*> m_items;
};

struct SLayoutCase {
    const char* name;
    bool keepFolders;
    std::vector<std::string> paths;  // where each entry's picture must be saved
};

class SaveLayoutTest : public SaveNamesTest, public testing::WithParamInterface<SLayoutCase> {};

TEST_P(SaveLayoutTest, NamesComeFromTheEntriesAndNeverClash)
{
    File({{"DCIM/100CANON", "IMG_0001.JPG"}, {"DCIM/101CANON", "IMG_0001.JPG"}, {"DCIM/101CANON", "img_0001.jpg"},
          {"", "Été à Zürich.jpg"}});
    const SSaveCounts counts = Save(GetParam().keepFolders);
    EXPECT_EQ(counts.written, 4);
    const auto saved = Saved();
    ASSERT_EQ(saved.size(), 4u);
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        const std::string& path = GetParam().paths[i];
        ASSERT_EQ(saved.count(path), 1u) << path << " was not written";
        EXPECT_TRUE(saved.at(path) == m_pictures[i]) << path;
        struct stat st {};
        ASSERT_EQ(::stat((m_out.Path() + "/" + path).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, kEntryTime) << path << " has not the entry's date";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SaveLayoutTest,
    testing::Values(
        // Side by side: the second and third (a destination may not tell case apart) get a number.
        SLayoutCase{"SideBySide", false, {"IMG_0001.JPG", "IMG_0001 (2).JPG", "img_0001 (3).jpg", "Été à Zürich.jpg"}},
        SLayoutCase{"InTheirFolders",
                    true,
                    {"DCIM/100CANON/IMG_0001.JPG", "DCIM/101CANON/IMG_0001.JPG", "DCIM/101CANON/img_0001 (2).jpg",
                     "Été à Zürich.jpg"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Names a hostile or damaged card may hold: each becomes one plain name inside the
// destination folder (or its own folders, when they are kept).
TEST_F(SaveNamesTest, HostileNamesStayInsideTheDestination)
{
    File({{"..", "../../escape.jpg"}, {"a/../..", ".."}, {"", "."}, {"", std::string("tab\tnew\nline\x01.jpg")},
          {"", std::string(300, 'x') + ".jpg"}, {"", ""}});
    const SSaveCounts counts = Save(true);
    EXPECT_EQ(counts.written, 6);
    const auto saved = Saved();
    EXPECT_EQ(saved.size(), 6u);
    for (const auto& [path, bytes] : saved) {
        for (const auto& part : fs::path(path)) {
            EXPECT_NE(part, "..") << path;
            EXPECT_NE(part, ".") << path;
            EXPECT_LE(part.string().size(), 255u) << path;
        }
        EXPECT_EQ(path.find_first_of("\t\n\x01"), std::string::npos) << path;
    }
    EXPECT_TRUE(fs::exists(m_out.Path() + "/" + SafeFileName(std::string(300, 'x') + ".jpg")));
    EXPECT_EQ(SafeFileName(std::string(300, 'x') + ".jpg").substr(SafeFileName(std::string(300, 'x') + ".jpg").size() - 4),
              ".jpg");
}

}  // namespace
