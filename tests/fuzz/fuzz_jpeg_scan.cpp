// The JPEG marker walk and the search for the end of the image: the input is the data region
// of a small FAT volume of 512-byte clusters, so that segments, lengths and the end marker
// fall across cluster ends. The whole scan runs, and every item found is copied and checked
// against the volume's bytes.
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
