#pragma once
#include <functional>
#include <stop_token>
#include "cli/Options.h"

int RunDevices(const SOptions& options);
int RunScan(const SOptions& options, std::stop_token stop);
int RunImage(const SOptions& options, std::stop_token stop);
// `takeInterrupt`, called after each item, turns an interrupt that has arrived into the stop
// request at once, so that no item is begun after it.
int RunRecover(const SOptions& options, std::stop_token stop, const std::function<void()>& takeInterrupt = {});
