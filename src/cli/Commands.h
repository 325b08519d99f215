#pragma once
#include "cli/Options.h"

int RunDevices(const SOptions& options);
int RunScan(const SOptions& options);
int RunRecover(const SOptions& options);
