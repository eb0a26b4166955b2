/*
 * Recognises two nested fun_and loops whose body lets a pair of elements either share a state or
 * stand in a delayed precedence one way or the other, and turns the outer loop into one fun_state
 * node. The single pattern binds captures in shared slots, which the decoders read back through
 * the match. Data flows from those captures into a StateFill, piece by piece, and the first piece
 * that does not decode ends the attempt before the root is touched. Only a complete StateFill
 * reaches the reset, which rewrites the root in place and then fills in its operands and data set.
 */
#include "presolve/actions/finders/StateFinder.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"

namespace vorlan {

namespace state_finder_detail {

// The level above which the reset is traced.
inline constexpr int kResetTraceLevel = 7;

}  // namespace state_finder_detail

PAndPattern StateFinder::buildStatePattern() {
  namespace slot = state_slot;
  const StateDomainPatterns loops = makeStateDomainPatterns();
  const StateIntervalPatterns elements = makeStateIntervalPatterns(loops);
  const POrPattern outerState = makeStateValuePattern(loops.outerArg, slot::kOuterConstState, slot::kOuterExprState);
  const POrPattern innerState = makeStateValuePattern(loops.innerArg, slot::kInnerConstState, slot::kInnerExprState);
  const PAndPattern si(outerState);
  const PAndPattern sj(innerState);
  const TransitionLookupPatterns lookups = makeTransitionLookupPatterns(outerState, innerState);
  // Each precedence is given four consecutive slots counted from its base, so no other capture may
  // use a number inside either range. The backward pattern is the forward one with the element
  // roles swapped and its own lookup.
  const PAndPattern forward = makeDelayedPrecedencePattern(
      elements.outer, elements.inner, lookups.forward, slot::kForwardPrecedence, slot::kForwardPrecedence + 1,
      slot::kForwardPrecedence + 2, slot::kForwardPrecedence + 3);
  const PAndPattern backward = makeDelayedPrecedencePattern(
      elements.inner, elements.outer, lookups.backward, slot::kBackwardPrecedence, slot::kBackwardPrecedence + 1,
      slot::kBackwardPrecedence + 2, slot::kBackwardPrecedence + 3);

  const PAndPattern same = eitherOrderPattern7(si, sj);
  const PAndPattern differ = eitherOrderPattern16(si, sj);
  const PAndPattern notSame(typeNot, PChildrenPattern(same));
  const PAndPattern either(typeOr, PUnorderedChildrenPattern(forward, backward));
  const PAndPattern one(typeIntConstant, PNodeIntConstantPattern(1));
  // Three spellings of one condition. With states 2 and 2, the disjunction holds through its first
  // member and both conditionals yield the constant 1; with states 1 and 2, all three come down to
  // forward or backward.
  const PAndPattern body(POrPattern(
      PAndPattern(typeOr, PUnorderedChildrenPattern(same, forward, backward)),
      PAndPattern(typeIntIf, PChildrenPattern(PAndPattern(POrPattern(differ, notSame)), either, one)),
      PAndPattern(typeIntIf, PChildrenPattern(same, one, either))));

  const PAndPattern inner(typeIntFunction, PChildrenPattern(loops.innerArg, body));
  const PAndPattern innerLoop(typeFunAnd, PChildrenPattern(loops.innerDomain, inner));
  const PAndPattern outer(typeIntFunction, PChildrenPattern(loops.outerArg, innerLoop));
  return PAndPattern(typeFunAnd, PChildrenPattern(loops.outerDomain, outer));
}

void StateFinder::run() {
  PMatcher matcher(dag_);
  matcher.addRule(buildStatePattern(), [this](const PMatcherContext& match) { onMatch(match); });
  matcher.matchAll();
}

// One element list will serve both loops in the new node, so the two decoded lists must agree in
// length, content and order: {a, b} against {b, a} is refused.
std::optional<std::vector<PNode>> StateFinder::decodeSameElements(const PMatcherContext& match,
                                                                  const StateDomain& indexSet) {
  const StateIntervals found = decodeStateIntervalsMatch(match, indexSet);
  if (!found.valid || found.outer.size() != found.inner.size() || found.outer != found.inner) return std::nullopt;
  return found.outer;
}

// A failed decode returns the table with its present flag unset, which makes onMatch drop the
// match.
StateFinder::TransitionTable StateFinder::decodeTransitionTable(const PMatcherContext& match, const StateValues& states,
                                                                std::int64_t delayOffset) {
  TransitionTable table;
  const StateTransitionMatrix decoded = decodeTransitionMatrixMatch(match, states, delayOffset);
  if (!decoded.valid) return table;
  // Both tests are needed: a bound lookup or a non-zero delay has to go through the decoded
  // matrix. The single empty row is paired with the present flag, so this case is not mistaken for
  // a failure.
  if (!match.isBound(state_slot::kForward) && delayOffset == 0) {
    // No transition and no delay: the states only keep the elements apart.
    table.rows.assign(1, {});
    table.present = true;
    return table;
  }
  const ConstantMatrix& m = decoded.matrix;
  table.rows = m.rows;
  table.indices.reserve(m.remap.size());
  for (const std::uint32_t r : m.remap) table.indices.push_back(static_cast<std::int32_t>(r));
  table.hash = static_cast<std::int64_t>(m.hash);
  table.hashed = m.hashed;
  table.present = true;
  return table;
}

// The largest entry of each row of the logical square matrix. With indices, entry (r, c) is
// rows[indices[r]][indices[c]]: rows {0, 5}, {3, 0} and indices 0, 1, 0 give 5, 3, 5. Column 0 is
// read unchecked, so no row reached may be empty.
std::vector<std::int64_t> StateFinder::rowMaxima(const TransitionTable& table) {
  const std::vector<std::int32_t>& v = table.indices;
  const std::size_t len = v.empty() ? table.rows.size() : v.size();
  const auto entry = [&](std::size_t r, std::size_t c) {
    if (v.empty()) return table.rows[r][c];
    return table.rows[static_cast<std::size_t>(v[r])][static_cast<std::size_t>(v[c])];
  };
  std::vector<std::int64_t> maxima;
  maxima.reserve(len);
  for (std::size_t r = 0; r < len; ++r) {
    std::int64_t best = len == 0 ? 0 : entry(r, 0);
    for (std::size_t c = 1; c < len; ++c) best = std::max(best, entry(r, c));
    maxima.push_back(best);
  }
  return maxima;
}

void StateFinder::onMatch(const PMatcherContext& match) {
  StateFill fill;
  fill.indexSet = decodeStateDomainMatch(match);
  if (!fill.indexSet.valid) return;
  std::optional<std::vector<PNode>> elements = decodeSameElements(match, fill.indexSet);
  if (!elements) return;
  fill.elements = std::move(*elements);
  fill.states = decodeStateValueMatch(match, fill.indexSet);
  if (!fill.states.valid) return;
  const std::optional<std::int64_t> delay = decodeSymmetricDelayMatch(match);
  if (!delay) return;
  fill.table = decodeTransitionTable(match, fill.states, *delay);
  if (!fill.table.present) return;
  const PNode root = match.root;
  // Copied before the reset, whose flags drop the operands; fillStateNode puts them back at the
  // front.
  fill.formerOperands.assign(root.operands().begin(), root.operands().end());
  resetToStateNode(root, fill, kResetDropOperands | kResetDropValue);
}

void StateFinder::resetToStateNode(PNode root, const StateFill& fill, unsigned flags) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  if (auto* os = trace(TraceChannel::Preprocessing, state_finder_detail::kResetTraceLevel)) {
    *os << "Resetting " << root.toString() << std::endl;
  }
  // The clone has to be taken before the reset, because afterwards root.domain() is read again as
  // the target that receives the kept knowledge.
  std::unique_ptr<PDomain> kept;
  if (!root.checkDomain()) {
    if (PDomain* d = root.domain()) kept = d->manager().clone(*d);
  }
  // Read before the content changes and handed to finalize, which runs only once operands and data
  // are in place.
  const std::uint8_t marks = root.restrictionMarks();
  resetNodeContent(root, kind::kFunState, subvalue::kBool, flags);
  fillStateNode(root, fill);
  if (kept && root.domain() != nullptr) (void)kept->transferTo(root, root.domain());
  dag_.setRestrictionMarks(root.index, root.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, state_finder_detail::kResetTraceLevel)) {
    *os << "       to " << root.toString() << std::endl;
  }
}

