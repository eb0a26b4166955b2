/*
 * Turns the question whether some member of a family holds a value into a count of the members
 * that do, compared with 1. All new nodes are made first, then tracedReset rebuilds the tested
 * node in place, so its parents need no change. With three members of which two hold the value,
 * the test reads 2 >= 1.
 */
#include "presolve/linearization/FamilyContainsReformulator.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/linearization/FindReformulator.h"

namespace vorlan {

namespace family_contains_reformulator {

// Coefficient lists index with 32-bit signed positions.
constexpr std::uint64_t kMaxCoefficients = std::uint64_t{1} << 31;

}  // namespace family_contains_reformulator

void FamilyContainsReformulator::run(PNode familyContains) {
  PDag& graph = dag();
  const PNode family = familyContains.operand(0);
  const PNode value = familyContains.operand(1);
  if (family.operandCount() == 0) return;
  const NodeKind first = family.operand(0).type();
  if (first != kind::kSet && first != kind::kList) return;
  std::vector<PNode> members;
  for (const PNode m : family.operands()) members.push_back(m);

  const PNode holders = graph.addNode(kind::kScalarSum, subvalue::kInt);
  for (const PNode member : members) {
    const PNode c = graph.addNode(kind::kContains, subvalue::kBool);
    c.setFailable(false);
    c.addOperand(member);
    c.addOperand(value);
    // Tested before the append, so operands and coefficients stay equal in number when the
    // exception is thrown.
    if (holders.coefficientCount() >= family_contains_reformulator::kMaxCoefficients)
      throw std::length_error("Maximum length reached");
    holders.addOperand(c);
    holders.addCoefficient(1.0);
  }
  // A sum of membership tests cannot fail.
  (void)holders.updateFailableByKind();
  const PNode one = graph.addIntConstant(1);
  // The reset drops the node's operands, which is why the family and the value were read into
  // locals beforehand.
  tracedReset(familyContains, kind::kGeq, subvalue::kBool, [&] {
    familyContains.addOperand(holders);
    familyContains.addOperand(one);
  });
}

}  // namespace vorlan
