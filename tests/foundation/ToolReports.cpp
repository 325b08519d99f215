/*
 * Reads volume geometry, allocation-table chains, file listings and sector lists out of the text
 * of fsck.fat, fsstat, fls and istat. Each runner captures one tool's output and searches it with
 * regular expressions, giving up with nullopt and a reason in `why` at the first value it needs
 * but cannot find. The runners do not call each other, but an address from RunFls can be passed to
 * RunIstatSectors for the same image.
 */
#include "ToolReports.h"

#include <regex>
#include <sstream>
#include <vector>

#include "support/Tools.h"

namespace {

// The matches in `m` point into `text`, so that string must outlive them.
bool Find(const std::string& text, const std::regex& re, std::smatch& m) { return std::regex_search(text, m, re); }

// stoull throws on text without a number, so this is called only on groups that matched digits.
uint64_t Num(const std::ssub_match& s) { return std::stoull(s.str()); }

}  // namespace

std::optional<SFsckFatReport> RunFsckFat(const std::string& image, std::string& why)
{
    std::string out;
    // -n: check only, never write; the image stays as it is.
    const int rc = RunTool({"fsck.fat", "-v", "-n", image}, &out);
    // fsck.fat also exits with a nonzero code when it finds errors in the volume, and its report
    // is still wanted then; only a negative result counts as failure.
    if (rc < 0) {
        why = "fsck.fat could not run";
        return std::nullopt;
    }
    SFsckFatReport r;
    std::smatch m;
    if (!Find(out, std::regex(R"((\d+) bytes per logical sector)"), m)) {
        why = "fsck.fat: no sector size in:\n" + out;
        return std::nullopt;
    }
    r.bytesPerSector = static_cast<uint32_t>(Num(m[1]));
    if (!Find(out, std::regex(R"((\d+) bytes per cluster)"), m)) {
        why = "fsck.fat: no cluster size";
        return std::nullopt;
    }
    r.bytesPerCluster = static_cast<uint32_t>(Num(m[1]));
    if (!Find(out, std::regex(R"(\d+ FATs, (\d+) bit entries)"), m)) {
        why = "fsck.fat: no FAT width";
        return std::nullopt;
    }
    r.fatBits = static_cast<uint32_t>(Num(m[1]));
    if (!Find(out, std::regex(R"(Data area starts at byte \d+ \(sector (\d+)\))"), m)) {
        why = "fsck.fat: no data area";
        return std::nullopt;
    }
    r.dataStartSector = Num(m[1]);
    if (!Find(out, std::regex(R"((\d+) data clusters \((\d+) bytes\))"), m)) {
        why = "fsck.fat: no cluster count";
        return std::nullopt;
    }
    r.dataClusters = static_cast<uint32_t>(Num(m[1]));
    r.dataBytes = Num(m[2]);
    return r;
}

