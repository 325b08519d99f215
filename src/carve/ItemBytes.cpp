/*
 * Turns offsets within an item into bytes of the cluster that holds them, moving the caller's
 * cursor as needed. The item begins where the cursor stands at construction and runs to its last
 * cluster.
 */
#include "carve/ItemBytes.h"

#include <cstring>

#include "carve/ClusterCursor.h"

CItemBytes::CItemBytes(CClusterCursor& cursor)
    : m_cursor(cursor), m_nStart(cursor.Cluster()), m_nBytesPerCluster(cursor.BytesPerCluster())
{
    // Otherwise the size stays 0, and Locate refuses before it divides by the cluster size.
    if (m_nBytesPerCluster != 0 && cursor.Data() != nullptr && cursor.LastCluster() >= m_nStart)
        m_nSize = (uint64_t{cursor.LastCluster()} - m_nStart + 1) * m_nBytesPerCluster;
}

bool CItemBytes::StopRequested() const { return m_cursor.StopRequested(); }

bool CItemBytes::Locate(uint64_t at, const uint8_t*& bytes, uint32_t& available)
{
    if (at >= m_nSize)
        return false;
    // With 4096-byte clusters, offset 5000 lies in the item's second cluster at 904, leaving 3192
    // bytes available.
    const uint64_t cluster = m_nStart + at / m_nBytesPerCluster;
    const auto offset = static_cast<uint32_t>(at % m_nBytesPerCluster);
    if (cluster != m_cursor.Cluster() || m_cursor.Data() == nullptr) {
        if (!m_cursor.Start(static_cast<uint32_t>(cluster)))
            return false;
    }
    bytes = m_cursor.Data() + offset;
    available = m_nBytesPerCluster - offset;
    return true;
}

bool CItemBytes::Read(uint64_t at, void* destination, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    return Visit(at, count, [&](const uint8_t* bytes, uint32_t n) {
        std::memcpy(out, bytes, n);
        out += n;
        return true;
    });
}
