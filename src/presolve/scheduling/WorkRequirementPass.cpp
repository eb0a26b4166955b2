// The work requirement pass of the scheduling detection: constraints that
// make a task's time span long enough for an amount of work, measured by a
// non-negative array over time,
//   sum over t in [start, end) of C[find(F, v)][t] >= P[find(F, v)],
// the array and the amount possibly chosen by the collection of family F
// that holds the task's value v. The requirements are recorded per task,
// and every array met is copied into the context's constant arrays (which
// makes the reformulation decline the model). A constraint that does not
// fit records nothing.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/IndexExpressions.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingPatterns.h"

namespace vorlan {
namespace work_requirement_detail {

namespace sp = scheduling_patterns;

// Capture slots.
inline constexpr std::uint32_t kStart = 1;
inline constexpr std::uint32_t kEnd = 2;
inline constexpr std::uint32_t kTaskValue = 3;
inline constexpr std::uint32_t kFamily = 4;
inline constexpr std::uint32_t kRowIndex = 5;
inline constexpr std::uint32_t kArraySum = 6;
inline constexpr std::uint32_t kShiftedArraySum = 7;
inline constexpr std::uint32_t kFind = 8;
inline constexpr std::uint32_t kAmount = 9;
inline constexpr std::uint32_t kShiftedAmount = 10;

struct WorkRequirementMatch {
  PNode root;
  PNode nodes[11];  // slots 1 to 10
  bool perCollection = false;
  int array = 0;
  std::int64_t amount = 0;
  std::vector<std::uint32_t> collectionNodes;
  std::vector<int> arrays;
  std::vector<std::int64_t> amounts;
  std::int64_t value = 0;
  std::uint64_t collectionCount = 0;

