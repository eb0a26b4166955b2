/*
 * Carries the set decision through a move: flip and clear record toggles and keep the tentative
 * member count, evaluate turns the values that entered or left into a new violation count, and
 * commit or rollback ends the move. After init the committed bits change only in commit, so a
 * rollback needs no saved copy of the set. init must run first: it sizes the bitsets and gives the
 * view pointers to this object's fields, and the edits and evaluate then read the set through that
 * view.
 */
#include "localsearch/kernel/collections/NodeSetVar.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <ostream>
#include <string>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

namespace {

// Sets the bits of the listed values that lie in [0, n) in an n-bit set;
// the number of distinct values set.
std::int64_t setVarListedBits(KernelBitset& bits, std::uint32_t n, const std::vector<std::int64_t>& values) {
  bits.resize(n);
  std::int64_t distinct = 0;
  for (std::int64_t v : values) {
    // Values outside the domain and repeats are skipped, so the result can start the violation
    // count: with n = 5 the list {3, 3, 9} sets bit 3 and returns 1.
    if (v < 0 || v >= static_cast<std::int64_t>(n)) continue;
    const auto value = static_cast<std::uint32_t>(v);
    if (bits.test(value)) continue;
    bits.set(value);
    ++distinct;
  }
  return distinct;
}

// A bitset that was never sized stands for an empty list, so bitCount is tested before any bit is
// read.
bool setVarHolds(const KernelBitset& bits, std::uint32_t v) noexcept { return bits.bitCount != 0 && bits.test(v); }

void setVarZeroWords(KernelBitset& bits) noexcept { std::fill(bits.words.begin(), bits.words.end(), 0u); }

std::int64_t setVarBitCount(const KernelBitset& bits) noexcept {
  std::int64_t count = 0;
  for (std::uint32_t word : bits.words) count += std::popcount(word);
  return count;
}

}  // namespace

NodeSetVar::NodeSetVar() : cursor_(&committedBits_) {}
NodeSetVar::~NodeSetVar() = default;

void NodeSetVar::flip(double x) {
  const std::int64_t v = toInt64Saturated(x);
  assert(v >= 0 && v < static_cast<std::int64_t>(domainSize_));
  const auto value = static_cast<std::uint32_t>(v);
  // A value is listed once however often the move flips it. Flipped twice, it stays in touched_
  // with its toggle bit clear again, which is why commit tests that bit.
  if (!touchedBits_.test(value)) {
    touched_.push_back(value);
    touchedBits_.set(value);
  }
  // A word holds 32 values: 37 is bit 5 of word 1. The toggle comes before the count because
  // contains must see the new membership: true means x has just entered, false that it has just
  // left.
  toggleBits_.words[value >> 5] ^= 1u << (value & 31);
  tentativeCount_ += view_.contains(x) ? 1 : -1;
}

bool NodeSetVar::clear() {
  if (tentativeCount_ == 0) return false;
  // The members are listed first: flipping changes what the walk reads.
  members_.clear();
  view_.forEachTentative([this](double x) { members_.push_back(static_cast<std::uint64_t>(x)); });
  // Going through flip keeps the touched list, the toggle bits and the count in step. A member
  // added earlier in the same move is simply toggled back to absent.
  for (std::uint64_t v : members_) flip(static_cast<double>(v));
  return true;
}

// Adjusts tentativeViolation_ in place, from the committed count that the last commit or rollback
// left there, so a second run on the same move would count its changes twice. With 4 required and
// 7 forbidden, a move that removes 4 and adds 7 raises the count by 2.
void NodeSetVar::evaluate(Dag&, NodeIndex) {
  // Both tests apply to every value: one both required and forbidden stops
  // missing and starts being present as it enters, a net 0, as the recount
  // of isCorrectlyCommitted counts it.
  view_.forEachAddedValue([this](std::int64_t v) {
    const auto value = static_cast<std::uint32_t>(v);
    if (setVarHolds(requiredBits_, value)) --tentativeViolation_;
    if (setVarHolds(forbiddenBits_, value)) ++tentativeViolation_;
  });
  view_.forEachRemovedValue([this](std::int64_t v) {
    const auto value = static_cast<std::uint32_t>(v);
    if (setVarHolds(forbiddenBits_, value)) --tentativeViolation_;
    if (setVarHolds(requiredBits_, value)) ++tentativeViolation_;
  });
}

void NodeSetVar::commit(Dag&, NodeIndex) {
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  for (std::uint64_t v : touched_) {
    const auto value = static_cast<std::uint32_t>(v);
    // Only a toggle still set changes the committed bit. It is reset at once, so the clearing
    // below has just touchedBits_ left to empty, unlike in rollback.
    if (!toggleBits_.test(value)) continue;
    committedBits_.words[value >> 5] ^= 1u << (value & 31);
    toggleBits_.reset(value);
    lowest = std::min<std::int64_t>(lowest, value);
  }
  // The choice depends on touched_.size(), so it is made before the list is emptied. With a domain
  // of 4096, up to 3 touched values are cleared bit by bit (3 * 1024 < 4096), 4 or more word by
  // word.
  lastClearPerBit_ = clearsPerBit();
  if (lastClearPerBit_) {
    for (std::uint64_t v : touched_) touchedBits_.reset(static_cast<std::uint32_t>(v));
  } else {
    setVarZeroWords(touchedBits_);
  }
  touched_.clear();
  committedCount_ = tentativeCount_;
  committedViolation_ = tentativeViolation_;
  // A value flipped back and forth changed nothing: it keeps the cache.
  if (lowest != std::numeric_limits<std::int64_t>::max()) cursor_.lowerWatermark(lowest);
}

