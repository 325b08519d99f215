#pragma once
// The command line, parsed.
#include <string>
#include <vector>

#include "carve/FormatSet.h"

enum class ECommand { None, Help, Version, Devices, Scan, Recover, Image };
enum class EExisting { Ask, Overwrite, Keep };

struct SOptions {
    ECommand command = ECommand::None;
    std::vector<std::string> args;  // images (devices), SOURCE then NAMEs (scan, recover)
    std::string destination;
    std::string report;       // --report FILE.xml
    std::string map;          // --map CARD.map (image)
    double retrySeconds = 300;  // --retry-time (image; scan and recover only when given)
    bool retryGiven = false;
    std::string commandLine;  // as given, for the report
    EExisting existing = EExisting::Ask;
    bool json = false;
    bool keepFolders = false;
    CFormatSet formats = CFormatSet::All();  // --types
    bool typesGiven = false;
    std::string error;  // set on a usage error
};

SOptions ParseOptions(int argc, char** argv);
extern const char* const kUsage;

// Exit codes.
enum : int { kExitOk = 0, kExitSomeFailed = 1, kExitUsage = 2 };
