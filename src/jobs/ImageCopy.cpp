#include "jobs/ImageCopy.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "io/ImageOutput.h"
#include "io/SectorSource.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kPieceBytes = 1u << 20;      // the first pass reads this much at once
constexpr uint64_t kFineBytes = 64u << 10;      // the fine pass, before single sectors
constexpr uint64_t kMaxJumpBytes = 64u << 20;   // the longest jump past a failing area
// This many failing reads in a row, and a sector read well before failing too: the source
// is gone.
constexpr int kFailuresBeforeProbe = 4;
constexpr auto kMapEvery = std::chrono::seconds(5);
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

class CCopier {
public:
    CCopier(CSectorSource& source, const std::string& sourceName, CImageOutput& image, CRescueMap& map,
            const std::string& mapPath, IImageCopyView& view, std::stop_token stop)
        : m_source(source), m_name(sourceName), m_image(image), m_map(map), m_mapPath(mapPath), m_view(view),
          m_stop(std::move(stop)), m_sector(map.SectorBytes()), m_buffer(kPieceBytes)
    {
        m_progress.totalBytes = source.SizeInBytes();
        // A sector an earlier run copied answers for the card before this run reads one.
        for (const SMapRange& r : map.Ranges())
            if (r.state == ESectorState::Copied) {
                m_knownGood = r.first;
                m_haveKnownGood = true;
                break;
            }
    }

    // First pass: every untried range in order, jumping past failures.
    EImageCopyEnd FirstPass()
    {
        m_progress.pass = 1;
        const uint64_t piece = kPieceBytes / m_sector;
        for (const SMapRange& range : Snapshot(ESectorState::Untried)) {
            uint64_t at = range.first;
            const uint64_t end = range.first + range.count;
            uint64_t jump = piece;
            while (at < end) {
                if (const auto e = Checkpoint())
                    return *e;
                const uint64_t n = std::min(piece, end - at);
                if (ReadAndWrite(at, n)) {
                    at += n;
                    jump = piece;
                    continue;
                }
                if (m_failed)
                    return EImageCopyEnd::Failed;
                if (Gone())
                    return EImageCopyEnd::SourceGone;
                // The failing piece, and a growing stretch after it, wait for the fine pass.
                const uint64_t skip = std::min(jump, end - at - n);
                m_map.Set(at, n + skip, ESectorState::Skipped);
                at += n + skip;
                jump = std::min(jump * 2, std::max<uint64_t>(kMaxJumpBytes / m_sector, 1));
            }
        }
        return EImageCopyEnd::Complete;
    }

