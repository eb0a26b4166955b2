// Base of the boolean-valued handlers: a value node whose tentative value
// must be 0, 1 or undefined (NaN).
#pragma once

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class NodeBoolean : public NodeValue<long long> {
public:
  // The value-node test, and tValue is NaN, 0 or 1.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  // The value-node dump and "tValueIsBoolean=" 0 or 1.
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;

protected:
  static bool isBooleanValue(double x) noexcept;
};

}  // namespace vorlan
