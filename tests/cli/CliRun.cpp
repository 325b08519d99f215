/*
 * Runs the command-line program through a shell and hands back its exit status, output, errors and
 * duration; each run reuses err.txt in the caller's folder, so runs sharing one must not overlap.
 */
#include "CliRun.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "support/Tools.h"
#include "VolumeBuilder.h"

SCliRun RunCli(const CTempDir& work, const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    SCliRun run;
    // Through a shell only to send standard error to a file; the arguments pass as they are.
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"$LUMISAVE_TEST_ERR\"", LUMISAVE_CLI_PATH};
    // The shell takes the path before these as $0, so "$@" holds just the caller's arguments.
    argv.insert(argv.end(), args.begin(), args.end());
    ::setenv("LUMISAVE_TEST_ERR", work.File("err.txt").c_str(), 1);
    // The child inherits the environment, so the variable has to be set by now.
    run.status = RunTool(argv, &run.out);
    const std::vector<uint8_t> err = ReadWholeFile(work.File("err.txt"));
    run.err.assign(err.begin(), err.end());
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

std::string LineStarting(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return {};
}
