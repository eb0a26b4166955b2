// Random models of compact-array windows, cumuls, fun_cumulative and
// fun_state over interval decisions, a set of items and integer decisions:
// after every random move, every value (tentative, then committed or
// rolled back) equals a recomputation from the decisions written here, the
// cumuls' closing times bound what the move changed, and the compiled
// steps agree with the nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/collections/CollectionDataVisits.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeCumul.h"
#include "localsearch/kernel/functions/NodeFunCumulative.h"
#include "localsearch/kernel/functions/NodeFunState.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/ProfileModel.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"

namespace vorlan {
namespace profile_oracle_test {

using testing_interval::constant;
using testing_interval::kBool;
using testing_interval::kInf;
using testing_interval::kInt;
using testing_interval::kNaN;
using testing_interval::Row;
using testing_interval::sameNumber;
using testing_interval::Spec;
using testing_profile::collectionOf;
using testing_profile::Model;
using testing_profile::sortedEvents;
using testing_profile::Structures;
using Events = std::vector<std::pair<double, double>>;

// Item i owns the interval kI0 + i, the weight kW0 + i and the dates kD0 + 2 * i and kD0 + 2 * i +
// 1. The node indexes below are laid out for five items, so changing K means renumbering them.
constexpr std::uint32_t K = 5;  // items
// Window positions run from 0 to 19; 20 is still valid as an exclusive end.
constexpr std::int64_t kArrayLength = 20;
constexpr std::int64_t kProfileLength = 32;

// Node layout.
constexpr NodeIndex kHorizon = 0, kItems = 1, kI0 = 2, kSelector = 7, kBound = 8, kW0 = 9, kD0 = 14;
// Arrays 24 and 25 are the integer ones and 26 and 27 the boolean ones. The computed nodes start
// at kSum, which the final loop of the test relies on.
constexpr NodeIndex kA0 = 24, kSum = 28, kMin = 29, kMax = 30, kAnd = 31, kOr = 32;
// The three cumuls must stay consecutive, because heightOf finds their heights by subtracting
// kIntCumul. The two indexes before kFunction hold its argument and its body.
constexpr NodeIndex kIntCumul = 33, kIntervalCumul = 34, kStepCumul = 35, kFunction = 38;
constexpr NodeIndex kCumulativeByChild = 39, kCumulativeByProfile = 40, kState = 41, kNbNodes = 42;

// The random constants of one model. structuresOf hands them to the nodes and the reference
// functions read them directly, so both sides compute from the same data.
struct Instance {
  std::vector<std::int64_t> arrays[4];  // two integer, two boolean
  std::vector<double> heights[3];       // per cumul kind
  std::vector<double> startOffsets, endOffsets, dateOffsets;
  std::vector<std::uint8_t> dateKinds;
  std::vector<bool> directions;
  // Entry 0 belongs to kCumulativeByChild, entry 1 to kCumulativeByProfile.
  std::uint8_t relations[2] = {0, 0};
  std::vector<std::int64_t> profile;
  std::vector<std::int64_t> states;
  // Row and column are the states of two groups, each from 0 to 2; the entry is the time that must
  // pass between them.
  std::vector<std::vector<std::int64_t>> transitions;  // 3 x 3

