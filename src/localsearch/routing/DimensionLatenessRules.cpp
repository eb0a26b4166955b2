// The lateness rules of the route dimension detection.
//
// A routing model with time writes, per route L, an end-time array END (or
// a start-time array START) as a recursive array over the positions of L:
// the service at position i begins at the later of the earliest start and
// the arrival, the arrival being the previous end plus the travel from the
// previous location, and the first service begins at the departure from
// the depot. The model then costs or limits the per-visit lateness, the
// lateness of the return to the depot, the route duration or its excess
// over a limit. Each rule below recognises one of these terms; its action
// records which arrays and decisions play which role (LatenessMatch), to be
// registered as route dimension elements once the kernel model exists.
//
// The shapes are assembled from pattern objects. A role (the list, the
// matrix, the service array...) is a capture slot: the first occurrence
// binds the node and every later one must be that node, so END and the
// lateness term read the same list and the same arrays. Alternatives are
// tried in order and the first that matches wins; the captures of a failed
// alternative are undone.
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/routing/DimensionDetection.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

using P = PPatternPtr;

// The capture slots, one per role.
enum Slot : std::uint32_t {
  kList = 0,       // the route
  kMatrix,         // travel between two locations
  kService,        // service duration per element
  kEarliest,       // earliest service start per element
  kDue,            // due time per element
  kStartDist,      // travel from the depot
  kEndDist,        // travel to the depot
  kLocation,       // location of an element in the matrix
  kStartLocation,  // location read with the start distances
  kEndLocation,    // location read with the end distances
  kDeparture,      // the route's departure decision
  kWaiting,        // per-element waiting decisions
  kBody,           // body of the end-time recursion
  kHomeSum,        // the sum inside the home-lateness term
  kExcessSum,      // the sum inside the duration-excess term
  kLimitCmp,       // a comparison bounding the duration
  kLimit,          // its bound
};

// Whether the node's constant term, truncated toward zero, is c; never for
// a term that is not finite or does not fit in 64 bits.
bool truncatedTermIs(const PNode& node, std::int64_t c) {
  const double v = node.value();
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return false;
  return static_cast<std::int64_t>(v) == c;
}

// Exactly as many operands as children, paired one to one in some order;
// operand j paired with child c must carry the coefficient signs[c]
// (compared exactly). The pairing is searched depth first and the first
// complete one keeps its captures; on failure the context is unchanged.
class SignedOperandsPattern final : public PPattern {
public:
  SignedOperandsPattern(std::vector<P> children, std::vector<double> signs)
      : children_(std::move(children)), signs_(std::move(signs)) {}

  bool match(const PNode& node, PMatcherContext& context) const override {
    if (node.operandCount() != children_.size() || node.coefficientCount() < children_.size()) return false;
    std::vector<char> used(children_.size(), 0);
    return place(node, 0, used, context);
  }
  bool canOccur(const PDagTypeCounts& counts) const override {
    for (const P& c : children_)
      if (!c->canOccur(counts)) return false;
    return true;
  }

private:
  bool place(const PNode& node, std::uint32_t d, std::vector<char>& used, PMatcherContext& context) const {
    if (d == children_.size()) return true;
    const PNode operand = node.operand(d);
    const double coefficient = node.coefficient(d);
    for (std::size_t c = 0; c < children_.size(); ++c) {
      if (used[c] || coefficient != signs_[c]) continue;
      PMatcherContext attempt = context;
      if (!children_[c]->match(operand, attempt)) continue;
      used[c] = 1;
      if (place(node, d + 1, used, attempt)) {
        context = std::move(attempt);
        return true;
      }
      used[c] = 0;
    }
    return false;
  }

  std::vector<P> children_;
  std::vector<double> signs_;
};

// --- Small builders over shared patterns.

