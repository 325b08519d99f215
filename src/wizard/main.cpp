// lumisave: the picture-recovery wizard. Arguments are disk images to list beside the drives.
#include "wizard/RecoveryApp.h"

int main(int argc, char** argv)
{
    CRecoveryApp app(argc, argv);
    return app.Run();
}
