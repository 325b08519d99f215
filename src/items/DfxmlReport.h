#pragma once
// A record of a recovery in Digital Forensics XML, as examiners' tools write and read it: the
// source (with what an evidence image says of itself), this program, the scan's start and
// end, then one fileobject per file written, with its hashes and its byte runs on the source.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/Error.h"
#include "items/Views.h"

class CDriver;
class CFSFile;

struct SReportSource {
    std::string imageFilename;  // the image or device read
    uint64_t imageSize = 0;     // of the volume read
    uint32_t sectorSize = 512;
    uint64_t volumeOffset = 0;  // where the volume starts in the image
    uint32_t blockSize = 0;     // the file system's cluster
    std::string fileSystem;
    std::vector<std::pair<std::string, std::string>> facts;  // the source's own
};

struct SReportRun {
    uint64_t fileOffset = 0;
    uint64_t fsOffset = 0;   // from the volume's start
    uint64_t imgOffset = 0;  // from the image's start
    uint64_t length = 0;
};

struct SReportFile {
    std::string writtenAs;     // below the destination folder
    std::string originalName;  // its path on the card
    std::string state;         // existing, deleted, lost, written over
    uint64_t size = 0;
    int64_t modified = 0;  // Unix seconds; 0 when unknown
    int64_t created = 0;
    SFileHashes hashes;
    bool damaged = false;
    bool written = true;  // false for an entry whose data is gone (written over)
    std::vector<SReportRun> runs;
};

struct SReport {
    std::string program;
    std::string version;
    std::string commandLine;
    int64_t scanStart = 0;  // Unix seconds
    int64_t scanEnd = 0;
    SReportSource source;
    std::vector<SReportFile> files;
};

// What the report says of the volume `volume` reads.
SReportSource ReportSourceOf(const CDriver& volume);
// The entry of one item; `saved` null for an item that was not written.
SReportFile ReportFileOf(const CFSFile& item, const SSavedFile* saved, const SReportSource& source);
// Collects the entries of a save run as it goes; a view passes ItemSaved on to it.
class CReportCollector {
public:
    explicit CReportCollector(SReportSource source) : m_source(std::move(source)) {}
    void Saved(const CFSFile& item, const SSavedFile& saved) { m_files.push_back(ReportFileOf(item, &saved, m_source)); }
    void NotWritten(const CFSFile& item) { m_files.push_back(ReportFileOf(item, nullptr, m_source)); }
    const SReportSource& Source() const { return m_source; }
    const std::vector<SReportFile>& Files() const { return m_files; }
    std::vector<SReportFile> TakeFiles() { return std::move(m_files); }

private:
    SReportSource m_source;
    std::vector<SReportFile> m_files;
};

std::string DfxmlText(const SReport& report);
// Writes the report to `path` (replacing a file there); false with `error` set.
bool WriteDfxmlReport(const std::string& path, const SReport& report, SError& error);
// "2026-12-31T22:29:00Z"
std::string IsoTimeUtc(int64_t unixSeconds);
