#pragma once
// The largest single allocation made through operator new while a meter is alive: shows
// that no buffer was sized from a size field read off the volume. The test executable that
// links AllocationMeter.cpp replaces the global operator new and delete with it.
#include <cstddef>

class CAllocationMeter {
public:
    CAllocationMeter();
    ~CAllocationMeter();
    CAllocationMeter(const CAllocationMeter&) = delete;
    CAllocationMeter& operator=(const CAllocationMeter&) = delete;
    std::size_t Largest() const;
};
