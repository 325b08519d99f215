#pragma once
// A disk image attached read-only to a free loop device for the life of the object, and
// detached again when it goes. Attaching needs root; Path() is empty when it failed.
#include <string>

// The file a loop device is attached to now, from sysfs; empty when none.
std::string BackingFile(const std::string& devicePath);

class CLoopDevice {
public:
    // `logicalSectorBytes` 0 keeps the kernel's default (512).
    explicit CLoopDevice(const std::string& image, unsigned logicalSectorBytes = 0);
    ~CLoopDevice();
    CLoopDevice(const CLoopDevice&) = delete;
    CLoopDevice& operator=(const CLoopDevice&) = delete;

    bool Attached() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }  // /dev/loopN
    const std::string& Why() const { return m_why; }
    // Detaches now (the destructor then has nothing left to do) and waits until the kernel
    // has let go of the image. While anyone holds the device open (this process, or another
    // test listing the machine's drives), detaching only marks it to be freed at its last
    // close, so that can take a while; false, with the holders named in Why(), when the
    // image is still attached after a generous limit.
    bool Detach();

private:
    std::string m_path;
    std::string m_image;  // as the kernel names it
    std::string m_why;
};
