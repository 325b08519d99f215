/*
 * Writes an image copy into a regular file at given offsets, so that an earlier run's file can be
 * continued. Open must succeed first: it sets the descriptor the other calls use and the
 * destructor closes. Writes and reads loop until the whole length is done or one fails, and Clear
 * goes through WriteAt.
 */
#include "io/ImageOutput.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

CImageOutput::~CImageOutput()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CImageOutput::Open(const std::string& path, uint64_t size, SError& error)
{
    m_path = path;
    struct stat before {};
    // Asked before the open, because O_CREAT would make the file exist.
    m_existed = ::stat(path.c_str(), &before) == 0;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        error = SystemError(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = Failure(path + ": not a regular file; an image is written to a file");
        return false;
    }
    m_deviceId = st.st_dev;
    if (static_cast<uint64_t>(st.st_size) > size) {
        error = Failure(path + ": is larger than the source; it is not an image of it");
        return false;
    }
    // Growing by ftruncate keeps the present bytes and adds zeros after them: a 100 MiB file for a
    // 500 MiB source gains 400 MiB.
    if (static_cast<uint64_t>(st.st_size) < size && ::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        error = SystemError(path, errno);
        return false;
    }
    return true;
}

bool CImageOutput::WriteAt(uint64_t offset, const uint8_t* bytes, uint32_t length, SError& error)
{
    while (length > 0) {
        // pwrite may take less than asked: if 1000 of 4096 bytes go out, the next turn writes 3096
        // at offset + 1000.
        const ssize_t n = ::pwrite(m_fd, bytes, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            error = SystemError("Cannot write " + m_path, n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

bool CImageOutput::ReadAt(uint64_t offset, uint8_t* bytes, uint32_t length) const
{
    while (length > 0) {
        const ssize_t n = ::pread(m_fd, bytes, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

bool CImageOutput::Clear(uint64_t offset, uint64_t length, SError& error)
{
    // One zero buffer of at most 1 MiB serves all turns: 2.5 MiB goes out as 1, 1 and 0.5.
    const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(length, 1u << 20)));
    while (length > 0) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(length, zeros.size()));
        if (!WriteAt(offset, zeros.data(), n, error))
            return false;
        offset += n;
        length -= n;
    }
    return true;
}

bool CImageOutput::Sync(SError& error)
{
    if (::fsync(m_fd) != 0) {
        error = SystemError("Cannot write " + m_path, errno);
        return false;
    }
    return true;
}
