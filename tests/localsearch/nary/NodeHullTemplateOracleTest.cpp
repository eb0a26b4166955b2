// Random models of hulls and intersections over interval decisions and
// ranges, driven by random moves, commits and rollbacks: every interval
// equals the one recomputed from its children's intervals, and every
// record is correctly committed after each commit and rollback. Compiled
// function bodies built of the same operators give the plain folds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/scalar/SignedZero.h"
#include "localsearch/nary/NodeHullTemplate.h"

namespace vorlan {
namespace node_hull_template_oracle_test {

using testing_interval::allFailable;
using testing_interval::committedOf;
using testing_interval::Domain;
using testing_interval::kBool;
using testing_interval::kInf;
using testing_interval::kInt;
using testing_interval::kNaN;
using testing_interval::Model;
using testing_interval::Row;
using testing_interval::Spec;
using testing_interval::tentativeOf;

std::string text(double x) {
  if (std::isnan(x)) return "NaN";
  if (x == 0 && std::signbit(x)) return "-0";
  std::ostringstream os;
  os << x;
  return os.str();
}

std::string text(const IntervalCell& c) {
  return "(" + text(c.start) + ", " + text(c.end) + ", " + (c.present ? "present" : "absent") + ")";
}

// Equal bounds, zeros of the same sign, NaN equal to NaN; equal presence.
bool identical(const IntervalCell& a, const IntervalCell& b) {
  const auto same = [](double x, double y) { return sameValue(x, y) || (std::isnan(x) && std::isnan(y)); };
  return same(a.start, b.start) && same(a.end, b.end) && a.present == b.present;
}

// The node's value from its children's intervals: an undefined child makes
// it undefined; otherwise the signed-zero extremum of the start and end
// views, present when end >= start.
// An intersection of two is the binary handler's (intersectIntervals), which
// does not order -0 below +0.
IntervalCell recomputed(NodeKind op, const std::vector<IntervalCell>& children) {
  if (op == kind::kIntervalIntersection && children.size() == 2) return intersectIntervals(children[0], children[1]);
  const bool hull = op == kind::kHull;
  double start = hull ? kInf : -kInf;
  double end = hull ? -kInf : kInf;
  for (const IntervalCell& c : children) {
    if (std::isnan(c.start) || std::isnan(c.end)) return IntervalCell{kNaN, kNaN, true};
  }
  for (const IntervalCell& c : children) {
    const double s = startViewOf(c);
    const double e = endViewOf(c);
    start = hull ? minSignedZero(start, s) : maxSignedZero(start, s);
    end = hull ? maxSignedZero(end, e) : minSignedZero(end, e);
  }
  return IntervalCell{start, end, end >= start};
}

struct RandomModel {
  Spec spec;
  std::vector<NodeIndex> intervalDecisions;
  std::vector<NodeIndex> scalarDecisions;
  std::vector<NodeIndex> operators;
  // fun_hull(range, f) nodes, f(x) = at_interval(array, x) over the
  // decisions `arrayItems`.
  std::vector<NodeIndex> funHulls;
  std::vector<NodeIndex> arrayItems;

