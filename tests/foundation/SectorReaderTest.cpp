// The sector reader: 64-bit offsets, short reads completed, unreadable sectors failing a
// direct read but zero-filled (and reported) through the read-ahead cache, and whole
// clusters refused when any of their sectors cannot be read or they run past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "fs/Driver.h"
#include "io/SectorSource.h"
#include "carve/VisitedBitmap.h"

namespace {

// Remembers where it was asked to read; answers with a byte pattern of the offset.
class CRecordingSource : public CSectorSource {
public:
    explicit CRecordingSource(uint64_t size) : m_size(size) {}
    uint32_t BytesPerSector() const override { return 512; }
    uint64_t SizeInBytes() const override { return m_size; }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        offsets.push_back(offset);
        lengths.push_back(length);
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = uint8_t((offset + i) >> 32 ^ (offset + i));
        return length;
    }
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> lengths;

private:
    uint64_t m_size;
};

// A bare sector reader over any source: sectors of `bytesPerSector`, clusters of
// `sectorsPerCluster` from sector `firstData` on, numbered from 2.
class CRawDriver : public CDriver {
public:
    CRawDriver(std::unique_ptr<CSectorSource> source, uint32_t bytesPerSector, uint32_t sectorsPerCluster,
               uint64_t firstData, uint32_t lastCluster)
    {
        OpenVolume(std::move(source));
        m_nBytesPerSector = bytesPerSector;
        m_nSectorsPerCluster = sectorsPerCluster;
        m_nBytesPerCluster = bytesPerSector * sectorsPerCluster;
        m_nFirstDataSector = firstData;
        m_nFirstCluster = 2;
        m_nLastCluster = lastCluster;
    }
    uint64_t ClusterToSector(uint32_t cluster) const override
    {
        return cluster < 2 ? kNoSector : m_nFirstDataSector + uint64_t{cluster - 2} * m_nSectorsPerCluster;
    }
};

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 512 + 1) | 1;  // never zero
    return bytes;
}

// 64 sectors of 512 bytes with a pattern; clusters of 2 sectors from sector 4.
struct SFaultyVolume {
    std::vector<uint8_t> bytes = Pattern(64 * 512);
    CFaultInjectingSource* faults = nullptr;
    std::unique_ptr<CRawDriver> driver;

    SFaultyVolume()
    {
        auto source = std::make_unique<CFaultInjectingSource>(std::make_unique<CMemorySource>(bytes));
        faults = source.get();
        driver = std::make_unique<CRawDriver>(std::move(source), 512, 2, 4, 31);
    }
};

TEST(SectorReader, SectorNumbersAbove32BitsReadAt64BitOffsets)
{
    auto source = std::make_unique<CRecordingSource>(uint64_t{1} << 42);
    CRecordingSource* recorder = source.get();
    CRawDriver driver(std::move(source), 512, 1, 0, 0);
    std::vector<uint8_t> buffer(2 * 512);

    ASSERT_TRUE(driver.ReadSectors(uint64_t{1} << 32, buffer.data(), 512, 2));
    ASSERT_EQ(recorder->offsets.size(), 1u);
    EXPECT_EQ(recorder->offsets[0], uint64_t{1} << 41);
    EXPECT_EQ(recorder->lengths[0], 1024u);

    // The caller's sector size counts, not the medium's: the last 1024-byte sector.
    ASSERT_TRUE(driver.ReadSectors((uint64_t{1} << 32) - 1, buffer.data(), 1024, 1));
    EXPECT_EQ(recorder->offsets.back(), (uint64_t{1} << 42) - 1024);
}

TEST(SectorReader, ReadsPastTheEndOrOverflowingFailWithoutReading)
{
    auto source = std::make_unique<CRecordingSource>(uint64_t{1} << 42);
    CRecordingSource* recorder = source.get();
    CRawDriver driver(std::move(source), 512, 1, 0, 0);
    std::vector<uint8_t> buffer(4096);

    // Sector 2^33 of 512 bytes starts exactly at the end.
    EXPECT_FALSE(driver.ReadSectors(uint64_t{1} << 33, buffer.data(), 512, 1));
    // The last sector reads; one more does not.
    EXPECT_TRUE(driver.ReadSectors((uint64_t{1} << 33) - 1, buffer.data(), 512, 1));
    EXPECT_FALSE(driver.ReadSectors((uint64_t{1} << 33) - 1, buffer.data(), 512, 2));
    // A sector number whose byte offset does not fit in 64 bits.
    EXPECT_FALSE(driver.ReadSectors(UINT64_MAX / 512 + 1, buffer.data(), 512, 1));
    EXPECT_FALSE(driver.ReadSectors(kNoSector, buffer.data(), 512, 1));
    EXPECT_FALSE(driver.ReadSectors(0, buffer.data(), 0, 1));
    // A byte count that does not fit in 32 bits.
    EXPECT_FALSE(driver.ReadSectors(0, buffer.data(), 65536, 65536));
    EXPECT_EQ(recorder->offsets.size(), 1u) << "only the one valid read reaches the source";
}

TEST(SectorReader, ShortReadsAreCompleted)
{
    SFaultyVolume v;
    v.faults->SetShortReads(100);
    std::vector<uint8_t> buffer(4 * 512);
    ASSERT_TRUE(v.driver->ReadSectors(3, buffer.data(), 512, 4));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), v.bytes.begin() + 3 * 512));
    EXPECT_EQ(v.faults->ReadCalls(), 21u);  // ceil(2048 / 100)

    std::vector<uint8_t> copy(3000);
    bool damaged = false;
    ASSERT_TRUE(v.driver->ReadVolume(777, copy.data(), 3000, damaged));
    EXPECT_FALSE(damaged);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), v.bytes.begin() + 777));
}

