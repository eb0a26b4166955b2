// Removal of one registration from a list of non-owned pointers (listeners,
// callbacks): the first occurrence goes, the others keep their order.
#pragma once

#include <algorithm>
#include <vector>

namespace vorlan {

template <class T>
void eraseFirst(std::vector<T*>& list, T* item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace vorlan
