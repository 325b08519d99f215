/*
 * Attaches an image to a loop device by running losetup, and on detaching polls sysfs until the
 * kernel no longer names that image as the device's backing file. The constructor leaves behind
 * either a device path or a reason. A non-empty path marks a device that still has to be detached,
 * and both Detach and the destructor go by it. If the polling runs out of time, /proc is searched
 * for the processes that hold the device open.
 */
#include "LoopDevice.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <utility>

#include "support/Tools.h"

std::string BackingFile(const std::string& devicePath)
{
    // "/dev/loop3" gives "loop3". Without a slash, rfind returns npos, and npos + 1 wraps to 0, so
    // the whole string is kept.
    const std::string name = devicePath.substr(devicePath.rfind('/') + 1);
    std::ifstream in("/sys/block/" + name + "/loop/backing_file");
    std::string file;
    // If the file cannot be opened, the read fails and the string stays empty, which means nothing
    // is attached.
    std::getline(in, file);
    return file;
}

namespace {

// "PID (command)" of every process with the device open, for the failure message.
std::string Holders(const std::string& devicePath)
{
    std::string holders;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return "unknown";
    while (dirent* p = ::readdir(proc)) {
        const std::string pid = p->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        DIR* fds = ::opendir(("/proc/" + pid + "/fd").c_str());
        // The process may have ended since it was listed, or may not be ours to inspect; it is
        // passed over.
        if (fds == nullptr)
            continue;
        bool holds = false;
        while (dirent* f = ::readdir(fds)) {
            char target[PATH_MAX];
            const std::string link = "/proc/" + pid + "/fd/" + f->d_name;
            // readlink does not terminate the text, so the string is built from the returned
            // length.
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            holds = holds || (n > 0 && std::string(target, size_t(n)) == devicePath);
        }
        ::closedir(fds);
        if (holds) {
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            std::getline(comm, name);
            holders += (holders.empty() ? "" : ", ") + pid + " (" + name + ")";
        }
    }
    ::closedir(proc);
    return holders.empty() ? "none left" : holders;
}

}  // namespace

CLoopDevice::CLoopDevice(const std::string& image, unsigned logicalSectorBytes)
{
    if (::geteuid() != 0) {
        m_why = "attaching a loop device needs root";
        return;
    }
    if (!HaveTool("losetup")) {
        m_why = "losetup is not installed";
        return;
    }
    std::vector<std::string> argv = {"losetup", "-r", "-f", "--show"};
    if (logicalSectorBytes != 0) {
        argv.push_back("-b");
        argv.push_back(std::to_string(logicalSectorBytes));
    }
    argv.push_back(image);
    std::string out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (RunTool(argv, &out) != 0 || out.rfind("/dev/loop", 0) != 0) {
        m_why = "losetup could not attach " + image;
        return;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    m_path = out;
    // sysfs reports an absolute path, so a relative path or a symbolic link would never compare
    // equal in Detach.
    if (char* real = ::realpath(image.c_str(), nullptr)) {
        m_image = real;
        std::free(real);
    } else {
        m_image = image;
    }
}

CLoopDevice::~CLoopDevice()
{
    if (!m_path.empty())
        RunTool({"losetup", "-d", m_path});  // freed at its last close; nobody waits for it here
}

bool CLoopDevice::Detach()
{
    if (m_path.empty())
        return true;
    // The path is cleared before losetup runs, so the destructor does not try again even when this
    // attempt fails.
    const std::string path = std::exchange(m_path, std::string());
    if (RunTool({"losetup", "-d", path}) != 0) {
        m_why = "losetup could not detach " + path;
        return false;
    }
    // Once freed, the device may at once serve another test's image: only this image's
    // leaving counts. Other processes close the device when their own test moves on.
    constexpr auto kLimit = std::chrono::seconds(60);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (BackingFile(path) == m_image) {
        if (std::chrono::steady_clock::now() > deadline) {
            m_why = path + " still holds " + m_image + " a minute after detaching; open by: " + Holders(path);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
