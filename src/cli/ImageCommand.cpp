// lumisave-cli image: a card copied to an image file with its map, the advised first step
// for a failing card.
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "cli/Commands.h"
#include "io/ImageFile.h"
#include "io/SameDevice.h"
#include "jobs/ImageCopy.h"

namespace {

std::string Megabytes(uint64_t bytes)
{
    char text[32];
    // Megabytes are decimal, 1e6 bytes. Even the largest 64-bit count gives about 19 characters,
    // well within the buffer.
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

// Formats as h:mm:ss, rounded to the nearest second: 3725.4 becomes 3725 and prints as 1:02:05. A
// negative value means the time is not known and gives "?".
std::string Duration(double seconds)
{
    if (seconds < 0)
        return "?";
    const auto s = static_cast<uint64_t>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
    return text;
}

// One line redrawn on a terminal; nothing in between otherwise (the summary says it all).
class CConsoleImageView : public IImageCopyView {
public:
    CConsoleImageView() : m_terminal(::isatty(STDERR_FILENO) == 1) {}
    // Ends an open line on any way out of RunImage. A second Close does nothing, because the first
    // clears m_open.
    ~CConsoleImageView() override { Close(); }
    void Progress(const SImageProgress& p) override
    {
        if (!m_terminal)
            return;
        // Unreadable bytes count as dealt with, so a card with bad sectors can still reach 100 %.
        // Skipped bytes do not: 900 copied, 60 unreadable and 40 skipped of 1000 show 96 %.
        const uint64_t done = p.copiedBytes + p.unreadableBytes;
        // The carriage return does not erase the old text; the trailing blanks cover what is left
        // when the new line is a little shorter.
        std::fprintf(stderr, "\r%s: %3.0f %% (%s of %s), %s/s, %s left, %s unreadable, %s to read finely   ",
                     p.pass == 1 ? "Copying" : "Reading failing areas",
                     p.totalBytes ? 100.0 * double(done) / double(p.totalBytes) : 100.0, Megabytes(done).c_str(),
                     Megabytes(p.totalBytes).c_str(), Megabytes(uint64_t(p.bytesPerSecond)).c_str(),
                     Duration(p.secondsLeft).c_str(), Megabytes(p.unreadableBytes).c_str(),
                     Megabytes(p.skippedBytes).c_str());
        std::fflush(stderr);
        m_open = true;
    }
    void Close()
    {
        if (m_open)
            std::fputc('\n', stderr);
        m_open = false;
    }

private:
    bool m_terminal;
    bool m_open = false;
};

}  // namespace

// Refuses a source that cannot be opened or a bad destination with kExitUsage before the copy is
// begun. From then on the result is kExitOk for a complete copy and kExitSomeFailed for everything
// else.
int RunImage(const SOptions& options, std::stop_token stop)
{
    // front() needs at least one argument; ParseOptions reports an error for image without exactly
    // one SOURCE and a destination.
    const std::string& sourcePath = options.args.front();
    const std::string& imagePath = options.destination;
    const std::string mapPath = options.map.empty() ? imagePath + ".map" : options.map;
    SError error;
    std::unique_ptr<CSectorSource> source = OpenImageFile(sourcePath, 0, 0, error);
    if (!source) {
        std::fprintf(stderr, "lumisave-cli: %s\n", error.message.c_str());
        return kExitUsage;
    }
    std::error_code ec;
    // Compares the files themselves and not their names, so another spelling or a link to the
    // source is caught too. The error code keeps a missing image, as on a first run, from
    // throwing.
    if (std::filesystem::equivalent(sourcePath, imagePath, ec) || std::filesystem::equivalent(sourcePath, mapPath, ec)) {
        std::fprintf(stderr, "lumisave-cli: %s: the image and its map must be other files than the source\n",
                     imagePath.c_str());
        return kExitUsage;
    }
    // The folder is checked because the image itself may not exist yet. Making the path absolute
    // first gives a bare "card.img" the current folder instead of an empty parent.
    const std::filesystem::path folder = std::filesystem::absolute(imagePath, ec).parent_path();
    // Only a device is checked this way: a source that is itself an image file may share a drive
    // with its copy.
    if (source->IsBlockDevice() && IsOnScannedDevice(folder.string(), source.get())) {
        std::fprintf(stderr, "lumisave-cli: %s lies on the drive being copied: writing there could overwrite "
                             "the pictures being rescued. Choose a folder on another drive.\n",
                     imagePath.c_str());
        return kExitUsage;
    }
    CConsoleImageView view;
    SImageCopyOptions copyOptions;
    copyOptions.retrySeconds = options.retrySeconds;
    const SImageCopyResult result = CopyToImage(*source, sourcePath, imagePath, mapPath, copyOptions, view, stop);
    // Must come before the summary, which would otherwise be appended to the progress line on a
    // terminal.
    view.Close();
    const SImageProgress& p = result.last;
    const std::string unreadable =
        p.unreadableBytes == 0 ? "nothing unreadable"
                               : Megabytes(p.unreadableBytes) + " unreadable (zeros in the image)";
    const std::string again = "; run the same command again to go on (" + mapPath + " says what is copied)";
    // Complete means that nothing is left to try, not that all was readable: unreadable bytes are
    // named in the text, yet the status is kExitOk. The three unfinished ends add the advice to
    // run the command again.
    switch (result.end) {
    case EImageCopyEnd::Complete:
        std::printf("Copied %s to %s: %s, %s\n", sourcePath.c_str(), imagePath.c_str(), Megabytes(p.totalBytes).c_str(),
                    unreadable.c_str());
        return kExitOk;
    case EImageCopyEnd::Incomplete:
        std::printf("Copied %s of %s to %s, %s; %s of failing areas not yet read finely: the time for them "
                    "(--retry-time) ran out%s\n",
                    Megabytes(p.copiedBytes).c_str(), Megabytes(p.totalBytes).c_str(), imagePath.c_str(),
                    unreadable.c_str(), Megabytes(p.skippedBytes + p.untriedBytes).c_str(), again.c_str());
        return kExitSomeFailed;
    case EImageCopyEnd::Stopped:
        std::printf("Interrupted after %s of %s%s\n", Megabytes(p.copiedBytes).c_str(), Megabytes(p.totalBytes).c_str(),
                    again.c_str());
        return kExitSomeFailed;
    case EImageCopyEnd::SourceGone:
        std::printf("%s stopped answering (was the card pulled out?) after %s of %s were copied; put it back%s\n",
                    sourcePath.c_str(), Megabytes(p.copiedBytes).c_str(), Megabytes(p.totalBytes).c_str(),
                    again.c_str());
        return kExitSomeFailed;
    // Leaves the switch for the error message below, which goes to standard error, while the other
    // ends print their summary on standard output.
    case EImageCopyEnd::Failed: break;
    }
    std::fprintf(stderr, "lumisave-cli: %s\n", result.error.message.c_str());
    return kExitSomeFailed;
}
