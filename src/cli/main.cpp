// lumisave-cli: the recovery engine from a terminal.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <stop_token>
#include <thread>

#include <semaphore.h>

#include <QCoreApplication>

#include "LumisaveVersion.h"
#include "cli/Commands.h"
#include "cli/Options.h"

namespace {
// Ctrl-C and SIGTERM: the handler only notes the signal and wakes a watcher thread (both safe
// in a handler); the watcher turns it into the stop request the command hands to the engine.
volatile std::sig_atomic_t g_interrupted = 0;
sem_t g_wake;
void OnInterrupt(int)
{
    g_interrupted = 1;
    sem_post(&g_wake);
}

class CInterruptWatch {
public:
    CInterruptWatch()
    {
        sem_init(&g_wake, 0, 0);
        m_thread = std::thread([this] {
            while (sem_wait(&g_wake) != 0 || !(g_interrupted || m_bDone)) {
            }
            if (g_interrupted)
                m_source.request_stop();
        });
    }
    ~CInterruptWatch()
    {
        m_bDone = true;
        sem_post(&g_wake);
        m_thread.join();
    }
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;
    std::stop_token Token() const { return m_source.get_token(); }
    // The stop request for an interrupt that has arrived, from the caller's own thread: the
    // watcher may not have run yet.
    void Take()
    {
        if (g_interrupted)
            m_source.request_stop();
    }

private:
    std::stop_source m_source;
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};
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

    // The system bus (the disk service that opens drives for users) wants an application object.
    QCoreApplication application(argc, argv);
    CInterruptWatch interrupts;
    switch (options.command) {
    case ECommand::Help: std::fputs(kUsage, stdout); return kExitOk;
    case ECommand::Version: std::printf("lumisave-cli %s\n", kLumisaveVersion); return kExitOk;
    case ECommand::Devices: return RunDevices(options);
    case ECommand::Scan: return RunScan(options, interrupts.Token());
    case ECommand::Recover: return RunRecover(options, interrupts.Token(), [&] { interrupts.Take(); });
    case ECommand::Image: return RunImage(options, interrupts.Token());
    case ECommand::None: break;
    }
    return kExitUsage;
}
