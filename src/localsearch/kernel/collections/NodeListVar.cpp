/*
 * Holds a list decision, an ordered list of distinct integers from a domain, with a tentative
 * version laid over the committed one. Edits write sparse records, at most one per position, which
 * are indexed by position and by value, and note the values that may have entered or left.
 * evaluate turns these into a change of the violation count: needed values missing plus forbidden
 * values present. commit folds the records into the committed arrays, while rollback discards
 * them. One of the two has to close a move before the next begins, since evaluate adds to a
 * running count.
 */
#include "localsearch/kernel/collections/NodeListVar.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

namespace {

// Marks a position without an element. Being negative, it is outside the domain and gets no entry
// in the tables indexed by value.
constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();
constexpr std::uint32_t kNoEntry = ListDecisionFields::kNoListEntry;

void setBits(KernelBitset& bits, std::uint32_t n, const std::vector<std::int64_t>& values) {
  bits.resize(n);
  for (std::int64_t v : values) {
    // Values outside the domain are dropped here, so they can neither be missing nor present
    // later.
    if (v >= 0 && v < static_cast<std::int64_t>(n)) bits.set(static_cast<std::uint32_t>(v));
  }
}

// A set that init left empty has no bits at all, so its size is tested before any bit is read.
bool holds(const KernelBitset& bits, std::uint32_t v) noexcept { return bits.bitCount != 0 && bits.test(v); }

}  // namespace

double intVectorValueAt(const std::vector<std::int64_t>& elements, std::int64_t index) noexcept {
  if (index < 0 || index >= static_cast<std::int64_t>(elements.size())) return std::numeric_limits<double>::quiet_NaN();
  return int64ToDouble(elements[static_cast<std::size_t>(index)]);
}

NodeListVar::NodeListVar() = default;
NodeListVar::~NodeListVar() = default;

std::int64_t NodeListVar::tentativePositionOf(std::int64_t v) const noexcept { return view_.listPositionOf(v); }

std::int64_t NodeListVar::committedPositionOf(std::int64_t v) const {
  // The position table keeps stale entries for values that left the list, so membership decides
  // first whether its entry means anything.
  if (!inDomain(v) || !memberBits_.test(static_cast<std::uint32_t>(v))) return -1;
  return committedPositionByValue_[static_cast<std::size_t>(v)];
}

bool NodeListVar::setElement(std::uint32_t p, double x) {
  const std::int64_t a = toInt64Saturated(x);
  // An undefined element has no position to look up; the negative q makes placeElement treat it as
  // absent from the list.
  return placeElement(p, x, a == kUndefined ? kUndefined : view_.listPositionOf(a));
}

// Puts x at p, where q is the present position of x or negative if it has none. In [4, 7, 2],
// placing 2 at position 0 turns position 2 into a hole, touches 4 as leaving and gives [2, 7,
// hole]. The value 2 is not touched, because it stays a member.
bool NodeListVar::placeElement(std::uint32_t p, double x, std::int64_t q) {
  if (q == static_cast<std::int64_t>(p)) return false;
  // Read before the records below overwrite it, otherwise the displaced value would be lost and
  // its departure not counted.
  const double old = tentativeElementAt(p);
  if (q < 0) {
    touchValue(x);
  } else {
    recordElementChange(static_cast<std::uint32_t>(q), std::numeric_limits<double>::quiet_NaN());
  }
  if (!std::isnan(old)) touchValue(old);
  recordElementChange(p, x);
  return true;
}

bool NodeListVar::resize(std::uint32_t length) {
  if (length == tentativeLength_) return false;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // New positions start as explicit holes, to be filled by later setElement calls.
  for (std::uint32_t i = tentativeLength_; i < length; ++i) recordElementChange(i, kNaN);
  for (std::uint32_t j = length; j < tentativeLength_; ++j) {
    // A value cut off is noted before its position is overwritten. The length itself changes after
    // both loops, which still need the former one.
    touchValue(tentativeElementAt(j));
    recordElementChange(j, kNaN);
  }
  tentativeLength_ = length;
  return true;
}

void NodeListVar::recordElementChange(std::uint32_t p, double x) { recordElement(p, toInt64Saturated(x)); }

void NodeListVar::reverseRange(std::uint32_t s, std::uint32_t k) {
  for (std::uint32_t i = s; i < s + k / 2; ++i) {
    // Mirrors i within the range: s = 2 and k = 5 swap 2 with 6 and 3 with 5, and leave the middle
    // position 4 alone. No value is touched, as the members stay the same.
    const std::uint32_t j = 2 * s + k - 1 - i;
    // Both elements are read before either is written, since the first write replaces one of them.
    const std::int64_t x = elementAt(i);
    const std::int64_t y = elementAt(j);
    recordElement(i, y);
    recordElement(j, x);
  }
}

