// The constants of the engine model: arrays of integers or doubles,
// matrices, functions, interval sets and piecewise functions. They hold no
// domain; the model keeps them so that the dumps, the statistics and the
// expressions that read them can name them.
#pragma once

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstant : public SObject {
 public:
  using SObject::SObject;

  SCategory category() const override { return SCategory::Constant; }
  virtual SConstantType constantType() const = 0;
};

}  // namespace vorlan
