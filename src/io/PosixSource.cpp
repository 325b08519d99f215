/*
 * Gives positioned reads over a block device or a regular file, or over a byte range of one. A
 * path and a handed-over descriptor come in by separate ways but meet in FromOpen, which measures
 * the target and fixes the range. ReadAt then counts from the start of that range, so callers
 * begin at 0 wherever it lies.
 */
#include "io/PosixSource.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

CPosixSource::~CPosixSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<CPosixSource> CPosixSource::Open(const std::string& path, uint64_t offset, uint64_t length,
                                                 int& error)
{
    std::unique_ptr<CPosixSource> src(new CPosixSource());
    src->m_path = path;
    // Read-only, always: the volume being rescued is never written.
    src->m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src->m_fd < 0) {
        error = errno;
        return nullptr;
    }
    return FromOpen(std::move(src), offset, length, error);
}

std::unique_ptr<CPosixSource> CPosixSource::Adopt(int fd, uint64_t offset, uint64_t length, int& error)
{
    std::unique_ptr<CPosixSource> src(new CPosixSource());
    // Stored before the checks, so that each failing return below closes the descriptor through
    // the destructor.
    src->m_fd = fd;
    if (fd < 0) {
        error = EBADF;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        error = errno;
        return nullptr;
    }
    if ((flags & O_ACCMODE) != O_RDONLY) {
        error = EPERM;
        return nullptr;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return FromOpen(std::move(src), offset, length, error);
}

std::unique_ptr<CPosixSource> CPosixSource::FromOpen(std::unique_ptr<CPosixSource> src, uint64_t offset,
                                                     uint64_t length, int& error)
{
    struct stat st {};
    if (::fstat(src->m_fd, &st) != 0) {
        error = errno;
        return nullptr;
    }
    uint64_t total = 0;
    if (S_ISBLK(st.st_mode)) {
        src->m_isBlockDevice = true;
        src->m_deviceId = st.st_rdev;
        int sectorSize = 0;
        if (::ioctl(src->m_fd, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0)
            src->m_bytesPerSector = static_cast<uint32_t>(sectorSize);
        // st_size does not give a block device's size, so the driver is asked. Without a size
        // opening fails, while a missing sector size only leaves the default of 512.
        if (::ioctl(src->m_fd, BLKGETSIZE64, &total) != 0) {
            error = errno;
            return nullptr;
        }
    } else if (S_ISREG(st.st_mode)) {
        src->m_deviceId = st.st_dev;
        total = static_cast<uint64_t>(st.st_size);
    } else {
        error = ENODEV;
        return nullptr;
    }
    if (offset > total) {
        error = EINVAL;
        return nullptr;
    }
    src->m_offset = offset;
    // With 1000 bytes in total and offset 200, length 0 or 900 gives 800, and length 500 gives
    // 500. An offset equal to the total gives an empty source.
    src->m_length = total - offset;
    if (length != 0 && length < src->m_length)
        src->m_length = length;
    ::posix_fadvise(src->m_fd, static_cast<off_t>(offset), static_cast<off_t>(src->m_length), POSIX_FADV_SEQUENTIAL);
    error = 0;
    return src;
}

int64_t CPosixSource::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    if (offset >= m_length)
        return 0;
    if (length > m_length - offset)
        length = static_cast<uint32_t>(m_length - offset);
    for (;;) {
        // pread does not move the file position. A call interrupted by a signal is repeated; other
        // errors leave errno set for the caller, and CMappedSource tests it.
        const ssize_t n = ::pread(m_fd, buffer, length, static_cast<off_t>(m_offset + offset));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -1;
    }
}