    // Second pass: the areas jumped over, 64 KiB at a time, then sector by sector where a
    // piece fails, within the budget.
    EImageCopyEnd FinePass(double budgetSeconds)
    {
        m_progress.pass = 2;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(budgetSeconds));
        const uint64_t fine = kFineBytes / m_sector;
        for (const SMapRange& range : Snapshot(ESectorState::Skipped)) {
            for (uint64_t at = range.first; at < range.first + range.count;) {
                if (const auto e = Checkpoint())
                    return *e;
                if (Clock::now() > deadline)
                    return EImageCopyEnd::Incomplete;
                const uint64_t n = std::min(fine, range.first + range.count - at);
                if (!ReadAndWrite(at, n)) {
                    if (m_failed)
                        return EImageCopyEnd::Failed;
                    for (uint64_t s = at; s < at + n; ++s) {
                        if (const auto e = Checkpoint())
                            return *e;
                        if (Clock::now() > deadline)
                            return EImageCopyEnd::Incomplete;  // the rest stays skipped
                        if (ReadAndWrite(s, 1))
                            continue;
                        if (m_failed)
                            return EImageCopyEnd::Failed;
                        // A sector is taken for unreadable only while the card still answers
                        // elsewhere: a card pulled out leaves the rest for the next run.
                        if (Gone(true))
                            return EImageCopyEnd::SourceGone;
                        // Zeros there, whatever an earlier run may have left.
                        if (!m_image.Clear(s * m_sector, SectorBytesAt(s, 1), m_error))
                            return EImageCopyEnd::Failed;
                        m_map.Set(s, 1, ESectorState::Unreadable);
                    }
                }
                at += n;
            }
        }
        return EImageCopyEnd::Complete;
    }

    // Going on from an earlier run's map: a few sectors it copied must read the same from the
    // source now, or this is another card of the same size, whose data would be mixed into
    // the image. Sectors that do not answer now tell nothing either way.
    bool SameCardAsBefore()
    {
        constexpr size_t kSamples = 8;
        std::vector<uint64_t> samples;
        const std::vector<SMapRange> copied = Snapshot(ESectorState::Copied);
        const size_t step = std::max<size_t>(copied.size() / kSamples, 1);
        for (size_t i = 0; i < copied.size() && samples.size() < kSamples; i += step) {
            samples.push_back(copied[i].first);
            if (copied[i].count > 1)
                samples.push_back(copied[i].first + copied[i].count - 1);
        }
        std::vector<uint8_t> now(m_sector), before(m_sector);
        for (const uint64_t s : samples) {
            const uint32_t bytes = SectorBytesAt(s, 1);
            if (!ReadFully(m_source, s * m_sector, now.data(), bytes) || !m_image.ReadAt(s * m_sector, before.data(), bytes))
                continue;
            if (!std::equal(now.begin(), now.begin() + bytes, before.begin())) {
                m_error = Failure(m_name + ": sector " + std::to_string(s) +
                                  " differs from what the image holds there: the image and its map are of another "
                                  "card (or the card changed); copy to a new image");
                return false;
            }
        }
        return true;
    }

    // The image's bytes reach the disk before a map that says they are copied does.
    bool SaveMap()
    {
        m_lastMap = Clock::now();
        return m_image.Sync(m_error) && m_map.Save(m_mapPath, m_name, m_error);
    }
    const SImageProgress& Report()
    {
        m_progress.copiedBytes = Bytes(ESectorState::Copied);
        m_progress.unreadableBytes = Bytes(ESectorState::Unreadable);
        m_progress.skippedBytes = Bytes(ESectorState::Skipped);
        m_progress.untriedBytes = Bytes(ESectorState::Untried);
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        m_progress.bytesPerSecond = seconds > 0.2 ? double(m_readBytes) / seconds : 0;
        const uint64_t left = m_progress.untriedBytes + m_progress.skippedBytes;
        m_progress.secondsLeft = m_progress.bytesPerSecond > 0 ? double(left) / m_progress.bytesPerSecond : -1;
        m_view.Progress(m_progress);
        m_lastProgress = Clock::now();
        return m_progress;
    }
    SError& Error() { return m_error; }