void NodeListVar::recordElement(std::uint32_t p, std::int64_t value) {
  const std::int32_t r = recordAt(p);
  if (r < 0) {
    const auto index = static_cast<std::int32_t>(changes_.size());
    changes_.push_back({p, value});
    // The index by position grows on demand, with -1 for positions that have no record.
    if (p >= positionChange_.size()) positionChange_.resize(static_cast<std::size_t>(p) + 1, -1);
    positionChange_[p] = index;
    setValueRecord(value, index);
    return;
  }
  ListChangeEntry& change = changes_[static_cast<std::size_t>(r)];
  const std::int64_t committed = p < committedElements_.size() ? committedElements_[p] : kUndefined;
  // Writing back the committed element drops the override; the integers
  // compare exactly, two undefined elements alike.
  if (value == committed) {
    dropRecord(p, r);
    return;
  }
  const std::int64_t d = change.value;
  // The value may already belong to another record: during a swap, y is recorded at i before its
  // old record at j is replaced. Unlinking it without this test would lose its new position.
  if (recordsValue(d, r)) setValueRecord(d, -1);
  change.value = value;
  setValueRecord(value, r);
}

// Removes record r in constant time. Dropping record 0 of three moves record 2 into slot 0, so the
// position and value entries that said 2 must now say 0.
void NodeListVar::dropRecord(std::uint32_t p, std::int32_t r) {
  const std::int64_t d = changes_[static_cast<std::size_t>(r)].value;
  if (recordsValue(d, r)) setValueRecord(d, -1);
  const auto last = static_cast<std::int32_t>(changes_.size()) - 1;
  if (r != last) {
    // The last record fills the slot, so that the records stay dense.
    const ListChangeEntry moved = changes_.back();
    positionChange_[static_cast<std::size_t>(moved.position)] = r;
    // The value is relinked only if it still points to the moved record, for the same reason as in
    // recordElement.
    if (recordsValue(moved.value, last)) setValueRecord(moved.value, r);
    changes_[static_cast<std::size_t>(r)] = moved;
  }
  changes_.pop_back();
  positionChange_[p] = -1;
}

void NodeListVar::setValueRecord(std::int64_t v, std::int32_t record) {
  if (!inDomain(v)) return;
  const auto value = static_cast<std::size_t>(v);
  // This table also grows on demand, so readers must check its size, as clearOverlay does.
  if (value >= valueChange_.size()) valueChange_.resize(value + 1, kNoEntry);
  valueChange_[value] = static_cast<std::uint32_t>(record);
}

void NodeListVar::touchValue(double x) {
  const std::int64_t v = toInt64Saturated(x);
  if (!inDomain(v)) return;
  const auto value = static_cast<std::uint32_t>(v);
  // The bit keeps the list free of duplicates, however often one move shifts the same value in and
  // out.
  if (touchedBits_.test(value)) return;
  touchedValues_.push_back(value);
  touchedBits_.set(value);
}

// Applies the move's changes on top of tentativeViolation_, which equals the committed count when
// a move starts because commit and rollback align the two. It must therefore run once per move: a
// second run would count the same values again. A needed value entering takes 1 off, a forbidden
// one entering adds 1, and leaving does the reverse.
void NodeListVar::evaluate(Dag&, NodeIndex) {
  // Both tests apply to every value: one both needed and forbidden stops
  // missing and starts being present as it enters, a net 0, as the recount
  // of isCorrectlyCommitted counts it.
  view_.forEachAddedValue([this](std::int64_t v) {
    const auto value = static_cast<std::uint32_t>(v);
    if (holds(neededBits_, value)) --tentativeViolation_;
    if (holds(forbiddenBits_, value)) ++tentativeViolation_;
  });
  view_.forEachRemovedValue([this](std::int64_t v) {
    const auto value = static_cast<std::uint32_t>(v);
    if (holds(forbiddenBits_, value)) --tentativeViolation_;
    if (holds(neededBits_, value)) ++tentativeViolation_;
  });
}

