#include "cli/Commands.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "items/DirEntry.h"
#include "cli/ConsoleViews.h"
#include "cli/Json.h"
#include "items/Catalog.h"
#include "items/DfxmlReport.h"
#include "LumisaveVersion.h"
#include "jobs/ScanClusters.h"
#include "fs/DeviceList.h"
#include "fs/raw/RawDriver.h"
#include "io/PosixSource.h"
#include "io/SameDevice.h"
#include "udisks/DriveListing.h"

namespace {

// What the source found to say while it was read (an evidence image whose data does not
// match its stored hash), one line each on the error stream.
void PrintSourceNotes(const CFSDriver& driver)
{
    // Each once: an image that ends early is said when it is opened and not again.
    static std::set<std::string> said;
    for (const std::string& note : driver.Notes())
        if (said.insert(note).second)
            std::fprintf(stderr, "lumisave-cli: %s\n", note.c_str());
}

// Uses the same three tab-separated columns that RunDevices prints for drives still closed, so
// both kinds read as one table.
void PrintDeviceLine(const CFSDriver& d)
{
    std::printf("%s\t%s\t%s\n", d.DisplayName().c_str(), d.GetCapacityText().c_str(), d.FileSystemName().c_str());
}

// The service's name for a file system type, as the drive list shows it.
std::string ServiceTypeName(const std::string& type)
{
    if (type == "vfat")
        return "FAT";
    if (type == "ntfs")
        return "NTFS";
    if (type == "exfat")
        return "exFAT";
    // A type not named above is shown just as the service reports it.
    return type;
}

// A device node this user may not read, opened read-only through the system's disk service;
// null when the service does not list it (`error` is then left as it was).
std::unique_ptr<CFSDriver> OpenThroughService(const std::string& path, SError& error)
{
    // Only a refusal for lack of permission is taken to the service; with another error the caller
    // goes on with the message it already has.
    if (error.code != EACCES && error.code != EPERM)
        return nullptr;
    if (!CDiskService::IsRunning())
        return nullptr;
    SError listError;
    for (const SServiceVolume& v : CDiskService::Volumes(listError))
        if (v.volume.filePath == path) {
            // The permission error is cleared first, so whatever `error` holds afterwards comes
            // from the service's attempt. OpenSource relies on this: a code of 0 with Failed()
            // true means the service refused, while a code still at EACCES or EPERM means this
            // function never got as far as opening.
            error = SError{};
            return OpenClosedDrive(v, error);
        }
    // Paths are compared as plain text, so a device named by another path than the listed one ends
    // here.
    return nullptr;
}

// Opens SOURCE (a device, an image, or IMAGE@N); null after printing why.
std::unique_ptr<CFSDriver> OpenSource(const std::string& source)
{
    std::string path = source;
    std::string wanted;
    SError error;
    // The whole text is tried as a path before any '@' is looked at, so an image whose file name
    // really contains '@' still opens as itself.
    std::vector<SVolumeInfo> volumes = ProbeImage(path, error);
    if (volumes.empty()) {
        if (auto driver = OpenThroughService(path, error))
            return driver;
        if (error.code == 0 && error.Failed()) {  // the service refused it, and said why
            std::fprintf(stderr, "lumisave-cli: %s\n", error.message.c_str());
            return nullptr;
        }
    }
    if (volumes.empty()) {
        // IMAGE@N names one partition of an image.
        const size_t at = source.rfind('@');
        // The last '@' splits the text: "card.img@2" probes "card.img" and then looks for the
        // volume named "card.img@2". Requiring a position above 0 keeps "@2" from being probed as
        // an empty path.
        if (at != std::string::npos && at > 0) {
            // The second probe's error is dropped, so if it finds nothing either, the message
            // printed is the first one, about the source as it was typed.
            SError ignored;
            volumes = ProbeImage(source.substr(0, at), ignored);
            wanted = source;
        }
    }
    if (volumes.empty()) {
        std::fprintf(stderr, "lumisave-cli: %s\n", error.message.c_str());
        return nullptr;
    }
    // Points into `volumes`, which must stay unchanged until the last use of `chosen` below.
    const SVolumeInfo* chosen = nullptr;
    if (!wanted.empty()) {
        for (const SVolumeInfo& v : volumes)
            if (v.name == wanted)
                chosen = &v;
        if (chosen == nullptr) {
            std::fprintf(stderr, "lumisave-cli: %s: no such FAT or NTFS partition\n", wanted.c_str());
            return nullptr;
        }
    } else if (volumes.size() == 1) {
        // A lone volume needs no @N; it is taken as it is.
        chosen = &volumes.front();
    } else {
        std::fprintf(stderr, "lumisave-cli: %s holds several volumes; name one of them:\n", source.c_str());
        for (const SVolumeInfo& v : volumes)
            std::fprintf(stderr, "  %s\t%s\n", DisplayNameFor(v).c_str(), v.type.c_str());
        return nullptr;
    }
    // A failure is printed whether or not a driver came back; callers go by the pointer alone.
    std::unique_ptr<CFSDriver> driver = OpenOrScanRaw(*chosen, &error);
    if (error.Failed())
        std::fprintf(stderr, "lumisave-cli: %s\n", error.message.c_str());
    // Goes to standard error like the other notices, so it cannot end up inside JSON output.
    if (driver && driver->FileSystemKind() == kFsRaw)
        std::fprintf(stderr, "lumisave-cli: %s: %s, sector by sector\n", chosen->name.c_str(),
                     CRawDriver::kDescription);
    return driver;
}

// Builds one element of the "items" array. Times, picture size and duration are left out when the
// item has none, so a reader must expect missing keys and not zeros. Width alone decides for both
// width and height. Extents become [offset,length] pairs: two extents of 8192 at 4096 and 512 at
// 20480 give [4096,8192],[20480,512].
std::string ItemJson(CFSFile* item)
{
    std::string extents;
    for (const SExtent& e : item->m_found.extents)
        extents += std::string(extents.empty() ? "" : ",") + "[" + std::to_string(e.offset) + "," +
                   std::to_string(e.length) + "]";
    std::string times;
    if (item->m_bFileTimes)
        times = ",\"created\":" + std::to_string(item->m_tCreated) + ",\"modified\":" +
                std::to_string(item->m_tModified) + ",\"date\":" + JsonString(DateText(item->m_tModified));
    std::string media;
    if (item->m_nPixelWidth != 0)
        media = ",\"width\":" + std::to_string(item->m_nPixelWidth) + ",\"height\":" +
                std::to_string(item->m_nPixelHeight);
    if (item->m_dDurationSeconds > 0)
        media += ",\"duration\":" + JsonNumber(item->m_dDurationSeconds);
    return "{\"name\":" + JsonString(item->m_strName) + ",\"path\":" + JsonString(ItemPath(*item)) +
           ",\"type\":" + JsonString(item->m_strType) + ",\"state\":" + JsonString(StateText(item->m_found)) +
           ",\"size\":" + std::to_string(item->GetSize()) + ",\"size_text\":" + JsonString(item->GetSizeText(false)) +
           ",\"quality\":" + JsonString(item->GetQualityText()) + media + times +
           ",\"first_cluster\":" + std::to_string(item->m_nFirstCluster) + ",\"extents\":[" + extents + "]}";
}

// What a scan leaves behind. Moving it is fine, since the items stay where the catalog has them,
// but `rows` copied out and kept after `catalog` is gone would dangle. Both callers declare the
// driver before the result, so the driver is destroyed after it.
struct SScanResult {
    std::unique_ptr<CCatalog> catalog;  // holds the rows
    std::vector<CFSFile*> rows;
    int found = 0;
    bool completed = false;
};

// Runs one complete scan with a console view. `printRows` only decides whether finds are printed
// as they come; the rows are collected either way. After a stop, `completed` is false and the rows
// found until then are still returned.
SScanResult Scan(CFSDriver& driver, const CFormatSet& formats, bool printRows, const std::stop_token& stop)
{
    CConsoleScanView view(driver, printRows);
    SScanResult result;
    result.catalog = std::make_unique<CCatalog>(driver);
    SScanOptions scanOptions;
    scanOptions.thumbnails = false;  // a listing of text: what is whole needs no decode
    scanOptions.formats = formats;
    result.completed = ScanClusters(driver, *result.catalog, view, result.found, scanOptions, stop);
    // The progress line must be wiped before the caller prints its summary, or the summary would
    // land on the same terminal line.
    view.Finish();
    // Copied, because the view and its own list end with this function.
    result.rows = view.Rows();
    return result;
}

// The last line of 'recover': "Recover N pictures" when every item was written, with what
// was kept and what failed added otherwise (the lines above name each one).
std::string RecoverSummary(int written, int kept, int failed)
{
    // Parts with a count of zero are left out: 5 written, 1 kept and 2 failed give "Recover 5
    // pictures; 1 kept (a file of that name already existed); 2 failed", while 5, 0 and 0 give
    // just "Recover 5 pictures".
    std::string text = "Recover " + std::to_string(written) + " pictures";
    if (kept > 0)
        text += "; " + std::to_string(kept) + " kept (a file of that name already existed)";
    if (failed > 0)
        text += "; " + std::to_string(failed) + " failed";
    return text;
}

}  // namespace

