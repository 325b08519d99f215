#pragma once
// The structure of a Canon CRW (CIFF) file: "II", a 4-byte header length, "HEAPCCDR", then the
// root heap up to the file's end. A heap ends with its table of records (a 2-byte count, then
// per record a 2-byte tag, a 4-byte size and a 4-byte offset into the heap) followed by 4 bytes
// holding the table's offset; records of heap kinds are heaps themselves. The camera's raw data
// comes first, as coded data with every FF byte followed by a stuffed 00, then its JPEGs and
// the heaps of its settings.
#include <cstdint>
#include <vector>

class CItemBytes;

inline constexpr uint32_t kCrwRawData = 0x2005;
inline constexpr uint32_t kCrwJpegFromRaw = 0x2007;
inline constexpr uint32_t kCrwThumbnail = 0x2008;
// No CRW is longer.
inline constexpr uint64_t kMaxCrwBytes = 64ull << 20;

// Whether the heap of `length` bytes at `start` ends with a table whose records lie inside it
// (and, for heaps inside it, likewise). `holdsPicture` is set when a record of the root heap
// is the raw data or the JPEG; `records` counts the records walked, against a bound.
bool CrwHeapIsSound(CItemBytes& item, uint64_t start, uint64_t length, uint32_t depth, uint32_t& records,
                    bool& holdsPicture);

// A record of the root heap that holds its data elsewhere: `offset` counts from the heap's start.
struct SCrwRecord {
    uint32_t tag = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Where a CRW may end inside one cluster: its root table and the 4 bytes after it lie before
// `end`, and the file is then `length` bytes long.
struct SCrwTrailer {
    uint32_t end = 0;
    uint64_t length = 0;
    std::vector<SCrwRecord> records;
};

// The places in `bytes` (one cluster of `count` bytes) where the root heap of a CRW whose
// header is `headerLength` bytes long may end: the table lies whole before its offset, its
// records lie inside the heap, one of them is the raw data or the JPEG, and the file's length
// puts its end at that place of a cluster.
std::vector<SCrwTrailer> CrwTrailersIn(const uint8_t* bytes, uint32_t count, uint64_t headerLength);

// Whether `count` bytes may lie inside a CRW's raw data: coded data, spread over every byte
// value (free space holds one value throughout, a bitmap a few), with every FF byte but a
// last one followed by 00.
bool MayBeCrwRawData(const uint8_t* bytes, uint32_t count);
