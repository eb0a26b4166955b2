// A vector of elements that may stand for an undefined value as a whole.
//
// Array results of function bodies and arrays built by moves are carried
// as one vector and one flag: when `undefined` is set the value is
// undefined whatever `values` holds.
#pragma once

#include <vector>

namespace vorlan {

template <class T>
struct UndefinableVector {
  std::vector<T> values;
  bool undefined = false;

  friend bool operator==(const UndefinableVector&, const UndefinableVector&) = default;
};

}  // namespace vorlan
