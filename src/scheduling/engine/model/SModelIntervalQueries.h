// Queries over interval variables that build nothing.
#pragma once

#include <cstdint>
#include <utility>

namespace vorlan {

class SConstantFunction;
class SIntervalVar;

// The value f takes all over the span [startMin(a), endMax(a)) of a's hull,
// when f has one defined value there: (that value, true); otherwise
// (0, false). Lets a caller replace f over an interval by a constant.
std::pair<std::int64_t, bool> constantFunctionValueOver(const SIntervalVar& a, const SConstantFunction& f);

}  // namespace vorlan
