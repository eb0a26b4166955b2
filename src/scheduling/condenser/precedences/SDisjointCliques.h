// Disjunctive resources read from pairwise disjunctions. A job-shop machine
// written pair by pair (or(end(a) <= start(b), end(b) <= start(a)) for each
// pair, a boolean order before ? end(a) <= start(b) : end(b) <= start(a),
// or max(start(a), start(b)) >= min(end(a), end(b))) keeps every two of its
// intervals apart: where such pairs cover every pair of a set of
// intervals, the set is one disjunctive resource, whose edge finding and
// energy reasoning see the whole machine rather than one pair at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

// No two present intervals of the set overlap: the engine's disjunctive
// constraint over condenser interval variables, without a list.
class CPNodeDisjointCliqueCt final : public SCondenser::CPNode {
 public:
  CPNodeDisjointCliqueCt(const SCondenser& condenser, std::vector<std::uint32_t> intervals);

  std::int32_t kind() const override { return kindCode(CPNodeKind::Disjoint); }
  bool build(SchedulingTranslator& translator) override;
  // "disjoint( #a #b ... )", the intervals' model nodes.
  std::string toString(const SCondenser& condenser) const override;

  std::vector<std::uint32_t> intervals;
};

}  // namespace vorlan
