/*
 * Builds a FAT12 or FAT16 image in a byte vector and hands it to the driver under test. The
 * constructor lays out boot sector, one table, root folder and data region in that order, and
 * fixes the data offset that later cluster writes rest on. File data and table entries are written
 * separately, so a chain exists only once a test sets its entries; both go in before opening.
 */
#include "MemoryFat.h"

#include <cstring>
#include <stdexcept>

namespace {
constexpr uint32_t kSector = 512;
constexpr uint32_t kReserved = 1;
constexpr uint32_t kRootEntries = 16;  // one sector

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Low byte first, as FAT stores numbers: 0x1234 becomes 34 12.
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
}  // namespace

CMemoryFat::CMemoryFat(uint32_t bytesPerCluster, uint32_t clusters)
    : m_nBytesPerCluster(bytesPerCluster), m_nClusters(clusters)
{
    // The upper limit keeps sectors per cluster at 64 or less, so it fits the single byte at 13.
    if (bytesPerCluster % kSector != 0 || bytesPerCluster == 0 || bytesPerCluster > 32768)
        throw std::invalid_argument("cluster size");
    const uint32_t sectorsPerCluster = bytesPerCluster / kSector;
    // Two extra entries because data clusters start at 2, rounded up to whole sectors: 400
    // clusters need 804 bytes, so 2 sectors.
    const uint32_t fatSectors = ((clusters + 2) * 2 + kSector - 1) / kSector;  // room for FAT16 entries
    const uint32_t rootSectors = kRootEntries * 32 / kSector;
    const uint32_t dataStart = kReserved + fatSectors + rootSectors;
    const uint64_t totalSectors = dataStart + uint64_t{clusters} * sectorsPerCluster;
    m_nDataOffset = uint64_t{dataStart} * kSector;
    m_bytes.assign(totalSectors * kSector, 0);

    std::vector<uint8_t>& b = m_bytes;
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(&b[3], "MSWIN4.1", 8);
    Put16(b, 11, kSector);
    b[13] = static_cast<uint8_t>(sectorsPerCluster);
    Put16(b, 14, kReserved);
    b[16] = 1;  // one FAT copy
    Put16(b, 17, kRootEntries);
    // The 16-bit count holds at most 65535; for a larger volume it stays zero and the 32-bit field
    // carries the total.
    if (totalSectors < 0x10000)
        Put16(b, 19, static_cast<uint32_t>(totalSectors));
    else
        Put32(b, 32, static_cast<uint32_t>(totalSectors));
    b[21] = 0xF8;
    Put16(b, 22, fatSectors);
    b[38] = 0x29;
    std::memcpy(&b[43], "MEMORY     ", 11);
    std::memcpy(&b[54], clusters < 4085 ? "FAT12   " : "FAT16   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    // Media byte and end-of-chain in the first two entries, as a formatter leaves them.
    b[kReserved * kSector] = 0xF8;
    b[kReserved * kSector + 1] = 0xFF;
    b[kReserved * kSector + 2] = 0xFF;
}

uint64_t CMemoryFat::Offset(uint32_t cluster) const
{
    if (cluster < 2 || cluster > LastDataCluster())
        throw std::out_of_range("cluster");
    return m_nDataOffset + uint64_t{cluster - 2} * m_nBytesPerCluster;
}

void CMemoryFat::Put(uint32_t cluster, const std::vector<uint8_t>& data, uint32_t at)
{
    const uint64_t offset = Offset(cluster) + at;
    // Only the volume's end limits a write, which lets data cross cluster borders.
    if (offset + data.size() > m_bytes.size())
        throw std::out_of_range("past the volume's end");
    std::memcpy(m_bytes.data() + offset, data.data(), data.size());
}

void CMemoryFat::SetFatEntry(uint32_t cluster, uint32_t value)
{
    uint8_t* fat = m_bytes.data() + kReserved * kSector;
    if (m_nClusters >= 4085) {
        fat[cluster * 2] = static_cast<uint8_t>(value);
        fat[cluster * 2 + 1] = static_cast<uint8_t>(value >> 8);
        return;
    }
    // FAT12 entries take one and a half bytes: cluster 5 starts at byte 7 and uses the word's
    // upper 12 bits.
    uint8_t* p = fat + cluster + cluster / 2;
    const uint16_t word = static_cast<uint16_t>(p[0] | p[1] << 8);
    // Keeps the four bits that belong to the neighbouring entry.
    const uint16_t packed = (cluster & 1) ? static_cast<uint16_t>((word & 0x000F) | (value & 0x0FFF) << 4)
                                          : static_cast<uint16_t>((word & 0xF000) | (value & 0x0FFF));
    p[0] = static_cast<uint8_t>(packed);
    p[1] = static_cast<uint8_t>(packed >> 8);
}

std::unique_ptr<CFATDriver> CMemoryFat::Open() const { return Open(std::make_unique<CMemorySource>(m_bytes)); }

std::unique_ptr<CFATDriver> CMemoryFat::Open(std::unique_ptr<CSectorSource> source)
{
    auto driver = std::make_unique<CFATDriver>();
    // A volume the driver refuses gives null, which tests check before scanning.
    if (!driver->Open(std::move(source), kDriveRemovable, "memory", "memory"))
        return nullptr;
    return driver;
}
