// The compact-array aggregate simplifier: over boolean compact arrays and
// a range that surely holds at least one value, a minimum is a conjunction
// and a maximum a disjunction. compact_array_min and compact_array_max
// nodes of that shape become compact_array_and and compact_array_or (with
// boolean values), keeping their operands. Over a range that may be empty
// the minimum and maximum have no value where the conjunction and the
// disjunction have one, so such nodes stay.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class CompactArrayAggregateSimplifier final : public PAction<void> {
public:
  explicit CompactArrayAggregateSimplifier(PDag& dag) : dag_(dag) {}

  void run() override;
  std::string name() const override { return "CompactArrayAggregateSimplifier"; }

private:
  PDag& dag_;  // not owned
};

}  // namespace vorlan
