/*
 * Presents a whole drive as equal units numbered from 0, with unit 0 at sector 0. LayOut sets the
 * unit size that the other two methods use.
 */
#include "fs/raw/RawDriver.h"

#include <algorithm>

bool CRawDriver::LayOut()
{
    const uint32_t sector = m_nBytesPerSector;
    if (sector == 0 || sector > (1u << 16) || (sector & (sector - 1)) != 0)
        return false;
    m_nFileSystemKind = kFsRaw;
    // Sectors of 512 or 4096 bytes become one unit each; 256-byte sectors are paired.
    m_nBytesPerCluster = std::max(kUnitBytes, sector);
    m_nSectorsPerCluster = m_nBytesPerCluster / sector;
    m_nFirstDataSector = 0;
    m_nRootDirCluster = 0;
    // Cluster numbers are 32 bits: a drive past 2 TiB (in 512-byte units) is scanned as far
    // as they reach.
    const uint64_t units = std::min<uint64_t>(VolumeSize() / m_nBytesPerCluster, 0xFFFFFFF0u);
    if (units == 0)
        return false;
    m_nClusterCount = static_cast<uint32_t>(units);
    m_nFirstCluster = 0;
    m_nLastCluster = LastClusterOnVolume(m_nClusterCount - 1);
    return true;
}

uint64_t CRawDriver::ClusterToSector(uint32_t cluster) const
{
    return uint64_t{cluster} * m_nSectorsPerCluster;
}

uint64_t CRawDriver::SizeOnDisk(uint64_t size) const
{
    // Falls back to 512 before LayOut has run, avoiding a division by zero.
    const uint64_t unit = m_nBytesPerCluster == 0 ? kUnitBytes : m_nBytesPerCluster;
    // Rounds up to whole units, 1000 to 1024 at 512; a size too near the 64-bit limit is returned
    // unrounded.
    return size > UINT64_MAX - unit ? size : (size + unit - 1) / unit * unit;
}
