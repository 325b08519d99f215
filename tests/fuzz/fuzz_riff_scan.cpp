// The RIFF length of films: the input is the data region of a small FAT volume of
// 1024-byte clusters. The size field, the cut where another picture begins inside the claimed
// range and the marking of covered clusters all run through a whole scan; every item found
// is copied and checked against the volume's bytes.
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
