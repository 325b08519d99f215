/*
 * Makes real exFAT volumes with the system's tools and fills them through a FUSE mount on a loop
 * device. CExfatMount owns the loop device and the mount, and gives both back in Unmount or its
 * destructor, so an early return in FillExfatCard still cleans up. The filling goes in a fixed
 * order: write the files, read their times, delete the chosen ones, unmount. Failures come back as
 * text: an empty string from FillExfatCard means success, and the Can functions put the first
 * missing requirement in `why`.
 */
#include "support/ExfatVolume.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/JpegMaker.h"
#include "support/Tools.h"

bool CanMakeExfat(std::string& why)
{
    if (!HaveTool("mkfs.exfat")) {
        why = "mkfs.exfat (exfatprogs) is not installed";
        return false;
    }
    return true;
}

bool CanFillExfat(std::string& why)
{
    if (!CanMakeExfat(why))
        return false;
    if (::geteuid() != 0) {
        why = "exfat-fuse mounts a loop device here, and attaching one needs root";
        return false;
    }
    if (!HaveTool("losetup") || !HaveTool("mount.exfat-fuse")) {
        why = "losetup or mount.exfat-fuse (exfat-fuse) is not installed";
        return false;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        why = "no usable /dev/fuse";
        return false;
    }
    return true;
}

bool MakeExfatImage(const std::string& path, uint64_t bytes, uint32_t clusterBytes, const std::string& label)
{
    MakeEmptyImage(path, bytes);
    return RunTool({"mkfs.exfat", "-c", std::to_string(clusterBytes), "-L", label, path}) == 0;
}

// Doesn't throw for a failed step: it leaves the mount unmounted and the reason in m_why, so the
// caller must check Mounted() before using paths.
CExfatMount::CExfatMount(const std::string& image, const std::string& mountPoint, const std::string& timeZone)
    : m_mountPoint(mountPoint)
{
    if (!CanFillExfat(m_why))
        return;
    std::string out;
    if (RunTool({"losetup", "-f", "--show", image}, &out) != 0 || out.rfind("/dev/loop", 0) != 0) {
        m_why = "losetup could not attach " + image;
        return;
    }
    // Kept before mounting is tried, so that Unmount can detach the device even when the mount
    // fails. Only the first output line is taken, without its newline.
    m_loop = out.substr(0, out.find('\n'));
    std::vector<std::string> mount = {"mount.exfat-fuse", m_loop, mountPoint};
    // Goes in front of the command, so `env` sets the time zone for the mount process alone and
    // the test's own zone stays as it is.
    if (!timeZone.empty())
        mount.insert(mount.begin(), {"env", "TZ=" + timeZone});
    std::error_code ignored;
    std::filesystem::create_directories(mountPoint, ignored);
    if (RunTool(mount) != 0) {
        m_why = "mount.exfat-fuse could not mount " + m_loop + " (no FUSE permission?)";
        return;
    }
    // The tool's success isn't taken as proof that the mount is there: it is polled up to 200
    // times, 25 ms apart, about 5 seconds.
    for (int i = 0; i < 200 && !m_mounted; ++i) {
        m_mounted = IsMountPoint(mountPoint);
        if (!m_mounted)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!m_mounted)
        m_why = "mount.exfat-fuse did not mount in time";
}

