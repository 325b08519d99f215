#pragma once
// What the sleuthkit says about the files of an NTFS image: fls -r -p (every name, live and
// deleted, with its path) and istat (one MFT record), read from their text output.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SFlsNtfsEntry {
    char type = '?';  // from the MFT record: 'r' file, 'd' folder, '-' unknown
    bool deleted = false;
    uint64_t record = 0;
    std::string path;  // "DCIM/100CANON/IMG_0001.JPG"
};

struct SIstatNtfsReport {
    uint16_t sequence = 0;
    bool allocated = false;
    bool directory = false;
    int64_t created = 0;  // $STANDARD_INFORMATION, Unix seconds
    int64_t modified = 0;
    bool hasData = false;  // an unnamed $DATA stream
    bool resident = false;
    uint64_t size = 0;
    std::vector<uint64_t> clusters;  // every cluster of a non-resident stream, in order
};

std::optional<std::vector<SFlsNtfsEntry>> RunFlsNtfs(const std::string& image, std::string& why);
std::optional<SIstatNtfsReport> RunIstatNtfs(const std::string& image, uint64_t record, std::string& why);
// blkls -l -e: whether each cluster is allocated, from cluster 0.
std::optional<std::vector<bool>> RunBlklsNtfs(const std::string& image, std::string& why);
