#pragma once
// Where a file's data may lie: the layouts worth trying for an entry the file system still
// holds, most likely first, and the extents an item reads them by.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/FileRecord.h"
#include "items/FoundItem.h"

class CDriver;
class CFSDriver;

// The clusters every entry's data holds (or, for a deleted entry, is guessed to hold): a
// deleted file written around them had to jump them.
class CEntryClusters {
public:
    void Add(const std::vector<SClusterRun>& runs, size_t owner);
    // Call once every entry was added, before HeldByOther.
    void Seal();
    // Whether `cluster` lies in the data of an entry other than `owner`.
    bool HeldByOther(uint32_t cluster, size_t owner) const;

private:
    struct SSpan {
        uint32_t first;
        uint32_t last;
        size_t owner;
    };
    std::vector<SSpan> m_spans;  // sorted by first
    uint32_t m_nLongest = 0;     // clusters in the longest span, to bound the look-back
};

// At most this many clusters are jumped in all when a deleted file's data is laid around
// the clusters other files hold.
inline constexpr uint32_t kMaxJumpedClusters = 1u << 16;

struct SLayout {
    std::vector<SClusterRun> runs;
    bool known = false;  // the file system's own, holding the whole file on the volume
};
// The layouts to try for entry `index`: its own runs when its file system still knows them
// and they hold the whole file on the volume; else the contiguous guess, then the same number
// of clusters laid over the clusters the allocation map leaves free, then over those no other
// entry's data holds either (each only when it differs from the layouts before it).
std::vector<SLayout> CandidateLayouts(CFSDriver& volume, const SFileRecord& record, size_t index,
                                      const CEntryClusters& entries);

// The byte extents of the first `size` bytes of `runs`; shorter when the runs hold less or
// leave the volume.
std::vector<SExtent> ExtentsOf(const CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t size);
