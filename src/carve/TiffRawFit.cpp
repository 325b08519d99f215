/*
 * Judges how many leading clusters of a candidate chain hold a TIFF-based RAW's own data.
 * FitTiffRawAlong parses the directories, takes the largest piece as the raw data, then either
 * walks its VC-5 chunks or compares each cluster's byte values with those learned from the
 * clusters before it. WalkVc5Along needs the piece and cluster count that this leaves in the fit,
 * and reads through ReadLaid.
 */
#include "carve/TiffRawFit.h"

#include <algorithm>
#include <cstring>

#include "carve/ClusterCursor.h"
#include "carve/PictureFormat.h"
#include "fs/Driver.h"

bool ReadLaid(CDriver& volume, const std::vector<uint32_t>& clusters, uint64_t offset, uint8_t* out, uint32_t count,
              std::stop_token stop)
{
    const uint32_t bpc = volume.BytesPerCluster();
    if (bpc == 0)
        return false;
    while (count > 0) {
        const uint64_t index = offset / bpc;
        if (index >= clusters.size())
            return false;
        const uint8_t* data = volume.ClusterData(clusters[index], stop);
        if (data == nullptr)
            return false;
        // A read may straddle clusters that lie apart on the volume: with 4096-byte clusters, 4
        // bytes at offset 4094 come as 2 from index 0 and 2 from index 1.
        const auto at = static_cast<uint32_t>(offset % bpc);
        const uint32_t n = std::min(count, bpc - at);
        std::memcpy(out, data + at, n);
        out += n;
        offset += n;
        count -= n;
    }
    return true;
}

CVc5Walk::EStep WalkVc5Along(CDriver& volume, const std::vector<uint32_t>& clusters, const STiffRawFit& fit,
                             CVc5Walk& walk, std::stop_token stop)
{
    const uint64_t laid = std::min<uint64_t>(clusters.size(), fit.clustersNeeded) * volume.BytesPerCluster();
    if (laid <= fit.data.offset)
        return walk.State();
    // The walk counts from the tile's start, so the tile's offset is added back for each read.
    return walk.Walk(laid - fit.data.offset, [&](uint64_t offset, uint8_t* out) {
        return ReadLaid(volume, clusters, fit.data.offset + offset, out, 4, stop);
    });
}

// On false, `fit` may be partly filled; its spread is not reset here, so pass a fresh one.
bool FitTiffRawAlong(CDriver& volume, const std::vector<uint32_t>& clusters, bool strict, STiffRawFit& fit,
                     std::stop_token stop)
{
    const uint32_t bpc = volume.BytesPerCluster();
    if (clusters.empty() || bpc == 0)
        return false;
    const uint8_t* first = volume.ClusterData(clusters.front(), stop);
    if (first == nullptr)
        return false;
    {
        std::vector<SClusterRun> runs;
        for (uint32_t c : clusters)
            AppendCluster(runs, c);
        const std::vector<uint8_t> head(first, first + bpc);
        CClusterCursor cursor(volume, std::move(runs), &StartsWithPictureSignature, stop);
        if (!cursor.Start(0) || !TiffRawLayout(cursor, head.data(), fit.layout) || fit.layout.pieces.empty())
            return false;
    }
    // Rounded up: 10000 bytes in 4096-byte clusters need 3.
    fit.clustersNeeded = (fit.layout.length + bpc - 1) / bpc;
    fit.data = *std::max_element(fit.layout.pieces.begin(), fit.layout.pieces.end(),
                                 [](const STiffPiece& a, const STiffPiece& b) { return a.length < b.length; });
    const uint64_t laid = std::min<uint64_t>(clusters.size(), fit.clustersNeeded);
    uint8_t magic[4];
    if (fit.data.offset + 4 > laid * bpc || !ReadLaid(volume, clusters, fit.data.offset, magic, 4, stop))
        return false;
    fit.vc5 = std::equal(magic, magic + 4, kVc5Magic);
    fit.fits = laid;
    if (fit.vc5) {
        CVc5Walk walk(fit.data.length);
        // The + 3 reaches the last of four bytes, the + 1 turns an index into a count: a position
        // of 8190 gives 8193 / 4096 + 1 = 3 clusters.
        if (WalkVc5Along(volume, clusters, fit, walk, stop) == CVc5Walk::EStep::Broken)
            fit.fits = std::min(laid, (fit.data.offset + walk.Last() + 3) / bpc + 1);
        return true;
    }
    // Clearly foreign: half of the bytes take values the data never takes (random data and
    // coded data take them in 2 bytes of 3).
    for (uint64_t i = 0; i < laid; ++i) {
        if (!fit.spread.Tells() && fit.spread.Learned() >= kMaxLearnedUntold)
            return false;  // data that takes every value (a 16-bit sensor's): nothing to tell by
        // Only the raw data's share of a cluster is judged; clusters wholly outside it are skipped
        // and still count as fitting.
        const uint64_t from = std::max<uint64_t>(fit.data.offset, i * bpc);
        const uint64_t to = std::min<uint64_t>(fit.data.offset + fit.data.length, (i + 1) * bpc);
        if (from >= to)
            continue;
        const uint8_t* data = volume.ClusterData(clusters[i], stop);
        if (data == nullptr)
            return false;
        const uint8_t* bytes = data + (from - i * bpc);
        if (fit.spread.Tells() && !fit.spread.Fits(bytes, to - from, strict ? kStrangeTolerance : 2)) {
            fit.fits = i;
            break;
        }
        // Learned only after the test, so a foreign cluster never widens the known values.
        fit.spread.Learn(bytes, to - from);
    }
    return fit.spread.Tells();
}