void NodeSetVar::rollback(Dag&, NodeIndex) {
  // The toggles are dropped without reaching the committed bits, so the cursor over those bits
  // needs no notice here.
  lastClearPerBit_ = clearsPerBit();
  if (lastClearPerBit_) {
    for (std::uint64_t v : touched_) {
      touchedBits_.reset(static_cast<std::uint32_t>(v));
      toggleBits_.reset(static_cast<std::uint32_t>(v));
    }
  } else {
    setVarZeroWords(touchedBits_);
    setVarZeroWords(toggleBits_);
  }
  touched_.clear();
  tentativeCount_ = committedCount_;
  tentativeViolation_ = committedViolation_;
}

void NodeSetVar::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  if (kernel.nbChildren(node) != 0) {
    throw KernelError("Node " + kernel.describeNode(node) + " cannot have any child.");
  }
}

void NodeSetVar::init(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  structure_ = dynamic_cast<const NodeSetStructure*>(kernel.structure(node));
  if (structure_ == nullptr) {
    throw KernelError("Set decision " + std::to_string(node) + " has no set structure.");
  }
  domainSize_ = structure_->domainSize;
  committedBits_.resize(domainSize_);
  toggleBits_.resize(domainSize_);
  touchedBits_.resize(domainSize_);
  touched_.clear();
  committedCount_ = tentativeCount_ = 0;
  cursor_.attach(&committedBits_);
  view_.copyFrom(CollectionData<double>::ofSetDecision(
      {&committedBits_, &toggleBits_, &cursor_, &touched_, &domainSize_, &committedCount_, &tentativeCount_}));
  // Starting from unsized bitsets drops the constraint of an earlier init and leaves them unsized
  // when the descriptor lists nothing.
  requiredBits_ = KernelBitset{};
  forbiddenBits_ = KernelBitset{};
  std::int64_t missing = 0;
  if (!structure_->neededValues.empty()) missing = setVarListedBits(requiredBits_, domainSize_, structure_->neededValues);
  if (!structure_->forbiddenValues.empty()) setVarListedBits(forbiddenBits_, domainSize_, structure_->forbiddenValues);
  // The set starts empty: every required value is missing.
  committedViolation_ = tentativeViolation_ = missing;
}

// Walks the whole domain and uses no running count, which lets isCorrectlyCommitted check the
// total that evaluate keeps by increments.
std::int64_t NodeSetVar::recountViolation() const noexcept {
  const std::uint32_t n = domainSize_;
  const bool required = requiredBits_.bitCount == n;
  const bool forbidden = forbiddenBits_.bitCount == n;
  if (n == 0 || (!required && !forbidden)) return 0;
  std::int64_t count = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (committedBits_.test(v)) {
      if (forbidden && forbiddenBits_.test(v)) ++count;
    } else if (required && requiredBits_.test(v)) {
      ++count;
    }
  }
  return count;
}

bool NodeSetVar::isCorrectlyCommitted(Dag&, NodeIndex) {
  // True only between moves: a pending toggle or touched value already fails. The member count is
  // then rebuilt from the bits themselves.
  if (committedCount_ != tentativeCount_ || !touched_.empty()) return false;
  if (setVarBitCount(toggleBits_) != 0 || setVarBitCount(touchedBits_) != 0) return false;
  if (committedCount_ != setVarBitCount(committedBits_)) return false;
  if (committedViolation_ != tentativeViolation_) return false;
  return recountViolation() == committedViolation_;
}

void NodeSetVar::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  os << "\n\n";
  os << "PosInNodes= " << node << "\n";
  os << "Operator= " << dag.kernel().describeNode(node) << "\n";
  os << "isCorrectlyCommitted=" << (isCorrectlyCommitted(dag, node) ? 1 : 0) << "\n";
  for (std::uint32_t i = 0; i < domainSize_; ++i) {
    os << "Value " << i << ": " << (view_.hasMemberIndex(i) ? 1 : 0) << " -> " << (view_.containsIndex(i) ? 1 : 0)
       << "\n";
  }
}

bool NodeSetVar::isViolatedTentative(const Dag&, NodeIndex) const { return tentativeViolation_ > 0; }
bool NodeSetVar::isViolatedCommitted(const Dag&, NodeIndex) const { return committedViolation_ > 0; }
double NodeSetVar::intViolation(const Dag&, NodeIndex) const { return static_cast<double>(committedViolation_); }
double NodeSetVar::intTentativeViolation(const Dag&, NodeIndex) const {
  return static_cast<double>(tentativeViolation_);
}

void NodeSetVar::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeSetVar::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

std::uint32_t NodeSetVar::dimension(const Dag&, NodeIndex) const { return 1; }

}  // namespace vorlan
