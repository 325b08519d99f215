/*
 * Mounts an image by running ntfs-3g as a child process, and waits for that process when
 * unmounting. The constructor polls until the mount shows, the child ends or about ten seconds of
 * sleeps (400 times 25 ms) have passed, and reports failure through m_why. A positive m_pid means
 * a child not yet waited for, which is what Unmount goes by.
 */
#include "NtfsMount.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Tools.h"

extern char** environ;

CNtfsMount::CNtfsMount(const std::string& image, const std::string& mountPoint) : m_mountPoint(mountPoint)
{
    if (!HaveTool("ntfs-3g")) {
        m_why = "ntfs-3g missing";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_why = "no usable /dev/fuse";
        return;
    }
    // no_detach: ntfs-3g stays our child, so that its end (the image written) can be waited for.
    std::vector<std::string> argv = {"ntfs-3g", "-o", "no_detach", image, mountPoint};
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    // posix_spawnp needs a null after the last argument; the pointers before it point into argv,
    // which must stay unchanged until the call.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int rc = ::posix_spawnp(&m_pid, "ntfs-3g", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        m_why = "ntfs-3g could not start";
        return;
    }
    // Ready once the mount shows; ntfs-3g ending first means FUSE is not allowed here.
    for (int i = 0; i < 400 && !m_mounted; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // waitpid has already collected the child, so its number must not be waited for or
            // signalled again.
            m_pid = -1;
            m_why = "ntfs-3g could not mount (no FUSE permission?)";
            return;
        }
        m_mounted = IsMountPoint(m_mountPoint);
        if (!m_mounted)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!m_mounted)
        m_why = "ntfs-3g did not mount in time";
}

bool CNtfsMount::Unmount()
{
    bool ok = true;
    if (m_mounted) {
        // fusermount is the second try, as umount may need rights that an ordinary user lacks.
        ok = RunTool({"umount", m_mountPoint}) == 0 || RunTool({"fusermount", "-u", m_mountPoint}) == 0;
        m_mounted = false;
    }
    if (m_pid > 0) {
        // With both tools failed the child would go on serving the mount and the wait below could
        // block.
        if (!ok)
            ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        m_pid = -1;
    }
    return ok;
}

// Harmless after an explicit Unmount, which leaves neither a mount nor a child to deal with.
CNtfsMount::~CNtfsMount() { Unmount(); }