  std::string text() const {
    std::ostringstream os;
    for (const auto& a : arrays) {
      os << "array";
      for (auto v : a) os << ' ' << v;
      os << '\n';
    }
    for (const auto& h : heights) {
      os << "heights";
      for (auto v : h) os << ' ' << v;
      os << '\n';
    }
    os << "offsets";
    for (std::uint32_t i = 0; i < K; ++i) os << " (" << startOffsets[i] << ", " << endOffsets[i] << ", " << dateOffsets[i] << ")";
    os << "\ndate kinds";
    for (std::uint32_t i = 0; i < K; ++i) os << ' ' << int(dateKinds[i]) << (directions[i] ? "^" : "v");
    os << "\nrelations " << int(relations[0]) << ' ' << int(relations[1]) << "\nprofile";
    for (auto v : profile) os << ' ' << v;
    os << "\nstates";
    for (auto v : states) os << ' ' << v;
    os << "\ntransitions";
    for (const auto& r : transitions) {
      for (auto v : r) os << ' ' << v;
      os << " /";
    }
    os << '\n';
    return os.str();
  }
};

Instance randomInstance(std::mt19937& rng) {
  // Both bounds are inclusive.
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance x;
  for (int a = 0; a < 4; ++a) {
    std::int64_t v = pick(0, a < 2 ? 6 : 1);
    for (std::int64_t p = 0; p < kArrayLength; ++p) {
      // The value is redrawn at about one position in four, so the array consists of runs rather
      // than isolated values.
      if (pick(0, 3) == 0) v = pick(0, a < 2 ? 6 : 1);
      x.arrays[a].push_back(v);
    }
  }
  for (auto& h : x.heights) {
    for (std::uint32_t i = 0; i < K; ++i) h.push_back(pick(-2, 3));
  }
  for (std::uint32_t i = 0; i < K; ++i) {
    x.startOffsets.push_back(pick(-1, 1));
    x.endOffsets.push_back(pick(0, 2));
    x.dateOffsets.push_back(pick(-1, 1));
    x.dateKinds.push_back(pick(0, 1) == 0 ? kind::kStart : kind::kEnd);
    x.directions.push_back(pick(0, 1) == 1);
    x.states.push_back(pick(0, 2));
  }
  const NodeKind relations[] = {kind::kEq, kind::kGeq, kind::kGt, kind::kLeq, kind::kLt, kind::kNeq};
  x.relations[0] = relations[pick(0, 5)];
  // Half the draws take kLeq directly; the other half may still pick any of the six relations.
  x.relations[1] = pick(0, 1) == 0 ? kind::kLeq : relations[pick(0, 5)];
  std::int64_t level = pick(0, 8);
  for (std::int64_t t = 0; t < kProfileLength; ++t) {
    if (pick(0, 4) == 0) level = pick(0, 8);
    x.profile.push_back(level);
  }
  x.transitions.assign(3, std::vector<std::int64_t>(3, 0));
  for (auto& r : x.transitions) {
    // About a third of the entries are nonzero, so many pairs of states may follow each other
    // without delay.
    for (auto& v : r) v = pick(0, 2) == 0 ? pick(1, 3) : 0;
  }
  return x;
}

Spec specOf() {
  Spec s;
  // Rows are filled by index, so the order of the assignments below does not matter, only the
  // constants do.
  s.rows.resize(kNbNodes);
  s.rows[kHorizon] = Row{kind::kInterval};
  s.rows[kItems] = Row{kind::kSet, {}, kInt, 0, 0};
  for (std::uint32_t i = 0; i < K; ++i) {
    s.rows[kI0 + i] = Row{kind::kInterval};
    s.rows[kW0 + i] = Row{kind::kInteger, {}, kInt, -1, 3};
    s.rows[kD0 + 2 * i] = Row{kind::kInteger, {}, kInt, -3, 33};
    s.rows[kD0 + 2 * i + 1] = Row{kind::kInteger, {}, kInt, -3, 33};
  }
  // The domain reaches 3 although there are just two arrays to choose from, which lets moves make
  // the selector invalid.
  s.rows[kSelector] = Row{kind::kInteger, {}, kInt, 0, 3};
  s.rows[kBound] = Row{kind::kInteger, {}, kInt, 0, 8};
  for (int a = 0; a < 4; ++a) s.rows[kA0 + a] = Row{kind::kCompactArray, {}, a < 2 ? kInt : kBool};
  s.rows[kSum] = Row{kind::kCompactArraySum, {kI0, kSelector, kA0, kA0 + 1}};
  s.rows[kMin] = Row{kind::kCompactArrayMin, {kI0, kSelector, kA0, kA0 + 1}};
  s.rows[kMax] = Row{kind::kCompactArrayMax, {kI0, kSelector, kA0, kA0 + 1}};
  // The logical windows read interval 1 and the boolean arrays; the numeric ones read interval 0
  // and the integer arrays.
  s.rows[kAnd] = Row{kind::kCompactArrayAnd, {kI0 + 1, kSelector, kA0 + 2, kA0 + 3}, kBool, 0, 1};
  s.rows[kOr] = Row{kind::kCompactArrayOr, {kI0 + 1, kSelector, kA0 + 2, kA0 + 3}, kBool, 0, 1};
  // Every cumul begins with the horizon and the item set, followed by its per-item children.
  Row intCumul{kind::kIntCumul, {kHorizon, kItems}};
  Row intervalCumul{kind::kIntervalCumul, {kHorizon, kItems}};
  Row stepCumul{kind::kStepCumul, {kHorizon, kItems}};
  for (std::uint32_t i = 0; i < K; ++i) {
    intCumul.children.push_back(kD0 + 2 * i);
    intCumul.children.push_back(kD0 + 2 * i + 1);
    intervalCumul.children.push_back(kI0 + i);
    stepCumul.children.push_back(kI0 + i);
  }
  // A separate loop, because the weights form a second group that must follow all the intervals.
  // Interleaving them would break the group sizes given in structuresOf.
  for (std::uint32_t i = 0; i < K; ++i) intervalCumul.children.push_back(kW0 + i);
  s.rows[kIntCumul] = intCumul;
  s.rows[kIntervalCumul] = intervalCumul;
  s.rows[kStepCumul] = stepCumul;
  s.rows[kFunction - 2] = Row{kind::kFunArg, {}, kInt};
  s.rows[kFunction - 1] = constant(1);
  s.rows[kFunction] = Row{kind::kFunction, {kFunction - 2, kFunction - 1}, kInt};
  s.rows[kCumulativeByChild] =
      Row{kind::kFunCumulative, {kHorizon, kFunction, kBound, kIntCumul, kIntervalCumul}, kBool, 0, 1};
  // The same child layout as above, including kBound, but the reference for this node takes its
  // bound from the profile instead.
  s.rows[kCumulativeByProfile] =
      Row{kind::kFunCumulative, {kHorizon, kFunction, kBound, kIntervalCumul, kStepCumul}, kBool, 0, 1};
  Row state{kind::kFunState, {kHorizon, kFunction, kItems}, kBool, 0, 1};
  for (std::uint32_t i = 0; i < K; ++i) state.children.push_back(kI0 + i);
  s.rows[kState] = state;
  s.objective = kSum;
  // Undefined results are ordinary outcomes of the random moves, so each node is marked failable.
  for (NodeIndex n = 0; n < kNbNodes; ++n) s.failable.push_back(n);
  return s;
}

Structures structuresOf(const Instance& x) {
  // One slot per node; nodes that need no constants keep an empty one.
  Structures s(kNbNodes);
  s[kItems] = collectionOf(kItems, K);
  for (int a = 0; a < 4; ++a) s[kA0 + a] = testing_profile::compactOf(x.arrays[a]);
  IntCumulDataSet ic;
  // The heights go into thirdValues, while the first and second values are the offsets added to
  // the start and end dates.
  ic.thirdValues = x.heights[0];
  ic.firstValues = x.startOffsets;
  ic.secondValues = x.endOffsets;
  ic.firstGroupSize = K;
  s[kIntCumul] = std::make_unique<NodeIntCumulStructure>(ic);
  IntervalCumulDataSet vc;
  vc.values = x.heights[1];
  vc.kind = kind::kContains;
  vc.firstGroupSize = K;
  // Two groups of K children: the intervals, then the weights that multiply the heights.
  vc.secondGroupSize = K;
  s[kIntervalCumul] = std::make_unique<NodeIntervalCumulStructure>(vc);
  StepCumulDataSet sc;
  sc.firstValues = x.heights[2];
  sc.codes = x.dateKinds;
  sc.secondValues = x.dateOffsets;
  sc.marks = x.directions;
  sc.firstGroupSize = K;
  s[kStepCumul] = std::make_unique<NodeStepCumulStructure>(sc);
  CumulativeDataSet byChild;
  byChild.firstFlag = true;
  byChild.secondFlag = x.relations[0];
  // Must match `initial` in cumulativeChecks, where the level of this node starts at 1 and that of
  // the other at 0.
  byChild.value = 1;
  s[kCumulativeByChild] = std::make_unique<NodeFunCumulativeStructure>(byChild);
  CumulativeDataSet byProfile;
  byProfile.profile = CompactArray<std::int64_t>::fromValues(x.profile);
  byProfile.secondFlag = x.relations[1];
  byProfile.value = 0;
  s[kCumulativeByProfile] = std::make_unique<NodeFunCumulativeStructure>(byProfile);
  StateDataSet st;
  st.values = x.states;
  st.firstGroupSize = K;
  StateTable table;
  table.rows = x.transitions;
  std::vector<std::int64_t> largest;
  // The largest delay of each row is derived from the table, so a row 0, 2, 1 gives 2. It has to
  // be rebuilt whenever the transitions change.
  for (const auto& r : x.transitions) largest.push_back(*std::max_element(r.begin(), r.end()));
  st.table = table;
  st.extraValues = largest;
  s[kState] = std::make_unique<NodeFunStateStructure>(st);
  return s;
}

// The decisions of one state of the Dag (tentative or committed).
struct Decisions {
  IntervalCell horizon;
  IntervalCell intervals[K];
  bool member[K];
  double selector, bound, weights[K], dates[2 * K];

