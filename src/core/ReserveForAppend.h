// Room for one more element before an append that must not fail halfway.
//
// Code that first records an entry elsewhere (a hash index, a reference
// count) and then appends to a vector reserves first, so that push_back
// cannot throw after the other record exists. Reserving exactly size() + 1
// would reallocate and copy the whole vector on every append (quadratic in
// the final size); this doubles the capacity when it is used up, as
// push_back itself does.
#pragma once

#include <cstddef>
#include <vector>

namespace vorlan {

template <class T>
void reserveForAppend(std::vector<T>& v) {
  if (v.size() < v.capacity()) return;
  v.reserve(v.empty() ? std::size_t{8} : 2 * v.size());
}

}  // namespace vorlan
