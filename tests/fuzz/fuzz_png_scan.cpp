// PNGs: the input is the data region of a small FAT volume of 512-byte clusters. The chunk
// walk with its CRCs, its cut at a bad chunk and the give-back of a cut picture's clusters run
// through a whole scan; every item found is copied and checked.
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
