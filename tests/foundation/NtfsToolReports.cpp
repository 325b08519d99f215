/*
 * Turns the text that fls, istat and blkls print about an NTFS image into structs and vectors.
 * Each of the three runners starts its tool, captures the output and picks the values out with
 * regular expressions. They share no state, and on failure return nullopt with the reason in
 * `why`.
 */
#include "NtfsToolReports.h"

#include <ctime>
#include <regex>
#include <sstream>

#include "support/Tools.h"

namespace {

// "2026-12-14 14:32:30.920444200 (UTC)" as Unix seconds.
bool ParseTime(const std::string& text, int64_t& seconds)
{
    std::tm tm{};
    // Scanning stops after the whole seconds, so the fraction and the zone are ignored; with fewer
    // than six numbers `seconds` stays untouched.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return false;
    // tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm takes the fields as UTC whatever the machine's zone, which fits the -z UTC given to
    // istat.
    seconds = ::timegm(&tm);
    return true;
}

}  // namespace

std::optional<std::vector<SFlsNtfsEntry>> RunFlsNtfs(const std::string& image, std::string& why)
{
    std::string out;
    if (RunTool({"fls", "-r", "-p", "-z", "UTC", image}, &out) != 0) {
        why = "fls failed on " + image;
        return std::nullopt;
    }
    // "r/r 66-128-2:\tDCIM/100CANON/IMG_0001.JPG", "-/r * 67-128-2:\tB.jpg", "V/V 27:\t$OrphanFiles"
    const std::regex line(R"(^(\S)/(\S) (\* )?(\d+)(-\d+-\d+)?(\(realloc\))?:\t(.*)$)");
    std::vector<SFlsNtfsEntry> entries;
    std::istringstream lines(out);
    std::string text;
    std::smatch m;
    while (std::getline(lines, text)) {
        if (!std::regex_match(text, m, line)) {
            why = "fls: a line not understood: " + text;
            return std::nullopt;
        }
        SFlsNtfsEntry e;
        e.type = m[2].str()[0];
        e.deleted = m[3].matched;
        // Only the record number is kept: "66-128-2" gives 66, so several names or streams of one
        // record give entries with the same number.
        e.record = std::stoull(m[4].str());
        e.path = m[7].str();
        entries.push_back(e);
    }
    return entries;
}

std::optional<SIstatNtfsReport> RunIstatNtfs(const std::string& image, uint64_t record, std::string& why)
{
    std::string out;
    if (RunTool({"istat", "-z", "UTC", image, std::to_string(record)}, &out) != 0) {
        why = "istat failed on record " + std::to_string(record);
        return std::nullopt;
    }
    SIstatNtfsReport r;
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(Entry: \d+\s+Sequence: (\d+))"))) {
        why = "istat: no sequence in:\n" + out;
        return std::nullopt;
    }
    r.sequence = static_cast<uint16_t>(std::stoul(m[1].str()));
    if (!std::regex_search(out, m, std::regex(R"(\n(Not )?Allocated (File|Directory))"))) {
        why = "istat: no allocation state";
        return std::nullopt;
    }
    r.allocated = !m[1].matched;
    r.directory = m[2].str() == "Directory";
    const size_t si = out.find("$STANDARD_INFORMATION Attribute Values:");
    // Cut at the next blank line, so that a Created line of a later attribute cannot match.
    // Without a blank line the rest of the output is taken; without the heading `times` is empty
    // and the search below fails.
    const std::string times = si == std::string::npos ? "" : out.substr(si, out.find("\n\n", si) - si);
    // `m` is reused, so the creation time must be parsed before the second search overwrites it.
    if (!std::regex_search(times, m, std::regex(R"(\nCreated:\t([^\n]+))")) || !ParseTime(m[1].str(), r.created) ||
        !std::regex_search(times, m, std::regex(R"(\nFile Modified:\t([^\n]+))")) ||
        !ParseTime(m[1].str(), r.modified)) {
        why = "istat: no times in:\n" + out;
        return std::nullopt;
    }
    // "Type: $DATA (128-2)   Name: N/A   Non-Resident   size: 9000  init_size: 9000", then
    // the clusters, eight to a line.
    const std::regex data(R"(Type: \$DATA \(128-\d+\)\s+Name: N/A\s+(Non-Resident|Resident)\s+size: (\d+))");
    std::istringstream lines(out);
    std::string text;
    bool inClusters = false;
    while (std::getline(lines, text)) {
        if (std::regex_search(text, m, data)) {
            r.hasData = true;
            r.resident = m[1].str() == "Resident";
            r.size = std::stoull(m[2].str());
            inClusters = !r.resident;
            continue;
        }
        if (!inClusters)
            continue;
        // The first line that is not just digits and spaces, a blank one included, ends the
        // cluster list.
        if (!std::regex_match(text, std::regex(R"([\d ]+)"))) {
            inClusters = false;
            continue;
        }
        std::istringstream numbers(text);
        uint64_t c = 0;
        while (numbers >> c)
            r.clusters.push_back(c);
    }
    return r;
}

std::optional<std::vector<bool>> RunBlklsNtfs(const std::string& image, std::string& why)
{
    std::string out;
    if (RunTool({"blkls", "-l", "-e", image}, &out) != 0) {
        why = "blkls failed on " + image;
        return std::nullopt;
    }
    std::vector<bool> allocated;
    const std::regex line(R"(^(\d+)\|([af])$)");
    std::istringstream lines(out);
    std::string text;
    std::smatch m;
    while (std::getline(lines, text)) {
        if (!std::regex_match(text, m, line))
            continue;  // the header lines
        const uint64_t cluster = std::stoull(m[1].str());
        // The index in the vector is the cluster number, so the lines must run 0, 1, 2 without
        // gaps: with three stored, "5|a" fails.
        if (cluster != allocated.size()) {
            why = "blkls: clusters out of order at " + text;
            return std::nullopt;
        }
        allocated.push_back(m[2].str() == "a");
    }
    return allocated;
}
