/*
 * Decides from the first 512 bytes of a volume whether they announce exFAT, NTFS or FAT. The names
 * at byte 3 are compared first; FAT is recognised by a jump byte, the end signature and plausible
 * layout fields instead. A label is read for FAT alone and left empty for the other two.
 */
#include "fs/BootSectorProbe.h"

#include <array>
#include <cstring>

namespace {

// Zero needs its own test, since 0 & (0 - 1) is 0 as well; 8 & 7 gives 0, 6 & 5 gives 4.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string LabelAt(const uint8_t* field)
{
    std::string label(reinterpret_cast<const char*>(field), 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    return label == "NO NAME" ? std::string() : label;
}

}  // namespace

bool ProbeBootSector(CSectorSource& source, uint64_t offset, std::string& type, std::string& label)
{
    std::array<uint8_t, 512> b{};
    if (!ReadFully(source, offset, b.data(), b.size()))
        return false;
    label.clear();
    if (std::memcmp(&b[3], "EXFAT   ", 8) == 0) {
        type = "exfat";
        return true;
    }
    if (std::memcmp(&b[3], "NTFS    ", 8) == 0) {
        type = "ntfs";
        return true;
    }
    // Little-endian: the bytes 0x00 0x02 give 512.
    const uint32_t bytesPerSector = b[11] | b[12] << 8;
    const uint32_t reserved = b[14] | b[15] << 8;
    const bool jump = b[0] == 0xEB || b[0] == 0xE9;
    if (!jump || b[510] != 0x55 || b[511] != 0xAA || bytesPerSector < 512 || bytesPerSector > 4096 ||
        !IsPowerOfTwo(bytesPerSector) || !IsPowerOfTwo(b[13]) || reserved == 0 || b[16] == 0 || b[16] > 2)
        return false;
    type = "vfat";
    const bool fat32 = (b[22] | b[23] << 8) == 0;  // FAT32 keeps its table size further on
    if (fat32 && b[66] == 0x29)
        label = LabelAt(&b[71]);
    else if (!fat32 && b[38] == 0x29)
        label = LabelAt(&b[43]);
    return true;
}
