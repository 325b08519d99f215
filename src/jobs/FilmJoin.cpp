// A film cut where its structure stopped being its own, joined where its next place is due:
// an AVI's chunk headers and an MP4's samples each say exactly where the next one begins, so
// the continuation is the free cluster, nearest first after the cut and then before the
// film, that holds what is due at that place. The cut lies at a cluster's end between the
// last place taken and the one due; when several cluster ends lie between, the latest is
// tried first. An MP4 whose movie box follows its data is first given that box: the free
// cluster that holds a movie box where the data's end falls, its samples inside the data.
#include <algorithm>
#include <cstring>
#include <memory>

#include "jobs/FilmJoin.h"

#include "carve/AviChunks.h"
#include "carve/HeifItems.h"
#include "carve/ItemBytes.h"
#include "carve/MovieSamples.h"
#include "fs/Driver.h"
#include "jobs/FragmentJoin.h"

namespace {
// Cluster ends tried as the place of one cut, latest first.
constexpr uint32_t kMaxFilmCutPlaces = 8;
}  // namespace

bool ReadAlong(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t offset, uint32_t count, uint8_t* out,
               std::stop_token stop)
{
    const uint32_t bpc = volume.BytesPerCluster();
    for (uint32_t done = 0; done < count;) {
        uint64_t piece = (offset + done) / bpc;
        const auto cluster = ClusterOfPiece(runs, piece);
        const uint8_t* data = cluster ? volume.ClusterData(*cluster, stop) : nullptr;
        if (data == nullptr)
            return false;
        const auto within = static_cast<uint32_t>((offset + done) % bpc);
        const uint32_t n = std::min(count - done, bpc - within);
        std::memcpy(out + done, data + within, n);
        done += n;
    }
    return true;
}

bool WalkAlong(CDriver& volume, const std::vector<SClusterRun>& runs, IFilmWalk& walk, std::stop_token stop)
{
    uint8_t bytes[kMaxFilmPlaceBytes];
    while (!stop.stop_requested()) {
        const uint32_t due = walk.BytesDue();
        if (!ReadAlong(volume, runs, walk.At(), due, bytes, stop))
            return false;
        const EFilmStep step = walk.Step(bytes, due);
        if (step != EFilmStep::Taken)
            return step == EFilmStep::End;
    }
    return false;
}

bool CodedSamplesAt(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t length,
                    std::vector<SMovieSample>& samples, std::stop_token stop)
{
    // The top-level boxes, to the movie box or the meta box.
    constexpr uint32_t kMaxTopLevelBoxes = 64;
    uint64_t at = 0;
    for (uint32_t n = 0; n < kMaxTopLevelBoxes && at + 8 <= length; ++n) {
        uint8_t header[16];
        if (!ReadAlong(volume, runs, at, 8, header, stop))
            return false;
        uint64_t size = Be32(header);
        if (size == 1 && ReadAlong(volume, runs, at + 8, 8, header + 8, stop))
            size = Be64(header + 8);
        if (size < 8 || size > length - at)
            return false;
        const bool moov = std::memcmp(header + 4, "moov", 4) == 0, meta = std::memcmp(header + 4, "meta", 4) == 0;
        if (moov || meta) {
            if (size > (moov ? kMaxMovieBox : kMaxHeifMeta))
                return false;
            std::vector<uint8_t> box(size);
            if (!ReadAlong(volume, runs, at, static_cast<uint32_t>(size), box.data(), stop))
                return false;
            return moov ? ReadMovieSamples(box.data(), size, samples) : ReadHeifItemSamples(box.data(), size, samples);
        }
        at += size;
    }
    return false;
}

bool IsSampledKind(FileType type)
{
    return type == kFileTypeMp4 || type == kFileTypeMov || type == kFileType3gp || type == kFileTypeM4v ||
           type == kFileTypeHeic;
}