private:
    std::vector<SMapRange> Snapshot(ESectorState state) const
    {
        std::vector<SMapRange> ranges;
        for (const SMapRange& r : m_map.Ranges())
            if (r.state == state)
                ranges.push_back(r);
        return ranges;
    }
    uint64_t Bytes(ESectorState state) const
    {
        return std::min(m_map.SectorsIn(state) * m_sector, m_progress.totalBytes);
    }
    // The bytes of `count` sectors from `first`: the last sector of a source may be short.
    uint32_t SectorBytesAt(uint64_t first, uint64_t count) const
    {
        const uint64_t offset = first * m_sector;
        return static_cast<uint32_t>(std::min(count * m_sector, m_progress.totalBytes - offset));
    }
    // A stop, a map to write, a progress to tell; the end to return, if any.
    std::optional<EImageCopyEnd> Checkpoint()
    {
        if (m_stop.stop_requested())
            return EImageCopyEnd::Stopped;
        const auto now = Clock::now();
        if (now - m_lastProgress >= kProgressEvery)
            Report();
        if (now - m_lastMap >= kMapEvery && !SaveMap())
            return EImageCopyEnd::Failed;
        return std::nullopt;
    }
    bool ReadAndWrite(uint64_t first, uint64_t count)
    {
        const uint32_t bytes = SectorBytesAt(first, count);
        if (!ReadFully(m_source, first * m_sector, m_buffer.data(), bytes)) {
            ++m_progress.failedReads;
            ++m_failuresInRow;
            return false;
        }
        m_failuresInRow = 0;
        m_knownGood = first;
        m_haveKnownGood = true;
        m_readBytes += bytes;
        if (!m_image.WriteAt(first * m_sector, m_buffer.data(), bytes, m_error)) {
            m_failed = true;
            return false;
        }
        m_map.Set(first, count, ESectorState::Copied);
        return true;
    }
    // After several failures in a row (or at once, `now`): a sector that was read before, read
    // again. When it fails too, the source has stopped answering altogether.
    bool Gone(bool now = false)
    {
        if ((!now && m_failuresInRow < kFailuresBeforeProbe) || !m_haveKnownGood)
            return false;
        m_failuresInRow = 0;
        std::vector<uint8_t> sector(m_sector);
        if (ReadFully(m_source, m_knownGood * m_sector, sector.data(), SectorBytesAt(m_knownGood, 1)))
            return false;
        ++m_progress.failedReads;
        return true;
    }

    CSectorSource& m_source;
    std::string m_name;
    CImageOutput& m_image;
    CRescueMap& m_map;
    std::string m_mapPath;
    IImageCopyView& m_view;
    std::stop_token m_stop;
    uint32_t m_sector;
    std::vector<uint8_t> m_buffer;
    SImageProgress m_progress;
    SError m_error;
    bool m_failed = false;  // the image could not be written
    int m_failuresInRow = 0;
    uint64_t m_knownGood = 0;
    bool m_haveKnownGood = false;
    uint64_t m_readBytes = 0;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastMap = Clock::now();
    Clock::time_point m_lastProgress{};
};

}  // namespace

SImageCopyResult CopyToImage(CSectorSource& source, const std::string& sourceName, const std::string& imagePath,
                             const std::string& mapPath, const SImageCopyOptions& options, IImageCopyView& view,
                             std::stop_token stop)
{
    SImageCopyResult result;
    const uint32_t sectorBytes = std::max<uint32_t>(source.BytesPerSector(), 1);
    const uint64_t size = source.SizeInBytes();
    const uint64_t sectors = (size + sectorBytes - 1) / sectorBytes;
    if (sectors == 0) {
        result.error = Failure(sourceName + ": holds no data to copy");
        return result;
    }
    CRescueMap map(sectors, sectorBytes);
    struct stat st {};
    if (::stat(mapPath.c_str(), &st) == 0 && !CRescueMap::Load(mapPath, sectors, sectorBytes, map, result.error))
        return result;
    CImageOutput image;
    if (!image.Open(imagePath, size, result.error))
        return result;
    // A map whose image is gone says nothing of the new, empty one: the copy starts afresh.
    if (!image.Existed())
        map = CRescueMap(sectors, sectorBytes);
    CCopier copier(source, sourceName, image, map, mapPath, view, stop);
    if (!copier.SameCardAsBefore()) {
        result.error = copier.Error();
        return result;
    }
    if (!copier.SaveMap()) {
        result.error = copier.Error();
        return result;
    }
    result.end = copier.FirstPass();
    if (result.end == EImageCopyEnd::Complete)
        result.end = copier.FinePass(options.retrySeconds);
    if (result.end == EImageCopyEnd::Complete && map.SectorsIn(ESectorState::Skipped) > 0)
        result.end = EImageCopyEnd::Incomplete;
    // What was done is kept whatever ended the copy.
    SError syncError;
    const bool synced = image.Sync(syncError);
    const bool saved = copier.SaveMap();
    if (result.end != EImageCopyEnd::Failed && (!synced || !saved))
        result.end = EImageCopyEnd::Failed;
    if (result.end == EImageCopyEnd::Failed)
        result.error = !synced ? syncError : copier.Error();
    result.last = copier.Report();
    return result;
}
