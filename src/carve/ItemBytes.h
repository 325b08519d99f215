#pragma once
// An item's bytes read at any offset from its first byte, over a cluster cursor that stands
// at the item's first cluster: for formats whose structure points back and forth (TIFF
// directories, a CIFF heap's table at its end) or that are crossed box by box. Every read is
// bounded by the cursor's range; the cursor holds one cluster at a time.
#include <cstdint>

class CClusterCursor;

class CItemBytes {
public:
    explicit CItemBytes(CClusterCursor& cursor);

    // Bytes from the item's first byte to the end of the cursor's range.
    uint64_t Size() const { return m_nSize; }
    bool Fits(uint64_t at, uint64_t count) const { return at <= m_nSize && count <= m_nSize - at; }
    // Copies `count` bytes from offset `at`: false when any of them lies past the range or in
    // a cluster that cannot be read.
    bool Read(uint64_t at, void* destination, uint32_t count);
    // Hands the `count` bytes from `at` on to `take(const uint8_t* bytes, uint32_t n)` piece
    // by piece, in order; false as Read, or when `take` returns false.
    template <class Take>
    bool Visit(uint64_t at, uint64_t count, Take&& take)
    {
        if (!Fits(at, count))
            return false;
        while (count > 0) {
            const uint8_t* piece = nullptr;
            uint32_t available = 0;
            if (!Locate(at, piece, available))
                return false;
            const uint32_t n = count < available ? static_cast<uint32_t>(count) : available;
            if (!take(piece, n))
                return false;
            at += n;
            count -= n;
        }
        return true;
    }
    // Whether a stop was asked for: a measurement then gives up rather than deciding.
    bool StopRequested() const;

private:
    // The cursor's bytes from offset `at` to its cluster's end.
    bool Locate(uint64_t at, const uint8_t*& bytes, uint32_t& available);

    CClusterCursor& m_cursor;
    uint32_t m_nStart;
    uint32_t m_nBytesPerCluster;
    uint64_t m_nSize = 0;
};

// Big- and little-endian fields.
inline uint32_t Be16(const uint8_t* b) { return uint32_t{b[0]} << 8 | b[1]; }
inline uint32_t Be32(const uint8_t* b) { return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]; }
inline uint64_t Be64(const uint8_t* b) { return uint64_t{Be32(b)} << 32 | Be32(b + 4); }
inline uint32_t Le16(const uint8_t* b) { return uint32_t{b[1]} << 8 | b[0]; }
inline uint32_t Le32(const uint8_t* b) { return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]; }
