#pragma once
// The kinds of file the catalog names, by index into one table of type texts. The first 25
// are the catalog's historical table; the kinds of today's cameras and phones follow.
#include <string>

using FileType = int;
inline constexpr FileType kFileTypeNone = -1;
inline constexpr FileType kFileTypeJpg = 1;
inline constexpr FileType kFileTypeTiff = 4;
inline constexpr FileType kFileTypePng = 6;
inline constexpr FileType kFileTypeAvi = 17;
inline constexpr FileType kFileTypeMov = 21;
inline constexpr FileType kFileTypeMp4 = 25;
inline constexpr FileType kFileType3gp = 26;
inline constexpr FileType kFileTypeM4v = 27;
inline constexpr FileType kFileTypeHeic = 28;
inline constexpr FileType kFileTypeAvif = 29;
inline constexpr FileType kFileTypeCr2 = 30;
inline constexpr FileType kFileTypeCr3 = 31;
inline constexpr FileType kFileTypeCrw = 32;
inline constexpr FileType kFileTypeNef = 33;
inline constexpr FileType kFileTypeArw = 34;
inline constexpr FileType kFileTypeDng = 35;
inline constexpr FileType kFileTypeOrf = 36;
inline constexpr FileType kFileTypeRw2 = 37;
inline constexpr FileType kFileTypePef = 38;
inline constexpr FileType kFileTypeSrw = 39;
inline constexpr FileType kFileTypeRaf = 40;
inline constexpr FileType kFileTypeKdc = 41;
inline constexpr FileType kFileTypeGpr = 42;
inline constexpr int kFileTypeCount = 43;
// "BMP", "JPG", ..., "TAR", "MP4", ..., "GPR"; empty for an index outside the table.
std::string FileTypeText(FileType type);

// What a kind is to a photographer: a picture, a camera's RAW (TIFF counted among them), a
// film; Other for the rest of the table.
enum class EFileFamily { Photo, Raw, Film, Other };
EFileFamily FamilyOf(FileType type);
