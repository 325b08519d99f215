#pragma once
// What independent tools say about a volume image: fsck.fat -v and the sleuthkit's fsstat,
// fls and istat, read from their text output.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct SFsckFatReport {
    uint32_t bytesPerSector = 0;   // "bytes per logical sector"
    uint32_t bytesPerCluster = 0;
    uint32_t fatBits = 0;          // "2 FATs, 16 bit entries"
    uint64_t dataStartSector = 0;  // "Data area starts at byte ... (sector N)"
    uint32_t dataClusters = 0;     // "N data clusters (M bytes)"
    uint64_t dataBytes = 0;
};

// One allocation-table entry as fsstat lists it: the next cluster, or the chain's end.
struct SFatLink {
    bool endOfChain = false;
    uint32_t next = 0;
};

struct SFsstatReport {
    std::string type;  // "FAT12", "FAT16", "FAT32", "NTFS"
    uint32_t sectorSize = 0;
    uint32_t clusterSize = 0;
    uint64_t firstCluster = 0;     // "Total Cluster Range: A - B"
    uint64_t lastCluster = 0;
    uint64_t clusterAreaStart = 0; // FAT: "** Cluster Area: A - B", in sectors
    // FAT: every allocated cluster's entry, from "FAT CONTENTS (in sectors)".
    std::map<uint32_t, SFatLink> fat;
};

// Run on an image; nullopt (with the reason in `why`) when the tool fails or says
// something this parser does not understand.
std::optional<SFsckFatReport> RunFsckFat(const std::string& image, std::string& why);
std::optional<SFsstatReport> RunFsstat(const std::string& image, std::string& why);

// One name fls -r -p -l lists: a file or a folder, live or deleted.
struct SFlsEntry {
    char type = '?';     // 'r' file, 'd' folder (the type the entry gives)
    bool deleted = false;  // '*'
    uint64_t address = 0;  // the metadata address istat takes
    std::string path;      // from the root, '/'-joined
    std::string modified;  // "YYYY-MM-DD HH:MM:SS", as fls prints it in the local zone
    std::string created;
    uint64_t size = 0;
};

// Every file and folder fls lists, without the volume label and the virtual entries
// ($MBR, $FAT1, $OrphanFiles and what lies under it).
std::optional<std::vector<SFlsEntry>> RunFls(const std::string& image, std::string& why);
// The sectors istat lists for the entry at `address`, in order (its file size's worth).
std::optional<std::vector<uint64_t>> RunIstatSectors(const std::string& image, uint64_t address, std::string& why);
