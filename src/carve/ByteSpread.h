#pragma once
// How a picture's raw data spreads over the byte values, learned from its first fragment: raw
// data kept nearly as the sensor gave it uses a range of values and never others, which
// coded data and other files' bytes take as often as any. A cluster with more than a few
// bytes of the values its data never takes is not its own.
#include <array>
#include <cstdint>

class CByteSpread {
public:
    void Learn(const uint8_t* bytes, uint64_t count);
    // Whether enough was learned, with values enough that the data never takes, to tell.
    bool Tells() const;
    uint64_t Learned() const { return m_total; }
    // Whether `count` bytes may be more of the same data: at most one in `tolerance` of them
    // takes a value the data never takes.
    bool Fits(const uint8_t* bytes, uint64_t count, uint64_t tolerance = 100) const;

private:
    // Values taken by fewer than one byte in this many are counted as never taken.
    static constexpr uint64_t kRare = 10000;
    std::array<uint64_t, 256> m_counts{};
    uint64_t m_total = 0;
};
