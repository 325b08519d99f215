// A failing card for the tests: a FUSE file system serving one card image as /card.img,
// read-only, whose chosen sector ranges fail with EIO after a delay, whose every read can be
// made slow, and which can vanish (every read fails, as a card pulled out of its reader)
// once so many bytes were served. /stats tells what was asked of it.
//   lumisave_failing_card IMAGE MOUNTPOINT [--bad FIRST:COUNT]... [--delay-ms N] [--slow-ms N]
//                         [--vanish-after BYTES]
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or stopped.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A run of 512-byte sectors: first 100 with count 8 covers sectors 100 to 107.
struct SRange {
    uint64_t first, count;
};

// The settings are written by main before FUSE starts and only read afterwards. FUSE may run
// several reads at once, so the counters are atomic and the map is guarded by `lock`.
struct SCard {
    int fd = -1;
    uint64_t size = 0;
    std::vector<SRange> bad;
    int delayMs = 0;
    int slowMs = 0;
    uint64_t vanishAfter = UINT64_MAX;
    std::atomic<uint64_t> served{0};
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> failed{0};
    std::mutex lock;
    std::map<uint64_t, uint64_t> badSectorReads;  // how often each bad sector was asked for
};
SCard g_card;

constexpr const char* kCard = "/card.img";
constexpr const char* kStats = "/stats";

// bad_sector_reads adds up sectors, not requests: one read across two bad sectors adds 2 there but
// only 1 to failed. The counters are loaded one by one, so figures taken during reads may not
// match each other exactly.
std::string StatsText()
{
    std::lock_guard guard(g_card.lock);
    uint64_t most = 0, total = 0;
    for (const auto& [sector, n] : g_card.badSectorReads) {
        most = std::max(most, n);
        total += n;
    }
    return "reads " + std::to_string(g_card.reads) + "\nfailed " + std::to_string(g_card.failed) +
           "\nbad_sector_reads " + std::to_string(total) + "\nmost_reads_of_a_bad_sector " + std::to_string(most) +
           "\nserved " + std::to_string(g_card.served) + "\n";
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kCard) == 0 || std::strcmp(path, kStats) == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        // The stats text is made at the time of reading, so its length is not known here. 4096 is
        // a nominal size; with direct I/O a reader stops at the empty read instead.
        st->st_size = std::strcmp(path, kCard) == 0 ? static_cast<off_t>(g_card.size) : 4096;
        return 0;
    }
    return -ENOENT;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
    // Directory entries are bare names, so the leading slash of the path is skipped.
    fill(buf, kCard + 1, nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, kStats + 1, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int Open(const char* path, fuse_file_info* fi)
{
    if (std::strcmp(path, kCard) != 0 && std::strcmp(path, kStats) != 0)
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    fi->direct_io = 1;  // every read reaches this file system as it was asked, uncached
    return 0;
}

// Checks run in a fixed order: slowness, vanishing, end of image, bad sectors, then the real read.
// A read of the stats returns before all of them, so looking at the figures does not change them.
int Read(const char* path, char* buf, size_t size, off_t off, fuse_file_info*)
{
    if (std::strcmp(path, kStats) == 0) {
        const std::string text = StatsText();
        if (static_cast<size_t>(off) >= text.size())
            return 0;
        const size_t n = std::min(size, text.size() - static_cast<size_t>(off));
        std::memcpy(buf, text.data() + off, n);
        return static_cast<int>(n);
    }
    ++g_card.reads;
    if (g_card.slowMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_card.slowMs));
    // Checked before serving, so the read that crosses the limit still succeeds whole. With a
    // limit of 1000, a first read of 4096 bytes is answered and the next one fails. served never
    // falls, so the card stays gone.
    if (g_card.served >= g_card.vanishAfter) {
        ++g_card.failed;
        return -EIO;  // pulled out: nothing answers any more
    }
    const uint64_t offset = static_cast<uint64_t>(off);
    if (offset >= g_card.size)
        return 0;
    // Cut at the image's end, so a read there comes back short and no sector beyond it counts as
    // asked for.
    size = std::min<uint64_t>(size, g_card.size - offset);
    // Sectors touched, `end` exclusive and rounded up: 100 bytes at offset 1000 give first 1 and
    // end 3, so sectors 1 and 2.
    const uint64_t first = offset / 512, end = (offset + size + 511) / 512;
    bool fails = false;
    {
        std::lock_guard guard(g_card.lock);
        for (const SRange& r : g_card.bad)
            for (uint64_t s = std::max(first, r.first); s < std::min(end, r.first + r.count); ++s) {
                // Each bad sector in the request is counted, without stopping at the first, so the
                // map shows how often a reader came back to each.
                ++g_card.badSectorReads[s];
                fails = true;
            }
    }
    // One bad sector fails the whole request, good sectors included. The sleep comes after the
    // lock is released, so other reads go on meanwhile, and it adds to slowMs: 50 and 200 make 250
    // ms.
    if (fails) {
        ++g_card.failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_card.delayMs));
        return -EIO;
    }
    // pread takes its own offset, so parallel reads can share the one descriptor.
    const ssize_t n = ::pread(g_card.fd, buf, size, off);
    if (n < 0)
        return -errno;
    g_card.served += static_cast<uint64_t>(n);
    return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE MOUNTPOINT [--bad FIRST:COUNT]... [--delay-ms N] [--slow-ms N] "
                             "[--vanish-after BYTES]\n", argv[0]);
        return 2;
    }
    g_card.fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (g_card.fd < 0 || ::fstat(g_card.fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    g_card.size = static_cast<uint64_t>(st.st_size);
    // Options come in pairs of name and value after the two paths. A repeated --bad adds a range,
    // while for the others the last value counts.
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--bad") {
            const size_t colon = value.find(':');
            g_card.bad.push_back({std::stoull(value.substr(0, colon)), std::stoull(value.substr(colon + 1))});
        } else if (option == "--delay-ms") {
            g_card.delayMs = std::stoi(value);
        } else if (option == "--slow-ms") {
            g_card.slowMs = std::stoi(value);
        } else if (option == "--vanish-after") {
            g_card.vanishAfter = std::stoull(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    // FUSE gets its own argument list, since it would not know the options above. With -f the
    // process does not fork into the background, so whoever started it can wait for it or signal
    // it by its process id.
    std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
                               const_cast<char*>("ro,fsname=failingcard")};
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