std::optional<SFsstatReport> RunFsstat(const std::string& image, std::string& why)
{
    std::string out;
    if (RunTool({"fsstat", image}, &out) != 0) {
        why = "fsstat failed on " + image;
        return std::nullopt;
    }
    SFsstatReport r;
    std::smatch m;
    if (!Find(out, std::regex(R"(File System Type: (\w+))"), m)) {
        why = "fsstat: no type in:\n" + out;
        return std::nullopt;
    }
    r.type = m[1].str();
    if (!Find(out, std::regex(R"(Sector Size: (\d+))"), m)) {
        why = "fsstat: no sector size";
        return std::nullopt;
    }
    r.sectorSize = static_cast<uint32_t>(Num(m[1]));
    if (!Find(out, std::regex(R"(Cluster Size: (\d+))"), m)) {
        why = "fsstat: no cluster size";
        return std::nullopt;
    }
    r.clusterSize = static_cast<uint32_t>(Num(m[1]));
    if (!Find(out, std::regex(R"(Total Cluster Range: (\d+) - (\d+))"), m)) {
        why = "fsstat: no cluster range";
        return std::nullopt;
    }
    r.firstCluster = Num(m[1]);
    r.lastCluster = Num(m[2]);
    // NTFS has no FAT to list, so `clusterAreaStart` stays 0 and `fat` empty.
    if (r.type == "NTFS")
        return r;

    if (!Find(out, std::regex(R"(\*\* Cluster Area: (\d+) - (\d+))"), m)) {
        why = "fsstat: no cluster area";
        return std::nullopt;
    }
    r.clusterAreaStart = Num(m[1]);
    const size_t contents = out.find("FAT CONTENTS (in sectors)");
    // The size checks keep the divisions below from dividing by zero: a cluster smaller than a
    // sector would give 0 sectors per cluster.
    if (contents == std::string::npos || r.sectorSize == 0 || r.clusterSize < r.sectorSize) {
        why = "fsstat: no FAT contents";
        return std::nullopt;
    }
    const uint64_t sectorsPerCluster = r.clusterSize / r.sectorSize;
    // Data clusters are numbered from 2. With the area at sector 100 and 4 sectors per cluster,
    // sectors 108 to 111 all give cluster 4. The sector must not lie before the area, or the
    // unsigned difference wraps.
    auto clusterOf = [&](uint64_t sector) {
        return static_cast<uint32_t>((sector - r.clusterAreaStart) / sectorsPerCluster + 2);
    };
    // "1882-1885 (4) -> EOF" or "51-53 (3) -> 58": a run of sectors whose clusters chain
    // one to the next, the run's last cluster pointing where the arrow says.
    const std::regex run(R"(^(\d+)-(\d+) \(\d+\) -> (EOF|\d+)\s*$)");
    std::istringstream lines(out.substr(contents));
    std::string line;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, run))
            continue;
        const uint32_t first = clusterOf(Num(m[1]));
        const uint32_t last = clusterOf(Num(m[2]));
        // With one sector per cluster and the area at 51, "51-53 (3) -> 58" covers clusters 2 to
        // 4: this links 2 to 3 and 3 to 4, and the line after it links 4 to 9. A run within one
        // cluster skips the loop and sets just its last link.
        for (uint32_t c = first; c < last; ++c)
            r.fat[c] = SFatLink{false, c + 1};
        r.fat[last] = m[3].str() == "EOF" ? SFatLink{true, 0} : SFatLink{false, clusterOf(Num(m[3]))};
    }
    return r;
}

std::optional<std::vector<SFlsEntry>> RunFls(const std::string& image, std::string& why)
{
    std::string out;
    if (RunTool({"fls", "-r", "-p", "-l", image}, &out) != 0) {
        why = "fls failed on " + image;
        return std::nullopt;
    }
    // "r/r * 549:\t_ONE/_NNER.JPG\t<written>\t<accessed>\t<changed>\t<created>\t5000\t0\t0"
    const std::regex line(
        R"(^(\S)/(\S) (\* )?(\d+)(?:\(realloc\))?:\t([^\t]*)\t(\S+ \S+) \(\S*\)\t[^\t]*\t[^\t]*\t(\S+ \S+) \(\S*\)\t(\d+)\t.*$)");
    std::vector<SFlsEntry> entries;
    std::istringstream lines(out);
    std::string text;
    std::smatch m;
    while (std::getline(lines, text)) {
        if (text.empty())
            continue;
        // Virtual entries must match too, as they are dropped only after parsing; one odd line
        // fails the whole listing.
        if (!std::regex_match(text, m, line)) {
            why = "fls: a line this parser does not understand: " + text;
            return std::nullopt;
        }
        SFlsEntry e;
        e.type = m[2].str()[0];
        e.deleted = m[3].matched;
        e.address = Num(m[4]);
        e.path = m[5].str();
        // The written and created times are kept without their zone; the two times between them
        // are matched but not captured.
        e.modified = m[6].str();
        e.created = m[7].str();
        e.size = Num(m[8]);
        // The path is tested as well as the name type, so that entries under $OrphanFiles go too,
        // whatever type they carry.
        if (m[1].str() == "v" || m[1].str() == "V" || e.path.starts_with("$OrphanFiles") ||
            e.path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<std::vector<uint64_t>> RunIstatSectors(const std::string& image, uint64_t address, std::string& why)
{
    std::string out;
    if (RunTool({"istat", image, std::to_string(address)}, &out) != 0) {
        why = "istat failed on " + image + " at " + std::to_string(address);
        return std::nullopt;
    }
    const size_t at = out.find("Sectors:\n");
    if (at == std::string::npos) {
        why = "istat: no sector list in:\n" + out;
        return std::nullopt;
    }
    std::vector<uint64_t> sectors;
    // 9 is the length of "Sectors:\n". Reading stops at the first text that is not a number.
    std::istringstream numbers(out.substr(at + 9));
    uint64_t n = 0;
    // The list covers the size; the rest of the last cluster shows as 0, never a data sector.
    while (numbers >> n)
        if (n != 0)
            sectors.push_back(n);
    // A list that is empty or holds only zeros gives an empty vector, not a failure.
    return sectors;
}
