// The size of a collection variable (a set or a list) as an integer result.
//
// The result is present from the start and lies in [required, possible]:
// the number of elements that must belong and the number that still can.
// Back from the result: when it must take its least value every element not
// yet required is excluded; when it must take its greatest every element not
// yet excluded is required. A collection builds at most one such expression,
// through its countVar, which caches the result.
#pragma once

#include <string>

#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

class SListVar;
class SSetVar;

template <class C>
class SIntegerCountExpr final : public SIntegerRangeExpr {
 public:
  // Makes the result present and narrows it to [required, possible] of the
  // collection (empty when possible < required).
  SIntegerCountExpr(SModel& model, C* collection);

  int exprKind() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  // The result within [required, possible], then propagateResult.
  bool propagateOperand();
  // Completes or empties the collection when the result sits at an end.
  bool propagateResult();

  C* collection;
};

extern template class SIntegerCountExpr<SSetVar>;
extern template class SIntegerCountExpr<SListVar>;

}  // namespace vorlan
