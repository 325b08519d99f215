#pragma once
// What independent tools say about a volume image: fsck.fat -v and the sleuthkit's fsstat,
// read from their text output.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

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