ESamplesAlong SamplesAlong(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t length,
                           std::vector<SMovieSample>& samples, std::stop_token stop)
{
    if (volume.BytesPerCluster() == 0 || !CodedSamplesAt(volume, runs, length, samples, stop))
        return ESamplesAlong::Unknown;
    // Every so many samples, and the last: a fragment's end anywhere before one shifts it.
    constexpr size_t kStride = 64;
    std::vector<SMovieSample> some;
    for (size_t i = 0; i < samples.size(); i += kStride)
        some.push_back(samples[i]);
    if (samples.size() % kStride != 1)
        some.push_back(samples.back());
    CMovieFilmWalk walk(std::move(some), length, 0);
    if (WalkAlong(volume, runs, walk, stop))
        return ESamplesAlong::Along;
    return stop.stop_requested() ? ESamplesAlong::Unknown : ESamplesAlong::Elsewhere;
}

bool CFragmentJoiner::ReadAlong(const std::vector<SClusterRun>& runs, uint64_t offset, uint32_t count, uint8_t* out)
{
    return ::ReadAlong(m_volume, runs, offset, count, out, m_stop);
}

std::optional<SJoined> CFragmentJoiner::JoinFilm(std::vector<SClusterRun> runs, IFilmWalk& walk, Clock::time_point began)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    const uint32_t start = runs.front().first;
    uint8_t bytes[kMaxFilmPlaceBytes];
    for (uint32_t fragments = 1;; ++fragments) {
        if (WalkAlong(m_volume, runs, walk, m_stop))
            break;
        if (m_stop.stop_requested() || fragments >= m_bounds.maxFragments)
            return std::nullopt;
        // The cut: a cluster's end after the last place taken, at or before the one due.
        const uint64_t due = walk.At();
        const uint64_t own = PiecesIn(runs) * bpc;
        std::vector<uint64_t> cuts;
        for (uint64_t cut = std::min(due, own) / bpc * bpc; cut > walk.Previous() && cuts.size() < kMaxFilmCutPlaces;
             cut -= bpc)
            cuts.push_back(cut);
        bool joined = false;
        const std::vector<SClusterRun> before = runs;
        for (uint64_t cut : cuts) {
            const std::vector<SClusterRun> kept = FirstPiecesOf(before, cut / bpc);
            const uint64_t skip = (due - cut) / bpc;  // the continuation's clusters before the one due
            const uint64_t need = (walk.Length() - cut + bpc - 1) / bpc;
            auto tryAt = [&](uint64_t c) {
                ++m_tally.candidates;
                if (c < m_volume.FirstCluster() || c > m_volume.LastCluster())
                    return false;
                uint32_t run = FreeRun(c, std::max<uint64_t>(need, skip + 1));
                // The film's own fragments are no one else's yet, but never its continuation.
                for (const SClusterRun& k : kept)
                    if (k.first >= c && k.first < c + uint64_t{run})
                        run = static_cast<uint32_t>(k.first - c);
                    else if (c >= k.first && c < uint64_t{k.first} + k.count)
                        run = 0;
                if (run <= skip)
                    return false;
                runs = kept;
                runs.push_back({static_cast<uint32_t>(c), run});
                const uint32_t count = walk.BytesDue();
                return ReadAlong(runs, due, count, bytes) && walk.Step(bytes, count) != EFilmStep::Foreign;
            };
            const uint64_t after = uint64_t{kept.back().first} + kept.back().count;
            for (uint64_t d = 0; d < m_bounds.maxGap && !joined && !Spent(began, 0); ++d)
                joined = tryAt(after + d);
            for (uint64_t d = 1; d <= m_bounds.maxGap && d <= start && !joined && !Spent(began, 0); ++d)
                joined = tryAt(uint64_t{start} - d);
            if (joined || m_stop.stop_requested())
                break;
        }
        if (!joined)
            return std::nullopt;
    }
    SJoined whole;
    whole.runs = FirstPiecesOf(runs, (walk.Length() + bpc - 1) / bpc);
    whole.length = walk.Length();
    whole.wellFormed = whole.complete = true;
    if (PiecesIn(whole.runs) * bpc < whole.length)
        return std::nullopt;  // the volume ends inside the film
    for (const SClusterRun& run : whole.runs)
        Hold(run);
    ++m_tally.joined;
    m_tally.fragments += static_cast<uint32_t>(whole.runs.size() - 1);
    return whole;
}

