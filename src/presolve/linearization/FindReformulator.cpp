/*
 * Rewrites find in place as arithmetic on membership tests, and supplies the in-place reset that
 * does it. FindReformulator::run reads the family, the value and the occurrence bounds from the
 * node, picks one of three forms and passes tracedReset a callback that adds the new operands. The
 * callback runs after the old operands are gone, so it works from the copies taken before.
 */
#include "presolve/linearization/FindReformulator.h"

#include <cstdint>
#include <memory>
#include <ostream>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace find_reformulator {

constexpr std::int32_t kResetTraceLevel = 7;

bool isCollection(PNode n) noexcept { return n.type() == kind::kList || n.type() == kind::kSet; }

PNode newContains(PDag& dag, PNode member, PNode value) {
  const PNode c = dag.addNode(kind::kContains, subvalue::kBool);
  c.setFailable(false);
  c.addOperand(member);
  c.addOperand(value);
  return c;
}

}  // namespace find_reformulator

using namespace find_reformulator;

void tracedReset(PNode node, NodeKind type, SubValueType subValueType, const std::function<void()>& build) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  if (auto* os = trace(TraceChannel::Preprocessing, kResetTraceLevel)) *os << "Resetting " << node.toString() << std::endl;
  // What the former domain says beyond the operands is a fact of the node's
  // own, to be kept in the new domain.
  std::unique_ptr<PDomain> kept;
  // The domain has to be cloned before the reset replaces it, and is put back into the new domain
  // once the operands that define that one are in place.
  if (node.domain() && !node.checkDomain()) kept = node.domain()->manager().clone(*node.domain());
  // Read before the reset and given to finalize at the end, so the marks carry over to the rebuilt
  // node.
  const std::uint8_t marks = node.restrictionMarks();
  resetNodeContent(node, type, subValueType, kResetDropOperands | kResetDropValue);
  // Calling an empty std::function would throw, so a reset without new content may pass none.
  if (build) build();
  if (kept && node.domain()) (void)kept->transferTo(node, node.domain());
  node.dag->setRestrictionMarks(node.index, node.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, kResetTraceLevel)) *os << "       to " << node.toString() << std::endl;
}

void FindReformulator::run(PNode find) {
  PDag& graph = dag();
  const PNode family = find.operand(0);
  const PNode value = find.operand(1);
  if (family.operandCount() == 0 || !isCollection(family.operand(0))) return;
  const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(family.domain());
  if (domain == nullptr) return;
  const DoubleInterval occurrence = domain->globalOccurrence();
  // An empty occurrence interval would pass the upper bound tests below without saying anything
  // about the members.
  if (occurrence.isEmpty()) return;
  std::vector<PNode> members;
  for (const PNode m : family.operands()) members.push_back(m);
  const auto n = static_cast<std::int64_t>(members.size());
  // The occurrence speaks of the family's values only: a value outside
  // them is in no member, and its find is -1, which only the at-most-one
  // form gives.
  const std::int64_t universe = collectionDomainSizeOf(family);
  const DoubleInterval searched = value.getBounds();
  // The whole range of the searched value must fit: with a universe of 5 values, bounds 0..4
  // qualify and 0..5 do not.
  const bool inUniverse = !searched.isEmpty() && searched.lo >= 0 && searched.hi <= static_cast<double>(universe) - 1;

  // Exactly one test is 1, so the sum is that member's index: if member 2 of 0..2 holds the value,
  // 0 * 0 + 1 * 0 + 2 * 1 = 2.
  if (inUniverse && occurrence.lo >= 1 && occurrence.hi <= 1) {
    tracedReset(find, kind::kScalarSum, subvalue::kInt, [&] {
      for (std::int64_t i = 0; i < n; ++i)
        find.addOperandWithIntCoefficient(newContains(graph, members[static_cast<std::size_t>(i)], value), i);
    });
  } else if (occurrence.hi <= 1) {
    tracedReset(find, kind::kScalarSum, subvalue::kInt, [&] {
      // The constant -1 is the result when no test is 1, and the coefficients are shifted by one
      // to make up for it: member 2 gives -1 + 3 = 2.
      graph.setValue(find.index, -1);
      for (std::int64_t i = 0; i < n; ++i)
        find.addOperandWithIntCoefficient(newContains(graph, members[static_cast<std::size_t>(i)], value), i + 1);
    });
  } else if (inUniverse && occurrence.lo >= 1) {
    // min over i of (i when member i holds the value, else n + 1): the
    // first member holding it, and some member always does.
    const std::int64_t none = n + 1;
    // With three members of which 1 and 2 hold the value, the terms are 4, 1 and 2 and the minimum
    // is 1. The filler n + 1 exceeds every index, so a member without the value cannot win.
    tracedReset(find, kind::kMin, subvalue::kInt, [&] {
      graph.setValue(find.index, static_cast<double>(none));
      for (std::int64_t i = 0; i < n; ++i) {
        const PNode term = graph.addNode(kind::kScalarSum, subvalue::kFloat);
        term.setFailable(false);
        // The term has no constant part; exactly one of its two tests is 1, so it equals either i
        // or the filler.
        graph.setValue(term.index, 0);
        const PNode held = newContains(graph, members[static_cast<std::size_t>(i)], value);
        const PNode notHeld = graph.addNode(kind::kNot, subvalue::kBool);
        notHeld.setFailable(false);
        notHeld.addOperand(held);
        term.addOperandWithIntCoefficient(held, i);
        term.addOperandWithIntCoefficient(notHeld, none);
        find.addOperand(term);
      }
    });
  }
}

}  // namespace vorlan
