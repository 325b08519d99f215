#pragma once
// The application object: owns the list of scannable devices for the whole run, builds the
// wizard and runs it; the process ends when the wizard closes. Extra command-line
// arguments are disk images to list beside the drives.
#include <QApplication>
#include <string>
#include <vector>

#include "fs/DeviceList.h"

class CRecoveryApp : public QApplication {
    Q_OBJECT
public:
    CRecoveryApp(int& argc, char** argv);
    ~CRecoveryApp() override;

    // Builds the device list, runs the wizard modally; returns the process's exit code.
    int Run();

    CDeviceList& Devices() { return m_devices; }
    const std::vector<std::string>& Images() const { return m_images; }
    // Empties the device list (deleting every driver) and builds it again.
    void RefreshDevices();
    // Lists one more image (once) and rebuilds the list; returns the path as listed.
    std::string AddImage(const std::string& path);
    // The images listed beside the drives (the command line's, then those opened later);
    // takes effect at the next rebuild.
    void SetImages(std::vector<std::string> images) { m_images = std::move(images); }

private:
    CDeviceList m_devices;
    std::vector<std::string> m_images;
};
