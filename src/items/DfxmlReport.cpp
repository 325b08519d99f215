/*
 * Turns the outcome of a recovery into one XML document and writes it to disk. ReportSourceOf
 * describes the volume first, because ReportFileOf needs its volume offset to place an item's runs
 * in the image. The caller gathers both in an SReport, which DfxmlText renders as a string and
 * WriteDfxmlReport stores and syncs. A zero time, a zero block size or an empty file system name
 * means the fact is unknown, and its element is left out.
 */
#include "items/DfxmlReport.h"

#include <cerrno>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <sys/utsname.h>

#include "fs/Driver.h"
#include "fs/FSDriver.h"
#include "io/SectorSource.h"
#include "items/DirEntry.h"

namespace {

// The namespace of what this program adds to the elements every DFXML reader knows.
constexpr const char* kOwnNamespace = "urn:corvane:lumisave:dfxml";

// Works in a single pass, so the ampersand of an inserted entity is not escaped again: R&D comes
// out as R&amp;D. The cast to unsigned char keeps UTF-8 bytes from 0x80 up from counting as
// control characters where char is signed.
std::string Escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters are not allowed in XML 1.0, whatever a name on a card holds.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += "?";
            else
                out += c;
        }
    }
    return out;
}

// Escapes the value but not the name, so a name must already be valid XML; the free-form names of
// facts go through ElementName first.
void Element(std::string& out, const std::string& indent, const std::string& name, const std::string& value)
{
    out.append(indent).append("<").append(name).append(">");
    out.append(Escaped(value)).append("</").append(name).append(">\n");
}

// Names of facts made safe as XML element names.
std::string ElementName(const std::string& fact)
{
    std::string name;
    for (const char c : fact)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    // An XML name cannot be empty or start with a digit or a hyphen: "2nd copy" becomes
    // "_2nd_copy" and an empty fact becomes "_".
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-')
        name.insert(name.begin(), '_');
    return name;
}

std::string StateWord(const SFoundItem& found)
{
    // Tested before the states because it overrides them: an item past the end is reported as such
    // even when it is overwritten too.
    if (found.pastEnd)
        return "past the end of the image";
    // False for an existing entry, so a damaged file that still exists is reported as "existing"
    // and marked as allocated.
    if (found.WrittenOver())
        return "written over";
    switch (found.state) {
    case EItemState::Existing: return "existing";
    case EItemState::Deleted: return "deleted";
    case EItemState::Lost: return "lost";
    }
    return "lost";
}

}  // namespace

