// ISO base media files (films, HEIF pictures): the input is the data region of a small FAT
// volume of 1024-byte clusters. The box walk, its 64-bit and to-the-end sizes, the kind told
// by the brands, the movie and meta boxes' children and the give-back of a find that is not
// whole all run through a whole scan; every item found is copied and checked.
#include <cstdint>
#include <memory>

#include "FuzzVolumes.h"
#include "fs/fat/FATDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> volume = MakeFatVolumeAround(data, size, 2);
    CFATDriver driver;
    FuzzCheck(driver.Open(std::make_unique<CMemorySource>(volume), kDriveRemovable, "fuzz", "fuzz"),
              "the made volume does not open");
    ScanAndCheck(driver, volume);
    return 0;
}
