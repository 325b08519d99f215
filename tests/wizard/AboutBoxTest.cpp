// The About box names this product and shows the very version lumisave-cli --version prints.
#include <gtest/gtest.h>

#include <QLabel>

#include "support/Tools.h"
#include "wizard/AboutDialog.h"

TEST(AboutBox, CaptionNamesTheProductAndTheVersionIsTheCommandLines)
{
    std::string out;
    ASSERT_EQ(RunTool({LUMISAVE_CLI_PATH, "--version"}, &out), 0);
    const std::string prefix = "lumisave-cli ";
    // rfind from position 0 can match only at the start, so this checks that the output begins
    // with the prefix.
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    ASSERT_EQ(out.back(), '\n') << out;
    // Cuts the 13-character prefix and the final newline: "lumisave-cli 1.2.3\n" has 19
    // characters, which leaves 5.
    const std::string version = out.substr(prefix.size(), out.size() - prefix.size() - 1);
    ASSERT_FALSE(version.empty());

    CAboutDialog about;
    EXPECT_EQ(about.windowTitle(), "About Corvane Lumisave");
    EXPECT_EQ(about.NameLabel()->text().toStdString(), "Corvane Lumisave Version " + version);
}