  // Copies every decision out of the Dag, so the snapshot stays the same when the Dag moves on.
  // The reference functions use it and never read a computed node.
  Decisions(const Dag& dag, bool committed) {
    const auto cell = [&](NodeIndex n) {
      const CollectionDataBase* v = collectionViewOf(dag, n);
      return committed ? committedIntervalOf(v) : tentativeIntervalOf(v);
    };
    const auto scalar = [&](NodeIndex n) { return committed ? dag.value(n) : dag.tValue(n); };
    horizon = cell(kHorizon);
    // One collection object answers for both states, through contains and containsCommitted.
    const CollectionData<double>* items = collectionDataOf<double>(dag, kItems);
    for (std::uint32_t i = 0; i < K; ++i) {
      intervals[i] = cell(kI0 + i);
      member[i] = committed ? items->containsCommitted(i) : items->contains(i);
      weights[i] = scalar(kW0 + i);
      dates[2 * i] = scalar(kD0 + 2 * i);
      dates[2 * i + 1] = scalar(kD0 + 2 * i + 1);
    }
    selector = scalar(kSelector);
    bound = scalar(kBound);
  }
};

// --- Windows.

double windowValue(const Instance& x, const Decisions& d, NodeIndex node) {
  const bool logical = node == kAnd || node == kOr;
  const IntervalCell c = d.intervals[logical ? 1 : 0];
  const bool present = c.present;
  const double s = c.start, e = c.end;
  // A selector of 3 leaves the array pointer null, which the code below turns into NaN where the
  // array is needed.
  const bool validSelector = d.selector >= 0 && d.selector <= 1;
  const std::vector<std::int64_t>* a =
      validSelector ? &x.arrays[(logical ? 2 : 0) + static_cast<int>(d.selector)] : nullptr;
  // The end is exclusive, so it may equal the array length: [18, 20) fits, [18, 22) does not.
  const auto inside = [&] { return s >= 0 && e >= 0 && s <= kArrayLength && e <= kArrayLength; };
  if (node == kSum) {
    // Tested before the selector and the bounds, so an absent or empty window sums to 0 even with
    // an invalid selector.
    if (!present || s >= e) return 0;
    if (a == nullptr || !inside()) return kNaN;
    double sum = 0;
    for (auto p = static_cast<std::int64_t>(s); p < static_cast<std::int64_t>(e); ++p) sum += (*a)[p];
    return sum;
  }
  // The empty conjunction is true and the empty disjunction false, again whatever the selector is.
  if (node == kAnd && (!present || s >= e)) return 1;
  if (node == kOr && (!present || s >= e)) return 0;
  // Minimum and maximum have no value for an empty window, so they become undefined where the sum
  // gives 0.
  if (a == nullptr || !present || !inside() || s >= e) return kNaN;
  const bool isMin = node == kMin || node == kAnd;
  // The window holds at least one position here, so the infinite starting value never reaches the
  // result.
  double m = isMin ? kInf : -kInf;
  for (auto p = static_cast<std::int64_t>(s); p < static_cast<std::int64_t>(e); ++p) {
    m = isMin ? std::min<double>(m, (*a)[p]) : std::max<double>(m, (*a)[p]);
  }
  return m;
}

// --- Cumuls: the events of the Dag's evaluation (nullopt: undefined).

struct Span {
  // The height is added at `start` and removed at `end`, so it applies to times from start up to
  // but not including end.
  double start, end;
  bool counts;  // false for an absent interval item
};

std::optional<Span> spanOf(const Instance& x, const Decisions& d, NodeIndex cumul, std::uint32_t i) {
  if (cumul == kIntCumul) {
    return Span{d.dates[2 * i] + x.startOffsets[i], d.dates[2 * i + 1] + x.endOffsets[i], true};
  }
  const IntervalCell c = d.intervals[i];
  if (cumul == kIntervalCumul) {
    // An absent interval adds nothing and leaves the cumul defined.
    if (!c.present) return Span{0, -1, false};
    return Span{c.start, c.end, true};
  }
  // For the step cumul, in contrast, one absent member makes the whole cumul undefined.
  if (!c.present) return std::nullopt;
  const double date = (x.dateKinds[i] == kind::kStart ? c.start : c.end) + x.dateOffsets[i];
  // This direction holds up to and including the date: with date 4 the height is removed at 5. The
  // other one begins at the date and never ends.
  if (x.directions[i]) return Span{-kInf, date + 1, true};
  return Span{date, kInf, true};
}

double heightOf(const Instance& x, const Decisions& d, NodeIndex cumul, std::uint32_t i) {
  const double h = x.heights[cumul - kIntCumul][i];
  return cumul == kIntervalCumul ? h * d.weights[i] : h;
}

std::optional<Events> cumulEvents(const Instance& x, const Decisions& d, NodeIndex cumul) {
  // An empty or absent horizon gives no events, before any item is read, so an absent item cannot
  // make it undefined.
  if (!d.horizon.present || !(d.horizon.end > d.horizon.start)) return Events{};
  // The horizon's end is exclusive and times are whole, so [0, 31) has 30 as its last time.
  const double first = d.horizon.start, last = d.horizon.end - 1;
  Events events;
  for (std::uint32_t i = 0; i < K; ++i) {
    // Items outside the set are skipped before spanOf, so their absence does not matter.
    if (!d.member[i]) continue;
    const std::optional<Span> s = spanOf(x, d, cumul, i);
    if (!s) return std::nullopt;
    // A span whose dates are reversed, or that lies wholly outside the horizon, is dropped. One
    // that starts before the horizon keeps its original start.
    if (!s->counts || !(s->start <= s->end && s->start <= last && s->end >= first)) continue;
    const double h = heightOf(x, d, cumul, i);
    events.emplace_back(s->start, h);
    // An end past the last time needs no event: with last time 30, a span from 28 to 35 leaves
    // just the rise at 28.
    if (s->end <= last) events.emplace_back(s->end, -h);
  }
  // Sorting by time and then by change gives one fixed order for comparison with sortedEvents.
  std::sort(events.begin(), events.end());
  return events;
}

double profileAt(const Events& events, double t) {
  double level = 0;
  for (const auto& [time, change] : events) {
    // A change counts from its own time on, so an event at minus infinity is part of every level.
    if (time <= t) level += change;
  }
  return level;
}

// --- fun_cumulative: the value and the number of failed checks.

struct Checks {
  double value;
  std::uint32_t falseCount;
};

double compare(std::uint8_t relation, double level, double bound) {
  // NaN is handled before the relations, because a plain comparison would answer true for kNeq and
  // false for the others instead of undefined.
  if (std::isnan(level) || std::isnan(bound)) return kNaN;
  switch (relation) {
    case kind::kEq: return level == bound;
    case kind::kGeq: return level >= bound;
    case kind::kGt: return level > bound;
    case kind::kLeq: return level <= bound;
    case kind::kLt: return level < bound;
    case kind::kNeq: return level != bound;
    default: return 0;
  }
}

Checks cumulativeChecks(const Instance& x, const Decisions& d, NodeIndex node) {
  const bool byChild = node == kCumulativeByChild;
  // Nothing to check on an empty horizon: the value is 1 even if a cumul has an absent member.
  if (!d.horizon.present || !(d.horizon.end > d.horizon.start)) return {1, 0};
  const double first = d.horizon.start, last = d.horizon.end - 1;
  Events all;
  for (NodeIndex cumul : byChild ? std::vector<NodeIndex>{kIntCumul, kIntervalCumul}
                                 : std::vector<NodeIndex>{kIntervalCumul, kStepCumul}) {
    const std::optional<Events> e = cumulEvents(x, d, cumul);
    if (!e) return {kNaN, 0};
    for (const auto& ev : *e) {
      // Events of height zero create no check time. This matters for the failure count, which is
      // compared with the node's.
      if (ev.second != 0) all.push_back(ev);
    }
  }
  // The level is checked at both ends of the horizon and at each change between them. Being a set,
  // it checks a shared time once: with horizon [0, 31) and events at 4, 4 and 9 the times are 0,
  // 4, 9 and 30.
  std::set<double> times = {first, last};
  for (const auto& [t, c] : all) {
    // Earlier events get no check time, but profileAt still includes them in the level.
    if (t >= first && t <= last) times.insert(t);
  }
  if (!byChild) {
    const CompactArray<std::int64_t> p = CompactArray<std::int64_t>::fromValues(x.profile);
    // Run starts become check times only when the profile has at least three runs, and the last
    // entry of runs() is left out. Another choice of times would change the number of failed
    // checks.
    if (p.runs().size() >= 3) {
      for (std::size_t k = 0; k + 1 < p.runs().size(); ++k) {
        const auto t = static_cast<double>(p.runs()[k].start);
        if (t >= first && t <= last) times.insert(t);
      }
    }
  }
  const double initial = byChild ? 1 : 0;
  std::uint32_t failed = 0;
  bool undefined = false;
  for (double t : times) {
    double bound = d.bound;
    // The profile covers times 0 to 31. A horizon [0, 33) has last time 32, where the bound is NaN
    // and the whole check undefined.
    if (!byChild) bound = t >= 0 && t < kProfileLength ? static_cast<double>(x.profile[static_cast<std::size_t>(t)]) : kNaN;
    const double r = compare(x.relations[byChild ? 0 : 1], initial + profileAt(all, t), bound);
    if (std::isnan(r)) {
      undefined = true;
    } else if (r == 0) {
      ++failed;
    }
  }
  // A single undefined check outweighs any failures; the count returned with NaN is not compared
  // by the Checker.
  if (undefined) return {kNaN, failed};
  return {failed == 0 ? 1.0 : 0.0, failed};
}

// --- fun_state: the value and the conflict count; nullopt when two
// named intervals share start and end (their order is not fixed).

std::optional<Checks> stateChecks(const Instance& x, const Decisions& d) {
  struct Triple {
    double start, end, state;
  };
  std::vector<Triple> triples;
  for (std::uint32_t i = 0; i < K; ++i) {
    if (!d.member[i]) continue;
    // An absent member makes the function undefined; absent intervals outside the set do not
    // matter.
    if (!d.intervals[i].present) return Checks{kNaN, 0};
    triples.push_back({d.intervals[i].start, d.intervals[i].end, static_cast<double>(x.states[i])});
  }
  std::sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });
  for (std::size_t i = 1; i < triples.size(); ++i) {
    // After the sort two equal intervals are neighbours, so comparing adjacent entries finds every
    // tie.
    if (triples[i].start == triples[i - 1].start && triples[i].end == triples[i - 1].end) return std::nullopt;
  }
  struct Group {
    double start, end, state;
    std::uint32_t count;
  };
  std::vector<Group> groups;
  for (const Triple& t : triples) {
    // Intervals that follow each other in start order with the same state form one group, even
    // with a gap between them.
    if (!groups.empty() && groups.back().state == t.state) {
      // An earlier interval may end later: [0, 9) followed by [2, 5) keeps the end 9.
      groups.back().end = std::max(groups.back().end, t.end);
      ++groups.back().count;
    } else {
      groups.push_back({t.start, t.end, t.state, 1});
    }
  }
  const auto T = [&](double a, double b) {
    return static_cast<double>(x.transitions[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]);
  };
  std::uint32_t conflicts = 0;
  for (std::size_t j = 1; j < groups.size(); ++j) {
    // All pairs are compared, not just neighbours, since a long group can reach past the next one.
    for (std::size_t i = 0; i < j; ++i) {
      const Group& e = groups[i];
      const Group& cur = groups[j];
      // A pair is fine when one group starts no earlier than the other's end plus the transition
      // time. Groups [0, 5) and [6, 9) with a delay of 2 conflict, because 6 is below 7 and 0 lies
      // before the second one's end.
      if (cur.start >= e.end + T(e.state, cur.state) || e.start >= cur.end + T(cur.state, e.state)) continue;
      // Each conflict counts the intervals of both groups, so groups of two and one intervals add
      // 3.
      conflicts += e.count + cur.count;
    }
  }
  return Checks{conflicts == 0 ? 1.0 : 0.0, conflicts};
}