  std::string describe() const {
    std::ostringstream os;
    for (NodeIndex i = 0; i < spec.rows.size(); ++i) {
      const Row& r = spec.rows[i];
      os << i << ": " << kernelKindName(r.kind) << " (";
      for (NodeIndex c : r.children) os << ' ' << c;
      os << " )";
      const auto d = spec.domains.find(i);
      if (d != spec.domains.end()) {
        os << " start [" << text(d->second.start.lo) << ", " << text(d->second.start.hi) << "] end ["
           << text(d->second.end.lo) << ", " << text(d->second.end.hi) << "] mode " << d->second.presenceMode;
      }
      os << '\n';
    }
    return os.str();
  }
};

double drawBound(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0: return kNaN;
    case 1: return -kInf;
    case 2: return kInf;
    default: return static_cast<double>(static_cast<int>(rng() % 40) - 10);
  }
}

Domain drawDomain(std::mt19937& rng) {
  Domain d;
  double a = drawBound(rng), b = drawBound(rng), c = drawBound(rng), e = drawBound(rng);
  if (a > b) std::swap(a, b);
  if (c > e) std::swap(c, e);
  d.start = {a, b};
  d.end = {c, e};
  d.presenceMode = static_cast<std::int32_t>(rng() % 3);
  return d;
}

// Interval decisions, scalar decisions and their ranges, two hulls of a
// function over ranges, then operators of
// 1 to 70 children (a child may stand at several positions) over the
// interval nodes before them; the last operator's presence is the
// objective. Some nodes get interval domains, which only the improve
// candidates read.
RandomModel drawModel(std::mt19937& rng) {
  RandomModel m;
  std::vector<NodeIndex> intervals;
  const std::uint32_t nIntervals = 3 + rng() % 20;
  for (std::uint32_t i = 0; i < nIntervals; ++i) {
    const auto node = static_cast<NodeIndex>(m.spec.rows.size());
    m.spec.rows.push_back(Row{kind::kInterval});
    if (rng() % 3 != 0) m.spec.domains[node] = drawDomain(rng);
    m.intervalDecisions.push_back(node);
    intervals.push_back(node);
  }
  for (int i = 0; i < 3; ++i) {
    m.scalarDecisions.push_back(static_cast<NodeIndex>(m.spec.rows.size()));
    m.spec.rows.push_back(Row{kind::kInteger, {}, kInt, -10, 30});
  }
  for (int i = 0; i < 3; ++i) {
    const NodeIndex a = m.scalarDecisions[rng() % 3];
    const NodeIndex b = m.scalarDecisions[rng() % 3];
    intervals.push_back(static_cast<NodeIndex>(m.spec.rows.size()));
    m.spec.rows.push_back(Row{kind::kRange, {a, b}});
  }
  // f(x) = at_interval([some decisions], x) and hulls of it over ranges.
  for (std::uint32_t i = 0, n = 1 + rng() % 8; i < n; ++i) {
    m.arrayItems.push_back(m.intervalDecisions[rng() % m.intervalDecisions.size()]);
  }
  const auto array = static_cast<NodeIndex>(m.spec.rows.size());
  m.spec.rows.push_back(Row{kind::kIntervalArray, m.arrayItems});
  m.spec.rows.push_back(Row{kind::kFunArg});
  m.spec.rows.push_back(Row{kind::kAtInterval, {array, array + 1}});
  m.spec.rows.push_back(Row{kind::kIntervalFunction, {array + 1, array + 2}});
  const std::vector<NodeIndex> ranges(intervals.end() - 3, intervals.end());
  for (int i = 0; i < 2; ++i) {
    const auto node = static_cast<NodeIndex>(m.spec.rows.size());
    m.spec.rows.push_back(Row{kind::kFunHull, {ranges[rng() % 3], array + 3}});
    m.funHulls.push_back(node);
    intervals.push_back(node);
  }
  const std::uint32_t nOperators = 4 + rng() % 8;
  for (std::uint32_t k = 0; k < nOperators; ++k) {
    const NodeKind op = rng() % 2 == 0 ? kind::kHull : kind::kIntervalIntersection;
    std::uint32_t n = 0;
    switch (rng() % 4) {
      case 0: n = 1 + rng() % 4; break;
      case 1: n = 5 + rng() % 16; break;
      case 2: n = 21 + rng() % 50; break;
      default: n = 1 + rng() % 70; break;
    }
    std::vector<NodeIndex> children;
    for (std::uint32_t j = 0; j < n; ++j) {
      // Mostly decisions, so that the values move.
      children.push_back(rng() % 3 == 0 ? intervals[rng() % intervals.size()]
                                        : m.intervalDecisions[rng() % m.intervalDecisions.size()]);
    }
    const auto node = static_cast<NodeIndex>(m.spec.rows.size());
    m.spec.rows.push_back(Row{op, children});
    if (rng() % 2 == 0) m.spec.domains[node] = drawDomain(rng);
    m.operators.push_back(node);
    intervals.push_back(node);
  }
  m.spec.rows.push_back(Row{kind::kPresence, {m.operators.back()}, kBool, 0, 1});
  m.spec.objective = static_cast<NodeIndex>(m.spec.rows.size() - 1);
  m.spec = allFailable(m.spec);
  return m;
}

// How often a move makes an interval undefined or absent, per model.
struct MoveMix {
  std::uint32_t undefinedIn = 0;  // one in this many (0: never)
  std::uint32_t absentIn = 0;
};

IntervalCell drawInterval(std::mt19937& rng, const MoveMix& mix) {
  if (mix.undefinedIn != 0 && rng() % mix.undefinedIn == 0) {
    return rng() % 2 == 0 ? IntervalCell{kNaN, static_cast<double>(rng() % 10), true}
                          : IntervalCell{static_cast<double>(rng() % 10), kNaN, false};
  }
  const int r = static_cast<int>(rng() % 20);
  double start = static_cast<double>(static_cast<int>(rng() % 30) - 8);
  double end = start + static_cast<double>(rng() % 12);
  if (r == 2) start = -0.0;
  if (r == 3) end = -0.0;
  if (r == 4) end = start - 1;  // end before start, as a decision may hold it
  const bool absent = mix.absentIn != 0 && rng() % mix.absentIn == 0;
  return IntervalCell{start, end, !absent};
}

std::vector<IntervalCell> childIntervals(const Model& m, NodeIndex node, bool tentative) {
  std::vector<IntervalCell> cells;
  for (NodeIndex c : m.kernel->childrenOf(node)) {
    cells.push_back(tentative ? tentativeOf(m.interval(c)) : committedOf(m.interval(c)));
  }
  return cells;
}

// The hull of f(x) = items[x] over the elements x of `range` (an index
// outside the items gives an undefined interval).
IntervalCell recomputedFunHull(const IntervalCell& range, const std::vector<IntervalCell>& items) {
  if (std::isnan(range.start) || std::isnan(range.end)) return IntervalCell{kNaN, kNaN, true};
  double start = kInf;
  double end = -kInf;
  if (range.present) {
    for (double x = range.start; x < range.end; ++x) {
      if (x < 0 || x >= static_cast<double>(items.size())) return IntervalCell{kNaN, kNaN, true};
      const IntervalCell& c = items[static_cast<std::size_t>(x)];
      if (std::isnan(c.start) || std::isnan(c.end)) return IntervalCell{kNaN, kNaN, true};
      if (!c.present) continue;
      if (c.start < start) start = c.start;
      if (c.end > end) end = c.end;
    }
  }
  return IntervalCell{start, end, end >= start};
}

// Every operator against the recomputation from its children; a failure
// is reported once with the model.
bool checkOperators(const RandomModel& rm, const Model& m, bool tentative, bool committedState) {
  Dag& dag = *m.dag;
  for (NodeIndex fh : rm.funHulls) {
    const auto of = [&](NodeIndex n) { return tentative ? tentativeOf(m.interval(n)) : committedOf(m.interval(n)); };
    std::vector<IntervalCell> items;
    for (NodeIndex d : rm.arrayItems) items.push_back(of(d));
    const IntervalCell expected = recomputedFunHull(of(m.kernel->child(fh, 0)), items);
    if (!identical(expected, of(fh))) {
      ADD_FAILURE() << "fun_hull " << fh << (tentative ? " tentative " : " committed ") << text(of(fh))
                    << ", expected " << text(expected) << "\n" << rm.describe();
      return false;
    }
    if (committedState && !dag.handler(fh).isCorrectlyCommitted(dag, fh)) {
      ADD_FAILURE() << "fun_hull " << fh << " not correctly committed\n" << rm.describe();
      return false;
    }
  }
  for (NodeIndex op : rm.operators) {
    const IntervalCell expected = recomputed(rm.spec.rows[op].kind, childIntervals(m, op, tentative));
    const IntervalCell got = tentative ? tentativeOf(m.interval(op)) : committedOf(m.interval(op));
    if (!identical(expected, got)) {
      ADD_FAILURE() << "node " << op << (tentative ? " tentative " : " committed ") << text(got) << ", expected "
                    << text(expected) << "\n" << rm.describe();
      return false;
    }
    if (!committedState) continue;
    if (!identical(tentativeOf(m.interval(op)), committedOf(m.interval(op)))) {
      ADD_FAILURE() << "node " << op << " tentative differs from committed\n" << rm.describe();
      return false;
    }
    if (!dag.handler(op).isCorrectlyCommitted(dag, op)) {
      ADD_FAILURE() << "node " << op << " not correctly committed\n" << rm.describe();
      return false;
    }
    // A drawn support holds the bound.
    const auto* h = dynamic_cast<const NodeIntervalExtremum*>(&dag.handler(op));
    if (h == nullptr) continue;
    std::uint32_t state = 1234;
    const std::uint32_t n = m.kernel->nbChildren(op);
    const std::uint32_t p = h->randomStartSupport(state, n);
    const IntervalCell value = committedOf(m.interval(op));
    if (p != Node::kNoCandidate) {
      const double view = startViewOf(committedOf(m.interval(m.kernel->child(op, p))));
      if (!sameValue(view, value.start)) {
        ADD_FAILURE() << "node " << op << " start support " << p << " does not hold the start\n" << rm.describe();
        return false;
      }
    } else if (h->startSupportCount() != 0) {
      ADD_FAILURE() << "node " << op << " drew no start support among " << h->startSupportCount();
      return false;
    }
  }
  return true;
}

TEST(NodeHullTemplateOracleTest, RandomMovesCommitsAndRollbacksKeepEveryIntervalExact) {
  std::mt19937 rng(20261219);
  int seen[3][3] = {};  // [hull, intersection, fun_hull][undefined, absent, present]
  for (int model = 0; model < 60; ++model) {
    const RandomModel rm = drawModel(rng);
    const MoveMix mixes[] = {{0, 0}, {0, 30}, {60, 4}, {8, 0}, {200, 40}};
    const MoveMix mix = mixes[rng() % 5];
    Model m(rm.spec);
    Dag& dag = *m.dag;
    SCOPED_TRACE("model " + std::to_string(model));
    ASSERT_TRUE(checkOperators(rm, m, false, true));
    for (int round = 0; round < 150; ++round) {
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int c = 0; c < changes; ++c) {
        if (rng() % 6 == 0) {
          const NodeIndex x = rm.scalarDecisions[rng() % rm.scalarDecisions.size()];
          dag.setScalarValue(x, static_cast<double>(static_cast<int>(rng() % 12) - 2));
          continue;
        }
        const NodeIndex d = rm.intervalDecisions[rng() % rm.intervalDecisions.size()];
        IntervalCell v = drawInterval(rng, mix);
        if (rng() % 2 == 0) v = dag.intervalDefault(d, v.start, v.end, v.present);
        dag.setIntervalValue(d, v.start, v.end, v.present);
      }
      dag.evaluateUpToLevel(EvaluationRequest{1, false});
      ASSERT_TRUE(checkOperators(rm, m, true, false)) << "round " << round;
      if (rng() % 3 != 0) {
        dag.commit();
      } else {
        dag.rollback();
      }
      ASSERT_TRUE(checkOperators(rm, m, false, true)) << "round " << round;
      for (NodeIndex op : rm.operators) {
        const IntervalCell v = committedOf(m.interval(op));
        const int k = rm.spec.rows[op].kind == kind::kHull ? 0 : 1;
        ++seen[k][std::isnan(v.start) ? 0 : (v.present ? 2 : 1)];
      }
      for (NodeIndex fh : rm.funHulls) {
        const IntervalCell v = committedOf(m.interval(fh));
        ++seen[2][std::isnan(v.start) ? 0 : (v.present ? 2 : 1)];
      }
    }
  }
  // Hulls, intersections and function hulls were met undefined, absent
  // and present.
  for (const auto& counts : seen) {
    for (const int count : counts) EXPECT_GT(count, 500);
  }
}

