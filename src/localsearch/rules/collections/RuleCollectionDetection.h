// Factory detection functions for the collection-sum rules: each reads one
// constraint of the kernel model and returns the factory of the rules it
// stands for, or nothing. They read only the kernel model, never raise and
// never log. The constant the sum is compared with is not recorded: the
// rules read the bounds of the sum node.
#pragma once

#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/RuleFactory.h"

namespace vorlan {

// A constant compared with a sum or weighted sum whose every operand is
// contains(C, v) * x, C a list or set decision, v a boolean or integer
// constant and x a decision. The factory bounds the sum from below when the
// comparison puts the constant below it, from above when above (both for
// an equality).
std::unique_ptr<RuleFactory> detectMixedContainsSum(const KernelDag& kernel, NodeIndex node);

// A constant compared with sum(C, i => A[i]): a "fun_sum" over a list or
// set decision C of domain size n whose function reads an array A of
// constants and decisions, not a constant array, with at least n operands.
std::unique_ptr<RuleFactory> detectVariadicCollectionSum(const KernelDag& kernel, NodeIndex node);

}  // namespace vorlan
