#pragma once
// The 32-byte entries of one exFAT directory, decoded: each file's entry set (a file entry,
// its stream extension and its file-name entries), live or deleted, checked against the set
// checksum before anything in it is believed; and the allocation bitmap's entry of the root.
// Knows nothing of clusters or chains: the tree walk hands it a directory's bytes in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kExfatEntryBytes = 32;

struct SExfatDirEntry {
    std::string name;  // UTF-8, never empty, never holding '/'
    bool directory = false;
    bool deleted = false;     // the in-use bits of the set are clear
    bool noFatChain = false;  // the data lies in consecutive clusters; the FAT says nothing
    uint32_t firstCluster = 0;
    uint64_t dataLength = 0;
    int64_t created = 0;  // Unix seconds; 0 when the stored time is invalid
    int64_t modified = 0;
};

// The root directory's allocation bitmap entry.
struct SExfatBitmapEntry {
    uint8_t flags = 0;  // bit 0: the bitmap of the second FAT
    uint32_t firstCluster = 0;
    uint64_t dataLength = 0;
};

// An exFAT timestamp (a FAT date in the high half, a FAT time in the low one), its 10 ms
// increment (0..199) and its UTC offset byte (bit 7: valid; bits 0-6: signed quarter hours):
// Unix seconds, in the machine's zone when the offset is not valid; 0 when invalid.
int64_t ExfatTimeToUnix(uint32_t stamp, uint8_t tenMs, uint8_t utcOffset);

// The checksum of an entry set of `entries` entries, taken as it was written: with every
// in-use bit set (a deletion clears them afterwards) and without the checksum field itself.
uint16_t ExfatSetChecksum(const uint8_t* set, size_t entries);

// Whether a whole entry set whose checksum holds, live or deleted, starts at `data`
// (`length` bytes): what a folder's cluster begins with.
bool StartsWithEntrySet(const uint8_t* data, size_t length);
// Whether `data` holds directory entries (of the kinds the format defines) from its first byte
// up to its end or its end-of-directory entry: what a cluster must look like before a folder
// whose chain is gone is read on into it.
bool LooksLikeExfatEntries(const uint8_t* data, size_t length);

// Decodes entries one at a time, keeping a set that runs on into the next cluster.
class CExfatDirectoryParser {
public:
    // Decodes the entries of `bytes` (a multiple of 32 bytes) into `out`: every file and
    // folder set whose checksum and structure hold. False once the end-of-directory entry
    // (type 0) is seen: nothing after it belongs to the directory.
    bool Add(const uint8_t* bytes, size_t length, std::vector<SExfatDirEntry>& out);
    // Live sets whose checksum or structure failed, so that nothing in them was believed.
    // (Deleted sets that fail are left out silently: new sets take their entries over.)
    int Refused() const { return m_refused; }
    const std::vector<SExfatBitmapEntry>& Bitmaps() const { return m_bitmaps; }

private:
    void AddEntry(const uint8_t* e, std::vector<SExfatDirEntry>& out);
    void Finish(std::vector<SExfatDirEntry>& out);
    void Abandon();

    std::vector<uint8_t> m_set;  // the entries of the set being gathered
    size_t m_setEntries = 0;     // how many it will have
    int m_refused = 0;
    std::vector<SExfatBitmapEntry> m_bitmaps;
};
