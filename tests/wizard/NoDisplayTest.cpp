// Without a display the wizard says so in one plain message that points to lumisave-cli, and
// ends with a failure status, instead of dying inside Qt's platform plugin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Tools.h"
#include "wizard/DisplayCheck.h"

namespace {

struct SDisplayCase {
    const char* what;
    SDisplayEnvironment environment;
    bool display;
};

TEST(NoDisplay, DecidesFromDisplayVariablesAndPlatform)
{
    const SDisplayCase cases[] = {
        {"nothing set", {"", "", ""}, false},
        {"X display", {":0", "", ""}, true},
        {"Wayland display", {"", "wayland-0", ""}, true},
        {"xcb chosen, no X display", {"", "", "xcb"}, false},
        {"Wayland chosen, no Wayland display", {"", "", "wayland"}, false},
        {"Wayland with EGL chosen, no Wayland display", {"", "", "wayland-egl"}, false},
        {"offscreen", {"", "", "offscreen"}, true},
        {"minimal", {"", "", "minimal"}, true},
        {"vnc with options", {"", "", "vnc:size=1024x768"}, true},
        {"framebuffer", {"", "", "linuxfb:fb=/dev/fb0"}, true},
        {"list ending in offscreen", {"", "", "wayland;xcb;offscreen"}, true},
        {"list of display servers only", {"", "", "wayland;xcb"}, false},
        {"xcb chosen with an X display", {":1", "", "xcb"}, true},
    };
    for (const SDisplayCase& c : cases)
        EXPECT_EQ(HaveDisplay(c.environment), c.display) << c.what;
}

TEST(NoDisplay, PlatformOnTheCommandLineComesBeforeTheEnvironment)
{
    std::string program = "lumisave", flag = "-platform", name = "vnc", image = "card.img";
    char* argv[] = {program.data(), flag.data(), name.data(), image.data()};
    EXPECT_EQ(DisplayEnvironmentOf(4, argv).platform, "vnc");
    flag = "--platform";
    EXPECT_EQ(DisplayEnvironmentOf(4, argv).platform, "vnc");
}

// The wizard as built, started with an empty environment, or with only a display server
// chosen that is not there.
TEST(NoDisplay, WizardWithoutDisplayPointsToTheCommandLine)
{
    const std::vector<std::vector<std::string>> environments = {
        {},
        {"QT_QPA_PLATFORM=xcb"},
        {"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=/tmp"},
    };
    for (const auto& environment : environments) {
        std::vector<std::string> argv = {"env", "-i"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        // The shell sends the error output where RunTool reads the standard output.
        argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", LUMISAVE_WIZARD_PATH, "card.img"});
        std::string out;
        const int status = RunTool(argv, &out);
        const std::string what = environment.empty() ? "empty environment" : environment.front();
        EXPECT_EQ(status, 1) << what << ": " << out;
        EXPECT_NE(out.find("no display was found"), std::string::npos) << what << ": " << out;
        for (const char* use : {"lumisave-cli devices", "lumisave-cli scan SOURCE", "lumisave-cli recover SOURCE --to DIR"})
            EXPECT_NE(out.find(use), std::string::npos) << what << ": no " << use << " in: " << out;
        EXPECT_EQ(out.find("einstall"), std::string::npos) << what << ": " << out;
    }
}

}  // namespace
