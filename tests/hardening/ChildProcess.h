#pragma once
// Running part of a test in a forked child, for what must not touch the test process itself:
// a lowered file-size limit, a user without write permission.
#include <functional>
#include <string>
#include <vector>
#include <sys/resource.h>

struct SChildResult {
    bool exited = false;  // ended by _exit or exit, not by a signal
    int status = -1;      // its exit status
    int signal = 0;       // the signal that ended it
    std::string report;   // what the child's work returned
};

// Forks; the child runs `work` and ends, handing its returned text to the parent. The child
// must not use the test framework.
SChildResult RunInChild(const std::function<std::string()>& work);

// The file-size limit for this process: writes past it fail with EFBIG instead of raising
// SIGXFSZ, which is ignored. For use inside a child.
bool LimitFileSize(rlim_t bytes);
// Gives up root for the unprivileged user "nobody" (65534); true when not root to begin with.
// For use inside a child.
bool DropRoot();
// Runs a program with `argv` in a child that first limits the file size (0: no limit);
// returns its exit status (-1 if it did not exit) and its standard output and error.
int RunLimited(const std::vector<std::string>& argv, rlim_t fileSizeLimit, std::string& output);
