#pragma once
// The 32-byte entries of one FAT directory, decoded: long names checked against their short
// entry, short names in the card's code page, sizes, times and first clusters. Knows nothing
// of clusters or chains: the tree walk hands it a directory's bytes in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kFatEntryBytes = 32;

struct SFATDirEntry {
    std::string name;  // UTF-8, never empty, never holding '/'
    bool directory = false;
    bool deleted = false;
    uint32_t size = 0;
    uint32_t firstCluster = 0;
    int64_t created = 0;  // Unix seconds; 0 when the stored date is invalid
    int64_t modified = 0;
};

// FAT date and time (wall-clock time, no zone) as Unix seconds in the machine's time zone;
// 0 when the date or time is invalid. `hundredths` (0..199) adds up to two seconds.
int64_t FatTimeToUnix(uint16_t date, uint16_t time, uint8_t hundredths = 0);
// The same fields read as the wall-clock time of a zone `offsetMinutes` east of UTC (as
// exFAT stores it beside each time): Unix seconds whatever the machine's zone.
int64_t FatTimeToUnixAtOffset(uint16_t date, uint16_t time, uint8_t hundredths, int offsetMinutes);

// The checksum a long name's entries carry of the 11 bytes of their short name.
uint8_t ShortNameChecksum(const uint8_t* name11);

// Whether `data` (at least 64 bytes) begins with the "." entry of a folder at `cluster`
// and a ".." entry. The first cluster's high word counts only on FAT32.
bool StartsFolder(const uint8_t* data, uint32_t cluster, bool fat32);

// Decodes entries one at a time, keeping the long-name entries seen so far for the short
// entry that ends them (they may span clusters).
class CFATDirectoryParser {
public:
    explicit CFATDirectoryParser(bool fat32) : m_fat32(fat32) {}

    // Decodes the entries of `bytes` (a multiple of 32 bytes) into `out`: files and folders,
    // live and deleted, without volume labels, "." and "..". False once the end-of-directory
    // entry (first byte 0) is seen: nothing after it belongs to the directory.
    bool Add(const uint8_t* bytes, size_t length, std::vector<SFATDirEntry>& out);

private:
    void AddEntry(const uint8_t* e, std::vector<SFATDirEntry>& out);
    void AddLongNamePart(const uint8_t* e);
    std::string LongNameFor(const uint8_t* shortEntry, bool deleted) const;

    bool m_fat32;
    // The long-name parts gathered, in the order they lie on disk (last part first).
    std::vector<std::u16string> m_parts;
    uint8_t m_checksum = 0;
    bool m_partsDeleted = false;
    int m_nextSequence = 0;  // live parts: the sequence number the next part must carry
    bool m_partsValid = false;
};

// Whether `data` reads as directory entries up to its end or its end-of-directory entry:
// what a cluster must look like before a folder whose chain is gone is read on into it.
bool LooksLikeDirectoryEntries(const uint8_t* data, size_t length);
// Whether a whole cluster reads as a folder's later cluster (a folder that outgrew its first
// one): directory entries from its first byte, at least a few files with dates that exist
// and first clusters up to `lastCluster`, and no "." entry. Strict, as it is asked of every
// cluster of a scan and a false yes would name pictures after garbage.
bool LooksLikeFolderContinuation(const uint8_t* data, size_t length, uint32_t lastCluster, bool fat32);
