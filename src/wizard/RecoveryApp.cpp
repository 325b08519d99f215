/*
 * Sets up the application's identity, takes the command-line arguments as images and runs one
 * wizard after refreshing the devices.
 */
#include "wizard/RecoveryApp.h"

#include "wizard/Pictures.h"
#include "wizard/Wizard.h"

CRecoveryApp::CRecoveryApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Corvane"));
    setApplicationName(QStringLiteral("lumisave"));
    setDesktopFileName(QStringLiteral("lumisave"));
    setWindowIcon(AppIcon());
    const QStringList arguments = QCoreApplication::arguments();
    // Argument 0 is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        m_images.push_back(arguments[i].toStdString());
}

CRecoveryApp::~CRecoveryApp()
{
    m_devices.Clear();
}

int CRecoveryApp::Run()
{
    RefreshDevices();
    {
        // The block destroys the wizard before Run returns, while the application it refers to is
        // still whole.
        CWizard wizard(*this);
        wizard.exec();  // Finish or Cancel: either way the run is over
    }
    return 0;
}
