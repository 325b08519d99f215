// Scans an image as if it lay on a card read at MB_PER_S: every read waits as long as its
// length takes at that speed. Prints the time the reads alone add up to, the time the
// whole scan takes and what that leaves for the scan's own work; when reading and walking
// overlap, the scan takes little more than the reads.
//   lumisave_slow_card_bench IMAGE MB_PER_S [vfat|exfat|ntfs|raw]
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fs/FSDriver.h"
#include "fs/FileSystems.h"
#include "io/PosixSource.h"
#include "items/Catalog.h"
#include "items/Views.h"
#include "jobs/ScanClusters.h"

namespace {
using Clock = std::chrono::steady_clock;

class CCardSpeedSource : public CSectorSource {
public:
    CCardSpeedSource(std::unique_ptr<CSectorSource> inner, double bytesPerSecond)
        : m_inner(std::move(inner)), m_bytesPerSecond(bytesPerSecond)
    {
    }
    uint32_t BytesPerSector() const override { return m_inner->BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_inner->SizeInBytes(); }
    // A card serves one read at a time.
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        std::lock_guard lock(m_mutex);
        const Clock::time_point begin = Clock::now();
        const int64_t n = m_inner->ReadAt(offset, buffer, length);
        const auto due = begin + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(length) / m_bytesPerSecond));
        std::this_thread::sleep_until(due);
        m_readNanos += static_cast<uint64_t>(std::chrono::nanoseconds(Clock::now() - begin).count());
        m_bytes += n > 0 ? static_cast<uint64_t>(n) : 0;
        return n;
    }
    double ReadSeconds() const { return static_cast<double>(m_readNanos.load()) / 1e9; }
    uint64_t Bytes() const { return m_bytes.load(); }

private:
    std::unique_ptr<CSectorSource> m_inner;
    double m_bytesPerSecond;
    std::mutex m_mutex;
    std::atomic<uint64_t> m_readNanos = 0;
    std::atomic<uint64_t> m_bytes = 0;
};

class CCountingView : public IScanView {
public:
    void SetStatusText(const std::string&) override {}
    void SetCountText(const std::string&) override {}
    void SetProgressRange(uint32_t) override {}
    void SetProgressPos(uint32_t) override {}
    void AddFoundRow(CFSFile*, std::shared_ptr<const CPicture>) override { ++rows; }
    int rows = 0;
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE MB_PER_S [vfat|exfat|ntfs|raw]\n", argv[0]);
        return 2;
    }
    const double speed = std::atof(argv[2]) * 1e6;
    const std::string type = argc > 3 ? argv[3] : "vfat";
    int error = 0;
    std::unique_ptr<CPosixSource> file = CPosixSource::Open(argv[1], 0, 0, error);
    std::unique_ptr<CFSDriver> driver = MakeDriverFor(type);
    if (!file || !driver || speed <= 0) {
        std::fprintf(stderr, "cannot open %s as %s\n", argv[1], type.c_str());
        return 1;
    }
    auto source = std::make_unique<CCardSpeedSource>(std::move(file), speed);
    CCardSpeedSource* card = source.get();
    if (!driver->Open(std::move(source), kDriveRemovable, argv[1], argv[1])) {
        std::fprintf(stderr, "%s is not a %s volume\n", argv[1], type.c_str());
        return 1;
    }
    CCatalog catalog(*driver);
    CCountingView view;
    int found = 0;
    const Clock::time_point begin = Clock::now();
    ScanClusters(*driver, catalog, view, found);
    const double scan = std::chrono::duration<double>(Clock::now() - begin).count();
    const double reads = card->ReadSeconds();
    std::printf("%.0f MB read at %.0f MB/s: reads %.2f s, scan %.2f s (%.2fx the reads), %d found\n",
                static_cast<double>(card->Bytes()) / 1e6, speed / 1e6, reads, scan, scan / reads, found);
    return 0;
}
