#include "wizard/DisplayCheck.h"

#include <cstdlib>
#include <string_view>

const char* const kNoDisplayMessage =
    "lumisave: no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the\n"
    "wizard cannot open its window. Without a display, use lumisave-cli instead:\n"
    "  lumisave-cli devices                   the drives and disk images that can be scanned\n"
    "  lumisave-cli scan SOURCE               every picture and film found on SOURCE\n"
    "  lumisave-cli recover SOURCE --to DIR   write them into the folder DIR\n"
    "See 'lumisave-cli --help' for more.\n";

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// xcb and the Wayland plugins connect to a display server; the others draw into memory, a
// framebuffer or a remote viewer.
bool NeedsDisplayServer(std::string_view plugin)
{
    return plugin.empty() || plugin == "xcb" || plugin.starts_with("wayland");
}

}  // namespace

SDisplayEnvironment DisplayEnvironmentOf(int argc, char** argv)
{
    SDisplayEnvironment e{Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"), Environment("QT_QPA_PLATFORM")};
    // Qt takes -platform NAME (or --platform NAME) before the environment's choice.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform")
            e.platform = argv[i + 1];
    }
    return e;
}

bool HaveDisplay(const SDisplayEnvironment& environment)
{
    if (!environment.display.empty() || !environment.waylandDisplay.empty())
        return true;
    // A list such as "wayland;offscreen" is tried in order; each entry may carry options
    // after a colon ("vnc:size=1024x768").
    std::string_view rest = environment.platform;
    for (;;) {
        const size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        if (!NeedsDisplayServer(entry.substr(0, entry.find(':'))))
            return true;
        if (end == std::string_view::npos)
            return false;
        rest.remove_prefix(end + 1);
    }
}
