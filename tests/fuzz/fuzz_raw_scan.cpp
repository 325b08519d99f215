// Camera RAWs: the input is the data region of a small FAT volume of 512-byte clusters. TIFF
// directories read back and forth (sub-directories, maker notes, strips and tiles), the
// search for a CIFF heap's end and a RAF's parts run through a whole scan; every item found is
// copied and checked.
#include <cstdint>
#include <memory>

#include "FuzzVolumes.h"
#include "fs/fat/FATDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> volume = MakeFatVolumeAround(data, size, 1);
    CFATDriver driver;
    FuzzCheck(driver.Open(std::make_unique<CMemorySource>(volume), kDriveRemovable, "fuzz", "fuzz"),
              "the made volume does not open");
    ScanAndCheck(driver, volume);
    return 0;
}