int RunDevices(const SOptions& options)
{
    CDeviceList list;
    const SDriveListing listing = ListDrives(list);
    list.AddImages(options.args);
    for (const auto& d : list.Drivers()) {
        PrintDeviceLine(*d);
        PrintSourceNotes(*d);  // an image that ends before its volume does
    }
    for (const SServiceVolume& v : listing.closed)
        std::printf("%s\t%s\t%s\n", DisplayNameFor(v.volume).c_str(), CapacityText(v.volume.length).c_str(),
                    ServiceTypeName(v.volume.type).c_str());
    if (listing.throughService && !listing.closed.empty())
        std::fprintf(stderr, "lumisave-cli: %zu %s opened read-only through the system's disk service when "
                             "scanned; it may ask for consent\n",
                     listing.closed.size(), listing.closed.size() == 1 ? "drive is" : "drives are");
    for (const std::string& problem : list.ImageProblems())
        std::fprintf(stderr, "lumisave-cli: %s\n", problem.c_str());
    if (list.Drivers().empty() && list.PermissionDenied() > 0) {
        std::string names;
        for (const std::string& d : list.DeniedDrives())
            names += (names.empty() ? "" : "; ") + d;
        std::fprintf(stderr,
                     "lumisave-cli: %d %s could not be read (%s); join the group that owns %s (often 'disk'), "
                     "or let the system's disk service open %s\n",
                     list.PermissionDenied(), list.PermissionDenied() == 1 ? "drive" : "drives", names.c_str(),
                     list.PermissionDenied() == 1 ? "it" : "them", list.PermissionDenied() == 1 ? "it" : "them");
    }
    return list.ImageProblems().empty() ? kExitOk : kExitUsage;
}

