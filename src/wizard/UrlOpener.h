#pragma once
// Opening a web address, a mail address or a folder with the desktop's own program. Tests
// put an opener of their own in place, so that nothing is started on the machine.
#include <QUrl>
#include <functional>

using UrlOpener = std::function<bool(const QUrl& url)>;
// An empty opener brings the desktop's back. UI thread only.
void SetUrlOpener(UrlOpener opener);
// True when the desktop took the address.
bool OpenUrl(const QUrl& url);
