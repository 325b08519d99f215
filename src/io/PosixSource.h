#pragma once
// A block device or a disk image file, opened read-only; optionally one partition of it.
#include "io/SectorSource.h"

class CPosixSource : public CSectorSource {
public:
    ~CPosixSource() override;
    CPosixSource(const CPosixSource&) = delete;
    CPosixSource& operator=(const CPosixSource&) = delete;

    // Opens `path` for reading only. `length` 0 means: up to the end of the device or file.
    // On failure returns null and puts the reason (errno) in `error`.
    static std::unique_ptr<CPosixSource> Open(const std::string& path, uint64_t offset, uint64_t length,
                                              int& error);
    // Takes a descriptor someone else opened (the system's disk service hands one over) and
    // closes it in the end, whatever happens. A descriptor that may write is refused (EPERM):
    // it is never used, nor reopened for writing.
    static std::unique_ptr<CPosixSource> Adopt(int fd, uint64_t offset, uint64_t length, int& error);

    uint32_t BytesPerSector() const override { return m_bytesPerSector; }
    uint64_t SizeInBytes() const override { return m_length; }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override;
    // The st_dev of the file system an image lies on, or the device number of a block device.
    uint64_t DeviceId() const override { return m_deviceId; }
    std::string OpenedFrom() const override { return m_path; }
    uint64_t StartInImage() const override { return m_offset; }
    bool IsBlockDevice() const override { return m_isBlockDevice; }

private:
    CPosixSource() = default;
    // Takes the size, sector size and device number from the open descriptor.
    static std::unique_ptr<CPosixSource> FromOpen(std::unique_ptr<CPosixSource> src, uint64_t offset,
                                                  uint64_t length, int& error);
    int m_fd = -1;
    std::string m_path;
    uint64_t m_offset = 0;
    uint64_t m_length = 0;
    uint32_t m_bytesPerSector = 512;
    uint64_t m_deviceId = 0;
    bool m_isBlockDevice = false;
};