int RunScan(const SOptions& options, std::stop_token stop)
{
    std::unique_ptr<CFSDriver> driver = OpenSource(options.args.front());
    if (!driver)
        return kExitUsage;
    if (options.retryGiven)
        driver->SetRetryBudget(options.retrySeconds);
    PrintSourceNotes(*driver);
    const SScanResult result = Scan(*driver, options.formats, !options.json, stop);
    PrintSourceNotes(*driver);
    // A stop that came while the last finds were being printed counts too: a row may be lost.
    // A card pulled out ends the scan early, and its sentence is among the notes.
    const bool interrupted = !result.completed || stop.stop_requested() || driver->Source()->Vanished();
    if (options.json) {
        std::string out = "{\"source\":" + JsonString(driver->DisplayName()) +
                          ",\"file_system\":" + JsonString(driver->FileSystemName()) +
                          ",\"completed\":" + (interrupted ? "false" : "true") + ",\"items\":[";
        for (size_t i = 0; i < result.rows.size(); ++i) {
            if (i > 0)
                out += ',';
            out += ItemJson(result.rows[i]);
        }
        out += "],\"found\":" + std::to_string(result.found) + "}";
        std::printf("%s\n", out.c_str());
        if (interrupted)
            std::fprintf(stderr, "lumisave-cli: the scan was interrupted; the list holds what was found before\n");
    } else if (interrupted) {
        std::printf("Scan interrupted: found %d pictures before it was stopped\n", result.found);
    } else {
        std::printf("Found %d pictures\n", result.found);
    }
    return interrupted ? kExitSomeFailed : kExitOk;
}