  PNode slot(std::uint32_t k) const { return nodes[k]; }
};

bool isBoolOrInt(PNode node) noexcept {
  return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
}

// A bool or int compact array that holds no negative value.
bool isWorkArray(const PNode& node) {
  if (node.type() != kind::kCompactArray || !isBoolOrInt(node)) return false;
  const DoubleInterval b = node.getBounds();
  return b.isEmpty() || b.lo >= 0;
}

// A const_array or compact_array of bool or int values.
bool isConstantIntArray(const PNode& node) {
  return (node.type() == kind::kConstArray || node.type() == kind::kCompactArray) && isBoolOrInt(node);
}

using NodeTest = PLambdaPatternWithoutMatcher<bool (*)(const PNode&)>;

PAndPattern requirementPattern() {
  const PAndPattern value(POrPattern(sp::intDecision(), sp::intConstant()));
  const PAndPattern start = sp::captured(value, kStart);
  const PAndPattern end = sp::captured(value, kEnd);
  const PAndPattern taskValue = sp::captured(sp::intConstant(), kTaskValue);
  const PAndPattern family = sp::captured(sp::kinds({kind::kCollectionFamily}), kFamily);
  const PAndPattern find = sp::node(kind::kFind, family, taskValue);
  const PAndPattern zero(sp::intConstant(), PNodeIntConstantPattern(0));
  const PAndPattern rowIndex = sp::captured(POrPattern(find, zero), kRowIndex);
  const NodeTest workArray(&isWorkArray);
  const PAndPattern span = sp::node(kind::kRange, start, end);
  const PAndPattern arraySum =
      sp::captured(PAndPattern(typeIntCompactArraySum, PartialChildrenPattern(span, rowIndex, workArray)), kArraySum);
  const PAndPattern shiftedSum =
      sp::captured(PAndPattern(sp::integerKinds({kind::kSum}), PChildrenPattern(arraySum)), kShiftedArraySum);
  const PAndPattern x(POrPattern(arraySum, shiftedSum));

  const NodeTest constantArray(&isConstantIntArray);
  const AtPattern amountAt(copyPattern(constantArray), nullptr, copyPattern(sp::intConstant()),
                           {copyPattern(sp::captured(find, kFind))});
  const PAndPattern amount = sp::captured(amountAt, kAmount);
  const PAndPattern shiftedAmount =
      sp::captured(PAndPattern(sp::integerKinds({kind::kSum}), PChildrenPattern(amount)), kShiftedAmount);
  const PAndPattern y(POrPattern(amount, shiftedAmount));

  const POrPattern comparison(sp::nodeOf({kind::kLt, kind::kDoubleLt}, y, x), sp::nodeOf({kind::kGt, kind::kDoubleGt}, x, y),
                              sp::nodeOf({kind::kLeq, kind::kDoubleLeq}, y, x),
                              sp::nodeOf({kind::kGeq, kind::kDoubleGeq}, x, y),
                              sp::eitherOrder({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}, x, y));
  return PAndPattern(POrPattern(sp::holds(comparison), arraySum));
}

// The smallest value of the node: empty bounds read as 1, NaN as INT64_MIN.
std::int64_t lowerBoundOf(PNode node) {
  const DoubleInterval b = node.getBounds();
  if (b.isEmpty()) return 1;
  if (std::isnan(b.lo)) return std::numeric_limits<std::int64_t>::min();
  return toInt64Saturated(b.lo);
}

bool isStrictKind(NodeKind k) {
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

// The index of the node's array in the context's constant arrays, copied
// there when new; -1 when the node holds no integer compact array.
int registerConstArray(SchedulingDetectionContext& context, PNode node) {
  const auto it = context.constArrayOfNode.find(node.index);
  if (it != context.constArrayOfNode.end()) return it->second;
  const auto* data = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(node.dataSet());
  if (data == nullptr) return -1;
  const int index = static_cast<int>(context.constArrays.size());
  context.constArrayOfNode.emplace(node.index, index);
  context.constArrays.push_back(*data);
  return index;
}

// The collection number of the first family operand that has one, -1 when
// none has.
int firstRegisteredCollection(const SchedulingDetectionContext& context, PNode family) {
  for (const PNode c : family.operands()) {
    const int number = context.collectionIndexOf(c);
    if (number != -1) return number;
  }
  return -1;
}

// The amount for every collection of the family, read from the amount
// access, or the array sum's own lower bound when it stands alone.
bool computeRequiredAmounts(WorkRequirementMatch& m) {
  const PNode amountAccess = m.slot(kAmount);
  if (amountAccess.isEmpty()) {
    m.amounts.assign(m.collectionCount, lowerBoundOf(m.slot(kArraySum)));
    return true;
  }
  for (std::uint64_t u = 0; u < m.collectionCount; ++u) {
    const std::optional<std::int64_t> v =
        constantArrayValueAt(amountAccess, PNode{}, m.slot(kFind), static_cast<std::int64_t>(u));
    if (!v) return false;
    std::int64_t amount = *v;
    if (!m.slot(kShiftedAmount).isEmpty()) amount = addIntValues(amount, toInt64Saturated(m.slot(kShiftedAmount).value()));
    if (!m.slot(kShiftedArraySum).isEmpty()) {
      amount = subIntValues(amount, toInt64Saturated(m.slot(kShiftedArraySum).value()));
    }
    if (isStrictKind(m.root.type())) amount = addIntValues(amount, 1);
    m.amounts.push_back(amount);
  }
  return true;
}

bool validate(SchedulingDetectionContext& context, WorkRequirementMatch& m) {
  const PNode sum = m.slot(kArraySum);
  if (sum.isEmpty() || sum.operandCount() < 3) return false;
  m.perCollection = !m.slot(kFamily).isEmpty();
  if (!m.perCollection) {
    m.array = registerConstArray(context, sum.operand(2));
    m.amount = lowerBoundOf(sum);
    return m.array >= 0;
  }
  const PNode family = m.slot(kFamily);
  if (family.operandCount() == 0) return false;
  const PDomain* domain = family.domain();
  if (domain == nullptr || domain->kind() != PDomainKind::CollectionFamily) return false;
  const DoubleInterval occurrence = static_cast<const CollectionFamilyDomain*>(domain)->globalOccurrence();
  if (!(occurrence.lo <= occurrence.hi) || !(occurrence.hi <= 1 || occurrence.lo >= 1)) return false;
  m.collectionCount = family.operandCount();
  const int c = firstRegisteredCollection(context, family);
  if (c == -1) return false;
  const CollectionGroup& group = context.groupOfCollection(c);
  m.value = m.slot(kTaskValue).getIntValue();
  if (m.value < 0 || static_cast<std::uint64_t>(m.value) >= group.bindings.size()) return false;
  for (const PNode member : family.operands()) m.collectionNodes.push_back(member.index);
  const int binding = group.bindings[static_cast<std::size_t>(m.value)];
  if (binding < 0) return false;
  const DetectedTask& task = context.tasks[std::size_t(context.bindings[std::size_t(binding)].task)];
  if (task.end.isEmpty() || task.start != m.slot(kStart) || task.end != m.slot(kEnd)) return false;
  if (!computeRequiredAmounts(m)) return false;
  const PNode row = m.slot(kRowIndex);
  if (row.type() == kind::kConstant) {
    const int a = registerConstArray(context, sum.operand(2));
    if (a < 0) return false;
    m.arrays.assign(m.collectionCount, a);
    return true;
  }
  if (sum.operandCount() < m.collectionCount + 2) return false;
  for (std::uint64_t u = 0; u < m.collectionCount; ++u) {
    const int a = registerConstArray(context, sum.operand(static_cast<std::uint32_t>(u + 2)));
    if (a < 0) return false;
    m.arrays.push_back(a);
  }
  return true;
}

}  // namespace work_requirement_detail

void detectWorkRequirements(SchedulingDetectionContext& context) {
  namespace wr = work_requirement_detail;
  std::vector<wr::WorkRequirementMatch> matches;
  PMatcher matcher(*context.dag, context.typeCounts);
  matcher.addRule(wr::requirementPattern(), [&matches](const PMatcherContext& m) {
    wr::WorkRequirementMatch w;
    w.root = m.root;
    for (std::uint32_t k = 1; k <= 10; ++k) w.nodes[k] = m.capture(k);
    matches.push_back(std::move(w));
  });
  matcher.matchAll();
  for (wr::WorkRequirementMatch& m : matches) {
    if (!wr::validate(context, m)) continue;
    const std::pair<std::uint32_t, std::uint32_t> key{m.slot(wr::kStart).index, m.slot(wr::kEnd).index};
    WorkRequirement requirement{m.root, m.perCollection, {}};
    if (!m.perCollection) {
      requirement.amounts.emplace(-1, std::make_pair(m.array, m.amount));
    } else {
      for (std::size_t u = 0; u < m.collectionNodes.size(); ++u) {
        requirement.amounts.emplace(static_cast<int>(m.collectionNodes[u]), std::make_pair(m.arrays[u], m.amounts[u]));
      }
    }
    context.workRequirements[key].push_back(std::move(requirement));
  }
}

}  // namespace vorlan
