#include "LoopDevice.h"

#include <unistd.h>

#include "support/Tools.h"

CLoopDevice::CLoopDevice(const std::string& image, unsigned logicalSectorBytes)
{
    if (::geteuid() != 0) {
        m_why = "attaching a loop device needs root";
        return;
    }
    if (!HaveTool("losetup")) {
        m_why = "losetup is not installed";
        return;
    }
    std::vector<std::string> argv = {"losetup", "-r", "-f", "--show"};
    if (logicalSectorBytes != 0) {
        argv.push_back("-b");
        argv.push_back(std::to_string(logicalSectorBytes));
    }
    argv.push_back(image);
    std::string out;
    if (RunTool(argv, &out) != 0 || out.rfind("/dev/loop", 0) != 0) {
        m_why = "losetup could not attach " + image;
        return;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    m_path = out;
}

CLoopDevice::~CLoopDevice() { Detach(); }

void CLoopDevice::Detach()
{
    if (m_path.empty())
        return;
    RunTool({"losetup", "-d", m_path});
    m_path.clear();
}
