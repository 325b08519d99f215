/*
 * Finds the MFT through the boot sector, then reads its records and the cluster bitmap through the
 * MFT's own runs. OpenMft has to succeed before ReadRecord is used, as it sets the record size,
 * the runs and the record count; Read and ReadBitmap both call it first. Record bytes pass through
 * CheckRecord, which applies the fixups in place, before ParseMftRecord sees them. Read gathers
 * the parsed entries for BuildFileRecords, while ReadBitmap returns the raw bits.
 */
#include "fs/ntfs/MFTReader.h"

#include <algorithm>

#include "fs/ntfs/MftFiles.h"

namespace {

constexpr uint64_t kMftRecord = 0;
constexpr uint64_t kBitmapRecord = 6;
// How often the record walk looks at the stop token.
constexpr uint64_t kStopCheckEvery = 256;

int64_t I64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return static_cast<int64_t>(v);
}

}  // namespace

CMFTReader::CMFTReader(CDriver& driver, const std::array<uint8_t, 512>& bootSector)
    : m_driver(driver), m_boot(bootSector)
{
}

std::vector<SNtfsRun> CMFTReader::UsableRuns(const SMftEntry& entry) const
{
    std::vector<SNtfsRun> runs;
    // ReadStream takes stream offset 0 to be the start of the first run, so an extent that begins
    // at a later VCN would shift every byte.
    if (entry.extents.empty() || entry.extents.front().startVcn != 0)
        return runs;
    const uint64_t volumeClusters = m_driver.VolumeSize() / m_driver.BytesPerCluster();
    // Up to the first run that is sparse, leaves the volume or overlaps another: past it the
    // stream is not where the runs say.
    for (const SNtfsRun& run : entry.extents.front().runs) {
        const auto lcn = static_cast<uint64_t>(run.lcn);
        // The LCN is tested first so that the subtraction cannot wrap. On 1000 clusters, a run at
        // 990 may be 10 long but not 11.
        if (run.sparse || lcn >= volumeClusters || run.length > volumeClusters - lcn)
            break;
        // A run over clusters already mapped would read the same records twice.
        for (const SNtfsRun& earlier : runs) {
            const auto start = static_cast<uint64_t>(earlier.lcn);
            // Ends are exclusive: after a run of 10 at 100, one at 110 is accepted and one at 109
            // is not.
            if (lcn < start + earlier.length && start < lcn + run.length)
                return runs;
        }
        runs.push_back(run);
    }
    return runs;
}

bool CMFTReader::ReadStream(const std::vector<SNtfsRun>& runs, uint64_t offset, uint8_t* buffer, uint32_t length,
                            std::stop_token stop)
{
    const uint64_t clusterBytes = m_driver.BytesPerCluster();
    uint64_t runStart = 0;  // the stream offset of the current run
    for (const SNtfsRun& run : runs) {
        if (length == 0)
            break;
        const uint64_t runBytes = run.length * clusterBytes;  // runs lie on the volume: no overflow
        // A read may span runs. With 512-byte clusters and a first run of 3, a 1024-byte record at
        // offset 1024 takes 512 bytes here; offset is then 1536, exactly where the next run
        // starts, and the rest comes from there.
        if (offset < runStart + runBytes) {
            const uint64_t into = offset - runStart;
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(length, runBytes - into));
            bool damaged = false;
            if (!m_driver.ReadVolume(static_cast<uint64_t>(run.lcn) * clusterBytes + into, buffer, n, damaged, stop) ||
                damaged)
                return false;
            buffer += n;
            offset += n;
            length -= n;
        }
        runStart += runBytes;
    }
    // Bytes still wanted mean the runs ended too early; the buffer may already be partly filled.
    return length == 0;
}

// The offset counts from the start of the volume, not of the MFT stream: OpenMft needs record 0
// before any runs are known.
bool CMFTReader::ReadRecordAt(uint64_t offset, std::vector<uint8_t>& record, bool& badFixups, std::stop_token stop)
{
    record.assign(m_recordSize, 0);
    bool damaged = false;
    const bool read = m_driver.ReadVolume(offset, record.data(), m_recordSize, damaged, stop) && !damaged;
    return read && CheckRecord(record, badFixups);
}

bool CMFTReader::ReadRecord(uint64_t index, std::vector<uint8_t>& record, bool& badFixups, std::stop_token stop)
{
    record.assign(m_recordSize, 0);
    return ReadStream(m_mftRuns, index * m_recordSize, record.data(), m_recordSize, stop) &&
           CheckRecord(record, badFixups);
}

bool CMFTReader::CheckRecord(std::vector<uint8_t>& record, bool& badFixups)
{
    if (!IsFileRecord(record.data(), record.size()))
        return false;
    // Set only once the signature has matched, so callers must start the flag at false to tell a
    // torn record from one that is no FILE record.
    badFixups = !ApplyFixups(record.data(), record.size());
    return !badFixups;
}