TEST(SectorReader, UnreadableRangeFailsDirectReadsThatTouchIt)
{
    SFaultyVolume v;
    v.faults->AddUnreadable(5 * 512 + 100, 1);  // one byte of sector 5
    std::vector<uint8_t> buffer(2 * 512, 0xEE);
    EXPECT_FALSE(v.driver->ReadSectors(4, buffer.data(), 512, 2));
    EXPECT_FALSE(v.driver->ReadSectors(5, buffer.data(), 512, 1));
    ASSERT_TRUE(v.driver->ReadSectors(6, buffer.data(), 512, 2));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), v.bytes.begin() + 6 * 512));
    ASSERT_TRUE(v.driver->ReadSectors(3, buffer.data(), 512, 2));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), v.bytes.begin() + 3 * 512));
}

TEST(SectorReader, ReadVolumeZeroFillsUnreadableSectorsAndReportsDamage)
{
    SFaultyVolume v;
    v.faults->AddUnreadable(10 * 512 + 511, 1);  // the last byte of sector 10
    std::vector<uint8_t> buffer(3 * 512, 0xEE);
    bool damaged = false;
    ASSERT_TRUE(v.driver->ReadVolume(9 * 512, buffer.data(), 3 * 512, damaged));
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, v.bytes.begin() + 9 * 512));
    EXPECT_TRUE(std::all_of(buffer.begin() + 512, buffer.begin() + 1024, [](uint8_t b) { return b == 0; }))
        << "the whole unreadable sector comes out as zeros";
    EXPECT_TRUE(std::equal(buffer.begin() + 1024, buffer.end(), v.bytes.begin() + 11 * 512));

    // Bytes beside the bad sector are served clean from the same cache.
    damaged = false;
    ASSERT_TRUE(v.driver->ReadVolume(11 * 512 + 3, buffer.data(), 100, damaged));
    EXPECT_FALSE(damaged);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 100, v.bytes.begin() + 11 * 512 + 3));
    // A read of a single byte inside it is still damaged.
    damaged = false;
    ASSERT_TRUE(v.driver->ReadVolume(10 * 512, buffer.data(), 1, damaged));
    EXPECT_TRUE(damaged);
    EXPECT_EQ(buffer[0], 0);
}

TEST(SectorReader, ReadVolumePastTheEndFails)
{
    SFaultyVolume v;
    std::vector<uint8_t> buffer(1024, 0xEE);
    bool damaged = false;
    EXPECT_FALSE(v.driver->ReadVolume(v.bytes.size() - 512, buffer.data(), 1024, damaged));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, v.bytes.end() - 512));
    EXPECT_FALSE(v.driver->ReadVolume(v.bytes.size(), buffer.data(), 1, damaged));
}

TEST(SectorReader, ClusterDataRefusesDamagedClustersAndClustersPastTheEnd)
{
    SFaultyVolume v;
    // Cluster c covers sectors 4 + 2 (c - 2) and the one after; sector 9 is in cluster 4.
    v.faults->AddUnreadable(9 * 512, 512);
    EXPECT_EQ(v.driver->ClusterData(4), nullptr);
    const uint8_t* three = v.driver->ClusterData(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(std::memcmp(three, v.bytes.data() + 6 * 512, 1024), 0);
    const uint8_t* five = v.driver->ClusterData(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(std::memcmp(five, v.bytes.data() + 10 * 512, 1024), 0);

    // 64 sectors: cluster 31 is sectors 62-63, the last whole one; 32 would run past the end.
    ASSERT_NE(v.driver->ClusterData(31), nullptr);
    EXPECT_EQ(std::memcmp(v.driver->ClusterData(31), v.bytes.data() + 62 * 512, 1024), 0);
    EXPECT_EQ(v.driver->ClusterData(32), nullptr);
    EXPECT_EQ(v.driver->ClusterData(UINT32_MAX), nullptr);
    EXPECT_EQ(v.driver->ClusterData(1), nullptr);  // no sector of its own
    EXPECT_EQ(v.driver->ClusterOffset(31), 62u * 512);
    EXPECT_EQ(v.driver->ClusterOffset(32), kNoSector);
}

TEST(SectorReader, ClusterDataAcrossWindowsOnALargeVolume)
{
    // Clusters that straddle the end of one 8 MiB read-ahead window come out whole.
    constexpr uint32_t kClusterBytes = 3 * 512;  // does not divide 8 MiB
    const std::vector<uint8_t> bytes = Pattern(20u << 20);
    CRawDriver driver(std::make_unique<CMemorySource>(bytes), 512, 3, 0, 0);
    const uint32_t straddling = (8u << 20) / kClusterBytes + 2;
    for (uint32_t c : {straddling - 1, straddling, straddling + 1, uint32_t{2}}) {
        const uint8_t* data = driver.ClusterData(c);
        ASSERT_NE(data, nullptr) << c;
        EXPECT_EQ(std::memcmp(data, bytes.data() + uint64_t{c - 2} * kClusterBytes, kClusterBytes), 0) << c;
    }
}

TEST(SectorReader, MarkVisitedSetsOneBitLeastSignificantFirst)
{
    CVisitedBitmap bitmap(100);
    MarkVisited(bitmap, 10);
    EXPECT_EQ(bitmap.Bytes()[1], 0x04);
    EXPECT_TRUE(bitmap.Test(10));
    EXPECT_FALSE(bitmap.Test(11));
    MarkVisited(bitmap, 100);
    EXPECT_TRUE(bitmap.Test(100));
    MarkVisited(bitmap, 5000);  // outside the map: ignored
    EXPECT_EQ(std::accumulate(bitmap.Bytes().begin(), bitmap.Bytes().end(), 0), 0x04 + 0x10);
}

}  // namespace
