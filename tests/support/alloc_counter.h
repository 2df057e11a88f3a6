// Counts heap allocations made while a counter is alive, to show that steady-state work
// allocates nothing. Link alloc_counter.cpp (it replaces the global operator new).
#pragma once

namespace testsupport {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  long Count() const;  // allocations since construction
};

}  // namespace testsupport
