/*
 * Turns linear comparisons over membership tests into records that bound how many of a few values
 * a list, set or collection family holds. The constructor passes each kernel constraint to detect,
 * where a TermParser unfolds the left side and then the right side into one value list and one
 * constant. detect brings strict, reversed and negated forms to a lower or upper bound, and
 * registerRecord creates or tightens the record of that node and those values. The kind lists, the
 * family rows and the value index are filled from the records, so they come after the last
 * constraint.
 */
#include "localsearch/collections/values/ValueAlternatives.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace value_alternatives_detail {

enum class Side : std::uint8_t { Unset, Left, Right };

Side otherSide(Side s) noexcept { return s == Side::Left ? Side::Right : Side::Left; }

// The number of values of a list or set decision, -1 for any other node.
std::int64_t collectionDomain(const KernelDag& kernel, NodeIndex node) noexcept {
  if (node >= kernel.nbNodes || (kernel.kind[node] != kind::kList && kernel.kind[node] != kind::kSet)) return -1;
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
  return s == nullptr ? -1 : static_cast<std::int64_t>(s->domainSize);
}

bool isCollectionDecision(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.kind[node] == kind::kList || kernel.kind[node] == kind::kSet;
}

// The pending record of one constraint while its two sides are read: the
// value terms must all stand on one side and test one node; the constants
// of both sides gather into `bound`, on the right-hand side.
class TermParser {
public:
  explicit TermParser(const KernelDag& kernel) : kernel_(kernel) {}

  // Reads the term on the side; false when it is not of the recognised
  // shape (the constraint is then given up). Shared sub-terms are read as
  // often as they occur: a term whose unfolding visits more nodes than the
  // model has edges is given up.
  bool parse(NodeIndex term, Side side) {
    stack_.clear();
    stack_.emplace_back(term, side);
    while (!stack_.empty()) {
      const auto [t, s] = stack_.back();
      stack_.pop_back();
      // The visit count is not reset between the two sides, so both share one budget. A sum
      // reached along many paths is unfolded once per path, and the count cuts such growth short.
      if (++visits_ > budget()) return false;
      if (!parseOne(t, s)) {
        stoppedAt = t;
        return false;
      }
    }
    return true;
  }

  Side side = Side::Unset;
  // The term the parse gave up on.
  NodeIndex stoppedAt = 0;
  // Constants on the right minus constants on the left. In contains(S, 3) + 2 <= 3 it goes 0, -2,
  // 1, which leaves contains(S, 3) <= 1.
  std::int64_t bound = 0;
  bool hasNode = false;
  NodeIndex node = 0;
  std::vector<std::uint32_t> values;

private:
  std::size_t budget() const noexcept { return kernel_.children.size() + kernel_.nbNodes; }

  bool parseOne(NodeIndex t, Side s) {
    if (kernel_.valueType[t] == KernelDag::kFloatType) return false;
    switch (kernel_.kind[t]) {
      case kind::kConstant:
        return addConstant(kernel_.extraAsDouble(t), s);
      case kind::kNot:
        // not(x) is 1 - x for a boolean x only.
        if (kernel_.nbChildren(t) != 1 || kernel_.valueType[kernel_.child(t, 0)] != KernelDag::kBooleanType ||
            !addInteger(1, s)) {
          return false;
        }
        // Moving x to the other side stands for its minus sign. not(contains(S, 3)) +
        // not(contains(S, 7)) >= 1 puts both values on the right and makes bound -1, which detect
        // turns into at most 1 of 3 and 7.
        stack_.emplace_back(kernel_.child(t, 0), otherSide(s));
        return true;
      case kind::kSum:
        if (!addConstant(kernel_.extraAsDouble(t), s)) return false;
        for (const NodeIndex c : kernel_.childrenOf(t)) stack_.emplace_back(c, s);
        return true;
      case kind::kScalarSum: {
        if (!addConstant(kernel_.extraAsDouble(t), s)) return false;
        const std::span<const double> coefficients = kernel_.coefficientsOf(t);
        if (coefficients.size() != kernel_.nbChildren(t)) return false;
        for (std::uint32_t k = 0; k < kernel_.nbChildren(t); ++k) {
          // Only unit coefficients keep the sum a plain count. A coefficient of 2 would weigh one
          // value twice, which a record of distinct values cannot say.
          if (coefficients[k] == 1) {
            stack_.emplace_back(kernel_.child(t, k), s);
          } else if (coefficients[k] == -1) {
            stack_.emplace_back(kernel_.child(t, k), otherSide(s));
          } else {
            return false;
          }
        }
        return true;
      }
      case kind::kCount:
        // The side is claimed first, so value terms on both sides, as in contains(S, 3) <=
        // contains(S, 7), give the constraint up.
        return claimSide(s) && kernel_.nbChildren(t) == 1 && parseIntersection(kernel_.child(t, 0));
      case kind::kContains:
      case kind::kFamilyContains:
        return claimSide(s) && parseMembership(t);
      default:
        return false;
    }
  }

