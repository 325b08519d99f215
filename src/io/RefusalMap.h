#pragma once
// What the medium refused, kept for the whole time one source is open and shared by all of
// its readers (the scan, its read-ahead, the thumbnails, the preview, the save): a sector
// that failed once is not asked for again. On a failing card each failing read can take
// seconds; reading a bad area again for every reader multiplies that.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "io/SectorSource.h"

// Sector ranges, merged as they are added.
class CRefusalMap {
public:
    void Refuse(uint64_t firstSector, uint64_t count);
    void Remove(uint64_t firstSector, uint64_t count);
    bool AnyRefused(uint64_t firstSector, uint64_t count) const;
    uint64_t RefusedSectors() const;
    // [first, first + count) in order.
    std::vector<std::pair<uint64_t, uint64_t>> Ranges() const;

private:
    mutable std::shared_mutex m_lock;
    std::map<uint64_t, uint64_t> m_ranges;  // first sector -> one past the last
    uint64_t m_count = 0;
};

// Reads through another source and keeps its refusals: a read that touches a sector the
// medium refused before fails at once, without asking the medium again. A read of one sector
// that fails marks that sector; a larger read that fails marks nothing, since it does not
// say which of its sectors failed (the readers retry smaller, down to single sectors).
// A reader passing over a failing area marks it skipped: reads that touch it fail at once,
// except a read of one of its sectors alone, which asks the medium for that sector once, so
// that only the sectors someone needs (a picture's) cost a failing read.
// Failing reads in a row make it read a sector that answered before: when that fails too,
// or the system says the device is gone, the medium has vanished and every read fails at once.
class CMappedSource : public CSectorSource {
public:
    explicit CMappedSource(std::unique_ptr<CSectorSource> inner);

    uint32_t BytesPerSector() const override { return m_inner->BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_inner->SizeInBytes(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override;
    uint64_t DeviceId() const override { return m_inner->DeviceId(); }
    bool IsBlockDevice() const override { return m_inner->IsBlockDevice(); }
    bool Vanished() const override { return m_gone; }
    bool AnyRefused(uint64_t offset, uint64_t length) const override;
    uint64_t RefusedBytes() const override { return m_map.RefusedSectors() * m_sector; }
    bool Skip(uint64_t offset, uint64_t length) override;
    bool AnySkipped(uint64_t offset, uint64_t length) const override;
    std::string OpenedFrom() const override { return m_inner->OpenedFrom(); }
    uint64_t StartInImage() const override { return m_inner->StartInImage(); }
    std::vector<std::pair<std::string, std::string>> Facts() const override { return m_inner->Facts(); }
    std::vector<std::string> Notes() const override;

    // How long the medium may spend on sectors asked for after they were passed over; once
    // that is spent, they are taken for refused without asking. No limit unless given.
    void SetRetryBudget(double seconds);
    // Sectors taken for refused so, once the budget was spent.
    uint64_t UnaskedSectors() const { return m_unasked; }

    const CRefusalMap& Refused() const { return m_map; }
    const CRefusalMap& Skipped() const { return m_skipped; }
    // Reads the medium failed, and reads answered from the map without asking it.
    uint64_t FailedReads() const { return m_failed; }
    uint64_t SparedReads() const { return m_spared; }

private:
    std::unique_ptr<CSectorSource> m_inner;
    uint32_t m_sector;
    CRefusalMap m_map;
    CRefusalMap m_skipped;  // passed over, not asked for yet
    // Reads the last sector that answered; false when it does not answer any more.
    bool StillAnswers();
    // The sectors holding [offset, offset + length): the first and how many.
    std::pair<uint64_t, uint64_t> SectorsOf(uint64_t offset, uint64_t length) const;

    std::atomic<uint64_t> m_failed = 0;
    std::atomic<uint64_t> m_spared = 0;
    std::atomic<int64_t> m_retryBudgetNs = -1;  // -1: no limit
    std::atomic<int64_t> m_retrySpentNs = 0;
    std::atomic<uint64_t> m_unasked = 0;
    std::atomic<bool> m_gone = false;
    std::atomic<int> m_failuresInRow = 0;
    std::atomic<uint64_t> m_lastGood = UINT64_MAX;  // a sector that answered
    std::mutex m_probeLock;
};