template <PatternClass T>
P share(const T& pattern) {
  return std::make_shared<const T>(pattern);
}
P all(std::vector<P> children) { return share(PAndPattern(std::move(children))); }
P anyOf(std::vector<P> alternatives) { return share(POrPattern(std::move(alternatives))); }
P kinds(std::vector<NodeKind> k) { return share(PTypePattern(std::move(k))); }
P subTypes(std::vector<SubValueType> s) { return share(PSubValueTypePattern(std::move(s))); }
P slot(Slot s) { return share(PSubMatchFilter(s)); }
// A node of one of the kinds with exactly these operands in this order.
P node(std::vector<NodeKind> k, std::vector<P> operands) {
  return all({kinds(std::move(k)), share(PChildrenPattern(std::move(operands)))});
}
// A node of one of the kinds with exactly these operands in some order.
P nodeAnyOrder(std::vector<NodeKind> k, std::vector<P> operands) {
  return all({kinds(std::move(k)), share(PUnorderedChildrenPattern(std::move(operands)))});
}
// A node whose constant term passes `test`.
template <class F>
P term(F test) {
  return share(PLambdaPatternWithoutMatcher(std::move(test)));
}
P termIs(std::int64_t c) {
  return term([c](const PNode& n) { return truncatedTermIs(n, c); });
}
P termAtMostZero() {
  return term([](const PNode& n) { return n.value() <= 0.0; });
}

// sum[c]{...}, any operand order.
P sumOf(std::int64_t c, std::vector<P> operands) {
  return all({kinds({kind::kSum}), termIs(c), share(PUnorderedChildrenPattern(std::move(operands)))});
}
// sum[any]{...}, any operand order.
P sumAnyOf(std::vector<P> operands) { return nodeAnyOrder({kind::kSum}, std::move(operands)); }
// One signed operand of a scalar sum.
struct Signed {
  double sign;
  P pattern;
};
Signed plus(P p) { return {1.0, std::move(p)}; }
Signed minus(P p) { return {-1.0, std::move(p)}; }
// scalar_sum[c]{+a, -b, ...} (any constant term when `c` is null).
P scalarSumOf(const std::int64_t* c, const std::vector<Signed>& operands) {
  std::vector<P> children;
  std::vector<double> signs;
  for (const Signed& s : operands) {
    children.push_back(s.pattern);
    signs.push_back(s.sign);
  }
  std::vector<P> parts{kinds({kind::kScalarSum})};
  if (c != nullptr) parts.push_back(termIs(*c));
  parts.push_back(share(SignedOperandsPattern(std::move(children), std::move(signs))));
  return all(std::move(parts));
}
constexpr std::int64_t kZeroTerm = 0;
P scalarSum0(const std::vector<Signed>& operands) { return scalarSumOf(&kZeroTerm, operands); }
P scalarSumAny(const std::vector<Signed>& operands) { return scalarSumOf(nullptr, operands); }
// max[0](x): the max of x and 0 written with 0 folded into the node.
P maxOfZero(P x) { return all({kinds({kind::kMax}), termIs(0), share(PChildrenPattern(std::vector<P>{x}))}); }
// max[<=0](a, b), operands in this order.
P maxOf(P a, P b) {
  return all({kinds({kind::kMax}), termAtMostZero(), share(PChildrenPattern(std::vector<P>{a, b}))});
}
P at(P array, P index) { return node({kind::kAt}, {std::move(array), std::move(index)}); }

// The shapes shared by the rules. Each member is built once and shared by
// every tree that uses it.
struct LatenessShapes {
  LatenessShapes();

  P zeroInt;      // a bool or int constant 0
  P zeroAny;      // a constant whose value truncates to 0
  P i;            // a bool or int function argument
  P p;            // any function argument
  P list;         // L
  P count;        // count(L)
  P countMinus1;  // count(L) - 1, integer-valued
  P iMinus1;      // i - 1
  P range;        // range(0, count(L))
  P end;          // END
  P start;        // START
  P nonEmpty;     // count(L) > 0
  P routeEnd;     // ROUTE_END
  P firstStart;   // FIRST_START
  P first;        // the location of the first element
  P last;         // the location of the last element

  P listAt(P k) const { return at(list, std::move(k)); }
  P serviceAt(P k) const { return at(service(), listAt(std::move(k))); }
  P earliestAt(P k) const { return at(role(kEarliest, kind::kConstArray), listAt(std::move(k))); }
  P dueAt(P k) const { return at(role(kDue, kind::kConstArray), listAt(std::move(k))); }
  P startDistOfFirst() const { return at(role(kStartDist, kind::kConstArray), first); }
  P endDistOfLast() const { return at(role(kEndDist, kind::kConstArray), last); }
  P departure() const { return all({kinds({kind::kBoolean, kind::kInteger, kind::kFloat}), slot(kDeparture)}); }
  P service() const { return role(kService, kind::kConstArray); }
  static P role(Slot s, NodeKind k) { return all({kinds({k}), slot(s)}); }

