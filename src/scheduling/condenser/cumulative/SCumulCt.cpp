// The bounded cumul function node.
#include "scheduling/condenser/cumulative/SCumulCt.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "model/NodeKinds.h"

#include "scheduling/condenser/cumulative/SCumulExpr.h"
#include "scheduling/engine/SError.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

CPNodeCumulCt::CPNodeCumulCt(const SCondenser& condenser, std::uint32_t window_, std::uint32_t expression_,
                             const CumulBound& lower_, const CumulBound& upper_)
    : window(window_), expression(expression_), lower(lower_), upper(upper_) {
  // Keeps empty nodes out of the read list, so terms with a constant height or no time node add
  // nothing.
  const auto use = [this](PNode n) {
    if (!n.isEmpty()) read.push_back(n);
  };
  if (window != kNoWindow) use(condenser.intervalVars.at(window).key.node);
  if (lower.present) use(lower.expression);
  if (upper.present) use(upper.expression);
  // Several terms may share a list or set; its node is added once, whereas height and time nodes
  // may repeat.
  std::unordered_set<std::uint32_t> collections;
  for (const CumulTerm& t : condenser.cumulExprs.at(expression)->terms) {
    use(t.height.variable);
    use(t.timeKey.node);
    if (t.timeKey.hasCollection() && collections.insert(t.timeKey.collection.index).second) use(t.timeKey.collection);
  }
}

bool CPNodeCumulCt::build(SchedulingTranslator& translator) {
  try {
    // A false result and an SError lead to the same fallback below; other exceptions pass through
    // to the caller.
    if (translator.buildCumulCt(*this)) return true;
  } catch (const SError&) {
    // A part the engine refuses: the constraint is left out as a whole.
  }
  // When the constraint is not built, a fun_cumulative root is noted in the translator's
  // liftedCapacities. The search keeps it there once, even if several nodes with that root fail.
  if (!root_.isEmpty() && root_.type() == kind::kFunCumulative) {
    std::vector<PNode>& lifted = translator.liftedCapacities;
    if (std::find(lifted.begin(), lifted.end(), root_) == lifted.end()) lifted.push_back(root_);
  }
  return false;
}

std::string CPNodeCumulCt::toString(const SCondenser&) const { return "cumul"; }

}  // namespace vorlan
