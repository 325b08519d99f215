// The catalog tree: folders own their children and delete each exactly once, the drivers
// build their root and special folders when opened, and paths name the root by its device.
#include <gtest/gtest.h>

#include <map>

#include "BootSectorBuilder.h"
#include "items/DirEntry.h"
#include "fs/fat/FATDriver.h"
#include "fs/ntfs/NTFSDriver.h"
#include "items/Catalog.h"
#include "items/FileEntries.h"

namespace {

// Counts how often each entry is destroyed.
std::map<int, int> g_deaths;

// Each instance adds one to its own id's count when it is destroyed. The counts live in the global
// map, so they can be read after the tree is gone. A missing id starts at zero in operator[], so
// one death reads 1 and a second would read 2.
class CCountedFolder : public CDirectory {
public:
    explicit CCountedFolder(int id) : m_id(id) {}
    ~CCountedFolder() override { ++g_deaths[m_id]; }

private:
    int m_id;
};

class CCountedItem : public CFSFile {
public:
    explicit CCountedItem(int id) : m_id(id) {}
    ~CCountedItem() override { ++g_deaths[m_id]; }

private:
    int m_id;
};

std::unique_ptr<CNTFSDriver> OpenNtfsInMemory(const std::string& displayName, const std::string& devicePath)
{
    auto driver = std::make_unique<CNTFSDriver>();
    const auto boot = MakeNtfsBootSector({});
    // The in-memory volume is 8008 sectors of 512 bytes with a default boot sector at its start. A
    // failed Open gives back null, so callers must check the driver before they build a catalog on
    // it.
    if (!driver->Open(std::make_unique<CMemorySource>(MakeVolumeBytes(boot, 8008 * 512)), kDriveRemovable,
                      displayName, devicePath))
        return nullptr;
    return driver;
}

std::unique_ptr<CFATDriver> OpenFatInMemory(const std::string& displayName, const std::string& devicePath)
{
    auto driver = std::make_unique<CFATDriver>();
    const auto boot = MakeFatBootSector({});
    if (!driver->Open(std::make_unique<CMemorySource>(MakeVolumeBytes(boot, 40000 * 512)), kDriveFixed,
                      displayName, devicePath))
        return nullptr;
    return driver;
}

TEST(CatalogTree, DestroyingARootDeletesEveryEntryOnce)
{
    // The map is shared by the tests in this file and ids start again at 0, so counts left by an
    // earlier test would be added to these.
    g_deaths.clear();
    int next = 0;
    {
        auto root = std::make_unique<CCountedFolder>(next++);
        // Add takes ownership and returns a plain pointer to the stored entry. The downcast holds
        // because the object just passed in is a folder. The pointer is valid only as long as root
        // lives.
        auto* lost = static_cast<CDirectory*>(root->Add(std::make_unique<CCountedFolder>(next++)));
        auto* deleted = static_cast<CDirectory*>(root->Add(std::make_unique<CCountedFolder>(next++)));
        for (int i = 0; i < 50; ++i)
            lost->Add(std::make_unique<CCountedItem>(next++));
        auto* nested = static_cast<CDirectory*>(deleted->Add(std::make_unique<CCountedFolder>(next++)));
        for (int i = 0; i < 5; ++i)
            nested->Add(std::make_unique<CCountedItem>(next++));
        EXPECT_EQ(lost->Children().size(), 50u);
        EXPECT_EQ(lost->Children()[7]->m_pParent, lost);
        // Nothing may die while the tree is being built; the deaths counted below all come from
        // the end of this scope.
        EXPECT_TRUE(g_deaths.empty());
    }
    // The ids run from 0 to next - 1. Here that is the root, two folders, 50 items, one nested
    // folder and 5 items, 59 in all. An entry that was never deleted would be absent from the map
    // and make it too small.
    ASSERT_EQ(g_deaths.size(), static_cast<size_t>(next));
    for (const auto& [id, count] : g_deaths)
        EXPECT_EQ(count, 1) << "entry " << id;
}

TEST(CatalogTree, DestroyingACatalogDeletesEachEntryOnce)
{
    g_deaths.clear();
    {
        auto driver = OpenNtfsInMemory("card.img (CAMERA)", "card.img");
        ASSERT_NE(driver, nullptr);
        // Declared after the driver, so it is destroyed first, while the driver its items point to
        // through m_pOwner still exists.
        CCatalog catalog(*driver);
        for (int i = 0; i < 20; ++i) {
            auto* item = static_cast<CFSFile*>(catalog.LostFilesFolder()->Add(std::make_unique<CCountedItem>(i)));
            item->m_pOwner = driver.get();
        }
    }
    // Only the 20 counted items write to the map. The catalog's root and special folders are of
    // other types and do not show up here.
    ASSERT_EQ(g_deaths.size(), 20u);
    for (const auto& [id, count] : g_deaths)
        EXPECT_EQ(count, 1) << "item " << id;
}

TEST(CatalogTree, NtfsCatalogHasRootLostFilesAndDeletedFiles)
{
    const int64_t before = CurrentTime();
    auto driver = OpenNtfsInMemory("/dev/sdz1 (CAMERA)", "/dev/sdz1");
    // Taken before the catalog object is built. The folder times checked below must fall between
    // the two readings, so they have to be set while the driver opens, not when CCatalog is
    // constructed.
    const int64_t after = CurrentTime();
    ASSERT_NE(driver, nullptr);
    CCatalog catalog(*driver);
    CDirectory* root = catalog.RootFolder();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<CNTFSDirectory*>(root), nullptr);
    EXPECT_EQ(root->m_strName, "/dev/sdz1 (CAMERA)");
    EXPECT_EQ(root->m_pParent, nullptr);
    EXPECT_EQ(root->m_pOwner, driver.get());
    EXPECT_EQ(root->m_nQuality, kQualityExisting);
    // The root carries no creation time, unlike the two special folders, which are stamped with
    // the time of opening.
    EXPECT_EQ(root->m_tCreated, 0);