  // Moves a constant of side s to the right-hand side.
  bool addInteger(std::int64_t x, Side s) noexcept {
    // A left-hand constant changes sign when it crosses over, hence the subtraction. On overflow
    // bound holds a wrapped number, but the false result makes detect drop the whole constraint.
    const bool overflow = s == Side::Left ? __builtin_sub_overflow(bound, x, &bound)
                                          : __builtin_add_overflow(bound, x, &bound);
    return !overflow;
  }
  bool addConstant(double x, Side s) noexcept {
    if (x == 0) return true;
    const std::int64_t v = intersectionElementValue(x);
    // The special values (undefined, infinite) stand beyond every bound.
    if (v == std::numeric_limits<std::int64_t>::min() || v == std::numeric_limits<std::int64_t>::max()) return false;
    return addInteger(v, s);
  }

  bool claimSide(Side s) noexcept {
    if (side != Side::Unset && side != s) return false;
    side = s;
    return true;
  }

  // The node the membership tests are about: a list or set decision, or a
  // collection family with at least one member (its values those of its
  // first member); one node for the whole constraint.
  bool setNode(NodeIndex c) {
    if (c >= kernel_.nbNodes) return false;
    // The first accepted term fixes the node and its domain. Later terms are only compared with
    // it, so the marks in seen_ survive from term to term.
    if (hasNode) return c == node;
    std::int64_t domain = collectionDomain(kernel_, c);
    if (domain < 0 && kernel_.kind[c] == kind::kCollectionFamily && kernel_.nbChildren(c) > 0) {
      domain = collectionDomain(kernel_, kernel_.child(c, 0));
    }
    if (domain < 0) return false;
    hasNode = true;
    node = c;
    domain_ = domain;
    seen_.assign(static_cast<std::size_t>(domain), false);
    return true;
  }

  bool mark(std::int64_t v) {
    // A repeated value is refused because contains(S, 3) + contains(S, 3) weighs 3 twice.
    if (v < 0 || v >= domain_ || seen_[static_cast<std::size_t>(v)]) return false;
    seen_[static_cast<std::size_t>(v)] = true;
    values.push_back(static_cast<std::uint32_t>(v));
    return true;
  }

  // contains(c, v) or family_contains(f, v) with v an integer constant.
  bool parseMembership(NodeIndex t) {
    if (kernel_.nbChildren(t) != 2 || !setNode(kernel_.child(t, 0))) return false;
    const NodeIndex v = kernel_.child(t, 1);
    if (kernel_.kind[v] != kind::kConstant || kernel_.valueType[v] == KernelDag::kFloatType) return false;
    const double x = kernel_.extraAsDouble(v);
    // The negated range test also turns away NaN, and it must precede the cast, which is undefined
    // for a double beyond the integer range. With a domain of 10, the value 10 fails the range and
    // 2.5 differs from its truncated 2. An out-of-domain value gives up the constraint here,
    // whereas parseIntersection just leaves it out.
    if (!(x >= 0 && x < static_cast<double>(domain_)) || x != static_cast<double>(static_cast<std::int64_t>(x))) {
      return false;
    }
    return mark(static_cast<std::int64_t>(x));
  }

