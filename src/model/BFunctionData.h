// The data object of an externalFunction expression as type inference sees
// it. The host-function data (its function pointers, context and evaluation
// points) derives from this class; typing a call only needs the type the
// function returns.
#pragma once

#include "model/BExpressionData.h"
#include "model/ExprType.h"

namespace vorlan {

class BFunctionData : public BExpressionData {
public:
  // The value type of every call of the function: integer, double,
  // one-dimensional int array or one-dimensional double array. Fixed when
  // the function is created.
  virtual ExprType returnType() const = 0;
};

}  // namespace vorlan
