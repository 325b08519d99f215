/*
 * Lays out an exFAT volume in one byte vector, then lets a test edit its FAT, bitmap, cluster data
 * and folder entries separately. These edits don't imply each other: Put neither links a cluster
 * nor marks it used, so a consistent file also needs SetUsed, an entry set from ExfatSet passed to
 * AddEntries, and Chain where the set relies on the FAT. A changed field reaches the boot sectors
 * only through another WriteBootRegions, while Offset and SetFat follow the fields at once.
 * Numbers are stored low byte first.
 */
#include "support/ExfatImage.h"

#include <algorithm>
#include <cstring>

namespace {
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(uint8_t* p, uint64_t v)
{
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
// Rounds up to the next power: 512 gives 9 and 513 gives 10, so only powers of two come out exact.
unsigned Log2(uint32_t v)
{
    unsigned n = 0;
    while ((1u << n) < v)
        ++n;
    return n;
}
}  // namespace

std::vector<uint8_t> ExfatSet(const SExfatSetSpec& s)
{
    // A name entry holds 15 UTF-16 units, so 16 units need (16 + 14) / 15 = 2 entries. An empty
    // name still gets one blank entry, which makes the smallest set 3 entries, or 96 bytes.
    const size_t nameEntries = (s.name.size() + 14) / 15;
    const size_t entries = 2 + std::max<size_t>(nameEntries, 1);
    std::vector<uint8_t> set(entries * 32, 0);
    uint8_t* file = set.data();
    file[0] = 0x85;
    // The count leaves out the file entry itself: a 16-unit name gives 4 entries and stores 3.
    file[1] = static_cast<uint8_t>(entries - 1);
    Put16(file + 4, s.directory ? 0x10 : 0x20);
    Put32(file + 8, s.created);
    Put32(file + 12, s.modified);
    Put32(file + 16, s.modified);
    file[20] = s.created10ms;
    file[21] = s.modified10ms;
    file[22] = s.createdUtcOffset;
    file[23] = s.modifiedUtcOffset;
    uint8_t* stream = set.data() + 32;
    stream[0] = 0xC0;
    stream[1] = static_cast<uint8_t>(0x01 | (s.noFatChain ? 0x02 : 0));
    stream[3] = static_cast<uint8_t>(s.name.size());
    Put64(stream + 8, s.validLength == ~uint64_t{0} ? s.length : s.validLength);
    Put32(stream + 20, s.firstCluster);
    Put64(stream + 24, s.length);
    for (size_t i = 0; i < std::max<size_t>(nameEntries, 1); ++i) {
        uint8_t* e = set.data() + (2 + i) * 32;
        e[0] = 0xC1;
        for (size_t c = 0; c < 15 && i * 15 + c < s.name.size(); ++c)
            Put16(e + 2 + 2 * c, static_cast<uint16_t>(s.name[i * 15 + c]));
    }
    uint16_t sum = 0;
    // Rotates the 16-bit sum right by one bit and adds the next byte. Bytes 2 and 3 are skipped
    // because they hold the sum itself.
    for (size_t i = 0; i < set.size(); ++i)
        if (i != 2 && i != 3)
            sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    Put16(file + 2, sum);
    // Runs after the sum is stored, so a deleted set keeps the checksum of its live form. Clearing
    // bit 7 turns 0x85, 0xC0 and 0xC1 into 0x05, 0x40 and 0x41.
    if (s.deleted)
        for (size_t i = 0; i < set.size(); i += 32)
            set[i] &= 0x7F;
    return set;
}

CExfatImage::CExfatImage(uint32_t clusterBytes, uint32_t clusterCount, uint32_t sectorBytes)
    : m_sectorBytes(sectorBytes), m_clusterBytes(clusterBytes)
{
    SExfatFields& f = m_fields;
    f.sectorShift = static_cast<uint8_t>(Log2(sectorBytes));
    f.clusterShift = static_cast<uint8_t>(Log2(clusterBytes / sectorBytes));
    f.clusterCount = clusterCount;
    f.fatOffset = 24;
    // Four bytes per cluster plus the two reserved entries. The added sector covers the remainder,
    // and is a spare when there is none: 126 clusters on 512-byte sectors need exactly one sector
    // and get 2.
    f.fatLength = static_cast<uint32_t>((uint64_t{clusterCount} + 2) * 4 / sectorBytes + 1);
    // The heap starts on a cluster boundary after the FAT.
    const uint32_t spc = clusterBytes / sectorBytes;
    // With 4096-byte clusters, 512-byte sectors and 100 clusters, the FAT takes sector 24 alone,
    // and 25 rounds up to a heap start of 32.
    f.clusterHeapOffset = (f.fatOffset + f.fatLength + spc - 1) / spc * spc;
    const uint64_t end = f.clusterHeapOffset + uint64_t{clusterCount} * spc;
    f.volumeLength = std::max<uint64_t>(end, (uint64_t{1} << 20) / sectorBytes);
    m_bytes.assign(end * sectorBytes, 0);
    // Needs both the finished fields and the sized buffer, since it copies into m_bytes.
    WriteBootRegions();
    SetFat(0, 0xFFFFFFF8);
    SetFat(1, 0xFFFFFFFF);
    // Cluster 2: the bitmap; cluster 3: the root folder, its bitmap entry first.
    Chain({2});
    Chain({3});
    SetUsed(2);
    SetUsed(3);
    std::vector<uint8_t> bitmap(32, 0);
    bitmap[0] = 0x81;
    Put32(bitmap.data() + 20, 2);
    // One bit per cluster, rounded up to whole bytes: 100 clusters take 13.
    Put64(bitmap.data() + 24, (uint64_t{clusterCount} + 7) / 8);
    AddEntries(3, bitmap);
}

void CExfatImage::WriteBootRegions()
{
    const SExfatFields& f = m_fields;
    const uint32_t sector = m_sectorBytes;
    std::vector<uint8_t> region(size_t{sector} * 12, 0);
    uint8_t* b = region.data();
    b[0] = 0xEB;
    b[1] = 0x76;
    b[2] = 0x90;
    std::memcpy(b + 3, "EXFAT   ", 8);
    Put64(b + 72, f.volumeLength);
    Put32(b + 80, f.fatOffset);
    Put32(b + 84, f.fatLength);
    Put32(b + 88, f.clusterHeapOffset);
    Put32(b + 92, f.clusterCount);
    Put32(b + 96, f.rootCluster);
    Put32(b + 100, 0x1234ABCD);
    Put16(b + 104, f.revision);
    Put16(b + 106, f.volumeFlags);
    b[108] = f.sectorShift;
    b[109] = f.clusterShift;
    b[110] = f.numberOfFats;
    b[111] = 0x80;
    Put16(b + 510, 0xAA55);
    for (int s = 1; s <= 8; ++s)
        Put32(b + size_t{sector} * s + sector - 4, 0xAA550000);
    uint32_t sum = 0;
    // Covers the first 11 sectors. The volume flags (106 and 107) and the percentage in use (112)
    // are left out, as the format lets them change without a new checksum.
    for (size_t i = 0; i < size_t{sector} * 11; ++i)
        if (i != 106 && i != 107 && i != 112)
            sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
    // The twelfth sector is filled with the same sum over and over, 128 times for 512 bytes.
    for (uint32_t at = 0; at < sector; at += 4)
        Put32(b + size_t{sector} * 11 + at, sum);
    for (int copy = 0; copy < 2; ++copy)
        if (m_bytes.size() >= region.size() * (copy + 1))
            std::copy(region.begin(), region.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(region.size() * copy));
}

// The heap's first cluster has number 2, so `cluster` must be at least 2; a smaller one wraps
// around in the unsigned subtraction.
uint64_t CExfatImage::Offset(uint32_t cluster) const
{
    return (uint64_t{m_fields.clusterHeapOffset} << m_fields.sectorShift) + uint64_t{cluster - 2} * m_clusterBytes;
}

void CExfatImage::SetFat(uint32_t cluster, uint32_t value)
{
    const uint64_t at = uint64_t{m_fields.fatOffset} * m_sectorBytes + uint64_t{cluster} * 4;
    // An entry that would end past the image is dropped silently.
    if (at + 4 <= m_bytes.size())
        Put32(m_bytes.data() + at, value);
}

void CExfatImage::Chain(const std::vector<uint32_t>& clusters)
{
    for (size_t i = 0; i < clusters.size(); ++i)
        SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
}

void CExfatImage::SetUsed(uint32_t cluster, bool used)
{
    // Bit 0 of the first byte stands for cluster 2, so cluster 10 is bit 0 of byte 1.
    const uint64_t bit = cluster - 2;
    uint8_t& byte = m_bytes[Offset(2) + bit / 8];
    byte = static_cast<uint8_t>(used ? byte | 1 << (bit % 8) : byte & ~(1 << (bit % 8)));
}

void CExfatImage::Put(uint32_t cluster, size_t at, const std::vector<uint8_t>& bytes)
{
    const uint64_t offset = Offset(cluster) + at;
    // Bytes that would run past the image are dropped as a whole, not cut short. Crossing into the
    // next cluster is allowed.
    if (offset + bytes.size() <= m_bytes.size())
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

void CExfatImage::AddEntries(uint32_t cluster, const std::vector<uint8_t>& entries)
{
    auto it = std::find_if(m_used.begin(), m_used.end(), [&](const auto& u) { return u.first == cluster; });
    if (it == m_used.end())
        it = m_used.insert(m_used.end(), {cluster, 0});
    // Entries go on in the physically next bytes, without following the FAT, so a folder longer
    // than one cluster needs adjacent clusters. The root starts at 32, behind the bitmap entry.
    Put(cluster, it->second, entries);
    it->second += entries.size();
}

std::unique_ptr<CMemorySource> CExfatImage::Source() const
{
    return std::make_unique<CMemorySource>(m_bytes, m_sectorBytes);
}
