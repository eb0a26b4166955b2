// The condenser's variables: keys, creation and lookup, local propagation
// of the interval, collection and list domains, and their texts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

namespace condenser_vars {

// The integer hull of a double range: ceiling of lo - 1e-6 and floor of
// hi + 1e-6, saturated to the infinities; an empty pair gives [1, -1].
Int64Interval integerHull(DoubleInterval x) {
  // The negated comparison also catches a NaN end, which would pass a plain lo > hi test.
  if (!(x.lo <= x.hi)) return Int64Interval::empty();
  // The tolerance absorbs rounding noise: a lower end of 3.0000000001 still gives 3, not 4. A
  // range with no integer inside, such as [0.5, 0.7], gives the crossed ends 1 and 0 and so ends
  // up empty.
  const Int64Interval r{numeric_detail::saturateIntegral(std::ceil(x.lo - 1e-6)),
                        numeric_detail::saturateIntegral(std::floor(x.hi + 1e-6))};
  return r.isEmpty() ? Int64Interval::empty() : r;
}

// An empty current range stays as it is; otherwise both ends narrow.
void intersectInto(Int64Interval& cur, Int64Interval other) {
  // Narrowing may leave the ends crossed in a form other than [1, -1], for example [5, 10] with
  // [0, 3] becomes [5, 3]. Callers therefore follow up with normalize or canonical.
  if (cur.isEmpty()) return;
  cur.hi = std::min(cur.hi, other.hi);
  cur.lo = std::max(cur.lo, other.lo);
}

Int64Interval canonical(Int64Interval x) { return x.isEmpty() ? Int64Interval::empty() : x; }

// The undefined marker is returned unchanged, since it is not a number that can be negated.
std::int64_t negateValue(std::int64_t v) {
  if (v == kIntUndefined) return kIntUndefined;
  return -v;  // the two infinities are each other's negation
}

// Adds end to end, so [0, 10] plus [3, 5] is [3, 15]. Emptiness is tested first because the ends
// of an empty range carry no bounds to add.
Int64Interval addRanges(Int64Interval a, Int64Interval b) {
  if (a.isEmpty() || b.isEmpty()) return Int64Interval::empty();
  return canonical({addInt64Saturated(a.lo, b.lo), addInt64Saturated(a.hi, b.hi)});
}

// The ends swap as they change sign: [3, 5] becomes [-5, -3]. A difference a - b is thus written
// as addRanges(a, negateRange(b)).
Int64Interval negateRange(Int64Interval a) {
  if (a.isEmpty()) return a;
  return {negateValue(a.hi), negateValue(a.lo)};
}

// Unlike intersectInto this returns a new range, and an empty result has the canonical form.
Int64Interval narrowed(Int64Interval cur, Int64Interval other) {
  if (cur.isEmpty() || other.isEmpty()) return Int64Interval::empty();
  intersectInto(cur, other);
  return canonical(cur);
}

std::string rangeText(Int64Interval r) { return formatRange(r.lo, r.hi); }

// Null means either an empty node or a node whose domain is not an interval domain, so callers
// need only one test.
const IntervalDomain* intervalDomainOf(PNode node) {
  if (node.isEmpty()) return nullptr;
  return dynamic_cast<const IntervalDomain*>(node.domain());
}

bool isPoint(DoubleInterval x, double v) { return x.lo == v && x.hi == v; }

}  // namespace condenser_vars

using condenser_vars::intersectInto;
using condenser_vars::integerHull;

// The result depends on the order of the calls, so the parts of a key must be mixed in one fixed
// order. The unsigned products wrap around by design.
std::uint64_t SCondenser::hashCombine(std::uint64_t h, std::uint64_t w) noexcept {
  constexpr std::uint64_t m = 0xc6a4a7935bd1e995ull;
  std::uint64_t k = w * m;
  k ^= k >> 47;
  k *= m;
  h ^= k;
  h *= m;
  h += 0xe6546b64ull;
  return h;
}