// --- The moves.

void randomMove(Dag& dag, std::mt19937& rng, std::ostream& log) {
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int edits = pick(1, 3);
  for (int e = 0; e < edits; ++e) {
    // Out of 20 draws, 8 move an interval, 3 flip an item, 2 change a date, 2 a weight, 1 the
    // selector, 2 the bound and 2 the horizon.
    const int what = pick(0, 19);
    if (what < 8) {
      const NodeIndex n = kI0 + static_cast<NodeIndex>(pick(0, K - 1));
      // Starts below 0 and ends up to 40 go past the arrays and the horizon on both sides. A
      // length of 0 gives an empty interval.
      const double s = pick(-2, 30);
      const double end = s + pick(0, 10);
      const bool present = pick(0, 5) != 0;
      dag.setIntervalValue(n, s, end, present);
      log << " I" << n - kI0 << "=[" << s << "," << end << (present ? ")" : ")absent");
    } else if (what < 11) {
      const int i = pick(0, K - 1);
      dag.flipSetElement(kItems, i);
      log << " flip" << i;
    } else if (what < 13) {
      const NodeIndex n = kD0 + static_cast<NodeIndex>(pick(0, 2 * K - 1));
      // Each date is drawn on its own, so an item's start may land after its end.
      const double v = pick(-3, 33);
      dag.setScalarValue(n, v);
      log << " D" << n - kD0 << "=" << v;
    } else if (what < 15) {
      const NodeIndex n = kW0 + static_cast<NodeIndex>(pick(0, K - 1));
      const double v = pick(-1, 3);
      dag.setScalarValue(n, v);
      log << " W" << n - kW0 << "=" << v;
    } else if (what < 16) {
      // One draw in five makes the selector invalid; the others choose array 0 or 1.
      const double v = pick(0, 4) == 0 ? 3 : pick(0, 1);
      dag.setScalarValue(kSelector, v);
      log << " X=" << v;
    } else if (what < 18) {
      const double v = pick(0, 8);
      dag.setScalarValue(kBound, v);
      log << " B=" << v;
    } else {
      const int h = pick(0, 9);
      // The full horizon stays for draws 6 to 9; the others make it empty, absent, too long or a
      // random part of the range.
      IntervalCell c{0, 31, true};
      if (h == 0) c = {5, 5, true};
      if (h == 1) c = {0, 31, false};
      if (h == 2) c = {0, 33, true};  // past the profile
      if (h >= 3 && h <= 5) c = {static_cast<double>(pick(0, 10)), static_cast<double>(pick(15, 31)), true};
      dag.setIntervalValue(kHorizon, c.start, c.end, c.present);
      log << " H=[" << c.start << "," << c.end << (c.present ? ")" : ")absent");
    }
  }
}

