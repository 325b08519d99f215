/*
 * Starts the card program as a child process and waits until its file shows up under a mount point
 * in a temporary folder. A failure on the way leaves a text in m_problem instead of throwing, so a
 * caller checks that first. m_pid is -1 whenever there is no child left to stop, and the
 * destructor relies on it.
 */
#include "support/FailingCardMount.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/Tools.h"

extern char** environ;

CFailingCardMount::CFailingCardMount(const std::string& image, const std::vector<std::string>& options)
{
#ifndef LUMISAVE_FAILING_CARD_PATH
    m_problem = "the failing card was not built (libfuse3 missing)";
    return;
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_problem = "/dev/fuse is missing here";
        return;
    }
    if (!HaveTool("fusermount3")) {
        m_problem = "fusermount3 (fuse3) is missing";
        return;
    }
    const std::string mountPoint = m_dir.File("mnt");
    ::mkdir(mountPoint.c_str(), 0755);
    std::vector<std::string> args = {LUMISAVE_FAILING_CARD_PATH, image, mountPoint};
    args.insert(args.end(), options.begin(), options.end());
    // These pointers reach into the strings of args, so args must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        m_problem = "the failing card could not be started";
        return;
    }
    // Mounted once the card appears in it.
    for (int i = 0; i < 500; ++i) {
        if (::access(CardPath().c_str(), R_OK) == 0)
            return;
        // A child that ended before the card appeared is reaped here, and m_pid is cleared so that
        // the destructor does not signal a process id that may since be reused.
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_problem = "the failing card could not be mounted (FUSE refused it here)";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // m_pid stays set, so the destructor still unmounts and stops the slow child.
    m_problem = "the failing card did not appear within 5 s";
#endif
}

// Runs before m_dir is destroyed, so the unmount is asked for before the folder is removed. The -z
// detaches the mount even while a file in it is open.
CFailingCardMount::~CFailingCardMount()
{
    if (m_pid < 0)
        return;
    RunTool({"fusermount3", "-u", "-z", m_dir.File("mnt")});
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

// Reads "name value" pairs afresh on each call. UINT64_MAX means the name, or the stats file
// itself, was not found.
uint64_t CFailingCardMount::Stat(const std::string& name) const
{
    std::ifstream in(m_dir.File("mnt/stats"));
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == name)
            return value;
    return UINT64_MAX;
}
