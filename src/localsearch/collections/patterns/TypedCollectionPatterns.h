// Typed collections, found on the presolve graph before the local search
// builds its kernel model. A model types the elements of a set or list
// decision C through a function F of the element, distinct(C, F), and
// constrains the number of distinct types, count(distinct(C, F)):
//
//   - a bound: the count node is one side of a comparison constraint (eq,
//     leq, lt, geq, gt) whose other side is a constant. The entry's
//     interval is the count node's domain, narrowed by that comparison;
//   - all different: count(distinct(C, F)) equals count(C) (either side of
//     an eq constraint, or the distinct count at least the size through
//     geq, gt reversed, leq or lt). The entry carries the all-different bit
//     and the count node's domain as its interval.
//
// One entry per matched constraint, in node order; whether F is a
// decision-free function is for the type structure to judge. The graph is
// only read.
#pragma once

#include "localsearch/collections/patterns/TypesFixedFields.h"

namespace vorlan {

class PDag;

TypedCollectionConstraints detectTypeClasses(PDag& graph);

}  // namespace vorlan
