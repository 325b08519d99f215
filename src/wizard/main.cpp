// lumisave: the picture-recovery wizard. Arguments are disk images to list beside the drives.
#include <cstdio>

#include "wizard/DisplayCheck.h"
#include "wizard/RecoveryApp.h"

int main(int argc, char** argv)
{
    if (!HaveDisplay(DisplayEnvironmentOf(argc, argv))) {
        std::fputs(kNoDisplayMessage, stderr);
        return 1;
    }
    CRecoveryApp app(argc, argv);
    return app.Run();
}
