/*
 * Keeps a run-length record of how far each sector of a source has got, and moves it to and from a
 * text file. Only the starts of ranges are stored, so a range ends where the next key begins, or
 * at the sector total. Set is the one place that edits ranges after construction, and it keeps
 * neighbours of different states; the queries and Save rely on that form. Load replays a file
 * through Set into a separate map and hands it over only once it proves complete.
 */
#include "io/RescueMap.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

// These words are the file format: Save writes them and StateNamed compares against them, so
// changing one makes maps already on disk unloadable.
const char* SectorStateName(ESectorState state)
{
    switch (state) {
    case ESectorState::Untried: return "untried";
    case ESectorState::Skipped: return "skipped";
    case ESectorState::Copied: return "copied";
    case ESectorState::Unreadable: return "unreadable";
    }
    return "untried";
}

namespace {
bool StateNamed(const std::string& name, ESectorState& state)
{
    // Goes through SectorStateName, so reading and writing share one spelling; a new state must
    // join this list or Load rejects its lines. Without a match `state` is left as it was.
    for (ESectorState s : {ESectorState::Untried, ESectorState::Skipped, ESectorState::Copied, ESectorState::Unreadable})
        if (name == SectorStateName(s)) {
            state = s;
            return true;
        }
    return false;
}
}  // namespace

CRescueMap::CRescueMap(uint64_t sectors, uint32_t sectorBytes) : m_sectors(sectors), m_sectorBytes(sectorBytes)
{
    // Key 0 is never lost afterwards, which is what lets StateAt step back from any position.
    m_starts[0] = ESectorState::Untried;
}

void CRescueMap::Set(uint64_t first, uint64_t count, ESectorState state)
{
    if (first >= m_sectors || count == 0)
        return;
    const uint64_t end = std::min(m_sectors, first + count);
    // What lies at `end` keeps its state; everything in [first, end) gets the new one.
    if (end < m_sectors)
        m_starts[end] = StateAt(end);
    m_starts.erase(m_starts.lower_bound(first), m_starts.lower_bound(end));
    m_starts[first] = state;
    // Neighbours of the same state become one range.
    auto at = m_starts.find(first);
    // The range before reaches over this one once its start is gone: with copied from 10, setting
    // 15 to 19 copied drops key 15 and leaves 10 to 19 as one range.
    if (at != m_starts.begin() && std::prev(at)->second == state)
        at = std::prev(m_starts.erase(at));
    auto next = std::next(at);
    if (next != m_starts.end() && next->second == state)
        m_starts.erase(next);
}

ESectorState CRescueMap::StateAt(uint64_t sector) const
{
    // The first start past `sector` is one too far, so the range holding it is the one before.
    auto it = m_starts.upper_bound(sector);
    return std::prev(it)->second;
}

std::vector<SMapRange> CRescueMap::Ranges() const
{
    std::vector<SMapRange> ranges;
    for (auto it = m_starts.begin(); it != m_starts.end(); ++it) {
        const uint64_t end = std::next(it) == m_starts.end() ? m_sectors : std::next(it)->first;
        ranges.push_back({it->first, end - it->first, it->second});
    }
    return ranges;
}

uint64_t CRescueMap::SectorsIn(ESectorState state) const
{
    uint64_t n = 0;
    for (const SMapRange& r : Ranges())
        if (r.state == state)
            n += r.count;
    return n;
}

bool CRescueMap::Load(const std::string& path, uint64_t sectors, uint32_t sectorBytes, CRescueMap& map,
                      SError& error)
{
    std::ifstream in(path);
    if (!in) {
        error = SystemError(path, errno != 0 ? errno : ENOENT);
        return false;
    }
    CRescueMap loaded(sectors, sectorBytes);
    uint64_t expected = 0;
    bool sized = false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The name is free text, so the search for the figures runs from the right: a name that
        // itself contains " bytes " still parses.
        if (line.rfind("# source ", 0) == 0) {
            // "# source NAME bytes N sector S": the name may hold spaces; the figures end it.
            const size_t figures = line.rfind(" bytes ");
            if (figures == std::string::npos) {
                error = Failure(path + ": line " + std::to_string(number) + " is not a map's source line: " + line);
                return false;
            }
            std::istringstream words(line.substr(figures));
            std::string word;
            uint64_t bytes = 0;
            uint32_t sector = 0;
            if (!(words >> word >> bytes >> word >> sector) || sector != sectorBytes || bytes != sectors * sectorBytes) {
                error = Failure(path + ": the map is of another source (" + line.substr(2) + ")");
                return false;
            }
            sized = true;
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        uint64_t first = 0, count = 0;
        std::string name;
        ESectorState state{};
        // Demanding that each range start where the last ended rules out gaps, overlaps and
        // disorder. It also keeps `first` within `sectors`, so the subtraction cannot wrap.
        if (!(words >> first >> count >> name) || !StateNamed(name, state) || first != expected || count == 0 ||
            count > sectors - first) {
            error = Failure(path + ": line " + std::to_string(number) + " is not a range of the map: " + line);
            return false;
        }
        loaded.Set(first, count, state);
        expected = first + count;
    }
    // A file cut off after a full line parses cleanly so far, but its ranges stop short of the
    // source.
    if (!sized || expected != sectors) {
        error = Failure(path + ": the map does not cover the source");
        return false;
    }
    map = loaded;
    return true;
}

bool CRescueMap::Save(const std::string& path, const std::string& sourceName, SError& error) const
{
    std::string text = "# Corvane Lumisave image map\n# source " + sourceName + " bytes " +
                       std::to_string(m_sectors * m_sectorBytes) + " sector " + std::to_string(m_sectorBytes) +
                       "\n# first-sector sector-count state\n";
    for (const SMapRange& r : Ranges())
        text += std::to_string(r.first) + " " + std::to_string(r.count) + " " + SectorStateName(r.state) + "\n";
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = SystemError(temporary, errno);
        return false;
    }
    size_t done = 0;
    int failure = 0;
    while (done < text.size() && failure == 0) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a full disk; otherwise the loop would never end.
        if (n <= 0)
            failure = n < 0 ? errno : ENOSPC;
        else
            done += static_cast<size_t>(n);
    }
    // The data must be on the disk before the rename, or a power loss could leave the final name
    // on an incomplete file.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    // The map previously at `path` is still untouched here; only the temporary file goes.
    if (failure != 0) {
        ::unlink(temporary.c_str());
        error = SystemError(path, failure);
        return false;
    }
    return true;
}