void NodeListVar::commit(Dag&, NodeIndex) {
  // The cut tail gives up its members before the resize. A value moved from the tail to the front
  // then counts as new, and applyCommittedChange does not write to its former position, which no
  // longer exists.
  for (std::size_t i = tentativeLength_; i < committedElements_.size(); ++i) {
    const std::int64_t v = committedElements_[i];
    if (v == kUndefined) continue;
    committedPositions_.erase(static_cast<std::uint32_t>(v));
    memberBits_.reset(static_cast<std::uint32_t>(v));
  }
  committedElements_.resize(tentativeLength_, kUndefined);
  for (const ListChangeEntry& change : changes_) {
    // Holes recorded by a shrink lie beyond the new length and have no place to go.
    if (change.position < tentativeLength_) {
      applyCommittedChange(static_cast<std::uint32_t>(change.position), change.value);
    }
  }
  clearOverlay();
  committedViolation_ = tentativeViolation_;
}

void NodeListVar::applyCommittedChange(std::uint32_t p, std::int64_t v) {
  const bool member = inDomain(v);
  if (member && memberBits_.test(static_cast<std::uint32_t>(v))) {
    // v moves: its former position becomes a hole unless a record fills it.
    committedElements_[committedPositionByValue_[static_cast<std::size_t>(v)]] = kUndefined;
  }
  const std::int64_t old = committedElements_[p];
  if (old != kUndefined) {
    committedPositions_.erase(static_cast<std::uint32_t>(old));
    memberBits_.reset(static_cast<std::uint32_t>(old));
  }
  // An undefined element (a hole the move left) empties the position, so
  // that the committed list is the one evaluated.
  if (!member) {
    committedElements_[p] = kUndefined;
    return;
  }
  committedElements_[p] = v;
  committedPositions_[static_cast<std::uint32_t>(v)] = p;
  // The position is stored twice, in the map and in the table by value, and both must agree with
  // the member bit.
  committedPositionByValue_[static_cast<std::size_t>(v)] = p;
  memberBits_.set(static_cast<std::uint32_t>(v));
}

void NodeListVar::rollback(Dag&, NodeIndex) {
  tentativeLength_ = committedLength();
  clearOverlay();
  tentativeViolation_ = committedViolation_;
}

void NodeListVar::clearOverlay() noexcept {
  // Only the entries the records set are reset: a move costs what it
  // touched, not the size of the domain.
  for (const ListChangeEntry& change : changes_) {
    positionChange_[static_cast<std::size_t>(change.position)] = -1;
    // Holes are negative and have no entry to reset, and the table may be shorter than the domain.
    if (change.value >= 0 && change.value < static_cast<std::int64_t>(valueChange_.size())) {
      valueChange_[static_cast<std::size_t>(change.value)] = kNoEntry;
    }
  }
  changes_.clear();
  // The touched list tells which bits to reset, so it is emptied after this loop.
  for (std::uint32_t v : touchedValues_) touchedBits_.reset(v);
  touchedValues_.clear();
}

void NodeListVar::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  if (kernel.nbChildren(node) != 0) {
    throw KernelError("Node " + kernel.describeNode(node) + " cannot have any child.");
  }
}

void NodeListVar::init(Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  // The domain and the needed and forbidden values come from this structure, so init cannot go on
  // without it.
  structure_ = dynamic_cast<const NodeListStructure*>(kernel.structure(node));
  if (structure_ == nullptr) {
    throw KernelError("List decision " + std::to_string(node) + " has no list structure.");
  }
  tentativeLength_ = 0;
  committedElements_.clear();
  positionChange_.clear();
  valueChange_.clear();
  changes_.clear();
  touchedValues_.clear();
  committedPositions_.clear();
  domainSize_ = structure_->domainSize;
  committedPositionByValue_.assign(domainSize_, 0);
  memberBits_.resize(domainSize_);
  touchedBits_.resize(domainSize_);
  neededBits_ = KernelBitset{};
  forbiddenBits_ = KernelBitset{};
  if (!structure_->neededValues.empty()) setBits(neededBits_, domainSize_, structure_->neededValues);
  if (!structure_->forbiddenValues.empty()) setBits(forbiddenBits_, domainSize_, structure_->forbiddenValues);
  // The view is built from the addresses of these members, so it follows later edits without being
  // rebuilt. This object has to stay in place while the view is used.
  view_.copyFrom(CollectionData<double>::ofListDecision({&committedElements_, &positionChange_, &valueChange_, &changes_,
                                                        &touchedValues_, &committedPositions_, &memberBits_,
                                                        &tentativeLength_, &domainSize_, &committedPositionByValue_}));
  std::int64_t missing = 0;
  // The list starts empty, so each needed value is missing and no forbidden one is present.
  // Counting bits ignores repeats: needed values 1, 3, 3 and 9 in a domain of 5 give 2.
  for (std::uint32_t v = 0; v < neededBits_.bitCount; ++v) missing += neededBits_.test(v) ? 1 : 0;
  committedViolation_ = tentativeViolation_ = missing;
}

