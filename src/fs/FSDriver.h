#pragma once
// What the FAT and NTFS drivers have in common: opening a volume, the catalog's root and
// LostFiles folders, a copy of the boot sector, the cluster scan, and the carving of a
// found picture into an item.
#include <array>
#include <memory>
#include <stop_token>
#include <string>

#include "items/DirEntry.h"
#include "fs/Driver.h"

class CFoundItemSink;
class CPictureFormat;
class IScanView;
struct SMeasure;

class CFSDriver : public CDriver {
public:
    ~CFSDriver() override;

    // Binds the driver to `source`, mounts it, lays out the volume and builds the catalog's
    // folders. False when the volume is not one this driver accepts.
    virtual bool Open(std::unique_ptr<CSectorSource> source, int32_t driveType, const std::string& displayName,
                      const std::string& devicePath);
    // Carves at one cluster: true when an item starts there and was filed.
    virtual bool ScanCluster(uint32_t cluster, CVisitedBitmap& visited, CFoundItemSink& sink,
                             const std::stop_token& stop) = 0;
    // "File system" column of the device list: FAT12, FAT16, FAT32, NTFS.
    std::string FileSystemName() const;

    // Visits every cluster of the scan range once, showing each find in `view`; `found`
    // ends as the number of rows shown. False when `stop` ended it early.
    bool ScanClusters(IScanView& view, int& found, std::stop_token stop = {});
    std::string GetCapacityText() const;
    // Whether a picture starts at `cluster`, of which kind, how long and how whole.
    bool DetectPictureAt(uint32_t cluster, const CPictureFormat*& format, SMeasure& measure,
                         std::stop_token stop = {});

    CDirectory* RootFolder() const { return m_pRoot.get(); }
    CDirectory* LostFilesFolder() const { return m_pLostFiles; }
    const std::array<uint8_t, 512>& BootSector() const { return m_bootSector; }

protected:
    // The geometry, then sector 0 into the boot sector copy (at least 512 bytes are read).
    bool ReadBootSector();
    virtual bool LayOut() = 0;
    virtual void CreateRootFolders() = 0;
    // Builds the root folder and LostFiles, both of the driver's folder kind.
    template <class Folder>
    void CreateCommonFolders();
    // Files an item of `format` measured at `cluster` under LostFiles, marks the clusters it
    // covers as visited (up to the first one already visited) and hands it to the sink.
    bool FileFoundItem(std::unique_ptr<CFSFile> item, uint32_t cluster, const CPictureFormat& format,
                       const SMeasure& measure, CVisitedBitmap& visited, CFoundItemSink& sink);
    // The bytes an item of `size` bytes occupies on disk.
    virtual uint64_t SizeOnDisk(uint64_t size) const = 0;

    std::unique_ptr<CDirectory> m_pRoot;
    CDirectory* m_pLostFiles = nullptr;
    std::array<uint8_t, 512> m_bootSector{};
};

template <class Folder>
void CFSDriver::CreateCommonFolders()
{
    m_pRoot = std::make_unique<Folder>();
    m_pRoot->m_pOwner = this;
    m_pRoot->m_strName = m_strDisplayName;
    m_pRoot->m_nQuality = kQualityExisting;
    auto lost = std::make_unique<Folder>();
    lost->m_pOwner = this;
    lost->m_strName = "LostFiles";
    lost->m_nQuality = kQualityExisting;
    lost->SetAllTimes(CurrentTime());
    m_pLostFiles = static_cast<CDirectory*>(m_pRoot->Add(std::move(lost)));
}
