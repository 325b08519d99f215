#pragma once
// LibRaw's input over an item source: LibRaw reads a RAW's structure and its embedded
// preview through this, so a RAW of any size is never held in memory whole.
#include <cstdint>
#include <vector>

#include <libraw/libraw_datastream.h>

#include "preview/ItemSource.h"

class CRawItemStream : public LibRaw_abstract_datastream {
public:
    explicit CRawItemStream(const SItemSource& source);

    int valid() override { return m_source.read ? 1 : 0; }
    int read(void* buffer, size_t size, size_t count) override;
    int seek(INT64 offset, int whence) override;
    INT64 tell() override { return static_cast<INT64>(m_position); }
    INT64 size() override { return static_cast<INT64>(m_source.size); }
    int get_char() override;
    char* gets(char* text, int size) override;
    int scanf_one(const char* format, void* value) override;
    int eof() override { return m_position >= m_source.size ? 1 : 0; }
    void* make_jas_stream() override { return nullptr; }

    // Whether a damaged file made LibRaw read far more than the file holds (it then reads
    // nothing more).
    bool Exhausted() const { return m_bExhausted; }

private:
    // Copies up to `length` bytes at the position on; returns how many.
    size_t Copy(uint8_t* out, size_t length);
    bool LoadBlock(uint64_t position);

    const SItemSource& m_source;
    uint64_t m_position = 0;
    std::vector<uint8_t> m_block;
    uint64_t m_nBlockStart = 0;
    size_t m_nBlockLength = 0;
    uint64_t m_nDelivered = 0;
    uint64_t m_nBudget = 0;
    bool m_bExhausted = false;
};
