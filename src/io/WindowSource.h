#pragma once
// A window over part of another source: one partition of an image that has no descriptor
// of its own to offset (an evidence image, a split image).
#include "io/SectorSource.h"

class CWindowSource : public CSectorSource {
public:
    // Null when the window does not lie inside `inner`. `length` 0 means: to its end.
    static std::unique_ptr<CWindowSource> Over(std::unique_ptr<CSectorSource> inner, uint64_t offset,
                                               uint64_t length);

    uint32_t BytesPerSector() const override { return m_inner->BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_length; }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override;
    uint64_t DeviceId() const override { return m_inner->DeviceId(); }
    bool IsBlockDevice() const override { return m_inner->IsBlockDevice(); }
    bool Vanished() const override { return m_inner->Vanished(); }
    std::string OpenedFrom() const override { return m_inner->OpenedFrom(); }
    uint64_t StartInImage() const override { return m_inner->StartInImage() + m_offset; }
    std::vector<std::pair<std::string, std::string>> Facts() const override { return m_inner->Facts(); }
    std::vector<std::string> Notes() const override { return m_inner->Notes(); }

private:
    CWindowSource(std::unique_ptr<CSectorSource> inner, uint64_t offset, uint64_t length)
        : m_inner(std::move(inner)), m_offset(offset), m_length(length) {}
    std::unique_ptr<CSectorSource> m_inner;
    uint64_t m_offset;
    uint64_t m_length;
};
