/*
 * Sends an address to the replaceable opener kept here, or to the desktop while that is empty.
 */
#include "wizard/UrlOpener.h"

#include <QDesktopServices>

namespace {
UrlOpener& Opener()
{
    static UrlOpener opener;
    return opener;
}
}  // namespace

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

bool OpenUrl(const QUrl& url)
{
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}
