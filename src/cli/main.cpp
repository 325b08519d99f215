// lumisave-cli: the recovery engine from a terminal.
#include <csignal>
#include <cstdio>

#include "LumisaveVersion.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "jobs/JobRunner.h"

namespace {
void OnInterrupt(int) { RequestStop(); }
}  // namespace

int main(int argc, char** argv)
{
    const SOptions options = ParseOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "lumisave-cli: %s\nTry 'lumisave-cli --help'.\n", options.error.c_str());
        return kExitUsage;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    switch (options.command) {
    case ECommand::Help: std::fputs(kUsage, stdout); return kExitOk;
    case ECommand::Version: std::printf("lumisave-cli %s\n", kLumisaveVersion); return kExitOk;
    case ECommand::Devices: return RunDevices(options);
    case ECommand::Scan: return RunScan(options);
    case ECommand::Recover: return RunRecover(options);
    case ECommand::None: break;
    }
    return kExitUsage;
}
