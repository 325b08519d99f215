// The sector reader: 64-bit offsets, short reads completed, unreadable sectors failing a
// direct read but zero-filled (and reported) through the read-ahead cache, and whole
// clusters refused when any of their sectors cannot be read or they run past the end. A walk
// forward over a large volume is read ahead on another thread, with the same answers, and a
// stop ends the read ahead within one piece.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <numeric>
#include <set>
#include <stop_token>
#include <thread>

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
    // Clusters around 8 MiB and back at the start, read in that order, come out whole (a walk
    // across window ends is ReadAhead's).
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

// What a watched volume saw, kept by the test: the driver owns (and ends) the source.
struct SReadLog {
    std::atomic<uint64_t> reads = 0;
    uint64_t stopAtRead = 0;  // 0: never
    std::stop_source stop;
    std::chrono::milliseconds delayAhead{0};  // a slow card, for the reads of another thread
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;  // offset, length; set before reading
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::set<std::thread::id> Threads()
    {
        std::lock_guard lock(mutex);
        return threads;
    }
};

// A memory volume that tells which threads read it and how often, and requests a stop from
// inside the log's `stopAtRead`-th read.
class CWatchedSource : public CSectorSource {
public:
    CWatchedSource(std::vector<uint8_t> bytes, SReadLog& log) : m_inner(std::move(bytes)), m_log(log) {}
    uint32_t BytesPerSector() const override { return 512; }
    uint64_t SizeInBytes() const override { return m_inner.SizeInBytes(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        {
            std::lock_guard lock(m_log.mutex);
            m_log.threads.insert(std::this_thread::get_id());
        }
        if (std::this_thread::get_id() != m_owner)
            std::this_thread::sleep_for(m_log.delayAhead);
        if (++m_log.reads == m_log.stopAtRead)
            m_log.stop.request_stop();
        for (const auto& [from, count] : m_log.unreadable)
            if (offset < from + count && from < offset + length)
                return -1;
        return m_inner.ReadAt(offset, buffer, length);
    }

private:
    CMemorySource m_inner;
    SReadLog& m_log;
    const std::thread::id m_owner = std::this_thread::get_id();
};

// 48 MiB in clusters of three sectors, which do not divide the 8 MiB windows: every window
// end cuts a cluster, and the window read ahead must still hold it whole.
struct SWalkVolume {
    static constexpr uint32_t kClusterBytes = 3 * 512;
    std::vector<uint8_t> bytes = Pattern(48u << 20);
    SReadLog log;
    std::unique_ptr<CRawDriver> driver;
    uint32_t lastCluster = static_cast<uint32_t>(bytes.size() / kClusterBytes + 1);

