#pragma once
// The shared corpus beside the repository (../shared/corpus): its folders' MANIFEST.tsv
// files, read as rows of named columns. Tests that use it skip when it is absent.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using ManifestRow = std::map<std::string, std::string>;

// The corpus folder's path.
const std::string& CorpusDir();
// The rows of `folder`/MANIFEST.tsv (empty when it cannot be read).
std::vector<ManifestRow> ReadManifest(const std::string& folder);
// Whether the corpus has `folder` with its manifest.
bool HaveCorpusFolder(const std::string& folder);
// Whether every one of `folders` has its manifest.
bool HaveCorpusFolders(const std::vector<std::string>& folders);
