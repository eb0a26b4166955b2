/*
 * Keeps set memberships as bitsets and moves them between layers, transactions and the Dag by XOR:
 * two sets differ exactly at the set bits of their XOR, and only those values are told or flipped.
 * A loadable set stores the new membership, then tells the child layers, then calls
 * contentChanged. A transaction holds one toggle bit per value, which commitTo replays into its
 * parent and rollback flips back in the Dag. Bitsets that meet in one operation must have the same
 * domain size.
 */
#include "localsearch/kernel/solution/SetSolution.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"

namespace vorlan {

namespace {

// Below one differing value in kSparseAssignRatio (and above that many
// values), an assignment changes the differing values one by one.
constexpr std::uint64_t kSparseAssignRatio = 16;

const NodeSetVar& setDecisionOf(const Dag& dag, NodeIndex node) {
  // The assert is what guards the downcast: the node must be a set decision, or the handler is
  // read as the wrong type.
  assert(dag.kernel().isSet(node));
  return static_cast<const NodeSetVar&>(dag.handler(node));
}

// Calls f(v) for every set bit v of a XOR b (equal bit counts), ascending.
template <class F>
void forEachSetDifference(const KernelBitset& a, const KernelBitset& b, F&& f) {
  for (std::size_t w = 0; w < a.words.size(); ++w) {
    // Each word is copied before its bits are visited, so f may change the bitsets without
    // disturbing the rest of that word. In word 1, bits 2 and 4 give v = 34, then 36; word & (word
    // - 1) drops the lowest set bit each time.
    std::uint32_t word = a.words[w] ^ b.words[w];
    while (word != 0) {
      f(static_cast<std::uint32_t>(w * 32 + static_cast<std::size_t>(std::countr_zero(word))));
      word &= word - 1;
    }
  }
}

// Calls f(v) for every set bit v, ascending.
template <class F>
void forEachSetMember(const KernelBitset& bits, F&& f) {
  for (std::size_t w = 0; w < bits.words.size(); ++w) {
    std::uint32_t word = bits.words[w];
    while (word != 0) {
      f(static_cast<std::uint32_t>(w * 32 + static_cast<std::size_t>(std::countr_zero(word))));
      word &= word - 1;
    }
  }
}

// No range test: v = 37 flips bit 5 of word 1, so callers check v against bitCount or take it from
// a bitset of the same size.
void flipSetBit(KernelBitset& bits, std::uint32_t v) noexcept { bits.words[v >> 5] ^= 1u << (v & 31); }

std::int64_t setPopulation(const KernelBitset& bits) noexcept {
  std::int64_t count = 0;
  for (std::uint32_t word : bits.words) count += std::popcount(word);
  return count;
}

// 0 for a set without descriptor (no context can be built over it).
std::uint32_t setDomainSize(const KernelDag& kernel, NodeIndex node) {
  const auto* structure = dynamic_cast<const NodeSetStructure*>(kernel.structure(node));
  return structure != nullptr ? structure->domainSize : 0;
}

}  // namespace

SetSolution::~SetSolution() = default;

// NodeSolution and SetSolution are unrelated bases joined only in the concrete classes, so this
// needs a dynamic_cast across the hierarchy; a static_cast would not compile. A null argument
// gives null.
SetSolution* asSetSolution(NodeSolution* solution) noexcept { return dynamic_cast<SetSolution*>(solution); }

const LoadableSetSolution* asLoadableSet(const NodeSolution* solution) noexcept {
  return dynamic_cast<const LoadableSetSolution*>(solution);
}

LoadableSetSolution* asLoadableSet(NodeSolution* solution) noexcept {
  return dynamic_cast<LoadableSetSolution*>(solution);
}

// ---------------------------------------------------------------------------
// LoadableSetSolution

void LoadableSetSolution::sizeFor(const KernelDag& kernel, NodeIndex node) {
  members_.resize(setDomainSize(kernel, node));
}

// A child hears of a change after the caller has stored it here. Each child layer must hold a set
// for the same node.
void LoadableSetSolution::tellChildren(std::uint32_t v, bool wasMember, bool isMember) {
  const NodeIndex node = setNode();
  for (IncrementalSolution* child : owningLayer().children()) {
    LoadableSetSolution* set = asLoadableSet(child->nodeSolution(node));
    assert(set != nullptr);
    set->parentChanged(v, wasMember, isMember);
  }
}

void LoadableSetSolution::toggle(std::uint32_t v, bool, bool isMember) {
  // wasMember is ignored: the stored bit decides whether anything changes, so children and
  // contentChanged hear of real changes only. With a domain size of 0 every v is out of range and
  // the call does nothing.
  if (v >= members_.bitCount || members_.test(v) == isMember) return;
  flipSetBit(members_, v);
  tellChildren(v, !isMember, isMember);
  contentChanged();
}

void LoadableSetSolution::assign(const KernelBitset& members) {
  assert(members.bitCount == members_.bitCount);
  KernelBitset difference = members_;
  for (std::size_t w = 0; w < difference.words.size(); ++w) difference.words[w] ^= members.words[w];
  const std::int64_t k = setPopulation(difference);
  const std::uint64_t n = members_.bitCount;
  // With n = 320, 19 differing values (19 * 16 = 304) are flipped one by one, while 20 (320, not
  // below n) copy all words. Domains of 16 values or fewer take the copy. In the first branch a
  // child is told of v while later values still have their old membership here; in the second the
  // whole new set is already stored.
  if (n > kSparseAssignRatio && static_cast<std::uint64_t>(k) * kSparseAssignRatio < n) {
    forEachSetMember(difference, [&](std::uint32_t v) {
      const bool isMember = members.test(v);
      flipSetBit(members_, v);
      tellChildren(v, !isMember, isMember);
    });
  } else {
    members_.words = members.words;
    forEachSetMember(difference, [&](std::uint32_t v) {
      const bool isMember = members.test(v);
      tellChildren(v, !isMember, isMember);
    });
  }
  // Once for the whole assignment, and not at all when the sets were equal, so an incremental
  // layer is not marked modified for nothing.
  if (k > 0) contentChanged();
}

void LoadableSetSolution::loadInto(NodeIndex node, Dag& dag) const {
  const NodeSetVar& set = setDecisionOf(dag, node);
  // The tentative membership is the committed one with the toggles flipped.
  KernelBitset tentative = set.committedMembers();
  // The tentative set is built as a copy before the first flip, so the flips below cannot alter
  // the difference being walked. Moves already pending in the Dag are counted in and not flipped a
  // second time.
  const KernelBitset& toggles = set.toggles();
  for (std::size_t w = 0; w < tentative.words.size(); ++w) tentative.words[w] ^= toggles.words[w];
  forEachSetDifference(tentative, members_, [&](std::uint32_t v) { dag.flipSetElement(node, static_cast<double>(v)); });
}

// ---------------------------------------------------------------------------
// RootSetSolution

void RootSetSolution::copyFrom(const LoadableNodeSolution& other) {
  const LoadableSetSolution* set = asLoadableSet(&other);
  assert(set != nullptr);
  assignFrom(*set);
}

void RootSetSolution::loadInto(Dag& dag) const { LoadableSetSolution::loadInto(node(), dag); }

void RootSetSolution::initialize(LoadableSolution& layer, NodeIndex node) {
  bind(layer, node);
  sizeFor(layer.kernel(), node);
}

LoadableSolution& RootSetSolution::owningLayer() noexcept { return static_cast<LoadableSolution&>(layer()); }

// ---------------------------------------------------------------------------
// IncrementalSetSolution

void IncrementalSetSolution::copyFrom(const LoadableNodeSolution& other) {
  const LoadableSetSolution* set = asLoadableSet(&other);
  assert(set != nullptr);
  assignFrom(*set);
}

void IncrementalSetSolution::loadInto(Dag& dag) const { LoadableSetSolution::loadInto(node(), dag); }

void IncrementalSetSolution::attach(LoadableSolution& layer, NodeIndex node) {
  // bind must come first, since parentNodeSolution reads the layer and node it stores. The words
  // are then written straight into storage, without toggle or assign, so the fresh copy neither
  // marks the decision modified nor tells any child.
  bind(layer, node);
  sizeFor(layer.kernel(), node);
  const LoadableSetSolution* parent = asLoadableSet(parentNodeSolution());
  assert(parent != nullptr);
  // Same descriptor, same size: the words copy as they are.
  if (parent != nullptr && parent->members().bitCount == storage().bitCount) storage().words = parent->members().words;
}

LoadableSolution& IncrementalSetSolution::owningLayer() noexcept { return static_cast<LoadableSolution&>(layer()); }

// ---------------------------------------------------------------------------
// SetTransaction

void SetTransaction::initialize(Transaction& transaction, NodeIndex node) {
  bind(transaction, node);
  toggles_.resize(setDomainSize(transaction.kernel(), node));
  count_ = 0;
}

void SetTransaction::toggle(std::uint32_t v, bool wasMember, bool isMember) {
  // The two flags matter only by being different; the direction is not kept, as commitTo derives
  // it from the committed set.
  if (wasMember == isMember || v >= toggles_.bitCount) return;
  flipSetBit(toggles_, v);
  // The flip comes first, so the test sees the new toggle. A value added and later removed takes
  // count_ from 0 to 1 and back to 0, and report then withdraws the mark.
  count_ += toggles_.test(v) ? 1 : -1;
  report();
}

void SetTransaction::assign(const KernelBitset& members) {
  toggles_ = members;
  count_ = setPopulation(toggles_);
  report();
}

// Passing false clears the mark again, so every change of count_ that should be visible to the
// transaction has to end here.
void SetTransaction::report() { transaction().markCollection(position(), count_ != 0); }

void SetTransaction::recordDifference(const LoadableSolution& solution, const Dag& dag) {
  const LoadableSetSolution* stored = asLoadableSet(solution.nodeSolution(node()));
  assert(stored != nullptr);
  const KernelBitset& committed = setDecisionOf(dag, node()).committedMembers();
  // The flips are combined with toggles already present, and a flip may clear one of them. The
  // count is therefore taken afresh below and not raised per value.
  forEachSetDifference(committed, stored->members(), [this](std::uint32_t v) { flipSetBit(toggles_, v); });
  count_ = setPopulation(toggles_);
  report();
}

void SetTransaction::recordCommit(const Dag& dag) {
  const CollectionData<double>& view = setDecisionOf(dag, node()).view();
  view.forEachAddedValue([this](std::int64_t v) { toggle(static_cast<std::uint32_t>(v), false, true); });
  view.forEachRemovedValue([this](std::int64_t v) { toggle(static_cast<std::uint32_t>(v), false, true); });
}

void SetTransaction::commitTo(const Dag& dag, NodeSolution& target) {
  SetSolution* parent = asSetSolution(&target);
  assert(parent != nullptr);
  const NodeSetVar& set = setDecisionOf(dag, node());
  forEachSetMember(toggles_, [&](std::uint32_t v) {
    // A set toggle means the membership is now the opposite of the one at the start, so the old
    // side is !member. A parent transaction flips its own toggle for v, which cancels when the
    // parent had already recorded the opposite change.
    const bool member = set.isCommittedMember(v);
    parent->toggle(v, !member, member);
  });
  clear();
}

void SetTransaction::rollback(Dag& dag) {
  // A second flip restores a binary membership, so no old values are needed. This holds when the
  // Dag's tentative set equals its committed one at the call.
  forEachSetMember(toggles_, [&](std::uint32_t v) { dag.flipSetElement(node(), static_cast<double>(v)); });
  clear();
  report();
}

void SetTransaction::clear() noexcept {
  std::fill(toggles_.words.begin(), toggles_.words.end(), 0u);
  count_ = 0;
}

}  // namespace vorlan