// Returns true only if each step needed worked. Both members are reset on the way, so a second
// call, such as the destructor's after an explicit one, does nothing and returns true.
bool CExfatMount::Unmount()
{
    bool ok = true;
    if (m_mounted) {
        // A file just closed may keep the mount busy for a moment.
        ok = false;
        // Up to 40 tries with 50 ms between them, about 2 seconds.
        for (int i = 0; i < 40 && !ok; ++i) {
            ok = RunTool({"umount", m_mountPoint}) == 0;
            if (!ok)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_mounted = false;
    }
    if (!m_loop.empty()) {
        // `ok` stands last so that the detach is tried even after a failed unmount, while that
        // failure still shows in the result.
        ok = RunTool({"losetup", "-d", m_loop}) == 0 && ok;
        m_loop.clear();
    }
    return ok;
}

CExfatMount::~CExfatMount() { Unmount(); }

namespace {
bool WriteChunk(std::ofstream& out, const std::vector<uint8_t>& bytes, size_t at, size_t length)
{
    out.write(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::streamsize>(length));
    out.flush();  // each chunk reaches exfat-fuse now, which allocates its clusters in turn
    return static_cast<bool>(out);
}
}  // namespace

// Writes `files` to the card and fills in each one's `modified` time. With `interleavedWithNext`,
// a file and its successor are written in turns to fragment both.
std::string FillExfatCard(const std::string& image, const std::string& mountPoint, uint32_t clusterBytes,
                          std::vector<SExfatCardFile>& files, const std::string& timeZone)
{
    namespace fs = std::filesystem;
    CExfatMount mount(image, mountPoint, timeZone);
    if (!mount.Mounted())
        return mount.Why();
    for (size_t i = 0; i < files.size(); ++i) {
        // The flag has no effect on the last file, which has no partner. Otherwise the ++i below
        // takes the partner too, so the partner's own flag is not looked at.
        const bool pair = files[i].interleavedWithNext && i + 1 < files.size();
        std::vector<SExfatCardFile*> group = {&files[i]};
        if (pair)
            group.push_back(&files[++i]);
        // Declared inside the loop, so the streams close before the next group starts and before
        // times are read or the card is unmounted.
        std::vector<std::ofstream> outs;
        for (SExfatCardFile* f : group) {
            std::error_code error;
            fs::create_directories(fs::path(mount.Path(f->path)).parent_path(), error);
            outs.emplace_back(mount.Path(f->path), std::ios::binary | std::ios::trunc);
            if (!outs.back())
                return "cannot create " + f->path + " on the mounted card";
        }
        // A cluster of each file in turn: each takes the next free cluster, so the two
        // interleave.
        for (size_t at = 0;; at += clusterBytes) {
            bool more = false;
            for (size_t g = 0; g < group.size(); ++g) {
                const std::vector<uint8_t>& bytes = group[g]->bytes;
                // Skips a file that has run out while its partner goes on: 2.5 and 3.2 clusters
                // are written as A B A B A B B. An empty file is created but gets no write.
                if (at >= bytes.size())
                    continue;
                // A file without a partner is written whole in the first round, and the loop ends
                // there.
                const size_t length = pair ? std::min<size_t>(clusterBytes, bytes.size() - at) : bytes.size();
                if (!WriteChunk(outs[g], bytes, at, length))
                    return "cannot write " + group[g]->path + " on the mounted card";
                more = more || (pair && at + length < bytes.size());
            }
            if (!pair || !more)
                break;
        }
    }
    // Times are read after writing has ended and before the deletions, since a deleted file can no
    // longer be asked.
    for (SExfatCardFile& f : files) {
        struct stat st {};
        if (::stat(mount.Path(f.path).c_str(), &st) != 0)
            return "cannot stat " + f.path + " on the mounted card";
        f.modified = st.st_mtime;
    }
    // Deleting waits until everything is written, so that no later file of this card can take the
    // freed clusters.
    for (const SExfatCardFile& f : files) {
        if (!f.deleted)
            continue;
        std::error_code error;
        // Also fails when the file was not there, because remove then returns false without an
        // error. Further down, removing a folder that still has contents fails, which ends the
        // climb: "old" survives the first deletion because of "old/sub", and goes with the second.
        if (!fs::remove(mount.Path(f.path), error))
            return "cannot delete " + f.path + " on the mounted card";
        // Folders the deletion left empty go too (a folder is deleted after its files).
        for (fs::path folder = fs::path(f.path).parent_path(); !folder.empty(); folder = folder.parent_path())
            if (!fs::remove(mount.Path(folder.string()), error))
                break;
    }
    // Called here rather than left to the destructor, which would discard the result.
    if (!mount.Unmount())
        return "exfat-fuse did not unmount the card cleanly";
    return {};
}

std::vector<SExfatCardFile> ExfatCameraCardFiles(uint32_t clusterBytes)
{
    // A picture of about `clusters` clusters: its width grows until it is that large.
    auto picture = [&](uint32_t seed, double clusters) {
        SJpegOptions o;
        o.seed = seed;
        o.quality = 95;
        o.width = 64;
        o.height = 48;
        std::vector<uint8_t> bytes = MakeJpeg(o);
        // Each round doubles both sides and so makes four times the pixels. `clusters` is
        // therefore a minimum that can be well exceeded: 2.5 clusters of 4096 bytes mean at least
        // 10240 bytes.
        while (bytes.size() < clusters * clusterBytes) {
            o.width *= 2;
            o.height *= 2;
            bytes = MakeJpeg(o);
        }
        return bytes;
    };
    std::vector<SExfatCardFile> files;
    auto add = [&](const char* path, std::vector<uint8_t> bytes, bool deleted, bool interleaved = false) {
        SExfatCardFile f;
        f.path = path;
        f.bytes = std::move(bytes);
        f.deleted = deleted;
        f.interleavedWithNext = interleaved;
        files.push_back(std::move(f));
    };
    add("DCIM/100CANON/IMG_0001.JPG", picture(1, 2.5), false);
    // Interleaved with the next picture, which is then deleted, so the surviving file lies in
    // pieces with freed clusters between them.
    add("DCIM/100CANON/IMG_0002.JPG", picture(2, 3), false, true);
    add("DCIM/100CANON/IMG_0003.JPG", picture(3, 3), true);
    // Much longer than 15 characters and partly outside ASCII, so the name is spread over several
    // name entries.
    add("DCIM/100CANON/Été à Zürich — 東京, ein Bild mit einem sehr langen Namen.jpg", picture(4, 1.5), false);
    add("DCIM/101CANON/deep/deeper/IMG_0100.JPG", picture(5, 1), false);
    add("del me.jpg", picture(6, 2), true);
    // The last two deletions empty "old/sub" and then "old", so the folders are deleted along with
    // their files.
    add("old/IMG_0200.JPG", picture(7, 1), true);
    add("old/sub/IMG_0201.JPG", picture(8, 1), true);
    return files;
}
