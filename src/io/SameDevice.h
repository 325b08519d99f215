#pragma once
// Whether a folder lies on the device being scanned: writing there could overwrite the very
// pictures still waiting to be recovered.
#include <string>

class CSectorSource;

// True when `folder`'s file system lives on the scanned device (the one `source` reads) or
// another partition of the same disk. An image file counts as the file system it is stored on.
bool IsOnScannedDevice(const std::string& folder, const CSectorSource* source);
