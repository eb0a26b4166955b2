// Detection functions for the boolean rules and the sum rule: each reads
// one constraint of the kernel model and returns the rule it stands for, or
// nothing. They read only the kernel model and the parameters of the fixed
// fields, never raise and never log.
#pragma once

#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class RulesNetworkFixedFields;

// a <= b between two boolean decisions: leq(a, b), geq(b, a), or a
// comparison of a constant with an integer weighted difference of two
// booleans whose bounds say which implies the other.
std::unique_ptr<Rule> detectRuleBoolLeq(RulesNetworkFixedFields& fixedFields, NodeIndex node);

// Whether the weighted sum `s` is k * x0 - k * x1 over two boolean decisions
// with bounds that force one to imply the other; then a implies b.
bool matchBooleanDifference(const KernelDag& kernel, NodeIndex s, NodeIndex& a, NodeIndex& b);

// At least one of two boolean decisions is true: a two-term sum whose
// bounds start at 1 (or end at -1 for -x - y), x >= 1 - y, x - 1 >= -y and
// their mirrored leq forms, or or(x, y).
std::unique_ptr<Rule> detectRuleOr(RulesNetworkFixedFields& fixedFields, NodeIndex node);

// At most one of two boolean decisions is true: not(and(x, y)), a two-term
// sum whose bounds end at 1 (or start at -1 for -x - y), x <= 1 - y,
// x - 1 <= -y and their mirrored geq forms.
std::unique_ptr<Rule> detectRuleNand(RulesNetworkFixedFields& fixedFields, NodeIndex node);

// Exactly one of two boolean decisions is true: a two-term sum bounded to
// exactly one, x == not(y), x == 1 - y, -x == y - 1, or xor(x, y).
std::unique_ptr<Rule> detectRuleXor(RulesNetworkFixedFields& fixedFields, NodeIndex node);

// A comparison of a constant with an integer weighted sum of at least three
// and at most rulesSize boolean decisions.
std::unique_ptr<Rule> detectRuleSum(RulesNetworkFixedFields& fixedFields, NodeIndex node);

}  // namespace vorlan