// Mixes in the four bytes of the index from the lowest up. Taking them by shifts makes the hash
// independent of the machine's byte order.
std::size_t SCondenser::PNodeHash::operator()(PNode n) const noexcept {
  std::uint32_t h = 2166136261u;
  for (int i = 0; i < 4; ++i) {
    h ^= (n.index >> (8 * i)) & 0xFFu;
    h *= 16777619u;
  }
  return h;
}

// Parts that are not set are skipped rather than mixed in as zero. A key with only node 5 and a
// key with only collection 5 therefore hash alike, and equal hashes do not prove equal keys.
std::uint64_t SCondenser::hashVarKey(const VarKey& key) noexcept {
  std::uint64_t h = 0;
  if (!key.node.isEmpty()) h = hashCombine(h, key.node.index);
  if (!key.collection.isEmpty()) h = hashCombine(h, key.collection.index);
  if (key.element != -1) h = hashCombine(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(key.element)));
  return h;
}

// Node 12 alone prints as v12, and as element 3 of list 7 it prints as v12@l7@3. Without a node
// the text starts with *, as in *@s7@3, and element -1 prints as * too. With neither node nor
// collection it is abs.
std::string SCondenser::varKeyToString(const VarKey& key) {
  std::string s;
  if (!key.node.isEmpty()) {
    s = "v" + std::to_string(key.node.index);
  } else {
    s = key.hasCollection() ? "*" : "abs";
  }
  if (key.hasCollection()) {
    s += "@";
    s += key.collection.type() == kind::kList ? "l" : "s";
    s += std::to_string(key.collection.index);
    s += "@";
    s += key.element == -1 ? std::string("*") : std::to_string(key.element);
  }
  return s;
}

void SCondenser::Bits::allocate(std::int64_t n) {
  count = std::max<std::int64_t>(n, 0);
  // Rounds up to whole 32-bit words, so 33 bits take two words. Allocating again clears the bits
  // set before.
  words.assign(static_cast<std::size_t>((count + 31) / 32), 0u);
}

// --- Intervals ---

void SCondenser::IntervalVar::normalize() {
  using namespace condenser_vars;
  // Keeps end = start + length, each step using the ranges just narrowed. With start [0, 10],
  // length [3, 5] and end [0, 8], the end becomes [3, 8], then the start [0, 5], and the length
  // stays [3, 5].
  const Int64Interval e = narrowed(end, addRanges(start, length));
  const Int64Interval s = narrowed(start, addRanges(e, negateRange(length)));
  const Int64Interval l = narrowed(length, addRanges(e, negateRange(s)));
  // An empty end or start makes every later range empty as well, so testing the length covers all
  // three. The fields then keep their previous ranges and only the absent mark changes.
  if (l.isEmpty()) {
    absent = 1;
    return;
  }
  start = s;
  end = e;
  length = l;
}

std::string SCondenser::IntervalVar::toString(const SCondenser&, bool detailed) const {
  std::string s = varKeyToString(key);
  if (!detailed) return s;
  s += " interval(";
  // Absent is tested first and hides the ranges. The word optional appears when neither absence
  // nor presence is settled.
  if (absent) {
    s += "absent";
  } else {
    if (!present) s += "optional, ";
    s += "start=" + condenser_vars::rangeText(start) + ", length=" + condenser_vars::rangeText(length) +
         ", end=" + condenser_vars::rangeText(end);
  }
  return s + ")";
}

