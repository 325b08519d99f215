#pragma once
// The application object: owns the list of scannable devices for the whole run, builds the
// wizard and runs it; the process ends when the wizard closes. Extra command-line
// arguments are disk images to list beside the drives.
#include <QApplication>
#include <string>
#include <vector>

#include "wizard/Drives.h"

class CRecoveryApp : public QApplication, public CDrives {
    Q_OBJECT
public:
    CRecoveryApp(int& argc, char** argv);
    ~CRecoveryApp() override;

    // Builds the device list, runs the wizard modally; returns the process's exit code.
    int Run();

};
