/*
 * Decides what kind of image a path names and opens the matching source. ImageKindOf looks for the
 * evidence signature first, then for split pieces, and takes all else as plain. OpenImageFile
 * gives the range to a plain source directly and lays a window over the other two kinds when a
 * range is asked for.
 */
#include "io/ImageFile.h"

#include <cerrno>

#include "io/EwfSource.h"
#include "io/PosixSource.h"
#include "io/SplitRawSource.h"
#include "io/WindowSource.h"

EImageKind ImageKindOf(const std::string& path)
{
    if (IsEwfImage(path))
        return EImageKind::Ewf;
    if (!SplitRawPieces(path).empty())
        return EImageKind::SplitRaw;
    return EImageKind::Plain;
}

std::unique_ptr<CSectorSource> OpenImageFile(const std::string& path, uint64_t offset, uint64_t length,
                                             SError& error)
{
    std::unique_ptr<CSectorSource> whole;
    switch (ImageKindOf(path)) {
    case EImageKind::Plain: {
        int err = 0;
        std::unique_ptr<CPosixSource> source = CPosixSource::Open(path, offset, length, err);
        if (!source)
            error = SystemError(path, err);
        return source;
    }
    case EImageKind::SplitRaw: {
        int err = 0;
        std::string failed;
        whole = CSplitRawSource::Open(SplitRawPieces(path), err, failed);
        if (!whole) {
            // Names the piece that failed when it is known, else the path given.
            error = SystemError(failed.empty() ? path : failed, err);
            return nullptr;
        }
        break;
    }
    case EImageKind::Ewf: {
        std::string line;
        whole = CEwfSource::Open(path, line);
        if (!whole) {
            error = Failure(line);
            return nullptr;
        }
        break;
    }
    }
    // Both zero means the whole image, so no window is needed.
    if (offset == 0 && length == 0)
        return whole;
    std::unique_ptr<CSectorSource> window = CWindowSource::Over(std::move(whole), offset, length);
    if (!window)
        error = SystemError(path, EINVAL);
    return window;
}
