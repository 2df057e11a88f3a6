/*
 * Replaces the global allocation operators with malloc-backed ones that can tally calls. Each
 * operator new form passes through count(), which adds to a shared total only while at least one
 * AllocationCounter is alive; the delete forms just free. The counter objects hold no tally
 * themselves: construction zeroes the total and arms counting, destruction disarms it. Direct
 * malloc calls bypass the operators and are not counted.
 */
#include "alloc_counter.h"

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Number of live counters, shared by all threads, so allocations on other threads count too.
std::atomic<int> armed{0};
std::atomic<long> allocations{0};

// With DRAVONEK_ALLOC_TRACE set, each counted allocation prints its call stack to stderr.
bool traceAllocations() {
  // Read once, on the first counted allocation; changing the variable later has no effect.
  static const bool on = std::getenv("DRAVONEK_ALLOC_TRACE") != nullptr;
  return on;
}

// Runs before the memory is requested, so a request that then fails is counted as well.
void count() {
  if (armed.load(std::memory_order_relaxed) <= 0) return;
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (traceAllocations()) {
    void* frames[32];
    armed.fetch_sub(1);  // the trace itself may allocate
    backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
    armed.fetch_add(1);
  }
}

void* allocate(std::size_t n) {
  count();
  // malloc(0) may return null, which would look like exhaustion here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t a) {
  count();
  const std::size_t align = static_cast<std::size_t>(a);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t size = ((n ? n : 1) + align - 1) / align * align;
  // For example, n = 20 with align = 16 gives (20 + 15) / 16 * 16 = 32, and n = 0 gives 16.
  if (void* p = std::aligned_alloc(align, size)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every form of the global allocation functions is replaced, so each allocation is released by
// its own counterpart (malloc and free underneath) whichever library made it.
void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  count();
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  count();
  return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocateAligned(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would terminate the program, so failure becomes null
  // here.
  try {
    return allocateAligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
// free also takes aligned_alloc's blocks, so the alignment is not needed.
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace testsupport {

AllocationCounter::AllocationCounter() {
  // Zeroed before arming, so this counter's own allocations are not wiped after being counted.
  allocations.store(0);
  armed.fetch_add(1);
}
AllocationCounter::~AllocationCounter() {
  armed.fetch_sub(1);
}
long AllocationCounter::Count() const {
  return allocations.load();
}

}  // namespace testsupport