std::string text(double v) { return std::isnan(v) ? "NaN" : std::to_string(v); }

struct Checker {
  // Both references belong to the test body, so a Checker must not outlive the instance it was
  // made for.
  const Instance& x;
  Dag& dag;
  // Plain pointers obtained from the Dag's context; the Checker does not delete them.
  std::map<NodeIndex, CompiledSubDagFunction*> compiled;
  // Count tentative evaluations that took the incremental path, for the totals tested at the end.
  int incrementalCumulative = 0, incrementalState = 0;

  // Every node against the reference of the tentative (or committed)
  // decisions.
  void check(bool committed, bool compiledToo) {
    const Decisions d(dag, committed);
    const auto valueOf = [&](NodeIndex n) { return committed ? dag.value(n) : dag.tValue(n); };
    for (NodeIndex n : {kSum, kMin, kMax, kAnd, kOr}) {
      const double expected = windowValue(x, d, n);
      EXPECT_TRUE(sameNumber(valueOf(n), expected)) << "window " << n << ": " << text(valueOf(n)) << " instead of "
                                                    << text(expected);
    }
    for (NodeIndex n : {kIntCumul, kIntervalCumul, kStepCumul}) {
      const auto& h = static_cast<const NodeCumul&>(dag.handler(n));
      // A cumul that the move did not touch is read from its committed values instead.
      const bool useTentative = !committed && h.modified();
      const std::vector<double>& value = useTentative ? h.tentativeValues() : h.committedValues();
      const bool undefined = committed ? h.committedUndefined() : h.tentativeUndefined();
      const std::optional<Events> expected = cumulEvents(x, d, n);
      EXPECT_EQ(undefined, !expected.has_value()) << "cumul " << n;
      if (expected && !undefined) {
        // The node may store its events in another order, so they are sorted before comparison.
        EXPECT_EQ(sortedEvents(value), *expected) << "cumul " << n;
        const bool horizonHolds = d.horizon.present && d.horizon.end > d.horizon.start;
        // The vector holds a time and a change per event plus one closing pair: two events take 6
        // entries, an empty horizon none.
        EXPECT_EQ(value.size(), horizonHolds ? 2 * expected->size() + 2 : 0u) << "cumul " << n;
      }
      // The closing time bounds the move's changes.
      if (useTentative && !undefined && !h.committedUndefined() && value.size() >= 2) {
        const Decisions c(dag, true);
        const std::optional<Events> before = cumulEvents(x, c, n);
        // Events depend on the horizon, so the profiles before and after the move are comparable
        // only if it stayed the same.
        const bool sameHorizon = c.horizon.start == d.horizon.start && c.horizon.end == d.horizon.end &&
                                 c.horizon.present == d.horizon.present;
        if (before && expected && sameHorizon) {
          // The second to last entry is the closing time; past it, the tentative and committed
          // profiles must agree.
          const double bound = value[value.size() - 2];
          for (double t = d.horizon.start; t < d.horizon.end; ++t) {
            if (t > bound) {
              EXPECT_EQ(profileAt(*expected, t), profileAt(*before, t)) << "cumul " << n << " at " << t << " past "
                                                                        << bound;
            }
          }
        }
      }
    }
    for (NodeIndex n : {kCumulativeByChild, kCumulativeByProfile}) {
      const Checks expected = cumulativeChecks(x, d, n);
      const auto& h = static_cast<const NodeFunCumulative&>(dag.handler(n));
      EXPECT_TRUE(sameNumber(valueOf(n), expected.value)) << "fun_cumulative " << n << ": " << text(valueOf(n))
                                                          << " instead of " << text(expected.value);
      const AndCumulator& c = committed ? h.committedCumulator() : h.tentativeCumulator();
      if (!std::isnan(expected.value)) {
        EXPECT_EQ(c.falseCount(), expected.falseCount) << "fun_cumulative " << n;
      }
      if (!committed && h.lastWasIncremental()) ++incrementalCumulative;
    }
    // Skipped when two members share start and end, since the reference has no fixed order for
    // them.
    if (const std::optional<Checks> expected = stateChecks(x, d)) {
      const auto& h = static_cast<const NodeFunState&>(dag.handler(kState));
      EXPECT_TRUE(sameNumber(valueOf(kState), expected->value)) << "fun_state: " << text(valueOf(kState))
                                                                << " instead of " << text(expected->value);
      const AndCumulator& c = committed ? h.committedCumulator() : h.tentativeCumulator();
      if (!std::isnan(expected->value)) {
        std::ostringstream os;
        for (std::uint32_t i = 0; i < K; ++i) {
          if (d.member[i]) os << " [" << d.intervals[i].start << "," << d.intervals[i].end << ")s" << x.states[i];
        }
        EXPECT_EQ(c.falseCount(), expected->falseCount) << "fun_state" << os.str();
      }
      if (!committed && h.lastWasIncremental()) ++incrementalState;
    }
    // Compiled functions are compared only in the tentative check, before the commit or rollback.
    if (!compiledToo) return;
    for (NodeIndex n : {kSum, kMin, kMax, kAnd, kOr, kCumulativeByChild, kCumulativeByProfile, kState}) {
      // Compared with the node's value, not the reference, so fun_state is covered even where
      // stateChecks gives no answer.
      const double v = compiled.at(n)->evaluate(0, nullptr);
      EXPECT_TRUE(sameNumber(v, valueOf(n))) << "compiled " << n << ": " << text(v) << " instead of "
                                             << text(valueOf(n));
    }
    // A compiled cumul does not tell an empty horizon apart: it still reads
    // its items, so an undefined item makes it undefined.
    if (!d.horizon.present || !(d.horizon.end > d.horizon.start)) return;
    for (NodeIndex n : {kIntCumul, kIntervalCumul, kStepCumul}) {
      UndefinableVector<double> out;
      compiled.at(n)->evaluateArray(out, nullptr);
      const auto& h = static_cast<const NodeCumul&>(dag.handler(n));
      const std::vector<double>& value = h.modified() ? h.tentativeValues() : h.committedValues();
      // Definedness must agree first; the values of an undefined result are not looked at.
      EXPECT_EQ(out.undefined, h.modified() ? h.tentativeUndefined() : h.committedUndefined())
          << "compiled " << n << " modified " << h.modified() << " t " << h.tentativeUndefined() << " c "
          << h.committedUndefined() << " expected " << cumulEvents(x, d, n).has_value();
      if (!out.undefined) {
        EXPECT_EQ(sortedEvents(out.values), sortedEvents(value)) << "compiled " << n;
      }
    }
  }
};

