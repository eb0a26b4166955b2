// The data object of an externalFunction expression as type inference sees
// it. The host-function data (its function pointers, context and evaluation
// points) derives from this class; typing a call only needs the type the
// function returns.
//
// The function's settings (result bounds, evaluation limit, ...) live in an
// attribute container of the solver layer that the data object owns; the
// model layer knows it only by name.
#pragma once

#include "model/BExpressionData.h"
#include "model/ExprType.h"

namespace vorlan {

class BFunctionContext;
class BModel;

class BFunctionData : public BExpressionData {
public:
  // The value type of every call of the function: integer, double,
  // one-dimensional int array or one-dimensional double array. Fixed when
  // the function is created.
  virtual ExprType returnType() const = 0;
  // The container of the function's settings, owned by this object and
  // living as long as it; null when the function has none.
  virtual BFunctionContext* functionContext() noexcept { return nullptr; }
  // Tells the object which model holds its expression; the model calls it
  // when it takes the object and again for each clone when it is copied.
  // Validation reads the function's calls from that model.
  virtual void attachModel(const BModel* /*model*/) noexcept {}
};

}  // namespace vorlan