  // intersection(c, array) of one list or set decision and one constant or
  // compact array: the array's values within the domain, each new.
  bool parseIntersection(NodeIndex i) {
    if (kernel_.kind[i] != kind::kIntersection || kernel_.nbChildren(i) != 2) return false;
    NodeIndex collection = kernel_.child(i, 0);
    NodeIndex array = kernel_.child(i, 1);
    // The operands may come in either order. When both are collection decisions nothing is
    // swapped, and the array kind test below refuses the second.
    if (!isCollectionDecision(kernel_, collection)) std::swap(collection, array);
    if (!isCollectionDecision(kernel_, collection)) return false;
    const NodeKind arrayKind = kernel_.kind[array];
    if (arrayKind != kind::kConstArray && arrayKind != kind::kCompactArray) return false;
    if (!setNode(collection)) return false;
    std::vector<std::int64_t> taken;
    const auto take = [&](double x) {
      const std::int64_t v = intersectionElementValue(x);
      if (v >= 0 && v < domain_) taken.push_back(v);
    };
    if (arrayKind == kind::kConstArray) {
      for (const double x : kernel_.coefficientsOf(array)) take(x);
    } else {
      const auto* compact = dynamic_cast<const NodeCompactArrayStructure*>(kernel_.structure(array));
      if (compact == nullptr) return false;
      // A run repeats one value; the last run closes the array.
      for (std::size_t r = 0; r + 1 < compact->runs.size(); ++r) {
        // Run r covers the positions from its start up to the next start, so two equal starts mean
        // an empty run whose value is not in the array.
        if (compact->runs[r].start < compact->runs[r + 1].start) take(compact->runs[r].value);
      }
    }
    // A value repeated in the array counts once. With a domain of 10, the array 7, 3, 3, 12 leaves
    // 3 and 7.
    std::sort(taken.begin(), taken.end());
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    // A value already met in another term would count twice, so the constraint is given up. After
    // this pass and the domain filter mark cannot fail, which is why its result is not read.
    for (const std::int64_t v : taken) {
      if (seen_[static_cast<std::size_t>(v)]) return false;
    }
    for (const std::int64_t v : taken) mark(v);
    return true;
  }

  const KernelDag& kernel_;
  std::vector<std::pair<NodeIndex, Side>> stack_;
  std::size_t visits_ = 0;
  std::int64_t domain_ = 0;
  std::vector<bool> seen_;
};

// Comparison classes of a normalized record.
constexpr int kAtLeast = 0;
constexpr int kAtMost = 1;
constexpr int kExactly = 2;

std::uint32_t clampedBound(std::int64_t b) noexcept {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(b, 0, std::numeric_limits<std::uint32_t>::max()));
}

const ValueAlternatives::RecordMap& noRecords() {
  // One empty map, built on first use, lets the accessors return a valid reference for a position
  // out of range.
  static const ValueAlternatives::RecordMap none;
  return none;
}

}  // namespace value_alternatives_detail

