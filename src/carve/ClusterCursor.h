#pragma once
// A read cursor over consecutive clusters of the scan range, or over the clusters of a file's
// runs, for measuring a picture's length. Clusters are taken from the driver's read-ahead
// cache; one is held at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stop_token>
#include <vector>

#include "fs/FileRecord.h"

class CDriver;

// Whether `count` bytes hold one value throughout, as free space does and a picture's data
// almost never does.
inline bool HoldsOneValue(const uint8_t* bytes, size_t count)
{
    return count == 0 || (bytes[0] == bytes[count - 1] && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

class CClusterCursor {
public:
    // Whether a cluster's first bytes begin a new item (a picture signature): where a
    // measurement must look out for the next find.
    using BeginsItem = bool (*)(const uint8_t* bytes, uint32_t available);
    // `stop` ends a measurement that would otherwise run over a great many clusters.
    CClusterCursor(CDriver& driver, uint32_t firstCluster, uint32_t lastCluster, BeginsItem beginsItem,
                   std::stop_token stop = {});
    // Over the clusters of `runs`, in their order, numbered from 0: every cluster number the
    // cursor takes and gives is one of that sequence, so lengths come out as they would for
    // a contiguous picture.
    CClusterCursor(CDriver& driver, std::vector<SClusterRun> runs, BeginsItem beginsItem, std::stop_token stop = {});
    bool StopRequested() const { return m_stop.stop_requested(); }
    // Whether the range is a file's own layout, as its file system keeps it: its data is the
    // file's, so a measurement need not decide where a picture's own data ends.
    void SetKnownLayout(bool known) { m_bKnownLayout = known; }
    bool KnownLayout() const { return m_bKnownLayout; }

    // Places the cursor at the first byte of `cluster`.
    bool Start(uint32_t cluster);
    // Moves forward; clusters jumped over are not read. A skip that ends exactly at a
    // cluster's end loads the next one, and fails if it cannot.
    bool Skip(uint64_t count);
    // As Skip, and tells whether a cluster whose start it passes (or reaches) begins with a
    // picture signature.
    bool SkipWatching(uint64_t count, bool& passedSignature);
    // Copies `count` bytes and moves past them; may cross cluster ends.
    bool Read(uint8_t* destination, uint32_t count);
    // What ends a stretch of a JPEG's entropy-coded data.
    struct SCodedMarker {
        enum EKind { Marker, NewItem, End } kind = End;
        uint8_t code = 0;         // Marker: the byte after FF (never 00 stuffing or FF fill)
        uint32_t cluster = 0;     // Marker: the cluster holding the code; else the cluster reached
        uint64_t passed = 0;      // bytes passed: through the code, or up to the new item
        // The first cluster passed that holds one byte value throughout (as free space does and
        // coded data almost never does), or kNone.
        uint32_t blankCluster = kNone;
        static constexpr uint32_t kNone = ~uint32_t{0};
    };
    // Moves through entropy-coded data to the next marker, passing stuffed FF 00 and fill
    // bytes, also across cluster ends. NewItem when a following cluster begins with a picture
    // signature (the cursor then stands at its start); End when the range ends, the cursor's
    // own cluster cannot be read or a stop is requested. Unreadable clusters are passed over.
    SCodedMarker NextCodedMarker();

    uint32_t Cluster() const { return m_nCluster; }
    // The whole cluster the cursor stands in.
    const uint8_t* Data() const { return m_pData; }
    uint32_t BytesPerCluster() const { return m_nBytesPerCluster; }
    bool InRange(uint64_t cluster) const { return cluster >= m_nFirst && cluster <= m_nLast; }
    // The range's last cluster (a run position when over runs).
    uint32_t LastCluster() const { return m_nLast; }
    uint32_t Offset() const { return m_nOffset; }
    // The bytes of cluster `cluster` of the range (a run position when over runs), or null;
    // the cursor's own cluster may no longer be held afterwards.
    const uint8_t* ClusterAt(uint32_t cluster) { return cluster >= m_nFirst && cluster <= m_nLast ? Fetch(cluster) : nullptr; }

private:
    bool Load(uint32_t cluster);
    // The bytes of the cursor's cluster `cluster` (a run position when over runs), or null.
    const uint8_t* Fetch(uint32_t cluster);

    CDriver& m_driver;
    uint32_t m_nFirst;
    uint32_t m_nLast;
    uint32_t m_nBytesPerCluster;
    uint32_t m_nCluster = 0;
    uint32_t m_nOffset = 0;
    const uint8_t* m_pData = nullptr;
    BeginsItem m_beginsItem;
    std::stop_token m_stop;
    bool m_bKnownLayout = false;
    std::vector<SClusterRun> m_runs;  // empty: the cursor's clusters are the volume's
    std::vector<uint32_t> m_runStarts;  // the run position each run begins at
};
