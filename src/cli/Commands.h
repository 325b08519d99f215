#pragma once
#include <stop_token>
#include "cli/Options.h"

int RunDevices(const SOptions& options);
int RunScan(const SOptions& options, std::stop_token stop);
int RunRecover(const SOptions& options, std::stop_token stop);
