#include "presolve/actions/finders/PureFunArrayFinder.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <ostream>
#include <unordered_set>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeArgumentMap.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PNodePattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

// Capture slots of the rules.
constexpr std::uint32_t kPfaArray = 1;     // the fun_array F
constexpr std::uint32_t kPfaList = 2;      // the list of range(0, count(L))
constexpr std::uint32_t kPfaArgument = 3;  // λ's first argument x
constexpr std::uint32_t kPfaBody = 4;      // λ's body
constexpr std::uint32_t kPfaRange = 5;     // range(a, b) with constant ends
constexpr std::uint32_t kPfaPrevious = 6;  // λ's second argument y, when there is one

// The same trace level as the other in-place edits of the graph.
constexpr int kPfaEditTraceLevel = 7;

// λ = function(x, body) or function(x, y, body), x a bool or int argument;
// with `usedByArrayOnly`, λ's one and only use is the fun_array in slot 1.
PAndPattern pfaLambda(bool usedByArrayOnly) {
  const PAndPattern x(PTypePattern({kind::kFunArg}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}),
                      PSubMatchFilter(kPfaArgument));
  const PAndPattern y(PTypePattern({kind::kFunArg}), PSubMatchFilter(kPfaPrevious));
  const PSubMatchFilter body(kPfaBody);
  const PTypePattern kinds({kind::kFunction, kind::kArrayFunction, kind::kIntervalFunction});
  const POrPattern shapes(PChildrenPattern(x, body), PChildrenPattern(x, y, body));
  if (!usedByArrayOnly) return PAndPattern(kinds, shapes);
  const PAndPattern theArray(PTypePattern({kind::kFunArray}), PSubMatchFilter(kPfaArray));
  return PAndPattern(kinds, shapes, PAllParentPattern(copyPattern(theArray), 1, 1));
}

// F = fun_array(collection, λ, k) or fun_array(collection, λ), k a constant.
template <PatternClass C>
PAndPattern pfaArray(const C& collection, bool usedByArrayOnly) {
  const PAndPattern lambda = pfaLambda(usedByArrayOnly);
  const PTypePattern k({kind::kConstant});
  return PAndPattern(PTypePattern({kind::kFunArray}), PSubMatchFilter(kPfaArray),
                     POrPattern(PChildrenPattern(collection, lambda, k), PChildrenPattern(collection, lambda)));
}

// range(0, count(L)), L a list.
PAndPattern pfaCountRange() {
  const PAndPattern list(PTypePattern({kind::kList}), PSubMatchFilter(kPfaList));
  const PAndPattern count(PTypePattern({kind::kCount}), PChildrenPattern(list));
  return PAndPattern(PTypePattern({kind::kRange}), PChildrenPattern(PNodeIntConstantPattern(0), count));
}

// range(a, b), a and b constants.
PAndPattern pfaConstantRange() {
  const PTypePattern constant({kind::kConstant});
  return PAndPattern(PTypePattern({kind::kRange}), PSubMatchFilter(kPfaRange), PChildrenPattern(constant, constant));
}

bool pfaIsArgument(NodeKind k) noexcept { return k == kind::kFunArg || k == kind::kArrayFunArg; }

// A list decision whose domain says it always holds exactly n elements.
bool pfaHasCount(PNode node, double n) {
  if (node.type() != kind::kList) return false;
  const auto* domain = dynamic_cast<const ListDomain*>(node.domain());
  if (domain == nullptr) return false;
  const DoubleInterval count = domain->count();
  return !count.isEmpty() && count.lo == n && count.hi == n;
}

// The default bounds of the node's type, failable, with a fresh domain:
// what an argument knows before anything is read through it.
void pfaForgetBounds(PNode node) {
  const bool isBool = node.subValueType() == subvalue::kBool;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  node.setBounds(isBool ? DoubleInterval{0, 1} : DoubleInterval{-kInf, kInf});
  node.setFailable(true);
  node.dag->resetDomain(node.index, true);
}

// F in place as pure_fun_array over `list` (F's first operand, unless
// empty), its other operands kept; the parent lists stay exact.
void pfaResetAsPure(PNode f, PNode list) {
  if (auto* os = trace(TraceChannel::Preprocessing, kPfaEditTraceLevel)) *os << "Resetting " << f.toString() << std::endl;
  const std::uint8_t marks = f.restrictionMarks();
  if (!list.isEmpty()) f.setOperand(0, list);
  resetNodeContent(f, kind::kPureFunArray, f.subValueType(), 0);
  f.dag->setRestrictionMarks(f.index, f.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, kPfaEditTraceLevel)) *os << "       to " << f.toString() << std::endl;
}

}  // namespace