SCondenser::IntervalVar SCondenser::buildIntervalVar(const VarKey& key) const {
  IntervalVar v;
  v.key = key;
  // A key without a node describes no interval, so it gets the same absent state and flags as the
  // constant at index 0.
  if (key.node.isEmpty()) {
    v.absent = 1;
    v.flags = 7;
    return v;
  }
  const PNode node = key.node;
  // The operands of a range node bound the start and the end. Normalizing after each cut carries
  // it over to the other two ranges and turns crossed ends into absence.
  if (node.type() == kind::kRange && node.operandCount() == 2) {
    intersectInto(v.start, integerHull(node.operand(0).getBounds()));
    v.normalize();
    intersectInto(v.end, integerHull(node.operand(1).getBounds()));
    v.normalize();
  }
  bool surelyPresent = false;
  if (const IntervalDomain* d = condenser_vars::intervalDomainOf(node)) {
    const IntervalBounds& b = d->bounds();
    // The void_ range tells about absence: exactly 1 means absent, exactly 0 means present, and a
    // range that allows both leaves the interval optional.
    if (condenser_vars::isPoint(b.void_, 1.0)) {
      v.absent = 1;
    } else {
      intersectInto(v.start, integerHull(b.start));
      v.normalize();
      intersectInto(v.end, integerHull(b.end));
      v.normalize();
      intersectInto(v.length, integerHull(b.length));
      v.normalize();
      if (condenser_vars::isPoint(b.void_, 0.0)) {
        surelyPresent = true;
        v.flags |= kNodePresent;
      }
    }
  }
  // With a collection in the key, a present node does not settle presence, because the element may
  // still be left out of the collection. Such a variable only gets kNodePresent, and its
  // membership and node link stay to be expressed.
  if (!key.hasCollection()) {
    if (surelyPresent) v.present = 1;
    v.flags |= kMembershipExpressed | kNodeLinkExpressed | kNodePresent;
  }
  return v;
}

// Looks the key up and creates the variable on a miss. Callers should keep the index and not a
// reference, since a later creation can move the vector's elements.
std::uint32_t SCondenser::intervalVarOf(const VarKey& key) {
  const auto it = intervalIndex_.find(key);
  if (it != intervalIndex_.end()) return it->second;
  return createIntervalVar(key);
}

std::uint32_t SCondenser::createIntervalVar(const VarKey& key) {
  std::uint32_t result = 0;
  bool build = true;
  if (key.hasCollection()) {
    const bool required = collectionVarOf(key.collection).isRequired(key.element);
    const std::uint32_t own = intervalVarOf(key.withoutCollection());
    // A required element is surely a member, so the interval in the collection is the plain
    // interval of the node and shares its index.
    if (required) {
      result = own;
      build = false;
    } else if (presenceEquivalentToContains(key.collection, key.element, own)) {
      // The interval is present exactly when the collection contains the element, so the plain
      // variable already says everything the keyed one would.
      result = own;
      build = false;
    } else if (collectionVarOf(key.collection).isExcluded(key.element)) {
      // An excluded element can never be present, so the key maps to the constant absent interval
      // at index 0.
      result = 0;
      build = false;
    }
  }
  if (build) {
    intervalVars.push_back(buildIntervalVar(key));
    result = static_cast<std::uint32_t>(intervalVars.size() - 1);
  }
  // Shared and absent results are stored as well, so several keys may map to one index and the
  // next lookup skips these tests.
  intervalIndex_[key] = result;
  // The key with an empty node gathers the intervals of one element across nodes. Index 0 is
  // recorded too when the element is excluded.
  if (key.hasCollection()) elementIntervals_[VarKey(PNode(), key.collection, key.element)].insert(result);
  return result;
}

// This is a pure lookup that creates nothing: -1 means that no interval has been made yet for this
// element, while 0 is a valid answer.
std::int64_t SCondenser::firstIntervalOfElement(PNode collection, std::int32_t element) const {
  const auto it = elementIntervals_.find(VarKey(PNode(), collection, element));
  if (it == elementIntervals_.end() || it->second.empty()) return -1;
  return *it->second.begin();
}

// --- Integers and floats ---

std::string SCondenser::IntegerVar::toString(const SCondenser&, bool detailed) const {
  std::string s = varKeyToString(key);
  if (!detailed) return s;
  s += " integer(";
  if (absent) {
    s += "absent";
  } else {
    if (!present) s += "optional, ";
    s += "range=" + condenser_vars::rangeText(valueRange);
  }
  return s + ")";
}