// The result depends on the order of the values, so equal sets meet only when both are sorted, as
// detect does before registering. The closing shift brings high bits down, since multiplication
// carries bits only upwards.
std::size_t AlternativeValuesHash::operator()(const std::vector<std::uint32_t>& values) const noexcept {
  std::uint64_t h = 1469598103934665603ULL;
  for (const std::uint32_t v : values) {
    h ^= v;
    h *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(h ^ (h >> 29));
}

ValueAlternatives::ValueAlternatives(const KernelDag& kernel, std::int64_t maxIndexSize)
    : kernel_(&kernel), maxIndexSize_(maxIndexSize) {
  const AgregatedCategory& collections = kernel.aggregate(KernelAggregate::ListAndSetDecisions);
  const NodeCategory& families = kernel.category(KernelCategory::CollectionFamilies);
  // detect reaches these maps by position, so they need their full size before the first
  // constraint is read.
  byCollection_.resize(collections.count());
  byFamily_.resize(families.count());
  for (const NodeIndex c : kernel.constraints) detect(c);

  for (const std::unique_ptr<AlternativeSet>& r : records_) {
    NodeIndex n = r->node;
    // A family goes by the kind of its first member, which exists because setNode refuses an empty
    // family.
    if (kernel.kind[n] == kind::kCollectionFamily) n = kernel.child(n, 0);
    (kernel.kind[n] == kind::kSet ? setRecords_ : listRecords_).push_back(r.get());
  }

  familyRecordsOf_.assign(collections.count(), {});
  for (const std::unique_ptr<AlternativeSet>& r : records_) {
    if (kernel.kind[r->node] != kind::kCollectionFamily) continue;
    for (const NodeIndex member : kernel.childrenOf(r->node)) {
      if (!collections.containsNode(member)) continue;
      std::vector<const AlternativeSet*>& row = familyRecordsOf_[collections.indexOf(member)];
      // Records are taken one at a time, so when a family lists a member twice the repeat is found
      // at the end of the row.
      if (row.empty() || row.back() != r.get()) row.push_back(r.get());
    }
  }
  buildValueIndex();
}

void ValueAlternatives::detect(NodeIndex constraint) {
  namespace d = value_alternatives_detail;
  const NodeKind k = kernel_->kind[constraint];
  if (k != kind::kEq && k != kind::kGeq && k != kind::kGt && k != kind::kLeq && k != kind::kLt) return;
  if (kernel_->nbChildren(constraint) != 2) return;
  d::TermParser parser(*kernel_);
  // A comparison that tests memberships and still is no count of them is
  // worth a word: the term named is the one the reading stopped at.
  const auto testsMembership = [&](NodeIndex t) {
    for (const NodeIndex c : kernel_->childrenOf(t)) {
      if (kernel_->kind[c] == kind::kContains || kernel_->kind[c] == kind::kCount) return true;
    }
    return false;
  };
  const auto giveUp = [&] {
    if (!parser.hasNode && !testsMembership(parser.stoppedAt)) return;
    if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
      *os << "No value alternative from constraint node " << constraint << ": its term node " << parser.stoppedAt
          << " (" << kernelKindName(kernel_->kind[parser.stoppedAt]) << ") is no count of membership tests\n";
    }
  };
  // Both sides go through the same parser, so side, node, bound and values carry over from left to
  // right. If the left fails, the right is not read.
  if (!parser.parse(kernel_->child(constraint, 0), d::Side::Left) ||
      !parser.parse(kernel_->child(constraint, 1), d::Side::Right)) {
    giveUp();
    return;
  }
  // Comparisons of constants alone end here, as do counts over arrays with no value in the domain.
  if (parser.values.empty()) return;

  int comparison = d::kExactly;
  std::int64_t bound = parser.bound;
  bool overflow = false;
  // Counts are integers, so a strict comparison moves the bound by one: more than 2 becomes at
  // least 3, fewer than 2 becomes at most 1. Equality stays exact through the default case.
  switch (k) {
    case kind::kGeq: comparison = d::kAtLeast; break;
    case kind::kGt: comparison = d::kAtLeast; overflow = __builtin_add_overflow(bound, 1, &bound); break;
    case kind::kLeq: comparison = d::kAtMost; break;
    case kind::kLt: comparison = d::kAtMost; overflow = __builtin_sub_overflow(bound, 1, &bound); break;
    default: break;
  }
  if (overflow) return;
  // With the values on the right, the relation compares 0 with bound plus the count, so the bound
  // changes sign and the direction flips. For 2 > contains(S, 3) + contains(S, 7), bound is -2,
  // then -1 after the strict step, then 1, and the class becomes at most.
  if (parser.side == d::Side::Right) {
    // The smallest 64-bit integer has no positive counterpart, so negating it would overflow.
    if (bound == std::numeric_limits<std::int64_t>::min()) return;
    bound = -bound;
    if (comparison != d::kExactly) comparison = comparison == d::kAtLeast ? d::kAtMost : d::kAtLeast;
  }
  // At most (or exactly) a negative number: no state meets the constraint,
  // which a record cannot say.
  if (comparison != d::kAtLeast && bound < 0) return;
  // The sorted list is the map key. Unsorted, the same values written in another order would get a
  // separate record instead of merging.
  std::sort(parser.values.begin(), parser.values.end());
  const NodeIndex node = parser.node;
  if (d::isCollectionDecision(*kernel_, node)) {
    const std::uint32_t p = kernel_->aggregate(KernelAggregate::ListAndSetDecisions).indexOf(node);
    registerRecord(byCollection_[p], node, std::move(parser.values), comparison, bound);
  } else {
    const std::uint32_t f = kernel_->category(KernelCategory::CollectionFamilies).indexOf(node);
    registerRecord(byFamily_[f], node, std::move(parser.values), comparison, bound);
  }
}

// A lower bound below 0 reads as 0 and bounds beyond 32 bits as the
// largest one, which says the same of a count of present values.
void ValueAlternatives::registerRecord(RecordMap& map, NodeIndex node, std::vector<std::uint32_t> values,
                                       int comparison, std::int64_t bound) {
  namespace d = value_alternatives_detail;
  const std::uint32_t size = static_cast<std::uint32_t>(values.size());
  const std::uint32_t lower = comparison == d::kAtMost ? 0 : d::clampedBound(bound);
  // A lower-bound constraint leaves the count free up to the number of values, so at least 2 of 3,
  // 7 and 9 gives [2, 3].
  const std::uint32_t upper = comparison == d::kAtLeast ? size : d::clampedBound(bound);
  const auto found = map.find(values);
  if (found != map.end()) {
    AlternativeSet& r = *found->second;
    // The tighter bound wins at each end: at most 1 and at least 1 over the same values give [1,
    // 1]. Conflicting constraints, such as at least 2 and at most 1, leave [2, 1], so a reader
    // must not take lower <= upper for granted.
    r.lowerBound = std::max(r.lowerBound, lower);
    r.upperBound = std::min(r.upperBound, upper);
    return;
  }
  // The record copies the values before the originals move into the key. records_ owns it, and the
  // heap address kept by the map stays valid when records_ grows.
  auto record = std::make_unique<AlternativeSet>(AlternativeSet{node, values, lower, upper});
  map.emplace(std::move(values), record.get());
  records_.push_back(std::move(record));
}

