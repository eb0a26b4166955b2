/*
 * Runs two pattern searches over a presolve graph, keeps the interval pairs found by both and
 * joins those pairs into sequences. The implication search fills an ordered list of pairs and the
 * set of their intervals; the precedence search filters its operands through that set and fills a
 * map from pair to delay. buildChains then looks up each implication in the map, lets addLink grow
 * the chains, and turns what is left into records. All of this state lives in members that are not
 * cleared between steps, so the searches and buildChains have to run in that order, once.
 */
#include "localsearch/intervals/PresenceChainDetector.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

// presence(operand) for any operand pattern.
template <PatternClass P>
PAndPattern presenceOf(const P& operand) {
  return PAndPattern(PTypePattern({kind::kPresence}), PChildrenPattern(operand));
}

// Matches reader(operand); for instance kEnd with x0 gives a pattern for end(x0).
template <PatternClass P>
PAndPattern readerOf(NodeKind reader, const P& operand) {
  return PAndPattern(PTypePattern({reader}), PChildrenPattern(operand));
}

PTypeAndSubValueTypePattern integerSum() { return PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kInt)}); }

// The length range of an interval node; the full range when the node has
// no interval domain.
DoubleInterval lengthRangeOf(const PNode& node) {
  // A node with no domain at all takes the same path as one with another kind of domain, since
  // dynamic_cast of a null pointer yields null.
  if (const auto* d = dynamic_cast<const IntervalDomain*>(node.domain())) return d->bounds().length;
  return DoubleInterval{0, std::numeric_limits<double>::infinity()};
}

bool isFixedLength(const DoubleInterval& r) noexcept { return r.lo == r.hi; }

}  // namespace

POrPattern presenceImplicationPattern() {
  const auto operand = [](std::uint32_t slot) {
    return PAndPattern(PValueTypePattern({NodeValueType::Interval}), PSubMatchFilter(slot));
  };
  const PAndPattern p0 = presenceOf(operand(0));
  const PAndPattern p1 = presenceOf(operand(1));
  // The children are swapped between the two comparisons, so slot 0 holds the predecessor
  // whichever way the implication is written.
  return POrPattern(PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(p1, p0)),
                    PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(p0, p1)));
}

POrPattern optionalPrecedencePattern(const PNodeSet* intervals) {
  // Captures the pointer by value, so the test does not depend on this function's parameter after
  // the return and reads the set as it stands when a node is tested.
  auto member = [intervals](const PNode& node) { return intervals->count(node) != 0; };
  using Member = PLambdaPatternWithoutMatcher<decltype(member)>;
  const auto operand = [&member](std::uint32_t slot) {
    return PAndPattern(PAndPattern(PTrueFilter(), Member(member)),
                       PSubMatchFilter(slot));
  };
  const PAndPattern x0 = operand(0);
  const PAndPattern x1 = operand(1);
  const PAndPattern end0 = readerOf(kind::kEnd, x0);
  const PAndPattern start1 = readerOf(kind::kStart, x1);
  // Which slot is bound tells recordPrecedence where the delay comes from: a bare end(x0) binds
  // neither 2 nor 3, end(x0) under a one-operand sum binds 2, and end(x0) + v or v + end(x0) binds
  // 3.
  const POrPattern endPlusDelay(
      end0, PAndPattern(integerSum(), PChildrenPattern(end0), PSubMatchFilter(2)),
      PAndPattern(integerSum(),
                  PUnorderedChildrenPattern(end0, PAndPattern(PValueTypePattern({NodeValueType::Scalar}),
                                                              PSubMatchFilter(3)))));
  const POrPattern precedes(PAndPattern(PTypePattern({kind::kBefore}), PChildrenPattern(x0, x1)),
                            PAndPattern(PTypePattern({kind::kLeq}), PChildrenPattern(endPlusDelay, start1)),
                            PAndPattern(PTypePattern({kind::kGeq}), PChildrenPattern(start1, endPlusDelay)));
  // The constant in the else branch makes the expression hold when x1 is absent, so the precedence
  // binds present intervals alone.
  const PNodeIntConstantPattern one(1);
  const PAndPattern whenPresent(PTypePattern({kind::kIf}), PChildrenPattern(presenceOf(x1), precedes, one));
  // Once presence(x1) implies presence(x0), this conjunction equals presence(x1), so both guarded
  // forms say the same thing about a link.
  const PAndPattern bothPresent(
      PAndPattern(PTypePattern({kind::kAnd}), PChildrenPattern(presenceOf(x1), presenceOf(x0))));
  const PAndPattern whenBothPresent(PTypePattern({kind::kIf}), PChildrenPattern(bothPresent, precedes, one));
  return POrPattern(whenPresent, whenBothPresent);
}

std::vector<PresenceChain> PresenceChainDetector::detect(PDag& graph) {
  PMatcher implications(graph);
  implications.addRule(presenceImplicationPattern(), [this](const PMatcherContext& c) { recordImplication(c); });
  implications.matchAll();
  // The second search reads the complete set of implication intervals.
  PMatcher precedences(graph, implications.counts());
  precedences.addRule(optionalPrecedencePattern(&implicationIntervals_),
                      [this](const PMatcherContext& c) { recordPrecedence(c); });
  precedences.matchAll();
  buildChains();
  // results_ is a member, so returning it without the move would copy it; afterwards results()
  // must not be relied on.
  return std::move(results_);
}

