// Patterns for a node whose truth the model requires.
//
// A recogniser may only condense a relation that certainly holds: the node
// is posted as a constraint, or presolve fixed it to true (a boolean or
// integer node whose integer bounds are exactly [1, 1]) and evaluating it
// cannot fail. The mirror image, a node that certainly does not hold, is a
// node fixed to false ([0, 0]) that cannot fail; a constraint tag never
// says that a node is false.
//
// The pieces constraintPattern, fixedToOnePattern and andNonFailable are the
// presolve's own (presolve/patterns/PatternBuilders.h) and are used as they
// are.
#pragma once

#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {

// {PTrueFilter, PBoundsPattern<int64>(0, 0)}: a bool or int node whose
// integer bounds are exactly [0, 0].
PAndPattern fixedToZeroPattern();

// The node must hold: it carries the constraint tag, or it is fixed to one
// and cannot fail, tried in that order.
POrPattern mustHoldPattern();

// The node certainly does not hold: fixed to zero and not failable.
PAndPattern mustFailPattern();

// p at a node that must hold: {p, mustHoldPattern()}. p is tested first, so
// its captures are bound before the truth test runs.
PAndPattern makeTriOrPattern(const PAndPattern& p);
PAndPattern makeTriOrPattern(const POrPattern& p);

// p at a node that certainly does not hold: {p, mustFailPattern()}.
PAndPattern makeFalseNonFailablePattern(const PAndPattern& p);
PAndPattern makeFalseNonFailablePattern(const POrPattern& p);

}  // namespace vorlan
