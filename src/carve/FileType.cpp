#include "carve/FileType.h"

#include <array>

namespace {
constexpr std::array<const char*, kFileTypeCount> kTypeTexts = {
    "BMP", "JPG", "GIF", "TGA", "TIFF", "PCX", "PNG", "OFFICE", "DOC", "XLS", "PPT", "VSD", "MDB",
    "PDF", "DBF", "HTM", "HTML", "AVI", "WAV", "CDR", "MID", "MOV", "ZIP", "RAR", "TAR"};
}

std::string FileTypeText(FileType type)
{
    if (type < 0 || type >= kFileTypeCount)
        return {};
    return kTypeTexts[static_cast<size_t>(type)];
}
