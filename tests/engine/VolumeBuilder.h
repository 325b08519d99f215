#pragma once
// Real volumes for the recovery tests: formatted by mkfs.fat, mkntfs or mkfs.exfat, filled by
// mtools, ntfscp or through exfat-fuse, some files deleted again; and the round trip of scanning one and saving every
// find through SaveToFolder, compared by SHA-256 with what went in.
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "items/DirEntry.h"
#include "fs/FSDriver.h"

class CScriptedSaveView;

enum class EVolumeKind { Fat12, Fat16, Fat32, Ntfs, Exfat };
const char* VolumeKindName(EVolumeKind kind);
inline void PrintTo(EVolumeKind kind, std::ostream* os) { *os << VolumeKindName(kind); }
// Whether the tools that make and fill such a volume are installed.
bool HaveVolumeTools(EVolumeKind kind);
// What is missing to make and fill such a volume; empty when nothing is.
std::string MissingVolumeTools(EVolumeKind kind);

struct SVolumeFile {
    std::string name;         // its name inside the volume (8.3 for FAT)
    std::vector<uint8_t> bytes;
    uint64_t expectedLength;  // what recovery gives back: the whole file when its entry names it
    bool deleted = false;
};

// Formats `image` as `kind` (`size` bytes; `sectorsPerCluster` 0 lets the tool choose; for
// NTFS and exFAT it is the cluster size in sectors), copies `files` in order into its root
// folder and then deletes those marked. exFAT keeps a deleted file's whole name. NTFS has no offline delete tool: its files are truncated to
// length 0, which frees their clusters and leaves the bytes in them, as a delete does.
testing::AssertionResult BuildVolume(EVolumeKind kind, const std::string& image, uint64_t size,
                                     const std::vector<SVolumeFile>& files, const std::string& scratch,
                                     int sectorsPerCluster = 0);
// Opens an image through the prober, as the front ends do.
std::unique_ptr<CFSDriver> OpenImage(const std::string& image);

struct SSavedItem {
    CFSFile* item = nullptr;
    ESaveOutcome outcome = ESaveOutcome::Failed;
    std::vector<uint8_t> bytes;  // the file written
};
// Saves every item into `folder` (created if needed) through SaveToFolder, as the save job
// does, and reads each file back.
std::vector<SSavedItem> SaveAll(CDriver& volume, const std::vector<CFSFile*>& items, const std::string& folder,
                                CScriptedSaveView& view);

// A whole file in one read (the shared ReadFileBytes goes byte by byte: slow for an image).
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// SHA-256 of the first `length` bytes.
std::string Sha256Prefix(const std::vector<uint8_t>& bytes, uint64_t length);
// Files expected back, by the SHA-256 of their first expectedLength bytes.
std::multimap<std::string, const SVolumeFile*> ExpectedByHash(const std::vector<SVolumeFile>& files);

// What a camera card holds: films first (so they lie contiguous), then pictures of every
// kind a camera writes (baseline, progressive, restart markers, an EXIF thumbnail, data after
// the end marker, grayscale); about half of each deleted.
std::vector<SVolumeFile> CameraCardFiles();
