/*
 * Turns a FileType index into its text and its family, both relying on the numbering declared in
 * the header.
 */
#include "carve/FileType.h"

#include <array>

namespace {
// Position is the index: kFileTypeCrw is 32, so "CRW" must stay the 33rd entry, and a text
// inserted earlier would rename every kind after it.
constexpr std::array<const char*, kFileTypeCount> kTypeTexts = {
    "BMP", "JPG", "GIF", "TGA", "TIFF", "PCX", "PNG", "OFFICE", "DOC", "XLS", "PPT", "VSD", "MDB",
    "PDF", "DBF", "HTM", "HTML", "AVI", "WAV", "CDR", "MID", "MOV", "ZIP", "RAR", "TAR",
    "MP4", "3GP", "M4V", "HEIC", "AVIF", "CR2", "CR3", "CRW", "NEF", "ARW", "DNG", "ORF", "RW2",
    "PEF", "SRW", "RAF", "KDC", "GPR"};
}

std::string FileTypeText(FileType type)
{
    if (type < 0 || type >= kFileTypeCount)
        return {};
    return kTypeTexts[static_cast<size_t>(type)];
}

EFileFamily FamilyOf(FileType type)
{
    switch (type) {
    case kFileTypeJpg:
    case kFileTypePng:
    case kFileTypeHeic:
    case kFileTypeAvif: return EFileFamily::Photo;
    case kFileTypeAvi:
    case kFileTypeMov:
    case kFileTypeMp4:
    case kFileType3gp:
    case kFileTypeM4v: return EFileFamily::Film;
    default:
        // The RAW kinds are taken as one run from CR2 to the table's end, so a kind appended there
        // counts as Raw unless a case above names it.
        return (type >= kFileTypeCr2 && type < kFileTypeCount) || type == kFileTypeTiff ? EFileFamily::Raw
                                                                                       : EFileFamily::Other;
    }
}
