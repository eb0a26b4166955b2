// Objective shapes the resource relaxations can bound.
//
// A relaxation sees the objective side of a model only through an
// SRelaxObjective: a variable defined as the sum or the maximum of operands
// that all depend on one interval each in the same way (its end, its end
// plus a constant, whether it ends late, whether it is clipped at 0, whether
// it is absent), each scaled by a positive factor, plus constants. The
// recognisers below read the variable's defining expression and its views
// and append such a description to the manager when the shape holds.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {
class SFloatVar;
class SIntegerVar;
class SIntervalVar;
class SObject;
class SVar;
}  // namespace vorlan

namespace vorlan::scheduling {

class SRelaxManager;

// What one resource relaxation proved: a bound (minus infinity when none)
// and a job sequence of the resource (positions in its interval list).
struct SRelaxResult {
  SObject* resource = nullptr;
  double bound = 0.0;
  std::vector<std::int32_t> order;
};

// The term shapes (kNone: the variable has none of them).
namespace srelaxkind {
inline constexpr std::int32_t kEnd = 0;       // end(I), or start(I) when I has length 0
inline constexpr std::int32_t kLate = 1;      // 1 when end(I) > offset
inline constexpr std::int32_t kEndPlus = 2;   // end(I) - offset
inline constexpr std::int32_t kClipped = 3;   // max(0, end(I) - offset)
inline constexpr std::int32_t kAbsent = 4;    // 1 - presence(I)
inline constexpr std::int32_t kNone = 5;
}  // namespace srelaxkind

// The modes: the variable is the sum, or the maximum, of its operands.
namespace srelaxmode {
inline constexpr std::int32_t kSum = 0;
inline constexpr std::int32_t kMax = 1;
}  // namespace srelaxmode

// A recognised objective variable. terms[t] is the interval of term t,
// weights[t] its positive factor, offsets[t] (kinds 1 to 3 only) its date.
// constant: the sum of the constant operands (sum mode, 0 when none) or the
// largest of them (maximum mode, minus infinity when none). Only results
// changes after creation.
struct SRelaxObjective {
  SVar* objective = nullptr;
  double constant = 0.0;
  std::int32_t mode = srelaxmode::kSum;
  std::int32_t kind = srelaxkind::kNone;
  std::vector<SIntervalVar*> terms;
  std::vector<std::int64_t> offsets;
  std::vector<double> weights;
  std::vector<SRelaxResult> results;
};

// The kind shared by every non-constant operand of the variable's defining
// expression (kEnd when there is none), kNone when no kind fits or the
// variable is not a sum or a maximum over a set.
std::int32_t classifyIntegerTerms(SRelaxManager& manager, SIntegerVar* var);
std::int32_t classifyFloatTerms(SRelaxManager& manager, SFloatVar* var);

// Append the description of the variable to manager.objectives when its
// kind is not kNone.
void describeIntegerObjective(SRelaxManager& manager, SIntegerVar* var);
void describeFloatObjective(SRelaxManager& manager, SFloatVar* var);

}  // namespace vorlan::scheduling