int RunRecover(const SOptions& options, std::stop_token stop, const std::function<void()>& takeInterrupt)
{
    std::unique_ptr<CFSDriver> driver = OpenSource(options.args.front());
    if (!driver)
        return kExitUsage;
    if (options.retryGiven)
        driver->SetRetryBudget(options.retrySeconds);
    PrintSourceNotes(*driver);
    std::error_code ec;
    std::filesystem::create_directories(options.destination, ec);
    if (!std::filesystem::is_directory(options.destination)) {
        std::fprintf(stderr, "lumisave-cli: %s: cannot use as destination folder%s%s\n",
                     options.destination.c_str(), ec ? ": " : "", ec ? ec.message().c_str() : "");
        return kExitUsage;
    }
    const CSectorSource* source = driver->Source();
    if (source != nullptr && source->IsBlockDevice() && IsOnScannedDevice(options.destination, source)) {
        std::fprintf(stderr, "lumisave-cli: %s lies on the drive being scanned: writing there could overwrite "
                             "the pictures being recovered. Choose a folder on another drive.\n",
                     options.destination.c_str());
        return kExitUsage;
    }

    const int64_t scanStart = CurrentTime();
    const SScanResult scan = Scan(*driver, options.formats, false, stop);
    const int64_t scanEnd = CurrentTime();
    if (driver->Source()->Vanished()) {
        // Nothing can be copied off a card that is gone: no file is begun.
        PrintSourceNotes(*driver);
        std::printf("Found %d pictures before the card stopped answering; nothing was saved\n", scan.found);
        return kExitSomeFailed;
    }
    std::vector<CFSFile*> chosen;
    int failed = 0;
    // An entry whose data was written over by later files holds no picture: it is never
    // written as if it were one.
    auto writtenOver = [](const CFSFile* item) { return item->m_found.NothingToRecover(); };
    if (options.args.size() > 1) {
        const std::set<std::string> names(options.args.begin() + 1, options.args.end());
        // An item is named by its path (DCIM/100CANON/IMG_0001.JPG) or by its name alone.
        for (CFSFile* item : scan.rows)
            if (names.count(ItemPath(*item)) || names.count(item->m_strName)) {
                if (!writtenOver(item)) {
                    chosen.push_back(item);
                    continue;
                }
                std::fprintf(stderr, item->m_found.pastEnd
                                         ? "lumisave-cli: %s: its data lies past the end of the image; nothing to recover\n"
                                         : "lumisave-cli: %s: its data was written over by later files; nothing to recover\n",
                             ItemPath(*item).c_str());
                ++failed;
            }
        for (const std::string& name : names) {
            bool present = false;
            for (CFSFile* item : scan.rows)
                present = present || item->m_strName == name || ItemPath(*item) == name;
            if (!present) {
                std::fprintf(stderr, "lumisave-cli: %s: no such item was found\n", name.c_str());
                ++failed;
            }
        }
    } else {
        for (CFSFile* item : scan.rows)
            if (!writtenOver(item))
                chosen.push_back(item);
            else if (item->m_found.pastEnd) {
                // A picture the card held, which this copy of it does not: not recovered.
                if (!options.json)
                    std::printf("%s\tunreadable: its data lies past the end of the image\n", ItemPath(*item).c_str());
                ++failed;
            }
    }

    std::string folder = options.destination;
    if (folder.back() != '/')
        folder += '/';
    CConsoleSaveView view(options.existing, chosen.size(), options.json);
    view.SetBetweenItems(takeInterrupt);
    CReportCollector report(ReportSourceOf(*driver));
    if (!options.report.empty())
        view.SetReport(&report);
    SSaveOptions saveOptions;
    saveOptions.keepFolders = options.keepFolders;
    SSaveCounts counts = SaveItems(*driver, chosen, folder, view, stop, saveOptions);
    counts.failed += failed;  // names asked for that were not found
    PrintSourceNotes(*driver);
    if (!options.report.empty()) {
        // The entries found whose data is gone are recorded too, so that the record says
        // they existed.
        if (options.args.size() == 1)
            for (CFSFile* item : scan.rows)
                if (writtenOver(item))
                    report.NotWritten(*item);
        SReport whole{"Corvane Lumisave", kLumisaveVersion, options.commandLine, scanStart, scanEnd,
                      ReportSourceOf(*driver), report.TakeFiles()};
        SError reportError;
        if (!WriteDfxmlReport(options.report, whole, reportError)) {
            std::fprintf(stderr, "lumisave-cli: %s\n", reportError.message.c_str());
            ++counts.failed;
        }
    }
    // Interrupted before every chosen item was written: not all that was asked for was done.
    const bool interrupted = !scan.completed || counts.handled < chosen.size() || stop.stop_requested() ||
                             driver->Source()->Vanished();
    // "recovered" and "written" both count the files written (damaged ones among them); a
    // file kept because it existed already is not one of them.
    if (options.json) {
        std::printf("{\"source\":%s,\"destination\":%s,\"found\":%d,\"recovered\":%d,\"written\":%d,"
                    "\"damaged\":%d,\"kept\":%d,\"failed\":%d,\"completed\":%s,\"items\":[%s]}\n",
                    JsonString(driver->DisplayName()).c_str(), JsonString(folder).c_str(), scan.found, counts.written,
                    counts.written, counts.damaged, counts.kept, counts.failed, interrupted ? "false" : "true",
                    view.Json().c_str());
        if (interrupted)
            std::fprintf(stderr, "lumisave-cli: interrupted before every item was saved\n");
    } else {
        std::printf("%s\n", RecoverSummary(counts.written, counts.kept, counts.failed).c_str());
        if (interrupted)
            std::printf("Interrupted before every item was saved\n");
    }
    return counts.failed > 0 || interrupted ? kExitSomeFailed : kExitOk;
}
