#pragma once
// The shared corpus beside the repository (../shared/corpus) and its MANIFEST.tsv files.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

const std::string& CorpusDir();
// Whether the corpus has `folder` with its manifest; tests skip when it has not.
bool HaveCorpusFolder(const std::string& folder);
// One folder's MANIFEST.tsv: a row per file, by column name.
std::vector<std::map<std::string, std::string>> ReadManifest(const std::string& folder);
