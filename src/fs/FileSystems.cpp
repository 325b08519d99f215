/*
 * Matches the probed type exactly, case included, so "NTFS" yields null just as an unknown name
 * does; callers must test the result before using the driver they now own.
 */
#include "fs/FileSystems.h"

#include "fs/exfat/ExfatDriver.h"
#include "fs/fat/FATDriver.h"
#include "fs/ntfs/NTFSDriver.h"
#include "fs/raw/RawDriver.h"

std::unique_ptr<CFSDriver> MakeDriverFor(const std::string& probedType)
{
    if (probedType == "vfat")
        return std::make_unique<CFATDriver>();
    if (probedType == "exfat")
        return std::make_unique<CExfatDriver>();
    if (probedType == "ntfs")
        return std::make_unique<CNTFSDriver>();
    if (probedType == kRawScanType)
        return std::make_unique<CRawDriver>();
    return nullptr;
}
