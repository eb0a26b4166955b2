/*
 * Answers questions about a family of collections over the values 0 to n - 1: which member holds a
 * value, whether one does, and whether the members are disjoint, cover the domain or partition it.
 * Each query can be computed in two ways. In the dag it reads the owners and counters of the
 * NodeCollectionFamily found in init, and find and contains compare the owner with a plain scan in
 * isCorrectlyCommitted. In a compiled function, registerInSubDag installs a step that works from
 * the members' slots alone, so registration and step must agree on the slot order.
 */
#include "localsearch/kernel/dag/NodeFamilyQueries.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;

// Null when the node has no child, when the child has no handler yet, or when that handler is of
// another class. The family's handler must therefore exist before a query's init runs.
const NodeCollectionFamily* familyOfQuery(const Dag& dag, NodeIndex node) noexcept {
  const KernelDag& k = dag.kernel();
  if (k.nbChildren(node) == 0) return nullptr;
  return dynamic_cast<const NodeCollectionFamily*>(dag.handlerOrNull(k.child(node, 0)));
}

// Two children: a family and a boolean or integer scalar. The openings of
// the two find messages and of the value message end with two blanks.
void checkFamilyQuery(const Dag& dag, NodeIndex node, const char* countEnding, const char* familyOpening) {
  // The count is checked first because the tests below read children 0 and 1. Messages number
  // children from 1, so child index 1 is "Child #2".
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, countEnding);
  if (k.kind[k.child(node, 0)] != kind::kCollectionFamily) {
    throwChildError(k, node, familyOpening, " must be a family of collections.");
  }
  if (!isIntegerScalar(k, k.child(node, 1))) throwChildError(k, node, "Child #2 of  ", " must have an integer domain.");
}

// The tentative owner of v truncated, -1 outside [0, n); the family is
// bound (a query without one reads no owner: -1).
std::int64_t tentativeOwner(const NodeCollectionFamily* family, double v) noexcept {
  // The range test must precede the cast to std::uint32_t: -1 would otherwise wrap to 4294967295.
  // Saturation keeps a huge value such as 1e30 out of range instead of making the conversion
  // undefined. With n = 5, a value of 4 is looked up and 5 gives -1.
  const std::int64_t i = toInt64Saturated(v);
  if (family == nullptr || i < 0 || i >= static_cast<std::int64_t>(family->domainSize())) return -1;
  return family->tentativeOwnerOf(static_cast<std::uint32_t>(i));
}

// The position of the first member holding v, scanning their views in
// order; -1 when none does.
std::int64_t firstHolder(const Dag& dag, NodeIndex family, double v) noexcept {
  // When several members hold v the lowest position wins. The commit checks compare this with the
  // family's owner, so the family must follow the same rule.
  const KernelDag& k = dag.kernel();
  for (std::uint32_t p = 0; p < k.nbChildren(family); ++p) {
    const CollectionData<double>* member = collectionDataOf<double>(dag, k.child(family, p));
    if (member != nullptr && member->contains(v)) return p;
  }
  return -1;
}

// The value, then every member of the family, then the result.
void registerMembersStep(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler,
                         SubDagStepCallback step, bool withValue) {
  // The order of registration fixes the slot numbers the steps rely on. With 3 members and a
  // value, slot 0 is the value, 1 to 3 the members and 4 the result; without a value the members
  // take 0 to 2 and the result 3. The members are registered directly, not the family node.
  compiler.beginStep(node, step);
  if (withValue) compiler.registerNode(kernel.child(node, 1));
  if (kernel.nbChildren(node) > 0) {
    for (NodeIndex member : kernel.childrenOf(kernel.child(node, 0))) compiler.registerNode(member);
  }
  compiler.registerScalarOutput(node);
}

// Must count exactly the members registerMembersStep registered, since the result slot is derived
// from it.
std::uint32_t stepMemberCount(const EvaluationFrame& frame, NodeIndex node) noexcept {
  const KernelDag& k = *frame.model;
  return k.nbChildren(node) > 0 ? k.nbChildren(k.child(node, 0)) : 0;
}

// Slots: the value, the members, the result. The first member holding v,
// -1 when none; NaN for a NaN value.
double findInSlots(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots, std::uint32_t& resultSlot) {
  const std::uint32_t m = stepMemberCount(frame, node);
  // Set before the NaN return, because the callers write their result to this slot in that case
  // too.
  resultSlot = m + 1;
  const double v = slots[0].scalar();
  if (std::isnan(v)) return kNaN;
  for (std::uint32_t p = 0; p < m; ++p) {
    const CollectionData<double>* member = asNumberView(slots[1 + p].collection());
    // A member without a number view, or an undefined one, holds nothing and is skipped, but still
    // counts in the positions.
    if (member != nullptr && !member->isUndefined() && member->contains(v)) return p;
  }
  return -1;
}

void findStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  std::uint32_t out = 0;
  const double position = findInSlots(frame, node, slots, out);
  slots[out].scalarCell() = position;
}

void familyContainsStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  std::uint32_t out = 0;
  const double position = findInSlots(frame, node, slots, out);
  // NaN is tested first: it compares false with 0, so an undefined value would otherwise read as
  // "not contained".
  slots[out].scalarCell() = std::isnan(position) ? kNaN : (position >= 0 ? 1.0 : 0.0);
}

// Slots: the members, the result. Every element of every member sets its
// bit in a bitset of n bits; one whose bit is set already, or outside
// [0, n) (where it has no bit), is a repetition.
template <NodeFamilyTest::Test test>
void familyTestStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const KernelDag& k = *frame.model;
  const std::uint32_t m = stepMemberCount(frame, node);
  const std::uint32_t n = k.nbChildren(node) > 0 ? familyDomainSize(k, k.child(node, 0)) : 0;
  // Rounds up to whole words: n = 70 gives 133 / 64 = 2 words. For n = 0 there are none, and the
  // range test below rejects each element before a word is read.
  std::vector<std::uint64_t> bits((static_cast<std::size_t>(n) + 63) / 64, 0);
  std::vector<double> elements;
  bool repetition = false;
  std::uint64_t distinct = 0;
  // One repetition settles Disjoint, so only that test stops early; Cover still needs the full
  // distinct count.
  for (std::uint32_t p = 0; p < m && !(repetition && test == NodeFamilyTest::Test::Disjoint); ++p) {
    elements.clear();
    if (const CollectionDataBase* member = slots[p].collection()) appendCollectionElements(*member, elements);
    for (double x : elements) {
      const std::int64_t v = toInt64Saturated(x);
      if (v < 0 || v >= static_cast<std::int64_t>(n)) {
        repetition = true;
        continue;
      }
      // Splits v into word and bit: v = 70 is bit 6 of word 1.
      std::uint64_t& word = bits[static_cast<std::size_t>(v) >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (v & 63);
      if ((word & bit) != 0) {
        repetition = true;
      } else {
        word |= bit;
        ++distinct;
      }
    }
  }
  double result = 0;
  // With n = 3 and members {0, 1} and {1, 2}, the 1 repeats and distinct is 3: Cover gives 1,
  // Partition and Disjoint give 0. An element outside the domain spoils the last two but leaves
  // Cover alone. An empty family over n = 0 passes all three.
  switch (test) {
    case NodeFamilyTest::Test::Partition: result = !repetition && distinct == n ? 1 : 0; break;
    case NodeFamilyTest::Test::Disjoint: result = repetition ? 0 : 1; break;
    case NodeFamilyTest::Test::Cover: result = distinct == n ? 1 : 0; break;
  }
  slots[m].scalarCell() = result;
}

}  // namespace

// --- find, family_contains ---

void NodeFind::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeFamilyContains::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeFind::checkChildren(const Dag& dag, NodeIndex node) const {
  checkFamilyQuery(dag, node, " must have two children.", "Child #1 of  ");
}

void NodeFamilyContains::checkChildren(const Dag& dag, NodeIndex node) const {
  checkFamilyQuery(dag, node, " must have exactly two children.", "Child #1 of ");
}

void NodeFind::init(Dag& dag, NodeIndex node) {
  // Set before the base init, so that the pointer is in place for whatever that call evaluates.
  family_ = familyOfQuery(dag, node);
  NodeValue<long long>::init(dag, node);
}

void NodeFamilyContains::init(Dag& dag, NodeIndex node) {
  family_ = familyOfQuery(dag, node);
  NodeBoolean::init(dag, node);
}

double NodeFind::computeTValue(Dag& dag, NodeIndex node) {
  const double v = dag.tValue(dag.kernel().child(node, 1));
  // An undefined value must stay NaN and not reach the integer conversion in tentativeOwner. A
  // defined value that no member holds gives -1.
  if (std::isnan(v)) return kNaN;
  return static_cast<double>(tentativeOwner(family_, v));
}

