// What the device page says of drives the system would not let the program read: each named
// with the system's reason, and advice that fits who runs it: never "start it as root".
#include <gtest/gtest.h>

#include "wizard/Step1Page.h"

namespace {

TEST(DeniedDrivesText, NamesEachDriveAndAdvisesWhatFitsWhoRunsTheProgram)
{
    struct SCase {
        std::vector<std::string> denied;
        bool administrator;
        QString starts;
        QString says;
    };
    for (const SCase& c : {
             SCase{{"/dev/sdb: Permission denied"}, false,
                   QStringLiteral("1 drive could not be read (/dev/sdb: Permission denied)."),
                   QStringLiteral("join the group that owns the device")},
             SCase{{"/dev/sda: Operation not permitted", "/dev/sdc: Permission denied"}, true,
                   QStringLiteral("2 drives could not be read (/dev/sda: Operation not permitted; /dev/sdc: "
                                  "Permission denied)."),
                   QStringLiteral("Not even the administrator may read it here")},
         }) {
        const QString text = DeniedDrivesText(c.denied, c.administrator);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(c.starts));
        EXPECT_TRUE(text.contains(c.says));
        EXPECT_FALSE(text.contains(QStringLiteral("pkexec")));
        EXPECT_FALSE(text.contains(QStringLiteral("as root")));
    }
}

}  // namespace