// The plain folds of nested operators over a list of intervals, read in
// order as the compiled steps read them.
// An absent interval comes before an undefined one; an intersection of two
// (the binary handler) reads both all the same.
bool absentBeforeUndefined(const std::vector<IntervalCell>& cells) {
  if (cells.size() == 2) return false;
  bool absent = false;
  for (const IntervalCell& c : cells) {
    if (std::isnan(c.start) || std::isnan(c.end)) return absent;
    if (!c.present) absent = true;
  }
  return false;
}

// An intersection of two is the binary handler's, whose step reads both.
IntervalCell plainOf(NodeKind op, const std::vector<IntervalCell>& cells) {
  if (op == kind::kIntervalIntersection && cells.size() == 2) return intersectIntervals(cells[0], cells[1]);
  return op == kind::kHull ? plainHullOf(cells.data(), static_cast<std::uint32_t>(cells.size()))
                           : plainIntersectionOf(cells.data(), static_cast<std::uint32_t>(cells.size()));
}

// f(x0 .. x5) = outer(inner(r0, r1, ...), r2, ...) over ranges r(j) =
// range(x(2j), x(2j + 1)) of its parameters, called on six integer
// decisions, next to the same operators over the decisions' ranges in the
// Dag. The call gives the plain folds; the Dag's nodes give the
// recomputation; the two differ only for an intersection whose absent
// child comes before an undefined one.
TEST(NodeHullTemplateOracleTest, CompiledBodiesGiveThePlainFolds) {
  std::mt19937 rng(777);
  int differences = 0;
  for (int model = 0; model < 30; ++model) {
    const NodeKind inner = rng() % 2 == 0 ? kind::kHull : kind::kIntervalIntersection;
    const NodeKind outer = rng() % 2 == 0 ? kind::kHull : kind::kIntervalIntersection;
    std::vector<std::uint32_t> innerRanges, outerRanges;  // range numbers 0 .. 2
    for (std::uint32_t j = 0, n = 1 + rng() % 5; j < n; ++j) innerRanges.push_back(rng() % 3);
    for (std::uint32_t j = 0, n = rng() % 4; j < n; ++j) outerRanges.push_back(rng() % 3);
    Spec spec;
    // 0 .. 5 parameters, 6 .. 8 their ranges, 9 inner, 10 outer, 11 f.
    for (int i = 0; i < 6; ++i) spec.rows.push_back(Row{kind::kFunArg});
    for (NodeIndex j = 0; j < 3; ++j) spec.rows.push_back(Row{kind::kRange, {2 * j, 2 * j + 1}});
    const auto build = [&](NodeIndex rangeBase, NodeIndex innerNode) {
      Row in{inner, {}};
      for (std::uint32_t r : innerRanges) in.children.push_back(rangeBase + r);
      Row out{outer, {innerNode}};
      for (std::uint32_t r : outerRanges) out.children.push_back(rangeBase + r);
      spec.rows.push_back(in);
      spec.rows.push_back(out);
    };
    build(6, 9);
    spec.rows.push_back(Row{kind::kIntervalFunction, {0, 1, 2, 3, 4, 5, 10}});  // 11
    // 12 .. 17 decisions, 18 .. 20 their ranges, 21 inner, 22 outer, 23 call.
    for (int i = 0; i < 6; ++i) spec.rows.push_back(Row{kind::kInteger, {}, kInt, -10, 30});
    for (NodeIndex j = 0; j < 3; ++j) spec.rows.push_back(Row{kind::kRange, {12 + 2 * j, 13 + 2 * j}});
    build(18, 21);
    spec.rows.push_back(Row{kind::kIntervalFunCall, {11, 12, 13, 14, 15, 16, 17}});  // 23
    spec.rows.push_back(Row{kind::kPresence, {23}, kBool, 0, 1});
    spec.objective = 24;
    Model m(allFailable(spec));
    Dag& dag = *m.dag;
    for (int round = 0; round < 80; ++round) {
      for (NodeIndex x = 12; x < 18; ++x) {
        const int r = static_cast<int>(rng() % 12);
        dag.setScalarValue(x, r == 0 ? kNaN : static_cast<double>(static_cast<int>(rng() % 20) - 5));
      }
      dag.commit();
      std::vector<IntervalCell> ranges;
      for (NodeIndex j = 18; j < 21; ++j) ranges.push_back(committedOf(m.interval(j)));
      std::vector<IntervalCell> in, out;
      for (std::uint32_t r : innerRanges) in.push_back(ranges[r]);
      const IntervalCell innerPlain = plainOf(inner, in);
      out.push_back(innerPlain);
      for (std::uint32_t r : outerRanges) out.push_back(ranges[r]);
      const IntervalCell expected = plainOf(outer, out);
      const IntervalCell call = committedOf(m.interval(23));
      std::ostringstream trace;
      trace << kernelKindName(outer) << " of " << kernelKindName(inner) << " over";
      for (const IntervalCell& c : ranges) trace << ' ' << text(c);
      ASSERT_TRUE(identical(call, expected)) << text(call) << ", expected " << text(expected) << ": "
                                             << trace.str();
      const IntervalCell node = committedOf(m.interval(22));
      if (!identical(call, node)) {
        // Only an absent operand read before an undefined one.
        ++differences;
        const bool innerCause = inner == kind::kIntervalIntersection && absentBeforeUndefined(in);
        const bool outerCause = outer == kind::kIntervalIntersection && absentBeforeUndefined(out);
        EXPECT_TRUE(std::isnan(node.start) && (innerCause || outerCause))
            << text(call) << " against " << text(node) << ": " << trace.str();
      }
      ASSERT_TRUE(identical(committedOf(m.interval(21)), recomputed(inner, childIntervals(m, 21, false))));
      ASSERT_TRUE(identical(committedOf(m.interval(22)), recomputed(outer, childIntervals(m, 22, false))));
    }
  }
  EXPECT_GT(differences, 0);  // the absent-then-undefined inputs were met
}

}  // namespace node_hull_template_oracle_test
}  // namespace vorlan
