/*
 * Recognises an NTFS volume by its boot sector, derives the cluster geometry from the same bytes,
 * and leaves file records and the cluster bitmap to a CMFTReader made for each request. Mount must
 * succeed before LayOut, which divides by the sectors per cluster without checking for zero.
 */
#include "fs/ntfs/NTFSDriver.h"

#include <cstring>

#include "fs/ntfs/MFTReader.h"


uint64_t CNTFSDriver::ClusterToSector(uint32_t cluster) const
{
    // 64-bit: a 32-bit product would wrap on volumes past 2 TiB and read the wrong place.
    return uint64_t{cluster} * m_nSectorsPerCluster;
}

bool CNTFSDriver::Mount()
{
    if (!ReadBootSector())
        return false;
    const uint8_t* b = m_bootSector.data();
    // "NTFS    " and the zero low byte of bytes per sector.
    if (std::memcmp(b + 3, "NTFS    ", 9) != 0)
        return false;
    const uint32_t bytesPerSector = uint32_t(b[11] | b[12] << 8);
    if (bytesPerSector != 512 && bytesPerSector != 1024)
        return false;
    switch (b[13]) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128: break;
    default: return false;
    }
    return (b[510] | b[511] << 8) == 0xAA55;
}

bool CNTFSDriver::LayOut()
{
    const uint8_t* b = m_bootSector.data();
    uint64_t totalSectors = 0;
    // Little-endian, so the highest byte goes in first.
    for (int i = 7; i >= 0; --i)
        totalSectors = totalSectors << 8 | b[0x28 + i];
    m_nBytesPerSector = uint32_t(b[11] | b[12] << 8);
    m_nSectorsPerCluster = b[13];
    m_nBytesPerCluster = m_nBytesPerSector * m_nSectorsPerCluster;
    m_nRootDirCluster = 2;
    // Matches ClusterToSector, which counts from cluster 0: at 8 sectors per cluster, cluster 2
    // starts at sector 16.
    m_nFirstDataSector = 2ull * m_nSectorsPerCluster;
    m_nClusterCount = static_cast<uint32_t>(totalSectors / m_nSectorsPerCluster);
    m_nFirstCluster = 2;
    // Never past what the device or image really holds.
    m_nLastCluster = m_nClusterCount < 2 ? m_nClusterCount : LastClusterOnVolume(m_nClusterCount);
    return true;
}

SFileRecords CNTFSDriver::ReadFileRecords(std::stop_token stop)
{
    return CMFTReader(*this, m_bootSector).Read(stop);
}

bool CNTFSDriver::ClusterInUse(uint32_t cluster)
{
    if (!m_bitmapRead) {
        // Set before the read, so a failed one is not repeated for each cluster; an empty bitmap
        // reports every cluster as free.
        m_bitmapRead = true;
        m_bitmap = CMFTReader(*this, m_bootSector).ReadBitmap({});
    }
    // Cluster 19 is bit 3 of byte 2. A cluster past the bitmap's end counts as not in use.
    const uint64_t byte = cluster / 8;
    return byte < m_bitmap.size() && (m_bitmap[byte] >> (cluster % 8) & 1);
}