TEST(ProfileOracleTest, WindowsCumulsAndProfileFunctionsFollowRandomMoves) {
  std::mt19937 rng(20261219);
  int incrementalCumulative = 0, incrementalState = 0;
  for (int instance = 0; instance < 40; ++instance) {
    const Instance x = randomInstance(rng);
    SCOPED_TRACE("instance " + std::to_string(instance) + "\n" + x.text());
    Model m(specOf(), structuresOf(x));
    Dag& dag = *m.dag;
    // The horizon is opened and committed first, so the early moves act on a model with times to
    // check.
    dag.setIntervalValue(kHorizon, 0, 31, true);
    dag.commit();
    Checker checker{x, dag, {}};
    for (NodeIndex n : {kSum, kMin, kMax, kAnd, kOr, kIntCumul, kIntervalCumul, kStepCumul, kCumulativeByChild,
                        kCumulativeByProfile, kState}) {
      // Each root gets its own builder and definition. The result is compiled once per instance
      // and reused for all its steps.
      SubDagFunctionBuilderFromParams builder(*m.kernel);
      builder.reset();
      builder.markDecisions();
      builder.addRoot(n);
      const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
      checker.compiled[n] = dag.subDagContext().getOrCompileSubDagFunction(*definition);
    }
    std::ostringstream history;
    for (int step = 0; step < 120; ++step) {
      std::ostringstream move;
      randomMove(dag, rng, move);
      // About seven moves in ten are committed, so the state drifts while rollbacks still occur
      // often.
      const bool commit = rng() % 10 < 7;
      history << step << ":" << move.str() << (commit ? " commit" : " rollback") << '\n';
      // The trace carries all moves since the start of the instance, because a failure may depend
      // on earlier ones.
      SCOPED_TRACE(history.str());
      // Must run before the check, which reads tentative values of computed nodes.
      dag.evaluateUpToLevel(EvaluationRequest{1, false});
      checker.check(false, true);
      if (commit) {
        dag.commit();
      } else {
        dag.rollback();
      }
      // After a rollback this confirms that the committed values still match the decisions from
      // before the move.
      checker.check(true, false);
      for (NodeIndex n = kSum; n < kNbNodes; ++n) {
        // The function, its argument and its body are left out; the other computed nodes must each
        // confirm their committed state.
        if (n == kFunction - 2 || n == kFunction - 1 || n == kFunction) continue;
        EXPECT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n)) << n;
      }
      // EXPECT failures do not stop the test, so it returns here instead of repeating the same
      // error in every later step.
      if (::testing::Test::HasFailure()) return;
    }
    incrementalCumulative += checker.incrementalCumulative;
    // Matching values alone would not show whether incremental evaluation took place, so its uses
    // are added up over all instances.
    incrementalState += checker.incrementalState;
  }
  // Both incremental paths ran.
  EXPECT_GT(incrementalCumulative, 100);
  EXPECT_GT(incrementalState, 100);
}

}  // namespace profile_oracle_test
}  // namespace vorlan