std::optional<SJoined> CFragmentJoiner::JoinAvi(uint32_t start, uint32_t clusters)
{
    const auto began = BeginSearch();
    if (!began)
        return std::nullopt;
    if (m_volume.BytesPerCluster() == 0 || clusters == 0)
        return std::nullopt;
    const std::vector<SClusterRun> runs{{start, clusters}};
    uint8_t riff[12];
    SAviChunkWalk chunks;
    if (!ReadAlong(runs, 0, sizeof riff, riff) || !BeginAviChunkWalk(riff, sizeof riff, chunks))
        return std::nullopt;
    CAviFilmWalk walk(chunks);
    return JoinFilm(runs, walk, *began);
}

std::optional<SJoined> CFragmentJoiner::JoinMovie(uint32_t start, uint64_t dataEnd)
{
    const auto began = BeginSearch();
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (!began)
        return std::nullopt;
    const uint64_t within = bpc == 0 ? 0 : dataEnd % bpc;
    if (bpc == 0 || within + 8 > bpc)
        return std::nullopt;
    // The movie box: in a free cluster, where the data's end falls in it. The film's data lies
    // between its start and there, so the clusters up to the data's length after the start
    // are looked at, then those before the start.
    const uint64_t span = dataEnd / bpc + m_bounds.maxGap;
    std::vector<SMovieSample> samples;
    uint64_t moovSize = 0;
    auto movieAt = [&](uint64_t c) {
        if (c < m_volume.FirstCluster() || c > m_volume.LastCluster() || !IsFree(static_cast<uint32_t>(c)))
            return false;
        const uint8_t* data = m_volume.ClusterData(static_cast<uint32_t>(c), m_stop);
        if (data == nullptr || std::memcmp(data + within + 4, "moov", 4) != 0)
            return false;
        const uint64_t size = Be32(data + within);
        if (size < 16 || size > kMaxMovieBox || FreeRun(c, (within + size + bpc - 1) / bpc) * uint64_t{bpc} < within + size)
            return false;
        std::vector<uint8_t> moov(size);
        if (!ReadAlong({{static_cast<uint32_t>(c), static_cast<uint32_t>((within + size + bpc - 1) / bpc)}}, within,
                       static_cast<uint32_t>(size), moov.data()) ||
            !ReadMovieSamples(moov.data(), size, samples))
            return false;
        // Every sample inside the data, after the data box's header at least.
        const bool inside = std::all_of(samples.begin(), samples.end(), [&](const SMovieSample& s) {
            return s.offset >= 8 && s.offset + s.size <= dataEnd;
        });
        moovSize = size;
        return inside;
    };
    bool found = false;
    for (uint64_t d = 1; d <= span && !found && !Spent(*began, 0); ++d)
        found = movieAt(uint64_t{start} + d);
    for (uint64_t d = 1; d <= m_bounds.maxGap && d <= start && !found && !Spent(*began, 0); ++d)
        found = movieAt(uint64_t{start} - d);
    if (!found)
        return std::nullopt;
    CMovieFilmWalk walk(std::move(samples), dataEnd, moovSize);
    const std::vector<SClusterRun> runs{FirstFragment(start, (dataEnd + bpc - 1) / bpc)};
    return JoinFilm(runs, walk, *began);
}

std::optional<SJoined> CFragmentJoiner::JoinBySamples(uint32_t start, uint64_t length, std::vector<SMovieSample> samples)
{
    const auto began = BeginSearch();
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (!began)
        return std::nullopt;
    if (bpc == 0 || samples.empty())
        return std::nullopt;
    CMovieFilmWalk walk(std::move(samples), length, 0);
    const std::vector<SClusterRun> runs{FirstFragment(start, (length + bpc - 1) / bpc)};
    return JoinFilm(runs, walk, *began);
}
