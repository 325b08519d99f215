#pragma once
// The image file an image copy writes: opened to go on with (never truncated), grown to the
// source's size, written at offsets; the parts never written read as zeros.
#include <cstdint>
#include <string>

#include "io/Error.h"

class CImageOutput {
public:
    CImageOutput() = default;
    ~CImageOutput();
    CImageOutput(const CImageOutput&) = delete;
    CImageOutput& operator=(const CImageOutput&) = delete;

    // Creates `path` or opens it as it is; it is made `size` bytes long if shorter. Refuses a
    // file longer than the source: it is an image of something else.
    bool Open(const std::string& path, uint64_t size, SError& error);
    // Whether the file was there before Open (else it was created empty).
    bool Existed() const { return m_existed; }
    bool WriteAt(uint64_t offset, const uint8_t* bytes, uint32_t length, SError& error);
    // What an earlier run wrote there; false when it cannot be read back whole.
    bool ReadAt(uint64_t offset, uint8_t* bytes, uint32_t length) const;
    // Zeros over a range that was written before and then found unreadable.
    bool Clear(uint64_t offset, uint64_t length, SError& error);
    bool Sync(SError& error);
    // The st_dev of the file system the image lies on.
    uint64_t DeviceId() const { return m_deviceId; }

private:
    int m_fd = -1;
    std::string m_path;
    uint64_t m_deviceId = 0;
    bool m_existed = false;
};
