// The wizard tests run in one application object, as the program does; the platform is
// the offscreen one (set by the test's environment), so no display is needed.
#include <gtest/gtest.h>

#include "wizard/RecoveryApp.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();  // listing needs no window system
    CRecoveryApp app(argc, argv);
    return RUN_ALL_TESTS();
}
