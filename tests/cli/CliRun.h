#pragma once
// lumisave-cli run as a user runs it, its standard output and error kept apart.
#include <string>
#include <vector>

#include "support/TempDir.h"

struct SCliRun {
    int status = -1;
    std::string out, err;
    double seconds = 0;
};

// Runs lumisave-cli with `args`; `work` holds the file its standard error goes to.
SCliRun RunCli(const CTempDir& work, const std::vector<std::string>& args);
// The line of `text` that begins with `start`; empty when there is none.
std::string LineStarting(const std::string& text, const std::string& start);