// Operand order is fixed: former operands, one index set, the elements, then the state expressions
// if the states are not constant. The group sizes stored below tell where the last two groups end.
void StateFinder::fillStateNode(PNode node, const StateFill& fill) {
  node.addOperands(fill.formerOperands);
  if (fill.indexSet.isCollection) {
    node.addOperand(fill.indexSet.collection);
  } else {
    const std::uint32_t n = fill.indexSet.size;
    // The indices are 0 to n - 1, so up to n = 2 they are only 0 and 1 and fit a boolean array; n
    // = 3 brings in 2 and needs integers.
    const PNode indices = dag_.addNode(kind::kConstArray, n <= 2 ? subvalue::kBool : subvalue::kInt);
    for (std::uint32_t k = 0; k < n; ++k) indices.addCoefficient(static_cast<double>(k));
    indices.setFailable(false);
    node.addOperand(indices);
  }
  node.addOperands(fill.elements);
  if (!fill.states.constant) node.addOperands(fill.states.nodes);
  auto* data = dynamic_cast<StateDataSet*>(node.dataSet());
  if (data == nullptr) return;
  // A trivial table is left out together with its row maxima, which also keeps rowMaxima away from
  // it.
  if (!fill.table.trivial()) {
    StateTable table;
    table.rows = fill.table.rows;
    table.indices = fill.table.indices;
    table.value = fill.table.hash;
    table.flag = fill.table.hashed;
    data->table = std::move(table);
    data->extraValues = rowMaxima(fill.table);
  }
  // States live in one place only: constants here with a second group size of 0, expressions as
  // operands with this vector empty.
  data->values = fill.states.constant ? fill.states.values : std::vector<std::int64_t>{};
  data->firstGroupSize = static_cast<std::int64_t>(fill.elements.size());
  data->secondGroupSize = fill.states.constant ? 0 : static_cast<std::int64_t>(fill.states.nodes.size());
}

}  // namespace vorlan