double NodeFamilyContains::computeTValue(Dag& dag, NodeIndex node) {
  const double v = dag.tValue(dag.kernel().child(node, 1));
  if (std::isnan(v)) return kNaN;
  return tentativeOwner(family_, v) >= 0 ? 1.0 : 0.0;
}

// Between moves the committed and tentative contents agree, so the scan
// reads the members' views as they stand. A NaN value has no holder: the
// value must be NaN.
bool NodeFind::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const double v = dag.value(k.child(node, 1));
  // Recomputes from the family's owner, then compares with the independent scan. If this is NaN
  // while v is not, the inequality below is true and the check fails as it should.
  const double value = computeTValue(dag, node);
  if (std::isnan(v)) {
    if (!std::isnan(value)) return false;
  } else if (value != static_cast<double>(firstHolder(dag, k.child(node, 0), v))) {
    return false;
  }
  return NodeValue<long long>::isCorrectlyCommitted(dag, node);
}

bool NodeFamilyContains::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const double v = dag.value(k.child(node, 1));
  const double value = computeTValue(dag, node);
  if (std::isnan(v)) {
    if (!std::isnan(value)) return false;
  } else if (value != (firstHolder(dag, k.child(node, 0), v) >= 0 ? 1.0 : 0.0)) {
    return false;
  }
  return NodeBoolean::isCorrectlyCommitted(dag, node);
}

void NodeFind::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The final true puts the value in slot 0, where findInSlots reads it.
  registerMembersStep(kernel, node, compiler, findStep, true);
}

void NodeFamilyContains::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                          SubDagFunctionCompiler& compiler) {
  registerMembersStep(kernel, node, compiler, familyContainsStep, true);
}

// --- partition, disjoint, cover ---

void NodePartition::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeDisjoint::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeCover::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// Accepts any children, so family_ can be null after init; computeTValue and violationOf test for
// that.
void NodeFamilyTest::checkChildren(const Dag&, NodeIndex) const {}

void NodeFamilyTest::init(Dag& dag, NodeIndex node) {
  family_ = familyOfQuery(dag, node);
  NodeBoolean::init(dag, node);
}

// Picks the family counter that is zero exactly when the test holds. It dereferences family_, so
// callers must rule out null first.
std::int32_t NodeFamilyTest::wrongValues(bool tentative) const noexcept {
  switch (test_) {
    case Test::Partition: return tentative ? family_->tentativeViolations() : family_->committedViolations();
    case Test::Disjoint: return tentative ? family_->tentativeOverCovered() : family_->committedOverCovered();
    case Test::Cover: return tentative ? family_->tentativeUncovered() : family_->committedUncovered();
  }
  return 0;
}

double NodeFamilyTest::computeTValue(Dag&, NodeIndex) {
  if (family_ == nullptr) return kNaN;
  return wrongValues(true) == 0 ? 1.0 : 0.0;
}

double NodeFamilyTest::violationOf(const Dag& dag, NodeIndex node, double x, bool tentative) const {
  const KernelDag& k = dag.kernel();
  // NaN costs 1 unless the node is failable. Otherwise the bounds decide: a node that must be 1
  // costs its number of wrong values, so 3 of them give 3 and not just 1; a node that must be 0
  // costs 1 when it is 1; a free node costs nothing.
  if (std::isnan(x)) return k.isFailable(node) ? 0 : 1;
  if (k.maxBound[node] != 0) {
    return k.minBound[node] == 1 && family_ != nullptr ? static_cast<double>(wrongValues(tentative)) : 0;
  }
  return x == 1 ? 1 : 0;
}

double NodeFamilyTest::intViolation(const Dag& dag, NodeIndex node) const {
  return violationOf(dag, node, dag.value(node), false);
}

// The value and the counters must come from the same state: both tentative here, both committed in
// intViolation.
double NodeFamilyTest::intTentativeViolation(const Dag& dag, NodeIndex node) const {
  return violationOf(dag, node, dag.tValue(node), true);
}

void NodeFamilyTest::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The step receives no handler object and so cannot read test_; the switch turns it into a
  // template argument. Passing false leaves out the value, so the members start at slot 0.
  switch (test_) {
    case Test::Partition: registerMembersStep(kernel, node, compiler, familyTestStep<Test::Partition>, false); break;
    case Test::Disjoint: registerMembersStep(kernel, node, compiler, familyTestStep<Test::Disjoint>, false); break;
    case Test::Cover: registerMembersStep(kernel, node, compiler, familyTestStep<Test::Cover>, false); break;
  }
}

}  // namespace vorlan
