/*
 * Passes the global operator new forms through one helper that notes the requested size, then
 * takes memory from malloc or aligned_alloc, so plain free fits every operator delete. The record
 * is shared by the whole process: a meter's constructor clears and arms it, its destructor disarms
 * it. Meters must not overlap, since a second one clears the first's figure and whichever dies
 * first stops the recording.
 */
#include "AllocationMeter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_largest{0};

void Note(std::size_t size)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop goes on only while size is still larger: if 300
    // is to replace 100 but another thread stores 500 first, 500 stays.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void* Allocate(std::size_t size, std::size_t alignment = 0)
{
    Note(size);
    // malloc(0) may return null, which would pass for exhausted memory below.
    if (size == 0)
        size = 1;
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
}  // namespace

CAllocationMeter::CAllocationMeter()
{
    g_largest = 0;
    g_armed = true;
}

CAllocationMeter::~CAllocationMeter() { g_armed = false; }

std::size_t CAllocationMeter::Largest() const { return g_largest.load(); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
