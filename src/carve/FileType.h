#pragma once
// The kinds of file the catalog names, by index into one table of type texts. The carving
// produces kFileTypeJpg and kFileTypeAvi.
#include <string>

using FileType = int;
inline constexpr FileType kFileTypeNone = -1;
inline constexpr FileType kFileTypeJpg = 1;
inline constexpr FileType kFileTypeAvi = 17;
inline constexpr int kFileTypeCount = 25;
// "BMP", "JPG", ..., "TAR"; empty for an index outside the table.
std::string FileTypeText(FileType type);
