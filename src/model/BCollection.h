// Collection values: the value of a list or set expression, an ordered
// sequence of distinct non-negative integers. Arrays of collections hold
// them as owned pointers.
#pragma once

#include <memory>

#include "model/BContainer.h"

namespace vorlan {

class BCollection : public BContainer {
public:
  // A new, independent collection owned by the caller.
  virtual std::unique_ptr<BCollection> clone() const = 0;
};

}  // namespace vorlan