bool CMFTReader::OpenMft(std::stop_token stop)
{
    const uint64_t clusterBytes = m_driver.BytesPerCluster();
    // Filled runs mark the MFT as opened, and later calls skip the search.
    if (clusterBytes == 0 || !m_mftRuns.empty())
        return clusterBytes != 0;
    // A positive count is clusters per record; a negative n is 2^-n bytes.
    const auto perRecord = static_cast<int8_t>(m_boot[0x40]);
    uint64_t recordSize = 0;
    if (perRecord > 0)
        recordSize = uint64_t(perRecord) * clusterBytes;
    else if (perRecord <= -9 && perRecord >= -16)
        recordSize = uint64_t{1} << -perRecord;
    // A count of 0 or an exponent outside 9 to 16 leaves the size at 0 and fails here. The byte
    // 0xF6 reads as -10 and gives 1024.
    if (recordSize < 512 || recordSize > 65536 || recordSize % 512 != 0)
        return false;
    m_recordSize = static_cast<uint32_t>(recordSize);

    // Record 0 describes the MFT itself; the mirror keeps a copy for when it is damaged.
    const uint64_t volumeClusters = m_driver.VolumeSize() / clusterBytes;
    SMftEntry mft;
    bool found = false;
    for (const size_t field : {0x30, 0x38}) {
        const int64_t lcn = I64(m_boot.data() + field);
        if (lcn <= 0 || static_cast<uint64_t>(lcn) >= volumeClusters)
            continue;
        std::vector<uint8_t> record;
        bool badFixups = false;
        // A record that parses but yields no usable run is passed over too, so the second location
        // still gets its turn.
        if (ReadRecordAt(static_cast<uint64_t>(lcn) * clusterBytes, record, badFixups, stop) &&
            ParseMftRecord(record.data(), record.size(), kMftRecord, mft) && mft.hasData && !mft.resident &&
            mft.sizeKnown && !UsableRuns(mft).empty()) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    m_mftRuns = UsableRuns(mft);
    uint64_t mappedClusters = 0;
    for (const SNtfsRun& run : m_mftRuns)
        mappedClusters += run.length;
    // The runs may have been cut short, so the smaller figure counts: a 10 MiB size with 4 MiB
    // mapped gives 4096 records of 1 KiB.
    const uint64_t streamBytes = std::min(mft.size, mappedClusters * clusterBytes);
    m_recordCount = std::min(streamBytes / m_recordSize, kMaxRecords);
    return m_recordCount > 0;
}

SFileRecords CMFTReader::Read(std::stop_token stop)
{
    if (!OpenMft(stop))
        return {};
    std::vector<SMftEntry> entries;
    int untrusted = 0;
    std::vector<uint8_t> record;
    for (uint64_t i = 0; i < m_recordCount; ++i) {
        if (i % kStopCheckEvery == 0 && stop.stop_requested())
            return {};
        bool badFixups = false;
        if (!ReadRecord(i, record, badFixups, stop)) {
            // Only a FILE record with failed fixups counts as untrusted; unreadable or unused
            // slots are passed over silently.
            if (badFixups)
                ++untrusted;
            continue;
        }
        SMftEntry entry;
        if (!ParseMftRecord(record.data(), record.size(), static_cast<uint32_t>(i), entry))
            continue;
        // Only what can name a file or a folder, or carry part of a file's data, is kept.
        if (entry.hasName || (entry.baseReference != 0 && entry.hasData))
            entries.push_back(std::move(entry));
    }
    // Catches a stop raised after the loop's last check, before an incomplete list is turned into
    // files.
    if (stop.stop_requested())
        return {};
    const SVolumeClusters volume{m_driver.FirstCluster(), m_driver.LastCluster(), m_driver.BytesPerCluster()};
    return BuildFileRecords(std::move(entries), volume, untrusted);
}

std::vector<uint8_t> CMFTReader::ReadBitmap(std::stop_token stop)
{
    std::vector<uint8_t> bits;
    std::vector<uint8_t> record;
    bool badFixups = false;
    SMftEntry entry;
    if (!OpenMft(stop) || m_recordCount <= kBitmapRecord || !ReadRecord(kBitmapRecord, record, badFixups, stop) ||
        !ParseMftRecord(record.data(), record.size(), kBitmapRecord, entry) || !entry.hasData || entry.resident ||
        !entry.sizeKnown)
        return bits;
    // One bit per cluster of the volume, and never more than that whatever the size says.
    const uint64_t wanted = std::min<uint64_t>(entry.size, (uint64_t{m_driver.ClusterCount()} + 7) / 8);
    // 1001 clusters need 126 bytes. A smaller stream size gives a shorter bitmap, so the result
    // need not cover the whole volume.
    bits.resize(wanted);
    // A partial read is dropped whole: the bytes not reached are still 0 and would pass for free
    // clusters.
    if (!ReadStream(UsableRuns(entry), 0, bits.data(), static_cast<uint32_t>(wanted), stop))
        bits.clear();
    return bits;
}
