// The disjunction network of an engine model: pairs of intervals that must
// not overlap, each ordered by a variable.
#pragma once

#include <string>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SDisjNet final : public SConstraint {
 public:
  explicit SDisjNet(SModel& owner) noexcept : SConstraint(owner) {}

  int classCode() const override { return 6; }
  // "c" + id; verbose: the pairs, one entry each (none yet).
  std::string print(bool verbose) const override;
};

}  // namespace vorlan
