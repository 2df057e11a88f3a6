#include "alloc_counter.h"

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> armed{0};
std::atomic<long> allocations{0};

void* allocate(std::size_t n) {
  if (armed.load(std::memory_order_relaxed) > 0)
    allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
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

namespace testsupport {

AllocationCounter::AllocationCounter() {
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
