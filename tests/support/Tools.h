#pragma once
// Running the system's file-system tools (mkfs.fat, mtools, mkntfs, ntfs-3g, fsck.fat,
// the sleuthkit) on image files, and small file helpers.
#include <cstdint>
#include <string>
#include <vector>

// Runs `argv` without a shell; returns its exit status (-1 if it could not run). Its
// standard output goes to `out` when given.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr);
// Whether a program of that name is on the PATH.
bool HaveTool(const std::string& name);
// Whether a file system is mounted at `path` (as /proc/self/mounts spells it).
bool IsMountPoint(const std::string& path);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string Sha256(const std::vector<uint8_t>& bytes);
std::string Sha256OfFile(const std::string& path);

// A zero-filled image file of `bytes` bytes.
void MakeEmptyImage(const std::string& path, uint64_t bytes);
// mkfs.fat on an image: `fatBits` 12, 16 or 32; `sectorsPerCluster` 0 lets mkfs choose.
bool MakeFatImage(const std::string& path, uint64_t bytes, int fatBits, int sectorsPerCluster = 0,
                  int bytesPerSector = 512, const std::string& label = "CAMERA");
// mkntfs on an image (fast, no zeroing); `clusterBytes` 0 lets mkntfs choose.
bool MakeNtfsImage(const std::string& path, uint64_t bytes, int clusterBytes = 0);
// mtools on a FAT image: copy a file into its root folder, and delete one from it.
bool FatCopyIn(const std::string& image, const std::string& file, const std::string& nameInImage);
bool FatDelete(const std::string& image, const std::string& nameInImage);
// ntfs-3g's ntfscp on an NTFS image.
bool NtfsCopyIn(const std::string& image, const std::string& file, const std::string& nameInImage);
