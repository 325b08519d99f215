#include "carve/ByteSpread.h"

namespace {

constexpr uint64_t kMinLearned = 4 << 10;
// Values never taken needed to tell: a quarter of them would make 1 byte in 4 of random data
// or coded data stand out.
constexpr uint32_t kMinRareValues = 64;

}  // namespace

void CByteSpread::Learn(const uint8_t* bytes, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        ++m_counts[bytes[i]];
    m_total += count;
}

bool CByteSpread::Tells() const
{
    if (m_total < kMinLearned)
        return false;
    uint32_t rare = 0;
    for (uint64_t c : m_counts)
        rare += c * kRare < m_total ? 1 : 0;
    return rare >= kMinRareValues;
}

bool CByteSpread::Fits(const uint8_t* bytes, uint64_t count, uint64_t tolerance) const
{
    uint64_t strange = 0;
    for (uint64_t i = 0; i < count; ++i)
        strange += m_counts[bytes[i]] * kRare < m_total ? 1 : 0;
    return strange <= count / tolerance;
}
