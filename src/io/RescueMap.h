#pragma once
// The map of an image copy: every sector of the source in one of four states, kept in a plain
// text file beside the image so that a copy stopped at any point (an interruption, a card
// pulled out) goes on where it was. The file:
//   # Corvane Lumisave image map
//   # source /dev/sdb bytes 2147483648 sector 512
//   0 4096 copied
//   4096 8 unreadable
//   4104 2093048 untried
// one line per range: first sector, sector count, state; the ranges in order, covering the
// source. States: untried (not read yet), skipped (a failing area jumped over, to be read
// finely later), copied, unreadable (refused sector by sector: zeros in the image).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/Error.h"

enum class ESectorState { Untried, Skipped, Copied, Unreadable };
const char* SectorStateName(ESectorState state);

struct SMapRange {
    uint64_t first = 0;
    uint64_t count = 0;
    ESectorState state = ESectorState::Untried;
    bool operator==(const SMapRange&) const = default;
};

class CRescueMap {
public:
    // Every sector of a source of `sectors` sectors untried.
    CRescueMap(uint64_t sectors, uint32_t sectorBytes);
    // Reads a map file; false with `error` when it cannot be read or is not a map of a source
    // of this size and sector size.
    static bool Load(const std::string& path, uint64_t sectors, uint32_t sectorBytes, CRescueMap& map,
                     SError& error);
    // Writes the map next to `path` and then moves it there: a map on the disk is always whole.
    bool Save(const std::string& path, const std::string& sourceName, SError& error) const;

    void Set(uint64_t first, uint64_t count, ESectorState state);
    ESectorState StateAt(uint64_t sector) const;
    // In order, neighbours of one state merged.
    std::vector<SMapRange> Ranges() const;
    uint64_t SectorsIn(ESectorState state) const;
    uint64_t Sectors() const { return m_sectors; }
    uint32_t SectorBytes() const { return m_sectorBytes; }

private:
    uint64_t m_sectors;
    uint32_t m_sectorBytes;
    std::map<uint64_t, ESectorState> m_starts;  // a range begins at each key, up to the next key
};