// Counts from the committed members alone, in one pass over the domain, to check the count that
// evaluate maintains by differences. A value both needed and forbidden counts 1 whether it is in
// the list or not.
std::int64_t NodeListVar::recountViolation() const noexcept {
  const std::uint32_t n = domainSize_;
  const bool needed = neededBits_.bitCount == n;
  const bool forbidden = forbiddenBits_.bitCount == n;
  if (n == 0 || (!needed && !forbidden)) return 0;
  std::int64_t count = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (memberBits_.test(v)) {
      if (forbidden && forbiddenBits_.test(v)) ++count;
    } else if (needed && neededBits_.test(v)) {
      ++count;
    }
  }
  return count;
}

// Checks the state expected between moves: no hole in the list, both versions equal, positions and
// elements pointing at each other, and the violation count confirmed by a recount. It reads the
// whole domain and list, unlike the move operations.
bool NodeListVar::isCorrectlyCommitted(Dag&, NodeIndex) {
  const std::uint32_t n = domainSize_;
  const std::int64_t length = committedLength();
  if (length != tentativeLength_) return false;
  // Positions up to the domain size, and any beyond it the list reaches.
  const std::int64_t positions = std::max<std::int64_t>(n, length);
  for (std::int64_t k = 0; k < positions; ++k) {
    const double c = committedElementAt(k);
    const double t = tentativeElementAt(k);
    if (k >= length) {
      if (!std::isnan(t)) return false;
      continue;
    }
    // The negated equality also rejects a tentative NaN, which compares unequal to everything.
    if (std::isnan(c) || !(t == c)) return false;
    const std::int64_t a = toInt64Saturated(c);
    if (committedPositionOf(a) != k || tentativePositionOf(a) != k) return false;
  }
  for (std::uint32_t v = 0; v < n; ++v) {
    const std::int64_t committed = committedPositionOf(v);
    if (committed != tentativePositionOf(v) || committed >= length) return false;
    // The reverse direction: each value said to be in the list must be found at its position.
    if (committed != -1 && !(committedElementAt(committed) == static_cast<double>(v))) return false;
  }
  if (committedViolation_ != tentativeViolation_) return false;
  return recountViolation() == committedViolation_;
}

void NodeListVar::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  os << "\n\n";
  os << "PosInNodes= " << node << "\n";
  os << "Operator= " << dag.kernel().describeNode(node) << "\n";
  os << "isCorrectlyCommitted=" << (isCorrectlyCommitted(dag, node) ? 1 : 0) << "\n";
  // The index i is read as a position in the Value lines and as a value in the IndexOf lines, so
  // positions beyond the domain size are not printed.
  for (std::uint32_t i = 0; i < domainSize_; ++i) {
    const double c = committedElementAt(i);
    const double t = tentativeElementAt(i);
    const std::int64_t committed = committedPositionOf(i);
    const std::int64_t tentative = tentativePositionOf(i);
    os << "Value " << i << ": " << c << " -> " << t << "\n";
    os << "IndexOf " << i << ": " << committed << " -> " << tentative << "\n";
    // An element that is undefined on one side gets no mismatch line here, though the Value line
    // above still shows it.
    if (!std::isnan(c) && !std::isnan(t) && c != t) os << "value!=tValue at position " << i << "\n";
    if (committed != tentative) os << "indexOf!=tIndexOf at position " << i << "\n";
  }
}

// The counts are sums of single violations, so any positive count means violated; intViolation and
// intTentativeViolation give its size.
bool NodeListVar::isViolatedTentative(const Dag&, NodeIndex) const { return tentativeViolation_ > 0; }
bool NodeListVar::isViolatedCommitted(const Dag&, NodeIndex) const { return committedViolation_ > 0; }
double NodeListVar::intViolation(const Dag&, NodeIndex) const { return static_cast<double>(committedViolation_); }
double NodeListVar::intTentativeViolation(const Dag&, NodeIndex) const {
  return static_cast<double>(tentativeViolation_);
}

void NodeListVar::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// A list decision adds no step to a compiled function.
void NodeListVar::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

std::uint32_t NodeListVar::dimension(const Dag&, NodeIndex) const { return 1; }

}  // namespace vorlan
