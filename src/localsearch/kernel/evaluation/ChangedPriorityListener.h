// Observer of the priority level that the search currently optimizes. The
// driver that changes the context's optimized priority calls it when the
// value actually changes. Held, not owned, by the context.
#pragma once

#include <cstdint>

namespace vorlan {

class ChangedPriorityListener {
public:
  virtual ~ChangedPriorityListener() = default;
  virtual void priorityChanged(std::uint32_t priority) = 0;
};

}  // namespace vorlan