void ValueAlternatives::buildValueIndex() {
  namespace d = value_alternatives_detail;
  valueIndex_.clear();
  const AgregatedCategory& collections = kernel_->aggregate(KernelAggregate::ListAndSetDecisions);
  const std::uint32_t n = collections.count();
  std::vector<std::uint32_t> domains(n, 0);
  std::uint64_t largest = 0;
  for (std::uint32_t p = 0; p < n; ++p) {
    domains[p] = static_cast<std::uint32_t>(std::max<std::int64_t>(0, d::collectionDomain(*kernel_, collections.at(p))));
    largest = std::max<std::uint64_t>(largest, domains[p]);
  }
  // The product is taken in 64 bits so that it cannot wrap. With the default limit, 1000
  // collections of up to 20000 values reach 20000000 and get no index, while 19999 values do. A
  // limit of zero or less turns the index off.
  if (maxIndexSize_ <= 0 || std::uint64_t{n} * largest >= static_cast<std::uint64_t>(maxIndexSize_)) return;
  valueIndex_.resize(n);
  for (std::uint32_t p = 0; p < n; ++p) valueIndex_[p].resize(domains[p]);
  const auto add = [&](NodeIndex collection, const AlternativeSet& r) {
    if (!collections.containsNode(collection)) return;
    const std::uint32_t p = collections.indexOf(collection);
    for (const std::uint32_t v : r.values) {
      // The values of a family record were checked against its first member only, so a member with
      // fewer values skips those beyond its own domain.
      if (v >= domains[p]) continue;
      std::vector<const AlternativeSet*>& entry = valueIndex_[p][v];
      if (entry.empty() || entry.back() != &r) entry.push_back(&r);
    }
  };
  for (const std::unique_ptr<AlternativeSet>& r : records_) {
    if (kernel_->kind[r->node] == kind::kCollectionFamily) {
      for (const NodeIndex member : kernel_->childrenOf(r->node)) add(member, *r);
    } else {
      add(r->node, *r);
    }
  }
}

const ValueAlternatives::RecordMap& ValueAlternatives::collectionRecords(std::uint32_t position) const noexcept {
  return position < byCollection_.size() ? byCollection_[position] : value_alternatives_detail::noRecords();
}

const ValueAlternatives::RecordMap& ValueAlternatives::familyRecords(std::uint32_t familyPosition) const noexcept {
  return familyPosition < byFamily_.size() ? byFamily_[familyPosition] : value_alternatives_detail::noRecords();
}

const AlternativeSet* ValueAlternatives::find(NodeIndex node, const std::vector<std::uint32_t>& values) const {
  if (node >= kernel_->nbNodes) return nullptr;
  const RecordMap* map = nullptr;
  if (value_alternatives_detail::isCollectionDecision(*kernel_, node)) {
    map = &collectionRecords(kernel_->aggregate(KernelAggregate::ListAndSetDecisions).indexOf(node));
  } else if (kernel_->kind[node] == kind::kCollectionFamily) {
    map = &familyRecords(kernel_->category(KernelCategory::CollectionFamilies).indexOf(node));
  } else {
    return nullptr;
  }
  // Keys are compared element by element, so a list that is not ascending finds nothing even when
  // a record over the same values exists.
  const auto found = map->find(values);
  return found == map->end() ? nullptr : found->second;
}

std::span<const AlternativeSet* const> ValueAlternatives::familyRecordsOf(std::uint32_t position) const noexcept {
  if (position >= familyRecordsOf_.size()) return {};
  return familyRecordsOf_[position];
}

std::span<const AlternativeSet* const> ValueAlternatives::recordsWith(std::uint32_t position,
                                                                     std::uint32_t value) const noexcept {
  // An index that was not built is an empty table, so an empty answer means no record only when
  // hasValueIndex is true.
  if (position >= valueIndex_.size() || value >= valueIndex_[position].size()) return {};
  return valueIndex_[position][value];
}

}  // namespace vorlan