SCondenser::IntegerVar SCondenser::buildIntegerVar(const VarKey& key) const {
  IntegerVar v;
  v.key = key;
  if (key.node.isEmpty()) {
    v.absent = 1;
    v.flags = kMembershipExpressed | kNodeLinkExpressed | kNotBooleanValued;
    return v;
  }
  v.valueRange = integerHull(key.node.getBounds());
  if (v.valueRange.isEmpty()) v.absent = 1;
  // Outside a collection an integer has no membership to wait for, so it is present and has
  // nothing left to express.
  if (!key.hasCollection()) {
    v.present = 1;
    v.flags |= kMembershipExpressed | kNodeLinkExpressed;
  }
  // An integer expression bounded by [0, 1] counts as boolean whatever its kind, while one bounded
  // by [0, 2] does not. An empty range counts as boolean too.
  const bool boolean = key.node.type() == kind::kBoolean || v.valueRange.isEmpty() ||
                       (v.valueRange.lo >= 0 && v.valueRange.hi <= 1);
  v.flags |= boolean ? kBooleanValued : kNotBooleanValued;
  return v;
}

std::uint32_t SCondenser::integerVarOf(const VarKey& key) {
  const auto it = integerIndex_.find(key);
  if (it != integerIndex_.end()) return it->second;
  return createIntegerVar(key);
}

std::uint32_t SCondenser::createIntegerVar(const VarKey& key) {
  std::uint32_t result = 0;
  bool build = true;
  if (key.hasCollection()) {
    // The reference points into setVars or listVars. It must not be used after a call that may
    // create another collection.
    CollectionVar& c = collectionVarOf(key.collection);
    if (c.isRequired(key.element)) {
      result = integerVarOf(key.withoutCollection());
      // Index 0 is the constant absent integer. Unlike for intervals, there is no test here for
      // presence equivalent to membership.
      build = false;
    } else if (c.isExcluded(key.element)) {
      result = 0;
      build = false;
    }
  }
  if (build) {
    integerVars.push_back(buildIntegerVar(key));
    result = static_cast<std::uint32_t>(integerVars.size() - 1);
  }
  integerIndex_[key] = result;
  return result;
}

std::string SCondenser::FloatVar::toString(const SCondenser&, bool detailed) const {
  std::string s = "v" + std::to_string(node.index);
  if (detailed) s += " float(range=" + formatFloatRange(valueRange.lo, valueRange.hi) + ")";
  return s;
}

// Appends without looking for an existing variable, so the caller has to check floatIndex_ first
// to avoid a second one for the same node.
std::uint32_t SCondenser::createFloatVar(PNode node) {
  FloatVar v;
  v.node = node;
  const double lo = node.lower();
  const double hi = node.upper();
  // The comparison fails when a bound is NaN, which then also gives the empty range.
  v.valueRange = hi >= lo ? DoubleInterval{lo, hi} : DoubleInterval::empty();
  floatVars.push_back(v);
  const auto index = static_cast<std::uint32_t>(floatVars.size() - 1);
  floatIndex_[node] = index;
  return index;
}

// --- Collections ---

void SCondenser::CollectionVar::require(std::int64_t v) {
  if (v < 0 || v >= universeSize || isExcluded(v)) {
    // A value outside the candidates can never be a member.
    consistent = 0;
    return;
  }
  // Repeated calls change nothing, so requiredCount stays the number of distinct required values.
  // The bit set is only allocated once there is a value to put in it.
  if (isRequired(v)) return;
  if (!required.allocated()) required.allocate(universeSize);
  required.set(v);
  ++requiredCount;
}

void SCondenser::CollectionVar::exclude(std::int64_t v) {
  if (v < 0 || v >= universeSize) return;  // never a member anyway
  // Excluding a required value is a contradiction. A value is never in both sets, and
  // possibleCount stays the universe size less the excluded values.
  if (isRequired(v)) {
    consistent = 0;
    return;
  }
  if (isExcluded(v)) return;
  if (!excluded.allocated()) excluded.allocate(universeSize);
  excluded.set(v);
  --possibleCount;
}