  // x(k): the element at k, or its location.
  P locationAt(P k) const {
    return anyOf({listAt(k), at(role(kLocation, kind::kConstArray), listAt(k))});
  }
  // TRANSIT(i): the matrix read between the locations at i - 1 and i.
  P transit(P previous) const {
    return node({kind::kAt}, {role(kMatrix, kind::kArrayOfArrays), locationAt(std::move(previous)), locationAt(i)});
  }
  P function1(P body) const { return node({kind::kFunction}, {i, std::move(body)}); }
  P function2(P body) const { return node({kind::kFunction}, {i, p, std::move(body)}); }
};

LatenessShapes::LatenessShapes() {
  zeroInt = share(PNodeIntConstantPattern(0));
  zeroAny = all({kinds({kind::kConstant}), term([](const PNode& n) { return truncatedTermIs(n, 0); })});
  i = all({kinds({kind::kFunArg}), subTypes({subvalue::kBool, subvalue::kInt})});
  p = kinds({kind::kFunArg});
  list = role(kList, kind::kList);
  count = node({kind::kCount}, {list});
  countMinus1 = all({subTypes({subvalue::kInt}), sumOf(-1, {count})});
  iMinus1 = all({kinds({kind::kSum}), termIs(-1), share(PChildrenPattern(std::vector<P>{i}))});
  range = node({kind::kRange}, {zeroInt, count});
  first = anyOf({listAt(zeroInt), at(role(kStartLocation, kind::kConstArray), listAt(zeroInt))});
  last = anyOf({listAt(countMinus1), at(role(kEndLocation, kind::kConstArray), listAt(countMinus1))});

  // DEPART and the two ways the service at i begins.
  const P depart = anyOf({startDistOfFirst(), departure(), sumOf(0, {startDistOfFirst(), departure()}), zeroInt});
  const P arrival = sumOf(0, {p, transit(iMinus1)});
  const P arr = anyOf({arrival, maxOf(earliestAt(i), arrival)});
  const P iIsZero = all({kinds({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                         anyOf({share(PChildrenPattern(std::vector<P>{i, zeroInt})),
                                share(PChildrenPattern(std::vector<P>{zeroInt, i}))})});
  const P beginIf = node({kind::kIf}, {iIsZero, depart, arr});
  const P begin = anyOf({beginIf, maxOf(earliestAt(i), beginIf)});

  const P waitingDecisions =
      all({kinds({kind::kArray}),
           share(PAllChildrenPattern(kinds({kind::kInteger, kind::kFloat}), 1)), slot(kWaiting)});
  const P endBody = all({anyOf({sumAnyOf({begin, serviceAt(i)}),
                                sumAnyOf({begin, at(waitingDecisions, listAt(i)), serviceAt(i)}), begin,
                                sumAnyOf({begin})}),
                         slot(kBody)});
  end = node({kind::kFunArray}, {range, function2(endBody), zeroAny});

  const P iMinus1Int = all({subTypes({subvalue::kInt}), iMinus1});
  const P startBody =
      maxOf(earliestAt(i), node({kind::kIf}, {iIsZero, depart, sumOf(0, {p, serviceAt(iMinus1Int), transit(iMinus1)})}));
  start = node({kind::kFunArray}, {range, function2(startBody), zeroAny});

  nonEmpty = anyOf({node({kind::kGt}, {count, zeroInt}), node({kind::kDoubleGt}, {count, zeroInt}),
                    node({kind::kLt}, {zeroInt, count}), node({kind::kDoubleLt}, {zeroInt, count})});
  routeEnd = anyOf({at(end, countMinus1), sumOf(0, {at(start, countMinus1), serviceAt(countMinus1)})});

  const P endAtI = at(end, i);
  const P vBody = anyOf({scalarSumAny({plus(endAtI), minus(serviceAt(i))}), endAtI,
                         all({kinds({kind::kScalarSum}), share(PChildrenPattern(std::vector<P>{endAtI}))})});
  const P v = node({kind::kFunArray}, {range, function1(vBody)});
  firstStart = anyOf({at(v, zeroInt), at(start, zeroInt), at(end, zeroInt),
                      node({kind::kIf}, {nonEmpty, scalarSumAny({plus(at(end, zeroInt)), minus(serviceAt(zeroInt))}),
                                         zeroInt})});
}

// What each rule records.
enum class Rule { kVisitEnd, kVisitStart, kHome, kExcess, kDuration };

std::int32_t indexOf(const PMatcherContext& m, Slot s) {
  return m.isBound(s) ? static_cast<std::int32_t>(m.capture(s).index) : LatenessMatch::kNoNode;
}

// Fills the record of a match; false when the match records nothing.
bool fillMatch(const PMatcherContext& m, Rule rule, LatenessMatch& r) {
  if (!m.isBound(kList)) return false;
  r.mode = rule == Rule::kVisitEnd || rule == Rule::kVisitStart ? 0
           : rule == Rule::kHome                                 ? 1
           : rule == Rule::kExcess                               ? 2
                                                                 : 3;
  r.list = indexOf(m, kList);
  r.root = static_cast<std::int32_t>(m.root.index);
  r.durationArray = indexOf(m, kService);
  r.earliestStartArray = indexOf(m, kEarliest);
  if (rule == Rule::kVisitStart) r.latestStartArray = indexOf(m, kDue);
  if (rule == Rule::kVisitEnd) r.latestEndArray = indexOf(m, kDue);
  r.matrix = indexOf(m, kMatrix);
  r.startDistArray = indexOf(m, kStartDist);
  const bool routeLevel = rule == Rule::kHome || rule == Rule::kExcess || rule == Rule::kDuration;
  if (routeLevel) r.endDistArray = indexOf(m, kEndDist);
  if (rule != Rule::kHome && rule != Rule::kExcess) {
    r.departureDecision = indexOf(m, kDeparture);
    r.waitingArray = indexOf(m, kWaiting);
  }
  r.matrixIndexArray = indexOf(m, kLocation);
  if (r.startDistArray != LatenessMatch::kNoNode) r.startIndexArray = indexOf(m, kStartLocation);
  if (r.endDistArray != LatenessMatch::kNoNode) r.endIndexArray = indexOf(m, kEndLocation);
  if (m.isBound(kBody)) {
    const PNode body = m.capture(kBody);
    if (body.type() == kind::kSum && body.value() > 0.0) r.constantDuration = body.value();
  }
  if (rule == Rule::kHome) r.horizon = -m.capture(kHomeSum).value();
  if (rule == Rule::kExcess) {
    if (m.isBound(kLimitCmp)) {
      const PNode cmp = m.capture(kLimitCmp);
      const NodeKind k = cmp.type();
      const bool strict = k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt;
      r.maxDuration = m.capture(kLimit).value() - (strict ? 1.0 : 0.0);
    } else {
      const double c = m.capture(kExcessSum).value();
      if (c > 0.0) return false;
      r.maxDuration = -c;
    }
  }
  return true;
}

}  // namespace

void DimensionPatternDetector::addLatenessRules() {
  const LatenessShapes s;
  const auto record = [this](Rule rule) {
    return [this, rule](const PMatcherContext& m) {
      LatenessMatch r;
      if (fillMatch(m, rule, r)) out_->lateness.push_back(r);
    };
  };
  const P i = s.i;

  // Rule 1: the sum over the visits of max(0, END[i] - due[L[i]]).
  const P visitEnd = node({kind::kFunSum},
                          {s.range, s.function1(maxOfZero(scalarSum0({plus(at(s.end, i)), minus(s.dueAt(i))})))});
  matcher_->addRule(PAndPattern(std::vector<P>{visitEnd}), record(Rule::kVisitEnd));

  // Rule 2: the same against latest starts, from END minus the service or
  // from START.
  const P lateStart =
      anyOf({maxOfZero(scalarSum0({plus(at(s.end, i)), minus(s.serviceAt(i)), minus(s.dueAt(i))})),
             maxOfZero(scalarSum0({plus(at(s.start, i)), minus(s.dueAt(i))}))});
  const P visitStart = node({kind::kFunSum}, {s.range, s.function1(lateStart)});
  matcher_->addRule(PAndPattern(std::vector<P>{visitStart}), record(Rule::kVisitStart));

  // Rule 3: the lateness of the return to the depot beyond the horizon.
  const P startOfLast = at(s.start, s.countMinus1);
  const P serviceOfLast = s.serviceAt(s.countMinus1);
  const P back = s.endDistOfLast();
  const P homeSum = all({anyOf({sumAnyOf({s.routeEnd, back}), node({kind::kSum}, {sumOf(0, {s.routeEnd, back})}),
                                sumAnyOf({s.routeEnd}), sumAnyOf({startOfLast, serviceOfLast, back}),
                                node({kind::kSum}, {sumOf(0, {startOfLast, serviceOfLast, back})}),
                                sumAnyOf({startOfLast, serviceOfLast})}),
                         slot(kHomeSum)});
  const P home = node({kind::kIf}, {s.nonEmpty, maxOfZero(homeSum), s.zeroInt});
  matcher_->addRule(PAndPattern(std::vector<P>{home}), record(Rule::kHome));

  // Rule 4: the route duration bounded by a constraint, or its excess over
  // a limit. Only a comparison that bounds the duration from above counts:
  // read the other way round, a lower bound would pass for a limit.
  const P startDist = s.startDistOfFirst();
  const P duration = anyOf({
      scalarSum0({plus(s.routeEnd), plus(back), minus(s.firstStart), plus(startDist)}),
      scalarSum0({plus(s.routeEnd), minus(s.firstStart)}),
      scalarSum0({plus(s.routeEnd), plus(back), minus(s.firstStart)}),
      scalarSum0({plus(s.routeEnd), plus(startDist), minus(s.firstStart)}),
      scalarSum0({plus(back), plus(s.routeEnd), minus(s.firstStart), plus(s.serviceAt(s.zeroInt)), plus(startDist)}),
  });
  const P durationIf = node({kind::kIf}, {s.nonEmpty, duration, s.zeroInt});
  const P excessSum = all({kinds({kind::kSum}), share(PChildrenPattern(std::vector<P>{durationIf})), slot(kExcessSum)});
  const P limit = all({kinds({kind::kConstant}), subTypes({subvalue::kBool, subvalue::kInt}), slot(kLimit)});
  const P limitCmp = all(
      {share(PConstraintPattern()), slot(kLimitCmp),
       anyOf({node({kind::kLt, kind::kDoubleLt, kind::kLeq, kind::kDoubleLeq}, {durationIf, limit}),
              node({kind::kGt, kind::kDoubleGt, kind::kGeq, kind::kDoubleGeq}, {limit, durationIf})})});
  const P limited = all({kinds({kind::kMax, kind::kLt, kind::kDoubleLt, kind::kLeq, kind::kDoubleLeq, kind::kGt,
                                kind::kDoubleGt, kind::kGeq, kind::kDoubleGeq}),
                         anyOf({maxOfZero(excessSum), limitCmp})});
  matcher_->addRule(PAndPattern(std::vector<P>{limited}), record(Rule::kExcess));

  // Rule 5: the route duration from the departure decision.
  const P routeAndBack = sumOf(0, {s.routeEnd, back});
  const P lastAndBack = sumOf(0, {startOfLast, serviceOfLast, back});
  const P departure = s.departure();
  const P sinceDeparture = anyOf({
      scalarSumAny({plus(s.routeEnd), plus(back), minus(departure)}),
      scalarSumAny({plus(routeAndBack), minus(departure)}),
      scalarSumAny({plus(s.routeEnd), minus(departure)}),
      scalarSumAny({plus(startOfLast), plus(serviceOfLast), plus(back), minus(departure)}),
      scalarSumAny({plus(lastAndBack), minus(departure)}),
      scalarSumAny({plus(startOfLast), plus(serviceOfLast), minus(departure)}),
  });
  const P routeDuration = node({kind::kIf}, {s.nonEmpty, sinceDeparture, s.zeroInt});
  matcher_->addRule(PAndPattern(std::vector<P>{routeDuration}), record(Rule::kDuration));
}

}  // namespace vorlan