PNode PureFunArrayFinder::findElementAccess(PNode body, PNode y, const PPattern& access) {
  PNode found;
  PMatcherContext context;
  context.root = body;
  // Each node is judged once: the verdict does not depend on the path.
  std::unordered_set<std::uint32_t> seen{body.index};
  std::deque<PNode> queue{body};
  while (!queue.empty()) {
    const PNode v = queue.front();
    queue.pop_front();
    if (found.isEmpty() && access.match(v, context)) {
      found = v;
      continue;
    }
    if (v == found) continue;
    const NodeKind k = v.type();
    const bool previous = !y.isEmpty() && v == y;
    if (v.operandCount() == 0 && k != kind::kConstant && k != kind::kConstArray && !previous) return {};
    for (const PNode o : v.operands())
      if (seen.insert(o.index).second) queue.push_back(o);
  }
  return found;
}

bool PureFunArrayFinder::isPureBody(const PNodeArgumentMap& arguments, PNode body, PNode x, PNode y) {
  // A node that depends on no argument (a decision, a constant) or on the
  // argument of an enclosing lambda would let the array change with more
  // than its list. The body itself is judged as well: a body that is a
  // decision has no node below it.
  const auto ownArgumentsOnly = [&](PNode n) {
    if (!arguments.dependsOnArgument(n)) return false;
    return !pfaIsArgument(n.type()) || n == x || (!y.isEmpty() && n == y);
  };
  if (!ownArgumentsOnly(body)) return false;
  std::unordered_set<std::uint32_t> seen{body.index};
  std::deque<PNode> queue{body};
  while (!queue.empty()) {
    const PNode v = queue.front();
    queue.pop_front();
    for (const PNode o : v.operands()) {
      if (!ownArgumentsOnly(o)) return false;
      if (seen.insert(o.index).second) queue.push_back(o);
    }
  }
  return true;
}

void PureFunArrayFinder::makePure(PNode access, PNode x, PNode f) {
  const PNode list = access.operand(0);
  pfaForgetBounds(x);
  replaceNode(access, x, kReplaceMerge);
  pfaResetAsPure(f, list);
  orphans_.push_back(access);
}

void PureFunArrayFinder::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // Both read the graph as the actions before this one left it.
  PMatcher matcher(*dag_);
  const PNodeArgumentMap arguments(*dag_);

  // x takes the values of `access`: a boolean argument cannot hold an
  // integer element.
  const auto rewrite = [this](const PMatcherContext& m, const PPattern& accessPattern) {
    const PNode x = m.capture(kPfaArgument);
    const PNode access = findElementAccess(m.capture(kPfaBody), m.capture(kPfaPrevious), accessPattern);
    if (access.isEmpty()) return;
    if (x.subValueType() == subvalue::kBool && access.subValueType() != subvalue::kBool) return;
    makePure(access, x, m.capture(kPfaArray));
  };
  matcher.addRule(pfaArray(pfaCountRange(), true), [&rewrite](const PMatcherContext& m) {
    const PAndPattern access(PTypePattern({kind::kAt}), PChildrenPattern(PNodePattern(m.capture(kPfaList)),
                                                                         PNodePattern(m.capture(kPfaArgument))));
    rewrite(m, access);
  });
  matcher.addRule(pfaArray(pfaConstantRange(), true), [&rewrite](const PMatcherContext& m) {
    const PNode range = m.capture(kPfaRange);
    const double start = range.operand(0).value();
    const double end = range.operand(1).value();
    // Positions 0 .. n - 1 of a list of exactly n elements.
    if (start != 0 || !std::isfinite(end) || end != std::trunc(end) || end < 0) return;
    const PLambdaPatternWithoutMatcher list([end](const PNode& n) { return pfaHasCount(n, end); });
    const PAndPattern access(PTypePattern({kind::kAt}),
                             PChildrenPattern(list, PNodePattern(m.capture(kPfaArgument))));
    rewrite(m, access);
  });
  const PAndPattern overList(PTypePattern({kind::kList}));
  matcher.addRule(pfaArray(overList, false), [&arguments](const PMatcherContext& m) {
    if (isPureBody(arguments, m.capture(kPfaBody), m.capture(kPfaArgument), m.capture(kPfaPrevious)))
      pfaResetAsPure(m.capture(kPfaArray), PNode{});
  });
  matcher.matchAll();

  PDagCleaner cleaner;
  cleaner.collectRemovable(*dag_, orphans_);
  removeNodes(*dag_, cleaner.output());
  orphans_.clear();
}

}  // namespace vorlan
