/*
 * Writes the given fields into a zeroed 512-byte array at their FAT or NTFS offsets, without
 * checking them, so impossible sectors can be built as easily as good ones. MakeVolumeBytes then
 * puts such a sector at the head of a zeroed device.
 */
#include "BootSectorBuilder.h"

#include <algorithm>
#include <cstring>

namespace {
void Put16(std::array<uint8_t, 512>& b, size_t at, uint16_t v)
{
    // Low byte first whatever the host's order: 0xAA55 at 510 puts 0x55 there and 0xAA at 511.
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::array<uint8_t, 512>& b, size_t at, uint32_t v)
{
    Put16(b, at, uint16_t(v));
    Put16(b, at + 2, uint16_t(v >> 16));
}
void Put64(std::array<uint8_t, 512>& b, size_t at, uint64_t v)
{
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}
}  // namespace

std::array<uint8_t, 512> MakeFatBootSector(const SFatBootFields& f)
{
    std::array<uint8_t, 512> b{};
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(&b[3], "MSWIN4.1", 8);
    Put16(b, 11, f.bytesPerSector);
    b[13] = f.sectorsPerCluster;
    Put16(b, 14, f.reservedSectors);
    b[16] = f.numFats;
    Put16(b, 17, f.rootEntries);
    Put16(b, 19, f.totalSectors16);
    b[21] = 0xF8;
    Put16(b, 22, f.fatSize16);
    Put32(b, 32, f.totalSectors32);
    Put32(b, 36, f.fatSize32);
    Put32(b, 44, f.rootCluster);
    Put16(b, 510, f.signature);
    return b;
}

std::array<uint8_t, 512> MakeNtfsBootSector(const SNtfsBootFields& f)
{
    std::array<uint8_t, 512> b{};
    b[0] = 0xEB;
    b[1] = 0x52;
    b[2] = 0x90;
    // A longer name is cut at 8 bytes, before the sector size at 0x0B; a shorter one leaves zeros
    // behind it.
    std::memcpy(&b[3], f.oem.data(), std::min<size_t>(f.oem.size(), 8));
    Put16(b, 0x0B, f.bytesPerSector);
    b[0x0D] = f.sectorsPerCluster;
    b[0x15] = 0xF8;
    Put64(b, 0x28, f.totalSectors);
    Put16(b, 0x1FE, f.signature);
    return b;
}

std::vector<uint8_t> MakeVolumeBytes(const std::array<uint8_t, 512>& boot, uint64_t deviceBytes)
{
    std::vector<uint8_t> bytes(deviceBytes, 0);
    std::copy_n(boot.begin(), std::min<uint64_t>(deviceBytes, boot.size()), bytes.begin());
    return bytes;
}
