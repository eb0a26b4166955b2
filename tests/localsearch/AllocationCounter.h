// Counts the calling thread's heap allocations, for tests that show an
// operation allocates nothing. The test binary's global operator new is
// replaced (AllocationCounter.cpp) to keep the count.
#pragma once

#include <cstdint>

namespace vorlan::testing_alloc {

std::uint64_t allocationCount() noexcept;

}  // namespace vorlan::testing_alloc
