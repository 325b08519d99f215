/*
 * Makes the piece holding an asked-for offset the one at hand, leaving it null and empty when the
 * source hands back none.
 */
#include "carve/JpegBits.h"

#include <algorithm>

bool CJpegPieces::Fetch(uint64_t offset)
{
    if (offset >= m_source.size || m_source.pieceSize == 0)
        return false;
    const uint32_t index = static_cast<uint32_t>(offset / m_source.pieceSize);
    m_piece = m_source.piece(index);
    m_start = uint64_t{index} * m_source.pieceSize;
    m_length = m_piece == nullptr ? 0 : std::min<uint64_t>(m_source.pieceSize, m_source.size - m_start);
    return m_piece != nullptr;
}
