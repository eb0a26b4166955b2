// Detection of cumulative resource limits over interval decisions: a
// fun_cumulative node bounding from above, over a time range, the sum of
// interval_cumul contributions whose items are all interval decisions of
// non-negative heights. The window is the range: from a constant start to
// a constant end, or to the latest end of the intervals (a makespan
// covering every interval of the contributions), which leaves it open to
// the right.
#pragma once

#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class RulesNetworkFixedFields;

// The RuleIntervalCumul of a fun_cumulative node; empty when the node is
// not one of the recognised form. Never raises, never logs.
std::unique_ptr<Rule> detectRuleIntervalCumul(RulesNetworkFixedFields& fixedFields, NodeIndex node);

}  // namespace vorlan
