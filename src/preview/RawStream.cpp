#include "preview/RawStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// LibRaw reads a structure with many small reads: they are served from a block.
constexpr size_t kBlockBytes = 64 * 1024;
// A walk of a damaged structure may loop over the same bytes; a real one reads each part
// of the file a few times at most.
constexpr uint64_t kBudgetFactor = 8;
constexpr uint64_t kBudgetExtra = 16ull << 20;
}  // namespace

CRawItemStream::CRawItemStream(const SItemSource& source)
    : m_source(source), m_nBudget(source.size * kBudgetFactor + kBudgetExtra)
{
}

bool CRawItemStream::LoadBlock(uint64_t position)
{
    if (position >= m_source.size)
        return false;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kBlockBytes, m_source.size - position));
    m_block.resize(kBlockBytes);
    if (!m_source.read(position, m_block.data(), n)) {
        m_nBlockLength = 0;
        return false;
    }
    m_nBlockStart = position;
    m_nBlockLength = n;
    return true;
}

size_t CRawItemStream::Copy(uint8_t* out, size_t length)
{
    if (m_position >= m_source.size || m_bExhausted)
        return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, m_source.size - m_position));
    if (m_nDelivered + length > m_nBudget) {
        m_bExhausted = true;
        return 0;
    }
    size_t done = 0;
    while (done < length) {
        const uint64_t at = m_position + done;
        if (at < m_nBlockStart || at >= m_nBlockStart + m_nBlockLength) {
            const size_t left = length - done;
            if (left >= kBlockBytes) {  // large reads (a preview) go straight to the caller
                const auto n = static_cast<uint32_t>(std::min<size_t>(left, UINT32_MAX));
                if (!m_source.read(at, out + done, n))
                    break;
                done += n;
                continue;
            }
            if (!LoadBlock(at))
                break;
        }
        const size_t within = static_cast<size_t>(at - m_nBlockStart);
        const size_t n = std::min(length - done, m_nBlockLength - within);
        std::memcpy(out + done, m_block.data() + within, n);
        done += n;
    }
    m_position += done;
    m_nDelivered += done;
    return done;
}

int CRawItemStream::read(void* buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    const size_t got = Copy(static_cast<uint8_t*>(buffer), size * count);
    return static_cast<int>(std::min<size_t>((got + size - 1) / size, INT32_MAX));
}

int CRawItemStream::seek(INT64 offset, int whence)
{
    // Like LibRaw's own memory stream: a position out of range is clamped to the file.
    const auto size = static_cast<INT64>(m_source.size);
    INT64 base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<INT64>(m_position);
    else if (whence == SEEK_END)
        base = size;
    else if (whence != SEEK_SET)
        return -1;
    INT64 to = 0;
    if (offset > 0 && base > size - std::min(offset, size))
        to = size;
    else
        to = std::clamp<INT64>(base + std::max<INT64>(offset, -size - 1), 0, size);
    m_position = static_cast<uint64_t>(to);
    return 0;
}

int CRawItemStream::get_char()
{
    uint8_t c = 0;
    return Copy(&c, 1) == 1 ? c : -1;
}

char* CRawItemStream::gets(char* text, int size)
{
    if (text == nullptr || size <= 0)
        return nullptr;
    int n = 0;
    while (n < size - 1) {
        const int c = get_char();
        if (c < 0)
            break;
        text[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    text[n] = '\0';
    return n > 0 ? text : nullptr;
}

int CRawItemStream::scanf_one(const char* format, void* value)
{
    // LibRaw asks for one number ("%d" or "%f") written as text in a header.
    char text[32];
    const uint64_t start = m_position;
    const size_t n = Copy(reinterpret_cast<uint8_t*>(text), sizeof text - 1);
    text[n] = '\0';
    int used = 0;
    int result = 0;
    if (std::strcmp(format, "%d") == 0)
        result = std::sscanf(text, "%d%n", static_cast<int*>(value), &used);
    else if (std::strcmp(format, "%f") == 0)
        result = std::sscanf(text, "%f%n", static_cast<float*>(value), &used);
    m_position = start + (result == 1 ? static_cast<uint64_t>(used) : 0);
    return result == 1 ? 1 : -1;
}
