/*
 * Runs the external tools that make, fill and hash test images, with RunTool beneath each of those
 * calls. The image makers first create a zero-filled file of the full size, then let the formatter
 * write into it. Bytes in memory are hashed by way of a temporary file, since the sum comes from
 * sha256sum.
 */
#include "support/Tools.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int RunTool(const std::vector<std::string>& argv, std::string* out)
{
    // posix_spawnp wants a null-terminated array of mutable pointers. These point into argv's
    // strings, which must stay unchanged until the call; argv needs at least the program's name.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Only the copy on standard output stays open: a tool that leaves a process running
    // (a FUSE daemon) must not keep the pipe open that is read to its end below.
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // Reads to the end before waiting: a tool with more output than the pipe holds would otherwise
    // block on writing while this waits for it. The end is seen only because the parent's own
    // write end is closed above.
    std::string text;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf.data(), buf.size())) > 0)
        text.append(buf.data(), static_cast<size_t>(n));
    ::close(pipeFds[0]);
    // No child was started, so there is none to wait for.
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out)
        *out = text;
    // Exit status 3 returns 3; death by a signal returns -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name)
{
    // command -v is built into the shell, so this goes through sh.
    return RunTool({"sh", "-c", "command -v " + name}) == 0;
}

bool IsMountPoint(const std::string& path)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    // getline takes the line's remaining fields, so the next round starts at a device again.
    while (mounts >> device >> point && std::getline(mounts, rest))
        if (point == path)
            return true;
    return false;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    // Opened at its end so that tellg gives the size. A file that cannot be opened returns the
    // same empty result as an empty one.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Sha256OfFile(const std::string& path)
{
    std::string out;
    if (RunTool({"sha256sum", "--", path}, &out) != 0)
        return {};
    return out.substr(0, 64);
}

std::string Sha256(const std::vector<uint8_t>& bytes)
{
    char name[] = "/tmp/lumisave-sha-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return {};
    ::close(fd);
    WriteFileBytes(name, bytes);
    std::string sum = Sha256OfFile(name);
    ::unlink(name);
    return sum;
}

void MakeEmptyImage(const std::string& path, uint64_t bytes)
{
    // Emptying the file first drops old contents, so the whole length added below reads as zeros.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.close();
    if (::truncate(path.c_str(), static_cast<off_t>(bytes)) != 0)
        std::perror("truncate");
}

bool MakeFatImage(const std::string& path, uint64_t bytes, int fatBits, int sectorsPerCluster, int bytesPerSector,
                  const std::string& label)
{
    MakeEmptyImage(path, bytes);
    std::vector<std::string> argv = {"mkfs.fat", "-F", std::to_string(fatBits), "-n", label, "-S",
                                     std::to_string(bytesPerSector)};
    if (sectorsPerCluster > 0) {
        argv.push_back("-s");
        argv.push_back(std::to_string(sectorsPerCluster));
    }
    argv.push_back(path);
    return RunTool(argv) == 0;
}

bool MakeNtfsImage(const std::string& path, uint64_t bytes, int clusterBytes)
{
    MakeEmptyImage(path, bytes);
    // -F makes mkntfs accept a regular file, which is no block device.
    std::vector<std::string> argv = {"mkntfs", "-F", "-f", "-q", "-L", "CAMERA"};
    if (clusterBytes > 0) {
        argv.push_back("-c");
        argv.push_back(std::to_string(clusterBytes));
    }
    argv.push_back(path);
    return RunTool(argv) == 0;
}

bool FatCopyIn(const std::string& image, const std::string& file, const std::string& nameInImage)
{
    // -o overwrites an existing file without asking, as RunTool gives the tool no input to answer
    // from. "::/" is the root of the image named by -i.
    return RunTool({"mcopy", "-o", "-i", image, file, "::/" + nameInImage}) == 0;
}

bool FatDelete(const std::string& image, const std::string& nameInImage)
{
    return RunTool({"mdel", "-i", image, "::/" + nameInImage}) == 0;
}

bool NtfsCopyIn(const std::string& image, const std::string& file, const std::string& nameInImage)
{
    return RunTool({"ntfscp", "-f", image, file, nameInImage}) == 0;
}
