#pragma once
// One volume opened for raw reading: the layout numbers the file-system drivers fill in,
// sector reads, and a read-ahead cache that serves the cluster scan, the length
// measurement and the copying of items from large sequential reads. Each cache window holds
// at least one whole cluster, whatever its size (exFAT allows 32 MiB).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "io/SectorSource.h"

class CMappedSource;
class CReadAheadCache;
struct SCacheWindow;

// File-system kinds.
enum : int32_t { kFsFat12 = 0, kFsFat16 = 1, kFsFat32 = 2, kFsNtfs = 3, kFsExfat = 4, kFsRaw = 5 };
// Drive types as the device list reports them.
enum : int32_t { kDriveRemovable = 2, kDriveFixed = 3 };

inline constexpr uint64_t kNoSector = ~uint64_t{0};

class CDriver {
public:
    CDriver();
    virtual ~CDriver();
    CDriver(const CDriver&) = delete;
    CDriver& operator=(const CDriver&) = delete;

    // First sector of a cluster, relative to the volume; kNoSector when it has none.
    virtual uint64_t ClusterToSector(uint32_t cluster) const = 0;
    // Reads the geometry: the medium's sector size.
    virtual bool Mount();

    // Reads `count` sectors of `bytesPerSector` bytes at a 64-bit sector number, directly.
    bool ReadSectors(uint64_t sector, uint8_t* buffer, uint32_t bytesPerSector, uint32_t count);
    // Copies volume bytes through the read-ahead cache. Sectors that cannot be read come out
    // as zeros and set `damaged`; false when any byte lies past the end of the volume, or
    // when `stop` ended a cache fill early (the bytes not read are zeros).
    bool ReadVolume(uint64_t offset, uint8_t* buffer, uint32_t length, bool& damaged, std::stop_token stop = {});
    // The same straight from the medium, without the cache: safe beside the scan's own reads
    // on other threads (a decoder reading a film while the scan goes on), as the sources
    // read like pread. An unreadable piece is retried sector by sector.
    bool ReadVolumeDirect(uint64_t offset, uint8_t* buffer, uint32_t length, bool& damaged,
                          const std::stop_token& stop = {});
    // The bytes of one whole cluster inside the read-ahead cache, or null when the cluster
    // lies outside the volume or holds an unreadable sector (sectors passed over in a failing
    // area are asked for first). Valid until the next two cache
    // refills, so a caller holds one cluster at a time.
    // A stop request ends a cache fill early: the cluster is then not there (null).
    const uint8_t* ClusterData(uint32_t cluster, std::stop_token stop = {});
    // The start of a cluster, for a look at what it is: the whole cluster, or only its first
    // sector when the cluster was passed over in a failing area, so that no more of it is
    // asked for than a look needs. `bytes` says which; null when that is unreadable.
    const uint8_t* ClusterHead(uint32_t cluster, uint32_t& bytes, std::stop_token stop = {});
    // Whether the medium refuses any byte of [offset, offset + length): sectors passed over
    // are asked for first.
    bool Unreadable(uint64_t offset, uint64_t length, const std::stop_token& stop = {});
    // Byte offset of a cluster, or kNoSector when it does not lie wholly on the volume.
    uint64_t ClusterOffset(uint32_t cluster) const;

    int32_t FileSystemKind() const { return m_nFileSystemKind; }
    int32_t DriveType() const { return m_nDriveType; }
    const std::string& DisplayName() const { return m_strDisplayName; }
    const std::string& DevicePath() const { return m_strDevicePath; }
    uint32_t BytesPerCluster() const { return m_nBytesPerCluster; }
    uint32_t SectorsPerCluster() const { return m_nSectorsPerCluster; }
    uint32_t BytesPerSector() const { return m_nBytesPerSector; }
    uint32_t RootDirCluster() const { return m_nRootDirCluster; }
    uint64_t FirstDataSector() const { return m_nFirstDataSector; }
    uint32_t ClusterCount() const { return m_nClusterCount; }
    uint32_t FirstCluster() const { return m_nFirstCluster; }
    uint32_t LastCluster() const { return m_nLastCluster; }
    // The last cluster the file system claims; beyond LastCluster() when the device or image
    // ends early (a copy that stopped), and what lies past its end cannot be read.
    uint32_t ClaimedLastCluster() const { return std::max(m_nClaimedLastCluster, m_nLastCluster); }
    bool EndsEarly() const { return ClaimedLastCluster() > m_nLastCluster; }
    // What the front ends are to be told of the volume: its source's notes, and an image that
    // ends before its volume does.
    std::vector<std::string> Notes() const;
    uint64_t VolumeSize() const { return m_source ? m_source->SizeInBytes() : 0; }
    CSectorSource* Source() const { return m_source.get(); }
    // How long the medium may spend on sectors of failing areas that were passed over and are
    // asked for later (no limit unless set); after that they read as refused.
    void SetRetryBudget(double seconds);

protected:
    void Bind(int32_t driveType, const std::string& displayName, const std::string& devicePath);
    bool OpenVolume(std::unique_ptr<CSectorSource> source);
    // The highest cluster whose bytes lie wholly on the volume; the drivers clamp their
    // scan range to it so that no read runs past the end of a short device or image.
    uint32_t LastClusterOnVolume(uint32_t upTo);

    int32_t m_nFileSystemKind = -1;
    int32_t m_nDriveType = kDriveFixed;
    std::string m_strDisplayName;
    std::string m_strDevicePath;
    uint32_t m_nBytesPerCluster = 0;
    uint32_t m_nSectorsPerCluster = 0;
    uint32_t m_nBytesPerSector = 0;
    uint32_t m_nRootDirCluster = 0;
    uint64_t m_nFirstDataSector = 0;
    uint32_t m_nClusterCount = 0;
    uint32_t m_nFirstCluster = 0;
    uint32_t m_nLastCluster = 0;
    uint32_t m_nClaimedLastCluster = 0;

private:
    // The cache window holding a whole cluster, and the cluster's byte offset; null when the
    // cluster is not wholly on the volume or `stop` ended the fill.
    const SCacheWindow* ClusterWindow(uint32_t cluster, uint64_t& offset, const std::stop_token& stop);

    std::unique_ptr<CSectorSource> m_source;
    CMappedSource* m_mapped = nullptr;  // m_source, with its map of what the medium refused
    std::unique_ptr<CReadAheadCache> m_cache;  // over m_source, so declared after it
};
