#pragma once
// The file systems this program reads. Each is a driver class in its own folder; this
// registry maps the name a prober reports for a volume to the driver that opens it.
#include <memory>
#include <string>

class CFSDriver;

// The type given to a volume no prober recognises, to be scanned raw.
inline constexpr const char* kRawScanType = "raw";

// A new, unopened driver for a volume whose type the prober named `probedType` ("vfat",
// "exfat", "ntfs") or kRawScanType; null for any other file system.
std::unique_ptr<CFSDriver> MakeDriverFor(const std::string& probedType);
