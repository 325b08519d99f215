#pragma once
// An NTFS image file mounted read-write through ntfs-3g (FUSE), to fill it the way a
// computer does: folders, any names, deletions. Unmounted, and ntfs-3g waited for, before
// the image is read.
#include <string>
#include <sys/types.h>

class CNtfsMount {
public:
    CNtfsMount(const std::string& image, const std::string& mountPoint);
    ~CNtfsMount();
    CNtfsMount(const CNtfsMount&) = delete;
    CNtfsMount& operator=(const CNtfsMount&) = delete;

    // Whether the image is mounted; `Why` says what went wrong when not.
    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    // Unmounts and waits for ntfs-3g to finish writing the image; true when it ended well.
    bool Unmount();

private:
    std::string m_mountPoint;
    pid_t m_pid = -1;
    bool m_mounted = false;
    std::string m_why;
};
