// Time and peak memory to make one 100 x 90 thumbnail of each file of the shared corpus, by
// kind. Each file is decoded in a child process of its own, so that its peak resident size
// (from wait4) belongs to that decode alone; a child that only starts up gives the baseline.
//
//   lumisave_thumbnail_bench [CORPUS_DIR] [--repeat N] [--target WxH] [--dump DIR]
//
// Films and RAWs are read through a file-backed item source (pread), the other kinds whole
// into memory, as the result list will. --dump writes each thumbnail as a PPM file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "preview/ItemPicture.h"

namespace fs = std::filesystem;

namespace {

// Decodes corpus files repeatedly and prints one table row per file, then a summary per kind. main
// hands one file at a time to InChild, which forks, runs Measure in the child and brings the
// SResult back through a pipe, with the peak memory taken from wait4. Measure times the passes and
// picks between in-memory and file-backed decoding; FileSource serves the latter and counts the
// bytes asked for. The bare child must run before the rows, since their peak is reported as the
// difference from it.
struct SKind {
    const char* folder;
    EPictureFamily family;
};

const SKind kKinds[] = {
    {"jpeg", EPictureFamily::Jpeg}, {"png", EPictureFamily::Png}, {"heic", EPictureFamily::Heif},
    {"raw", EPictureFamily::Raw},   {"mp4", EPictureFamily::Film}, {"avi", EPictureFamily::Film},
};

// What a child reports through its pipe.
struct SResult {
    // The struct crosses the pipe as raw bytes, so its members must stay plain values: a string or
    // a pointer would mean nothing in the parent. These defaults are what a row shows when its
    // child fails.
    bool decoded = false;
    uint32_t pixelWidth = 0, pixelHeight = 0, width = 0, height = 0, warnings = 0;
    double medianMs = 0, firstMs = 0;
    uint64_t bytesRead = 0;
};

// The descriptor and the counter are borrowed: both must outlive the returned source, and the
// caller closes the descriptor.
SItemSource FileSource(int fd, uint64_t size, uint64_t* bytesRead)
{
    SItemSource source;
    source.size = size;
    source.read = [fd, size, bytesRead](uint64_t position, uint8_t* buffer, uint32_t length) {
        // Subtracting instead of adding keeps the test free of wrap-around. With size 100 and
        // position 90, a length of 20 exceeds the 10 bytes left and is refused before it is
        // counted.
        if (position > size || length > size - position)
            return false;
        *bytesRead += length;
        // pread may return fewer bytes than asked, so the rest is requested again; an error or an
        // early end of file fails the whole read.
        for (uint32_t done = 0; done < length;) {
            const ssize_t n = pread(fd, buffer + done, length - done, static_cast<off_t>(position + done));
            if (n <= 0)
                return false;
            done += static_cast<uint32_t>(n);
        }
        return true;
    };
    return source;
}

void Dump(const CPicture& picture, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << picture.PixelWidth() << ' ' << picture.PixelHeight() << " 255\n";
    // Three bytes a pixel with no padding between rows, as P6 wants: 100 x 90 writes 27000 bytes.
    out.write(reinterpret_cast<const char*>(picture.Pixels()),
              static_cast<std::streamsize>(uint64_t{picture.PixelWidth()} * picture.PixelHeight() * 3));
}

SResult Measure(const SKind& kind, const fs::path& file, int repeat, const SPictureTarget& target,
                const std::string& dumpDir)
{
    SResult result;
    std::vector<double> times;
    CPicture picture;
    for (int i = 0; i < repeat; ++i) {
        uint64_t bytesRead = 0;
        const auto start = std::chrono::steady_clock::now();
        if (DecodesFromMemory(kind.family)) {
            // Reading the bytes is part of making the thumbnail.
            std::ifstream in(file, std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            bytesRead = bytes.size();
            result.decoded = DecodeItemPicture(kind.family, bytes.data(), bytes.size(), target, picture);
        } else {
            const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            const SItemSource source = FileSource(fd, fs::file_size(file), &bytesRead);
            SFilmInfo film;
            result.decoded = DecodeItemPicture(kind.family, source, target, picture, &film);
            close(fd);
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        result.bytesRead = bytesRead;
    }
    // The file could not be opened on the first pass: the defaults stay, as front() below would
    // have nothing to read.
    if (times.empty())
        return result;
    // Taken before the sort, which loses the order of the passes. The median is the middle
    // element, the upper one for an even count: index 2 for 5 passes and for 4.
    result.firstMs = times.front();
    std::sort(times.begin(), times.end());
    result.medianMs = times[times.size() / 2];
    result.pixelWidth = picture.PixelWidth();
    result.pixelHeight = picture.PixelHeight();
    result.width = picture.Width();
    result.height = picture.Height();
    result.warnings = picture.Warnings();
    if (!dumpDir.empty() && picture.IsValid())
        Dump(picture, dumpDir + "/" + file.filename().string() + ".ppm");
    return result;
}

// Runs `work` in a child; returns its peak resident size in KiB (-1 if it failed).
template <class Work>
long InChild(Work work, SResult* result)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const SResult r = work();
        const ssize_t written = write(pipeFds[1], &r, sizeof r);
        // _exit rather than exit: the child inherited the parent's unflushed stdio buffers, and
        // flushing them here would print those table rows twice.
        _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    // If the parent kept its own write end open, its read would wait forever on a child that died
    // before writing, as the pipe would never report its end.
    close(pipeFds[1]);
    SResult r;
    const bool got = pid > 0 && read(pipeFds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    // wait4 comes before the test of `got`, so a child whose result did not arrive is still
    // reaped. A failed fork stops at the first test.
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got)
        return -1;
    if (result != nullptr)
        *result = r;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string corpus = "../shared/corpus", dumpDir;
    int repeat = 5;
    SPictureTarget target{100, 90};
    for (int i = 1; i < argc; ++i) {
        // An option without its value ends at the usage text, as does a --target that sscanf
        // cannot split into two numbers. --repeat 0 or a non-number becomes 1, so Measure makes at
        // least one pass.
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--dump" && i + 1 < argc)
            dumpDir = argv[++i];
        else if (arg == "--target" && i + 1 < argc &&
                 std::sscanf(argv[++i], "%ux%u", &target.width, &target.height) == 2)
            continue;
        else if (arg.rfind("--", 0) != 0)
            corpus = arg;
        else {
            std::fprintf(stderr, "usage: %s [CORPUS_DIR] [--repeat N] [--target WxH] [--dump DIR]\n", argv[0]);
            return 2;
        }
    }
    if (!fs::is_directory(corpus)) {
        std::fprintf(stderr, "no corpus at %s\n", corpus.c_str());
        return 2;
    }
    const long baseline = InChild([] { return SResult{}; }, nullptr);
    std::printf("target %ux%u, %d decodes a file (median, and the first one), peak RSS above a bare child (%.1f MiB)\n\n",
                target.width, target.height, repeat, baseline / 1024.0);
    std::printf("%-5s %-44s %9s %-10s %8s %8s %9s %9s\n", "kind", "file", "KiB", "thumbnail", "median", "first",
                "read KiB", "peak MiB");
    for (const SKind& kind : kKinds) {
        const fs::path folder = fs::path(corpus) / kind.folder;
        if (!fs::is_directory(folder))
            continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() != ".tsv")
                files.push_back(entry.path());
        // directory_iterator gives no fixed order; sorting keeps the rows of two runs comparable.
        std::sort(files.begin(), files.end());
        std::vector<double> times;
        double peak = 0;
        int shown = 0;
        for (const fs::path& file : files) {
            SResult r;
            const long rss = InChild([&] { return Measure(kind, file, repeat, target, dumpDir); }, &r);
            // With 40960 KiB for the child and 8192 for the baseline this gives 32.0 MiB.
            const double peakMiB = rss < 0 ? -1 : (rss - baseline) / 1024.0;
            char size[32] = "-";
            if (r.decoded)
                std::snprintf(size, sizeof size, "%ux%u", r.pixelWidth, r.pixelHeight);
            std::printf("%-5s %-44.44s %9llu %-10s %8.1f %8.1f %9llu %9.1f%s\n", kind.folder,
                        file.filename().c_str(), static_cast<unsigned long long>(fs::file_size(file) / 1024), size,
                        r.medianMs, r.firstMs, static_cast<unsigned long long>(r.bytesRead / 1024), peakMiB,
                        rss < 0 ? "  (child failed)" : "");
            times.push_back(r.medianMs);
            peak = std::max(peak, peakMiB);
            shown += r.decoded ? 1 : 0;
        }
        if (times.empty())
            continue;
        std::sort(times.begin(), times.end());
        std::printf("%-5s summary: %d of %zu shown, median %.1f ms, slowest %.1f ms, largest peak %.1f MiB\n\n",
                    kind.folder, shown, times.size(), times[times.size() / 2], times.back(), peak);
    }
    return 0;
}