    ASSERT_EQ(root->Children().size(), 2u);
    CDirEntry* lost = root->Children()[0].get();
    CDirEntry* deleted = root->Children()[1].get();
    EXPECT_EQ(lost, catalog.LostFilesFolder());
    EXPECT_EQ(deleted, catalog.DeletedFilesFolder());
    // Both special folders must be of the driver's own folder type, hang directly under the root
    // and start out empty, with all three times equal.
    for (CDirEntry* folder : {lost, deleted}) {
        EXPECT_NE(dynamic_cast<CNTFSDirectory*>(folder), nullptr);
        EXPECT_EQ(folder->m_pParent, root);
        EXPECT_EQ(folder->m_pOwner, driver.get());
        EXPECT_EQ(folder->m_nQuality, kQualityExisting);
        EXPECT_GE(folder->m_tCreated, before);
        EXPECT_LE(folder->m_tCreated, after);
        EXPECT_EQ(folder->m_tModified, folder->m_tCreated);
        EXPECT_EQ(folder->m_tAccessed, folder->m_tCreated);
        EXPECT_TRUE(static_cast<CDirectory*>(folder)->Children().empty());
    }
    EXPECT_EQ(lost->m_strName, "LostFiles");
    EXPECT_EQ(deleted->m_strName, "DeletedFiles");
}

TEST(CatalogTree, FatCatalogHasRootAndLostFiles)
{
    auto driver = OpenFatInMemory("card.img (CAMERA)", "card.img");
    ASSERT_NE(driver, nullptr);
    CCatalog catalog(*driver);
    CDirectory* root = catalog.RootFolder();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<CFATDirectory*>(root), nullptr);
    EXPECT_EQ(dynamic_cast<CNTFSDirectory*>(root), nullptr);
    EXPECT_EQ(root->m_strName, "card.img (CAMERA)");
    // An NTFS root has two children, a FAT root just this one: there is no DeletedFiles folder
    // here.
    ASSERT_EQ(root->Children().size(), 1u);
    EXPECT_EQ(root->Children()[0].get(), catalog.LostFilesFolder());
    EXPECT_EQ(catalog.LostFilesFolder()->m_strName, "LostFiles");
    EXPECT_NE(dynamic_cast<CFATDirectory*>(catalog.LostFilesFolder()), nullptr);
    EXPECT_EQ(catalog.LostFilesFolder()->m_pOwner, driver.get());
}

TEST(CatalogTree, PathsNameTheRootByItsDevice)
{
    auto driver = OpenNtfsInMemory("/dev/sdz1 (CAMERA)", "/dev/sdz1");
    ASSERT_NE(driver, nullptr);
    CCatalog catalog(*driver);
    CDirectory* root = catalog.RootFolder();
    CDirectory* lost = catalog.LostFilesFolder();
    auto* item = static_cast<CFSFile*>(lost->Add(std::make_unique<CNTFSFile>()));
    item->m_pOwner = driver.get();
    item->m_strName = "Cluster_7.JPG";

    // GetPath names the folder that holds the entry and leaves out the entry's own name. Up to the
    // top, the root is written as the device path and a colon, without the label that its display
    // name has.
    EXPECT_EQ(item->GetPath(), "/dev/sdz1:/LostFiles/");
    // With a folder given, the path starts below it. Relative to the root only LostFiles remains,
    // and relative to the direct parent nothing does.
    EXPECT_EQ(item->GetPath(root), "LostFiles/");
    EXPECT_EQ(item->GetPath(lost), "");
    EXPECT_EQ(lost->GetPath(), "/dev/sdz1:/");
    // The root has no parent, so there is no holding folder to name.
    EXPECT_EQ(root->GetPath(), "");
}

TEST(CatalogTree, PathsThroughNestedFolders)
{
    // A tree without a driver writes its root by name.
    CDirectory root;
    root.m_strName = "Card";
    auto* a = static_cast<CDirectory*>(root.Add(std::make_unique<CDirectory>()));
    a->m_strName = "A";
    auto* b = static_cast<CDirectory*>(a->Add(std::make_unique<CDirectory>()));
    b->m_strName = "B";
    CDirEntry* item = b->Add(std::make_unique<CFSFile>());
    item->m_strName = "x.JPG";
    EXPECT_EQ(item->GetPath(), "Card/A/B/");
    // The walk stops at A and leaves A's own name out, so of Card/A/B/ only B/ is left.
    EXPECT_EQ(item->GetPath(a), "B/");
    EXPECT_EQ(item->GetPath(&root), "A/B/");
}

}  // namespace
