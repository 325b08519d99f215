#pragma once
// One bit per cluster number: set means looked at, or inside an item already filed.
#include <cstdint>
#include <vector>

class CVisitedBitmap {
public:
    explicit CVisitedBitmap(uint32_t lastCluster) : m_bits(lastCluster / 8 + 1, 0) {}
    bool Test(uint32_t cluster) const { return (m_bits[cluster / 8] >> (cluster % 8)) & 1; }
    // Gives a cluster back to the scan.
    void Clear(uint32_t cluster) { m_bits[cluster / 8] &= static_cast<uint8_t>(~(1u << (cluster % 8))); }
    const std::vector<uint8_t>& Bytes() const { return m_bits; }
    std::vector<uint8_t>& Bytes() { return m_bits; }

private:
    std::vector<uint8_t> m_bits;
};

// Sets bit (cluster mod 8) of byte (cluster / 8), least significant bit first.
inline void MarkVisited(CVisitedBitmap& bitmap, uint32_t cluster)
{
    auto& bytes = bitmap.Bytes();
    if (cluster / 8 < bytes.size())
        bytes[cluster / 8] |= static_cast<uint8_t>(1u << (cluster % 8));
}