// An already excluded value returns early, since nothing changed that the size could learn from.
void SCondenser::CollectionVar::excludeAndPropagate(std::int64_t v) {
  if (v < 0 || v >= universeSize || isExcluded(v)) return;
  exclude(v);
  if (consistent) propagateSize();
}

void SCondenser::CollectionVar::propagateSize() {
  if (!consistent) return;
  // The size lies between the number of required values and the number of values not excluded.
  // More required than possible is a contradiction.
  const Int64Interval counts =
      requiredCount > possibleCount ? Int64Interval::empty() : Int64Interval{requiredCount, possibleCount};
  size = condenser_vars::narrowed(size, counts);
  if (size.isEmpty()) {
    consistent = 0;
    return;
  }
  // If at least as many members are needed as there are candidates left, all of them are in. With
  // three values, value 1 excluded and size [2, 3], the size becomes [2, 2], and 0 and 2 become
  // required.
  if (size.lo == possibleCount) {
    for (std::int64_t v = 0; v < universeSize; ++v) {
      if (!isExcluded(v)) require(v);
    }
  }
  // If the required values already fill the largest size, the others are out. With three values, 0
  // required and size [0, 1], the size becomes [1, 1], and 1 and 2 are excluded.
  if (size.hi == requiredCount) {
    for (std::int64_t v = 0; v < universeSize; ++v) {
      if (!isRequired(v)) exclude(v);
    }
  }
  // The loops above change the counts, so the size is narrowed once more against fresh ones.
  const Int64Interval again =
      requiredCount > possibleCount ? Int64Interval::empty() : Int64Interval{requiredCount, possibleCount};
  size = condenser_vars::narrowed(size, again);
  if (size.isEmpty()) consistent = 0;
}

std::string SCondenser::CollectionVar::toString(const SCondenser&, bool detailed) const {
  const bool list = !node.isEmpty() && node.type() == kind::kList;
  std::string s = (list ? "l" : "s") + std::to_string(node.index);
  if (!detailed) return s;
  s += list ? " list([" : " set([";
  bool first = true;
  for (std::int64_t v = 0; v < universeSize; ++v) {
    // Excluded values are left out and undecided ones stand in parentheses: with 0 required, 1
    // excluded and 2 open, a set of node 4 prints as s4 set([0,(2)]).
    if (isExcluded(v)) continue;
    if (!first) s += ",";
    first = false;
    s += isRequired(v) ? std::to_string(v) : "(" + std::to_string(v) + ")";
  }
  return s + "])";
}

void SCondenser::buildCollection(CollectionVar& var, PNode node) const {
  var.node = node;
  std::int64_t n = 0;
  // A node without such a data set keeps n at 0, which gives a collection with no candidates.
  if (const auto* data = dynamic_cast<const DomainSizeDataSet*>(node.dataSet())) n = data->domainSize;
  var.universeSize = n;
  var.size = n < 0 ? Int64Interval::empty() : Int64Interval{0, n};
  var.requiredCount = 0;
  var.possibleCount = n;
  const auto* domain = dynamic_cast<const CollectionDomain*>(node.domain());
  if (domain == nullptr) {
    var.propagateSize();
    return;
  }
  const DoubleInterval count = domain->count();
  if (domain->certainlyContainsAll() || domain->hasValueStatuses() || (!count.isEmpty() && count.hi <= 0)) {
    std::vector<std::int64_t> in;
    std::vector<std::int64_t> out;
    domain->inOutValues(&in, &out);
    // A value reported both in and out is first required and then fails in exclude, which marks
    // the collection inconsistent.
    for (const std::int64_t v : in) var.require(v);
    for (const std::int64_t v : out) var.exclude(v);
  }
  // An empty count empties the size, and propagateSize then marks the collection inconsistent. It
  // runs last so that it sees both the value statuses and the count.
  intersectInto(var.size, integerHull(count));
  var.size = condenser_vars::canonical(var.size);
  var.propagateSize();
}

std::uint32_t SCondenser::createSetVar(PNode node) {
  SetVar v;
  buildCollection(v, node);
  setVars.push_back(std::move(v));
  const auto index = static_cast<std::uint32_t>(setVars.size() - 1);
  setIndex_[node] = index;
  return index;
}

