#pragma once
// The boxes of an ISO media file held in memory (a movie box, a meta box): each a 32-bit
// big-endian size (1: a 64-bit size follows the type; 0: to the end) and a four-character type.
#include <cstdint>
#include <optional>

#include "carve/ItemBytes.h"

constexpr uint32_t IsoTag(const char (&s)[5])
{
    return uint32_t{static_cast<uint8_t>(s[0])} << 24 | uint32_t{static_cast<uint8_t>(s[1])} << 16 |
           uint32_t{static_cast<uint8_t>(s[2])} << 8 | static_cast<uint8_t>(s[3]);
}

struct SIsoBox {
    const uint8_t* body = nullptr;  // after the header
    uint64_t size = 0;              // of the body
    uint32_t type = 0;
};

// The boxes inside `bytes`, one after another: `visit` each until it returns false. False at
// the first that does not fit.
template <class Visit>
bool EachIsoBox(const uint8_t* bytes, uint64_t size, Visit visit)
{
    uint64_t at = 0;
    while (size - at >= 8) {
        uint64_t length = Be32(bytes + at);
        uint32_t header = 8;
        if (length == 1) {
            if (size - at < 16)
                return false;
            length = Be64(bytes + at + 8);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header || length > size - at)
            return false;
        if (!visit(SIsoBox{bytes + at + header, length - header, Be32(bytes + at + 4)}))
            return true;
        at += length;
    }
    return true;
}

// The first child of `parent` of `type`, after `skip` bytes of the parent's own fields.
inline std::optional<SIsoBox> IsoChild(const SIsoBox& parent, uint32_t type, uint64_t skip = 0)
{
    std::optional<SIsoBox> found;
    if (parent.size >= skip)
        EachIsoBox(parent.body + skip, parent.size - skip, [&](const SIsoBox& box) {
            if (box.type == type)
                found = box;
            return !found;
        });
    return found;
}
