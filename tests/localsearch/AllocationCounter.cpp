#include "localsearch/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace allocation_counter {
thread_local std::uint64_t tAllocations = 0;
}  // namespace allocation_counter

using namespace allocation_counter;

// The replacements pair malloc with free themselves; the compiler cannot see
// that every new of this binary comes here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++tAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The non-throwing forms must come here too, or their blocks would be freed
// by the deletes above after another allocator made them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++tAllocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vorlan::testing_alloc {

std::uint64_t allocationCount() noexcept { return tAllocations; }

}  // namespace vorlan::testing_alloc