void PresenceChainDetector::recordImplication(const PMatcherContext& context) {
  const PNode x0 = context.capture(0);
  const PNode x1 = context.capture(1);
  // The predecessor comes first, as in the keys of precedenceDelays_; the lookup in buildChains
  // compares ordered pairs, so both callbacks have to keep this order.
  implications_.emplace_back(x0, x1);
  implicationIntervals_.insert(x0);
  implicationIntervals_.insert(x1);
}

void PresenceChainDetector::recordPrecedence(const PMatcherContext& context) {
  const PNode x0 = context.capture(0);
  const PNode x1 = context.capture(1);
  if (x0.isEmpty() || x1.isEmpty()) return;
  double delay = 0;
  if (context.isBound(2)) {
    delay = static_cast<double>(toInt64Saturated(context.capture(2).value()));
  } else if (context.isBound(3)) {
    const PNode v = context.capture(3);
    // The lower bound is the separation that holds whatever value v takes: v in [3, 8] gives a
    // delay of 3.
    delay = v.upper() >= v.lower() ? v.lower() : 1;
  }
  // emplace keeps an existing entry, so when a pair matches twice the first delay stays: 5
  // followed by 2 leaves 5.
  precedenceDelays_.emplace(std::make_pair(x0, x1), delay);
}

void PresenceChainDetector::buildChains() {
  // Walking the implication vector rather than the hash map keeps chain numbers, and so the order
  // of the results, independent of hashing.
  for (const auto& link : implications_) {
    if (precedenceDelays_.count(link) != 0) addLink(link.first, link.second);
  }
  for (const std::vector<PNode>& chain : chains_) {
    if (chain.empty()) continue;
    PresenceChain record;
    record.hasVariableLength = false;
    record.hasEqualFixedLengths = true;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      record.intervals.push_back(chain[i].index);
      const bool isLast = i + 1 == chain.size();
      double delay = 0;
      if (!isLast) {
        // Consecutive intervals of a chain are always a recorded link.
        const auto it = precedenceDelays_.find({chain[i], chain[i + 1]});
        if (it != precedenceDelays_.end()) delay = it->second;
      }
      // One delay is stored per interval: delays[i] separates i from i + 1, and the last entry is
      // 0.
      record.delays.push_back(delay);
      const DoubleInterval length = lengthRangeOf(chain[i]);
      if (!isFixedLength(length)) record.hasVariableLength = true;
      // Comparing neighbours is enough because equality carries along the chain. Fixed lengths 4,
      // 4, 5 fail at the second interval and leave both flags false; a single non-fixed length
      // sets hasVariableLength and clears the other flag.
      if (!isLast && record.hasEqualFixedLengths) {
        const DoubleInterval next = lengthRangeOf(chain[i + 1]);
        record.hasEqualFixedLengths = isFixedLength(length) && isFixedLength(next) && length.lo == next.lo;
      }
    }
    results_.push_back(std::move(record));
  }
}

// Looks for a chain c ending in x0 and a chain d starting with x1. Both found: d is spliced after
// c; one found: it is extended; none: a new chain starts, even if an interval already sits
// elsewhere. With chain (a, b, c), the link a -> e therefore creates a second chain (a, e).
void PresenceChainDetector::addLink(PNode x0, PNode x1) {
  const auto a = chainsOfInterval_.find(x0);
  const auto b = chainsOfInterval_.find(x1);
  const bool hasA = a != chainsOfInterval_.end();
  const bool hasB = b != chainsOfInterval_.end();
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t c = kNone;
  std::uint32_t d = kNone;
  if (hasA) {
    for (std::uint32_t k : a->second) {
      // The emptiness test is needed because chains cleared by a cycle stay in the lists of their
      // intervals, and back() on an empty vector is undefined.
      if (!chains_[k].empty() && chains_[k].back() == x0) {
        c = k;
        break;
      }
    }
  }
  if (hasB) {
    for (std::uint32_t k : b->second) {
      if (!chains_[k].empty() && chains_[k].front() == x1) {
        d = k;
        break;
      }
    }
  }
  const auto startChain = [&] {
    const auto number = static_cast<std::uint32_t>(chains_.size());
    chainsOfInterval_[x0].push_back(number);
    chainsOfInterval_[x1].push_back(number);
    chains_.push_back({x0, x1});
  };
  const auto append = [&] {
    chains_[c].push_back(x1);
    chainsOfInterval_[x1].push_back(c);
  };
  const auto prepend = [&] {
    chains_[d].insert(chains_[d].begin(), x0);
    chainsOfInterval_[x0].push_back(d);
  };
  if (c != kNone && d != kNone) {
    if (c == d) {
      // With chain (a, b, c), the link c -> a finds the same chain at both ends. The number stays
      // in the intervals' lists, where the searches above skip it.
      chains_[c].clear();  // the link closes a cycle
      return;
    }
    const std::vector<PNode> moved = std::move(chains_[d]);
    // A moved-from vector has no guaranteed content, and buildChains relies on emptiness to skip
    // merged chains.
    chains_[d].clear();
    chains_[c].insert(chains_[c].end(), moved.begin(), moved.end());
    for (const PNode& x : moved) {
      std::vector<std::uint32_t>& list = chainsOfInterval_[x];
      // Each moved interval swaps number d for c, so later links find the merged chain: (p, q) and
      // (r, s) joined by q -> r become (p, q, r, s) under c.
      list.erase(std::remove(list.begin(), list.end(), d), list.end());
      list.push_back(c);
    }
  } else if (c != kNone) {
    append();
  } else if (d != kNone) {
    prepend();
  } else {
    startChain();
  }
}

}  // namespace vorlan