std::uint32_t SCondenser::createListVar(PNode node) {
  ListVar v;
  buildCollection(v, node);
  // Positions come after buildCollection, because fixPosition needs the universe size and the
  // membership it sets up.
  if (const auto* domain = dynamic_cast<const CollectionDomain*>(node.domain())) {
    std::vector<ValuePosition> pairs;
    domain->positionedValues(pairs);
    for (const ValuePosition& p : pairs) v.fixPosition(p.value, p.position);
  }
  listVars.push_back(std::move(v));
  const auto index = static_cast<std::uint32_t>(listVars.size() - 1);
  listIndex_[node] = index;
  return index;
}

std::uint32_t SCondenser::listVarOf(PNode node) {
  const auto it = listIndex_.find(node);
  if (it != listIndex_.end()) return it->second;
  return createListVar(node);
}

// Creates the variable on first use. The reference is valid only until another collection of the
// same kind is created.
SCondenser::CollectionVar& SCondenser::collectionVarOf(PNode node) {
  if (node.type() == kind::kList) return listVars[listVarOf(node)];
  const auto it = setIndex_.find(node);
  const std::uint32_t index = it != setIndex_.end() ? it->second : createSetVar(node);
  return setVars[index];
}

void SCondenser::ListVar::fixPosition(std::int64_t v, std::int64_t p) {
  for (;;) {
    if (!consistent) return;
    // Positions share the value range 0 to universeSize - 1, since a list of distinct values
    // cannot be longer than its universe.
    if (v < 0 || v >= universeSize || p < 0 || p >= universeSize || isExcluded(v)) {
      consistent = 0;
      return;
    }
    const std::int32_t known = positionOfValue(v);
    if (known == p) return;
    // Either the value already sits at another position or another value sits at this one.
    if (known != -1 || occupiedPositions.test(p)) {
      consistent = 0;
      return;
    }
    if (!isRequired(v)) {
      // Fixing a position implies membership. The size is propagated before the position is
      // stored, so a contradiction leaves the positions as they were.
      require(v);
      if (!consistent) return;
      propagateSize();
      if (!consistent) return;
    }
    if (!occupiedPositions.allocated()) {
      occupiedPositions.allocate(universeSize);
      positionOf.assign(static_cast<std::size_t>(universeSize), -1);
    }
    occupiedPositions.set(p);
    positionOf[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(p);
    ++fixedCount;
    // Position p is only filled when p + 1 members exist: a value at position 2 means a size of at
    // least 3.
    if (!size.isEmpty()) size.lo = std::max(size.lo, p + 1);
    propagateSize();
    if (!consistent) return;
    // When one required value is left without a position and no other value
    // can join, it takes the first free position.
    if (requiredCount != fixedCount + 1 || requiredCount != possibleCount) return;
    std::int64_t freePosition = 0;
    while (freePosition < universeSize && occupiedPositions.test(freePosition)) ++freePosition;
    std::int64_t value = 0;
    while (value < universeSize && !(isRequired(value) && positionOfValue(value) == -1)) ++value;
    if (value >= universeSize || freePosition >= universeSize) return;
    // The next round fixes the forced pair. With three values, 0 at position 2 makes all required,
    // then 1 at position 0 leaves value 2 for position 1. Each full round raises fixedCount, so
    // the loop ends.
    v = value;
    p = freePosition;
  }
}

// The two constants must be pushed first, because index 0 stands for absent in both vectors and
// the create methods return it without building anything.
SCondenser::SCondenser() {
  IntervalVar absentInterval;
  absentInterval.absent = 1;
  absentInterval.flags = 7;
  intervalVars.push_back(absentInterval);
  IntegerVar absentInteger;
  absentInteger.absent = 1;
  absentInteger.flags = kMembershipExpressed | kNodeLinkExpressed | kNotBooleanValued;
  integerVars.push_back(absentInteger);
}

SCondenser::~SCondenser() = default;

}  // namespace vorlan