std::string IsoTimeUtc(int64_t unixSeconds)
{
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    // Fails when the year does not fit a tm; the text is then empty. Zero is not special here and
    // gives 1970-01-01T00:00:00Z, so callers test for unknown times themselves.
    if (gmtime_r(&t, &utc) == nullptr)
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

SReportSource ReportSourceOf(const CDriver& volume)
{
    SReportSource source;
    const CSectorSource* read = volume.Source();
    source.imageFilename = read != nullptr && !read->OpenedFrom().empty() ? read->OpenedFrom() : volume.DevicePath();
    if (read != nullptr) {
        source.imageSize = read->SizeInBytes();
        source.sectorSize = read->BytesPerSector();
        source.volumeOffset = read->StartInImage();
        source.facts = read->Facts();
    }
    source.blockSize = volume.BytesPerCluster();
    if (const auto* fs = dynamic_cast<const CFSDriver*>(&volume))
        source.fileSystem = fs->FileSystemName();
    return source;
}

SReportFile ReportFileOf(const CFSFile& item, const SSavedFile* saved, const SReportSource& source)
{
    SReportFile file;
    file.originalName = ItemPath(item);
    file.state = StateWord(item.m_found);
    file.size = item.m_found.length;
    // Without the file system's own times both fields stay 0, and DfxmlText then writes neither
    // mtime nor crtime.
    if (item.m_bFileTimes) {
        file.modified = item.m_tModified;
        file.created = item.m_tCreated;
    }
    file.written = saved != nullptr;
    if (saved != nullptr) {
        file.writtenAs = saved->relativePath;
        file.hashes = saved->hashes;
        file.damaged = saved->damaged;
    }
    // Extents follow the item's order, so the running sum of their lengths is each run's place in
    // the file. With the volume at 1048576, extents of 4096 bytes at 8192 and 2048 bytes at 65536
    // give file offsets 0 and 4096 and image offsets 1056768 and 1114112.
    uint64_t fileOffset = 0;
    for (const SExtent& e : item.m_found.extents) {
        file.runs.push_back({fileOffset, e.offset, source.volumeOffset + e.offset, e.length});
        fileOffset += e.length;
    }
    return file;
}

std::string DfxmlText(const SReport& report)
{
    std::string out;
    out += "<?xml version='1.0' encoding='UTF-8'?>\n";
    out += "<dfxml xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n";
    out += "       xmlns:dc='http://purl.org/dc/elements/1.1/'\n";
    out += "       xmlns:lumisave='" + std::string(kOwnNamespace) + "'\n";
    out += "       version='1.2.0'>\n";
    out += "  <metadata>\n    <dc:type>Recovery Report</dc:type>\n  </metadata>\n";
    out += "  <creator version='1.0'>\n";
    Element(out, "    ", "program", report.program);
    Element(out, "    ", "version", report.version);
    out += "    <execution_environment>\n";
    utsname uts{};
    if (::uname(&uts) == 0) {
        Element(out, "      ", "os_sysname", uts.sysname);
        Element(out, "      ", "os_release", uts.release);
        Element(out, "      ", "arch", uts.machine);
    }
    if (!report.commandLine.empty())
        Element(out, "      ", "command_line", report.commandLine);
    if (report.scanStart != 0)
        Element(out, "      ", "start_time", IsoTimeUtc(report.scanStart));
    out += "    </execution_environment>\n";
    out += "  </creator>\n";

    const SReportSource& s = report.source;
    out += "  <source>\n";
    Element(out, "    ", "image_filename", s.imageFilename);
    Element(out, "    ", "image_size", std::to_string(s.imageSize));
    Element(out, "    ", "sectorsize", std::to_string(s.sectorSize));
    for (const auto& [name, value] : s.facts)
        Element(out, "    ", "lumisave:" + ElementName(name), value);
    if (report.scanStart != 0)
        Element(out, "    ", "lumisave:scan_start", IsoTimeUtc(report.scanStart));
    if (report.scanEnd != 0)
        Element(out, "    ", "lumisave:scan_end", IsoTimeUtc(report.scanEnd));
    out += "  </source>\n";

    out += "  <volume offset='" + std::to_string(s.volumeOffset) + "'>\n";
    if (s.volumeOffset != 0)
        Element(out, "    ", "partition_offset", std::to_string(s.volumeOffset));
    Element(out, "    ", "sector_size", std::to_string(s.sectorSize));
    if (s.blockSize != 0)
        Element(out, "    ", "block_size", std::to_string(s.blockSize));
    if (!s.fileSystem.empty())
        Element(out, "    ", "ftype_str", s.fileSystem);
    for (const SReportFile& f : report.files) {
        out += "    <fileobject>\n";
        // The name a reader looks for first is the file it can open: the one written.
        Element(out, "      ", "filename", f.written ? f.writtenAs : f.originalName);
        Element(out, "      ", "name_type", "r");
        Element(out, "      ", "filesize", std::to_string(f.size));
        // Compares with the exact word StateWord returns for an existing entry; changing it there
        // alone would mark every file as unallocated.
        if (f.state == "existing")
            Element(out, "      ", "alloc", "1");
        else
            Element(out, "      ", "unalloc", "1");
        if (f.modified != 0)
            Element(out, "      ", "mtime", IsoTimeUtc(f.modified));
        if (f.created != 0)
            Element(out, "      ", "crtime", IsoTimeUtc(f.created));
        // The hashes come from the saved copy, so an unwritten item has none; its runs are left
        // out too, although ReportFileOf filled them in.
        if (f.written) {
            out += "      <byte_runs>\n";
            for (const SReportRun& r : f.runs)
                out += "        <byte_run file_offset='" + std::to_string(r.fileOffset) + "' fs_offset='" +
                       std::to_string(r.fsOffset) + "' img_offset='" + std::to_string(r.imgOffset) + "' len='" +
                       std::to_string(r.length) + "'/>\n";
            out += "      </byte_runs>\n";
            out += "      <hashdigest type='md5'>" + f.hashes.md5 + "</hashdigest>\n";
            out += "      <hashdigest type='sha256'>" + f.hashes.sha256 + "</hashdigest>\n";
        }
        Element(out, "      ", "lumisave:original_filename", f.originalName);
        Element(out, "      ", "lumisave:state", f.state);
        Element(out, "      ", "lumisave:damaged", f.damaged ? "1" : "0");
        out += "    </fileobject>\n";
    }
    out += "  </volume>\n";
    out += "</dfxml>\n";
    return out;
}

bool WriteDfxmlReport(const std::string& path, const SReport& report, SError& error)
{
    // The text is complete before the file is opened, so a report already at the path is not
    // truncated until its replacement is ready in memory.
    const std::string text = DfxmlText(report);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = SystemError("Cannot write the report " + path, errno);
        return false;
    }
    const char* data = text.data();
    size_t left = text.size();
    int failure = 0;
    while (left > 0 && failure == 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno; treating it as a full disk ends the loop, which
        // would otherwise spin without progress.
        if (n <= 0)
            failure = n < 0 ? errno : ENOSPC;
        else {
            data += n;
            left -= static_cast<size_t>(n);
        }
    }
    // Written data may still sit in the page cache, and fsync brings out errors met while storing
    // it. It is skipped after a failed write, so the first error is the one reported.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // Runs after a failure too, so the descriptor is released on every path past a successful
    // open.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        error = SystemError("Cannot write the report " + path, failure);
        return false;
    }
    return true;
}
