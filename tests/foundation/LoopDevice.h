#pragma once
// A disk image attached read-only to a free loop device for the life of the object, and
// detached again when it goes. Attaching needs root; Path() is empty when it failed.
#include <string>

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
    // Detaches now (the destructor then has nothing left to do).
    void Detach();

private:
    std::string m_path;
    std::string m_why;
};
