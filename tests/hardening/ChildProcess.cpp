/*
 * Runs work or a program in a forked child and collects its text through a pipe. The parent closes
 * its own write end, reads to the end and only then waits; waiting first could hang both sides
 * once the child fills the pipe.
 */
#include "ChildProcess.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The end comes when the last write end is closed; a read error also ends it, with the text so
// far.
std::string ReadAll(int fd)
{
    std::string text;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf.data(), static_cast<size_t>(n));
    return text;
}

// One write may take only part of the text, hence the loop. An error cuts the report short.
void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Exit status 3 gives exited, 3 and signal 0; a child killed by signal 11 gives not exited, -1 and
// 11.
SChildResult Wait(pid_t pid, std::string report)
{
    SChildResult result;
    result.report = std::move(report);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}
}  // namespace

// The child works on a copy of the memory, so only the returned text reaches the parent. If pipe
// or fork fails, `exited` stays false.
SChildResult RunInChild(const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        WriteAll(fds[1], work());
        ::close(fds[1]);
        ::_exit(0);  // no test framework, no atexit handlers of the parent's
    }
    ::close(fds[1]);
    std::string report = ReadAll(fds[0]);
    ::close(fds[0]);
    return Wait(pid, std::move(report));
}

bool LimitFileSize(rlim_t bytes)
{
    // Both the ignored signal and the limit survive execvp, which RunLimited relies on.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool DropRoot()
{
    if (::geteuid() != 0)
        return true;
    constexpr uid_t kNobody = 65534;
    // Groups go first: after setuid the process may no longer change them.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::geteuid() == kNobody;
}

int RunLimited(const std::vector<std::string>& argv, rlim_t fileSizeLimit, std::string& output)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        if (fileSizeLimit != 0 && !LimitFileSize(fileSizeLimit))
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    output = ReadAll(fds[0]);
    ::close(fds[0]);
    const SChildResult r = Wait(pid, {});
    return r.exited ? r.status : -1;
}
