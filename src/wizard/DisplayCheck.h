#pragma once
// Whether the wizard can open a window at all. Without a display, Qt's platform plugin ends
// the process with advice to reinstall the program, which is wrong and does not help: main()
// asks first and points to lumisave-cli instead.
#include <string>

struct SDisplayEnvironment {
    std::string display;         // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string platform;        // -platform on the command line, else QT_QPA_PLATFORM
};

// The process's environment and command line as Qt will read them.
SDisplayEnvironment DisplayEnvironmentOf(int argc, char** argv);

// True when a display is named, or when the platform chosen is one that needs none
// (offscreen, minimal, vnc, linuxfb, eglfs...); false when only xcb or Wayland would be tried
// and there is nothing for them to connect to.
bool HaveDisplay(const SDisplayEnvironment& environment);

// What the wizard says, on standard error, when there is no display.
extern const char* const kNoDisplayMessage;