    SWalkVolume()
    {
        driver = std::make_unique<CRawDriver>(std::make_unique<CWatchedSource>(bytes, log), 512, 3, 0, lastCluster);
    }
    const uint8_t* Expected(uint32_t c) const { return bytes.data() + uint64_t{c - 2} * kClusterBytes; }
};

TEST(ReadAhead, AWalkForwardIsReadAheadOnAnotherThreadWithTheSameBytes)
{
    SWalkVolume v;
    // Cluster 5 holds one unreadable sector, in the first window; so does one cluster at
    // 26 MiB, which only the read-ahead thread reads (the walk's own windows of 1, 2, 4 and
    // 8 MiB end near 15 MiB).
    const uint32_t lateBad = static_cast<uint32_t>((26u << 20) / SWalkVolume::kClusterBytes);
    v.log.unreadable = {{(5 - 2) * 1536 + 512, 1}, {uint64_t{lateBad - 2} * 1536 + 1024, 1}};
    for (uint32_t c = 2; c <= v.lastCluster; ++c) {
        const uint8_t* data = v.driver->ClusterData(c);
        if (c == 5 || c == lateBad) {
            EXPECT_EQ(data, nullptr) << c;
            continue;
        }
        ASSERT_NE(data, nullptr) << c;
        ASSERT_EQ(std::memcmp(data, v.Expected(c), SWalkVolume::kClusterBytes), 0) << c;
    }
    EXPECT_EQ(v.driver->ClusterData(v.lastCluster + 1), nullptr);
    EXPECT_EQ(v.log.Threads().size(), 2u) << "the walk and the read ahead";
    // Each byte was read about once: the windows overlap by a cluster, and a piece with a bad
    // sector is read again in smaller pieces, then sector by sector.
    EXPECT_LT(v.log.reads.load(), 64u + 2 * (1 + 16 + 128));
}

TEST(ReadAhead, ACopyForwardIsReadAheadWithTheSameBytes)
{
    SWalkVolume v;
    const uint64_t bad = (26u << 20) + 1000;  // in a window read ahead
    v.log.unreadable = {{bad, 1}};
    std::vector<uint8_t> copy(1u << 20);
    for (uint64_t at = 0; at < v.bytes.size(); at += copy.size()) {
        bool damaged = false;
        ASSERT_TRUE(v.driver->ReadVolume(at, copy.data(), static_cast<uint32_t>(copy.size()), damaged)) << at;
        const bool holdsBad = bad >= at && bad < at + copy.size();
        EXPECT_EQ(damaged, holdsBad) << at;
        for (size_t i = 0; i < copy.size(); ++i) {
            const bool inBadSector = holdsBad && (at + i) / 512 == bad / 512;
            ASSERT_EQ(copy[i], inBadSector ? 0 : v.bytes[at + i]) << at + i;
        }
    }
    EXPECT_EQ(v.log.Threads().size(), 2u) << "the copy and the read ahead";
}

TEST(ReadAhead, RandomReadsFillSmallWindowsAndAreNotReadAhead)
{
    SWalkVolume v;
    // Back and forth between far places, as a folder tree is read.
    for (uint32_t c : {2u, 30000u, 9000u, 20000u, 3u, 31000u}) {
        const uint8_t* data = v.driver->ClusterData(c);
        ASSERT_NE(data, nullptr) << c;
        EXPECT_EQ(std::memcmp(data, v.Expected(c), SWalkVolume::kClusterBytes), 0) << c;
    }
    EXPECT_EQ(v.log.Threads().size(), 1u);
    EXPECT_EQ(v.log.reads.load(), 6u) << "one piece for each place";
}

TEST(ReadAhead, AStopEndsTheReadAheadWithinOnePiece)
{
    SWalkVolume v;
    // The walk reads windows of 1, 2, 4 and 8 pieces of 1 MiB (15 reads); the next windows, of
    // 8 pieces, are read ahead of it. The stop comes during the second of those.
    v.log.stopAtRead = 27;
    const std::stop_token stop = v.log.stop.get_token();
    uint32_t reached = 0;
    for (uint32_t c = 2; c <= v.lastCluster && !stop.stop_requested(); ++c) {
        const uint8_t* data = v.driver->ClusterData(c, stop);
        if (data == nullptr)
            break;
        ASSERT_EQ(std::memcmp(data, v.Expected(c), SWalkVolume::kClusterBytes), 0) << c;
        reached = c;
    }
    EXPECT_LT(uint64_t{reached} * SWalkVolume::kClusterBytes, 28u << 20);
    v.driver.reset();  // joins the read-ahead thread
    EXPECT_EQ(v.log.Threads().size(), 2u) << "the stop came while a window was read ahead";
    EXPECT_EQ(v.log.reads.load(), 27u) << "no piece started after the stop";
}

TEST(ReadAhead, ADriverClosedDuringAReadAheadEndsItWithinOnePiece)
{
    SWalkVolume v;
    v.log.delayAhead = std::chrono::milliseconds(50);
    // Windows of 1, 2, 4 and 8 MiB read by the walk; the next is then read ahead, slowly.
    for (uint32_t c = 2; c < (9u << 20) / SWalkVolume::kClusterBytes; ++c)
        ASSERT_NE(v.driver->ClusterData(c), nullptr) << c;
    v.driver.reset();
    EXPECT_LT(v.log.reads.load(), 15u + 8) << "the window read ahead was not read to its end";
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
