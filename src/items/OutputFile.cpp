#include "items/OutputFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CDiskFile::~CDiskFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CDiskFile::SetErrno(const char* what, int error)
{
    m_error = SystemError(std::string(what) + " " + m_strPath, error);
}

bool CDiskFile::Create(const std::string& path)
{
    m_strPath = path;
    // O_NOFOLLOW: a link planted under the item's name is not followed to another file.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0) {
        SetErrno("Cannot create", errno);
        return false;
    }
    return true;
}

bool CDiskFile::Write(const uint8_t* data, uint32_t length)
{
    const uint32_t total = length;
    m_hasher.Add(data, length);
    while (length > 0) {
        const ssize_t n = ::write(m_fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            SetErrno("Cannot write", n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        length -= static_cast<uint32_t>(n);
    }
    // Start writing these bytes back now, without waiting, so that the sync at Close has
    // little left to wait for. A file system that cannot do this simply waits at Close.
    ::sync_file_range(m_fd, static_cast<off_t>(m_nWritten), total, SYNC_FILE_RANGE_WRITE);
    m_nWritten += total;
    return true;
}

bool CDiskFile::SetLength(uint64_t length)
{
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        SetErrno("Cannot write", errno);
        return false;
    }
    return true;
}

bool CDiskFile::SetTimes(int64_t modified)
{
    if (m_fd < 0)
        return false;
    const struct timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    return ::futimens(m_fd, times) == 0;
}

bool CDiskFile::Close()
{
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    m_fd = -1;
    // Written data may first fail to reach the disk here (a full disk found late, a network
    // folder): a file is reported saved only once it is. Files that cannot be synced (EINVAL)
    // have nothing more to report.
    const bool synced = ::fdatasync(fd) == 0 || errno == EINVAL;
    const int syncError = errno;
    if (::close(fd) != 0 || !synced) {
        SetErrno("Cannot write", synced ? errno : syncError);
        return false;
    }
    return true;
}

bool CMemoryFile::Write(const uint8_t* data, uint32_t length)
{
    const uint64_t room = m_nCapacity - std::min(m_nPosition, m_nCapacity);
    const uint64_t n = std::min<uint64_t>(length, room);
    if (n > 0)
        std::memcpy(m_pBuffer + m_nPosition, data, n);
    m_nPosition += n;
    if (n < length) {
        m_error = Failure("The memory buffer is full");
        return false;
    }
    return true;
}

bool CMemoryFile::SetLength(uint64_t length)
{
    if (length > m_nCapacity)
        return false;
    m_nPosition = std::min(m_nPosition, length);
    return true;
}
