// The sparse segment replacement: the beam search's choice among equally
// cheap paths, the segment's shift off the head, the replacements on
// random lists under a sparse distance checked against the lists, the
// route lengths and (for the beam search) a brute force over the allowed
// paths, and the factory rows.
#include "localsearch/moves/list/ListSparseReplaceMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/structure/CollectionLinkTables.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/ListFactoryTask.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_sparse_replace_moves_test {

using testing_collections::CollectionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;

using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A matrix of arcs between items, +infinity where no arc exists; the route
// ends cost nothing. `direct` tells whether its values count as known
// without evaluating the model (a distance that checks pairs directly).
class SparseMatrix final : public DistanceFixedFields {
public:
  SparseMatrix(std::vector<std::vector<double>> arcs, bool direct)
      : DistanceFixedFields(static_cast<std::int32_t>(arcs.size())), arcs_(std::move(arcs)), direct_(direct) {}
  std::uint32_t kind() const override { return kClassic; }
  bool equals(const DistanceFixedFields& other) const override { return &other == this; }
  bool hasRouteEndTerms() const override { return false; }
  bool involvesExternalFunctions() const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  bool isPrecomputed() const override { return direct_; }
  double distance(Dag& /*dag*/, std::int64_t from, std::int64_t to) const override {
    from = normalizeItem(from);
    to = normalizeItem(to);
    if (from == to || from < 0 || to < 0) return 0.0;
    return arc(from, to);
  }
  bool isCacheEnabled() const override { return false; }
  bool isCacheComplete() const override { return false; }
  std::uint32_t weight() const override { return 10; }

  double arc(std::int64_t from, std::int64_t to) const {
    return arcs_[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
  }
  // Between consecutive items; the ends are free.
  double routeLength(const Items& route) const {
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < route.size(); ++i) total += arc(route[i], route[i + 1]);
    return total;
  }
  std::string describe() const {
    std::ostringstream os;
    for (std::size_t a = 0; a < arcs_.size(); ++a) {
      os << a << ":";
      for (std::size_t b = 0; b < arcs_.size(); ++b) {
        if (std::isfinite(arcs_[a][b])) os << " " << b << "(" << arcs_[a][b] << ")";
      }
      os << "\n";
    }
    return os.str();
  }

private:
  std::vector<std::vector<double>> arcs_;
  bool direct_;
};

std::vector<std::vector<double>> noArcs(std::uint32_t n) {
  return std::vector<std::vector<double>>(n, std::vector<double>(n, kInf));
}

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

std::string text(const std::vector<std::uint32_t>& values) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i == 0 ? "" : " ") << values[i];
  return os.str() + "]";
}

// k lists over n values under one family, a sparse distance mapped to every
// list and its candidate lists over every pair.
struct Harness : testing_lists::ListStructures {
  Harness(std::uint32_t k, std::uint32_t n, Tie tie, std::vector<std::vector<double>> arcs, bool direct,
          std::uint32_t seed)
      : ListStructures(tiedModel(k, n, tie, {}, true), seed), candidates(nullptr) {
    distance = useDistance(std::make_unique<SparseMatrix>(std::move(arcs), direct));
    candidates = std::make_unique<CandidateLists>(*distance);
    testing_lists::buildAllPairCandidates(*candidates, ctx.dag(), *distance, seed);
  }
  std::uint32_t indexOf(NodeIndex list) const {
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      if (ctx.collection(i) == list) return i;
    }
    return ctx.nbCollections();
  }

  SparseMatrix* distance = nullptr;
  std::unique_ptr<CandidateLists> candidates;
};

// Among closed paths of equal cost the beam keeps the one it met first:
// the walk visits candidates by increasing arc, so the first is not the
// one of the smallest value; a strictly cheaper path met later replaces it.
TEST(SparsePathSearchTest, BeamKeepsTheFirstOfEquallyCheapPaths) {
  struct Arc {
    std::uint32_t from;
    std::uint32_t to;
    double length;
  };
  const struct {
    const char* name;
    std::vector<Arc> arcs;
    std::vector<std::uint32_t> expected;
    double cost;
  } cases[] = {
      {"same length, nearer candidate first", {{0, 2, 1}, {0, 1, 2}, {2, 3, 3}, {1, 3, 2}}, {2}, 4},
      {"same length, equal arcs in value order", {{0, 1, 1}, {0, 2, 1}, {1, 3, 1}, {2, 3, 1}}, {1}, 2},
      {"a longer path as cheap comes later", {{0, 2, 1}, {2, 3, 5}, {0, 1, 2}, {1, 4, 2}, {4, 3, 2}}, {2}, 6},
      {"a longer path cheaper replaces it", {{0, 2, 1}, {2, 3, 5}, {0, 1, 2}, {1, 4, 2}, {4, 3, 1}}, {1, 4}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto arcs = noArcs(5);
    for (const Arc& a : c.arcs) arcs[a.from][a.to] = a.length;
    Harness harness(1, 5, Tie::Disjoint, arcs, true, 3);
    SparsePathSearch search(harness.ctx.dag(), *harness.distance, *harness.candidates, harness.random);
    const SparsePathSearch::Problem problem{0, 3, 10.0, 1};
    const auto path = search.beam(problem, [](std::uint32_t v) { return v != 0 && v != 3; }, nullptr);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->values, c.expected);
    EXPECT_DOUBLE_EQ(path->cost, c.cost);
  }
}

// Arcs longer than the segment's cost are never taken, nor a closing arc
// longer than it; a path shorter than the target is never closed.
TEST(SparsePathSearchTest, NoPathBeyondTheSegmentCostOrBelowTheTarget) {
  auto arcs = noArcs(5);
  arcs[0][1] = 2;
  arcs[1][3] = 2;
  arcs[0][2] = 7;
  arcs[2][3] = 1;
  const struct {
    const char* name;
    double segmentCost;
    std::uint32_t target;
    std::optional<std::vector<std::uint32_t>> expected;
  } cases[] = {
      {"both paths allowed", 10, 1, std::vector<std::uint32_t>{1}},
      {"the long arc is cut", 6, 1, std::vector<std::uint32_t>{1}},
      {"every arc too long", 1.5, 1, std::nullopt},
      {"the target asks for two values", 10, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness(1, 5, Tie::Disjoint, arcs, true, 3);
    SparsePathSearch search(harness.ctx.dag(), *harness.distance, *harness.candidates, harness.random);
    const SparsePathSearch::Problem problem{0, 3, c.segmentCost, c.target};
    const auto accept = [](std::uint32_t v) { return v != 0 && v != 3; };
    const auto path = search.beam(problem, accept, nullptr);
    ASSERT_EQ(path.has_value(), c.expected.has_value());
    if (path) {
      EXPECT_EQ(path->values, *c.expected);
    }
    // The randomized search only closes below the segment's cost.
    const auto walked = search.randomized(problem, 100, accept, nullptr);
    if (!c.expected) {
      EXPECT_FALSE(walked.has_value());
    }
    if (walked) {
      EXPECT_LT(walked->cost, c.segmentCost + 1e-12);
      EXPECT_GE(walked->values.size(), c.target);
    }
  }
}

// The allowed paths of one attempt by brute force: from the value before
// the segment, through distinct allowed values, each arc no longer than
// the segment's cost, closed within it once the target is reached. The
// beam cannot miss the cheapest when no path yields more than three
// results and no depth holds more than ten paths (then it prunes nothing).
struct BruteForce {
  double best = kInf;
  bool exact = true;
};

void enumeratePaths(const SparseMatrix& d, const std::set<std::int64_t>& allowed, std::int64_t after, double limit,
                    std::uint32_t target, std::vector<std::int64_t>& path, std::int64_t last, double cost,
                    std::vector<std::uint32_t>& perDepth, BruteForce& out) {
  perDepth.resize(std::max<std::size_t>(perDepth.size(), path.size() + 1), 0);
  if (++perDepth[path.size()] > SparsePathSearch::kBeamWidth) out.exact = false;
  std::uint32_t results = 0;
  if (path.size() >= target) {
    const double closing = after < 0 ? 0.0 : d.arc(last, after);
    if (closing <= limit) {
      ++results;
      out.best = std::min(out.best, cost + closing);
    }
  }
  for (const std::int64_t v : allowed) {
    if (std::find(path.begin(), path.end(), v) != path.end() || v == last) continue;
    const double a = d.arc(last, v);
    if (!(a <= limit)) continue;
    ++results;
    path.push_back(v);
    enumeratePaths(d, allowed, after, limit, target, path, v, cost + a, perDepth, out);
    path.pop_back();
  }
  if (results > SparsePathSearch::kChildrenPerNode) out.exact = false;
}

// Lists walked along the arcs of the sparse matrix over distinct values;
// the values left over are free.
Contents walkedLists(std::mt19937& rng, const SparseMatrix& d, std::uint32_t k, std::uint32_t n) {
  std::vector<bool> used(n, false);
  Contents out(k);
  for (Items& l : out) {
    const std::uint32_t wanted = 2 + rng() % 4;
    std::uint32_t v = rng() % n;
    for (std::uint32_t tries = 0; used[v] && tries < n; ++tries) v = (v + 1) % n;
    if (used[v]) continue;
    l.push_back(v);
    used[v] = true;
    while (l.size() < wanted) {
      std::vector<std::int64_t> next;
      for (std::uint32_t w = 0; w < n; ++w) {
        if (!used[w] && std::isfinite(d.arc(l.back(), w))) next.push_back(w);
      }
      if (next.empty()) break;
      const std::int64_t w = next[rng() % next.size()];
      l.push_back(w);
      used[static_cast<std::size_t>(w)] = true;
    }
  }
  return out;
}

// Every applied replacement writes the path in place of the segment, keeps
// the values distinct and takes in only segment values and free ones; the
// path's cost is its arcs and the route length changes by the path's cost
// less the segment's. The beam search's path is the cheapest allowed one
// whenever the instance leaves the beam nothing to prune, and never
// cheaper than that; the randomized search's arcs stay below the segment's
// cost.
TEST(MoveListSparseReplaceTest, ReplacementsOnRandomSparseLists) {
  std::mt19937 rng(20270101);
  int applied[2] = {0, 0};
  int exactChecks = 0;
  for (int instance = 0; instance < 120; ++instance) {
    const std::uint32_t n = 6 + rng() % 5;
    const std::uint32_t k = 1 + rng() % 2;
    auto arcs = noArcs(n);
    for (std::uint32_t a = 0; a < n; ++a) {
      for (int out = 0; out < 2; ++out) {
        const std::uint32_t b = (a + 1 + rng() % (n - 1)) % n;
        arcs[a][b] = 1 + rng() % 20;
      }
    }
    // Under a partition as under a disjoint, a value another list holds
    // never joins the path.
    const Tie tie = rng() % 2 == 0 ? Tie::Disjoint : Tie::Partition;
    Harness harness(k, n, tie, arcs, true, 11 + static_cast<std::uint32_t>(instance));
    const SparseMatrix& d = *harness.distance;
    const Contents start = walkedLists(rng, d, k, n);
    harness.setLists(start);
    std::set<std::int64_t> free;
    for (std::uint32_t v = 0; v < n; ++v) free.insert(v);
    for (const Items& l : start) {
      for (const std::int64_t v : l) free.erase(v);
    }
    SCOPED_TRACE(std::string(testing_collections::tieName(tie)) + " " + text(start) + "\n" + d.describe());
    std::unique_ptr<MoveListSparseReplace> moves[2] = {
        buildMoveListSparseReplaceS("MoveListSparseReplaceS", 1, harness.lists),
        buildMoveListSparseReplaceR("MoveListSparseReplaceR", 1, harness.lists, 100)};
    for (int mode = 0; mode < 2; ++mode) {
      MoveListSparseReplace& move = *moves[mode];
      for (int attempt = 0; attempt < 40; ++attempt) {
        const bool ok = move.apply(nullptr);
        const Contents now = harness.ctx.contents();
        harness.ctx.dag().rollback();
        const MoveListSparseReplace::Attempt& a = move.lastAttempt();
        const std::uint32_t li = harness.indexOf(a.list);
        if (!a.searched) {
          ASSERT_FALSE(ok);
          ASSERT_EQ(now, start);
          continue;
        }
        ASSERT_LT(li, k);
        const Items& before = start[li];
        std::ostringstream what;
        what << "mode " << mode << " list " << li << " segment " << a.start << "+" << a.length << " target "
             << a.target << " path " << (a.path ? text(a.path->values) : "none");
        SCOPED_TRACE(what.str());
        ASSERT_GE(a.start, 1u);
        ASSERT_LE(a.start + a.length, before.size());
        EXPECT_EQ(a.before, before[a.start - 1]);
        EXPECT_EQ(a.after, a.start + a.length < before.size() ? before[a.start + a.length] : -1);
        double segmentCost = 0.0;
        for (std::uint32_t p = a.start; p <= a.start + a.length && p < before.size(); ++p) {
          segmentCost += d.arc(before[p - 1], before[p]);
        }
        EXPECT_DOUBLE_EQ(a.segmentCost, segmentCost);
        const std::set<std::int64_t> segment(before.begin() + a.start, before.begin() + a.start + a.length);
        std::set<std::int64_t> allowed = free;
        allowed.insert(segment.begin(), segment.end());

        if (mode == 0) {
          BruteForce brute;
          std::vector<std::int64_t> path;
          std::vector<std::uint32_t> perDepth;
          enumeratePaths(d, allowed, a.after, a.segmentCost, a.target, path, a.before, 0.0, perDepth, brute);
          if (brute.exact) {
            ++exactChecks;
            ASSERT_EQ(a.path.has_value(), std::isfinite(brute.best));
            if (a.path) {
              EXPECT_DOUBLE_EQ(a.path->cost, brute.best);
            }
          } else if (a.path) {
            EXPECT_GE(a.path->cost, brute.best - 1e-9);
          }
        }
        if (!ok) {
          ASSERT_EQ(now, start);
          continue;
        }
        ASSERT_TRUE(a.path.has_value());
        ++applied[mode];
        const std::vector<std::uint32_t>& values = a.path->values;
        // The list is the segment's neighbours around the path.
        Items expected(before.begin(), before.begin() + a.start);
        expected.insert(expected.end(), values.begin(), values.end());
        expected.insert(expected.end(), before.begin() + a.start + a.length, before.end());
        EXPECT_EQ(now[li], expected);
        for (std::uint32_t i = 0; i < k; ++i) {
          if (i != li) {
            EXPECT_EQ(now[i], start[i]);
          }
        }
        // Distinct values, all allowed, all lists disjoint.
        std::set<std::int64_t> seen;
        for (const Items& l : now) {
          for (const std::int64_t v : l) EXPECT_TRUE(seen.insert(v).second) << v;
        }
        for (const std::uint32_t v : values) EXPECT_EQ(allowed.count(v), 1u) << v;
        EXPECT_GE(values.size(), a.target);
        // Its cost, arc by arc; each arc within the segment's cost (below
        // it for the randomized search).
        double cost = 0.0;
        std::int64_t last = a.before;
        for (const std::uint32_t v : values) {
          const double arc = d.arc(last, v);
          if (mode == 0) {
            EXPECT_LE(arc, a.segmentCost);
          }
          if (mode == 1) {
            EXPECT_LT(arc, a.segmentCost);
          }
          cost += arc;
          last = v;
        }
        const double closing = a.after < 0 ? 0.0 : d.arc(last, a.after);
        if (mode == 0) {
          EXPECT_LE(closing, a.segmentCost);
        }
        if (mode == 1) {
          EXPECT_LT(closing, a.segmentCost);
        }
        cost += closing;
        EXPECT_DOUBLE_EQ(a.path->cost, cost);
        EXPECT_NEAR(d.routeLength(now[li]) - d.routeLength(before), a.path->cost - a.segmentCost, 1e-9);
      }
    }
  }
  EXPECT_GT(applied[0], 30);
  EXPECT_GT(applied[1], 30);
  EXPECT_GT(exactChecks, 200);
}

// A segment drawn at the head keeps its end and starts at position 1; no
// attempt works on a segment at position 0.
TEST(MoveListSparseReplaceTest, SegmentAtTheHeadStartsAtOne) {
  auto arcs = noArcs(6);
  for (std::uint32_t a = 0; a < 6; ++a) {
    for (std::uint32_t b = 0; b < 6; ++b) {
      if (a != b) arcs[a][b] = 1 + (a * 7 + b * 3) % 5;
    }
  }
  Harness harness(1, 6, Tie::Disjoint, arcs, true, 9);
  const Contents start = {{0, 1, 2, 3, 4, 5}};
  harness.setLists(start);
  auto move = buildMoveListSparseReplaceS("MoveListSparseReplaceS", 1, harness.lists);
  int moved = 0;
  int searched = 0;
  for (int attempt = 0; attempt < 300; ++attempt) {
    move->apply(nullptr);
    harness.ctx.dag().rollback();
    const MoveListSparseReplace::Attempt& a = move->lastAttempt();
    if (!a.searched) continue;
    ++searched;
    EXPECT_GE(a.start, 1u);
    if (a.movedFromHead) {
      ++moved;
      EXPECT_EQ(a.start, 1u);
      EXPECT_EQ(a.before, 0);
      EXPECT_EQ(a.after, a.length + 1 < 6 ? static_cast<std::int64_t>(a.length + 1) : -1);
    }
  }
  EXPECT_GT(searched, 200);
  EXPECT_GT(moved, 10);
}

// A distance that does not check pairs directly (10 draws among one) makes
// every attempt fail before any segment is drawn; the lists stay.
TEST(MoveListSparseReplaceTest, NoDistanceCheckingPairsDirectly) {
  auto arcs = noArcs(6);
  for (std::uint32_t a = 0; a < 6; ++a) arcs[a][(a + 1) % 6] = 2;
  Harness harness(2, 6, Tie::Disjoint, arcs, false, 4);
  const Contents start = {{0, 1, 2}, {3, 4}};
  harness.setLists(start);
  std::unique_ptr<MoveListSparseReplace> moves[2] = {
      buildMoveListSparseReplaceS("S", 1, harness.lists), buildMoveListSparseReplaceR("R", 1, harness.lists, 100)};
  for (auto& move : moves) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      EXPECT_FALSE(move->apply(nullptr));
      EXPECT_FALSE(move->lastAttempt().searched);
      EXPECT_EQ(harness.ctx.contents(), start);
    }
  }
}

// The variable links and link nodes of the collections: only
// variable-size collections have variable links; every linked one has its
// link nodes.
TEST(CollectionLinkTablesTest, LinksByCollection) {
  const struct {
    const char* name;
    CollectionModel model;
    std::uint32_t variableLinks;
    std::uint32_t linkNodes;  // per list
  } cases[] = {
      {"variable lists under a disjoint", tiedModel(3, 6, Tie::Disjoint, {}, true), 3, 1},
      {"variable lists under a partition", tiedModel(2, 6, Tie::Partition, {}, true), 2, 1},
      {"fixed-size lists", tiedModel(2, 6, Tie::Partition, std::make_pair(3.0, 3.0), true), 0, 1},
      {"a family without constraint", tiedModel(2, 6, Tie::None, {}, true), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_collections::CollectionContext ctx(c.model);
    CollectionVarFixedFields fields(ctx.kernel(), {}, {});
    const CollectionLinkTables tables(fields);
    EXPECT_EQ(tables.variableLinkCount(), c.variableLinks);
    EXPECT_EQ(CollectionLinkTables::countVariableLinks(fields), c.variableLinks);
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      const std::uint32_t p = fields.positionOf(ctx.collection(i));
      EXPECT_EQ(tables.linkNodes(p).size(), c.linkNodes);
      EXPECT_EQ(tables.variableLinks(p).size(), c.variableLinks / ctx.nbCollections());
      for (const NodeIndex node : tables.linkNodes(p)) {
        ASSERT_GT(ctx.kernel().nbChildren(node), 0u);
        EXPECT_EQ(ctx.kernel().child(node, 0), ctx.family(0));
      }
    }
  }
}

// A task's list factory over lists of a family, with or without a
// distance (checking pairs directly or not).
struct Task : list_factory_task::ListFactoryTask {
  Task(CollectionModel model, std::optional<bool> direct) : ListFactoryTask(std::move(model)) {
    const std::uint32_t n = context.model().nbValues;
    if (direct) {
      auto arcs = noArcs(n);
      for (std::uint32_t a = 0; a < n; ++a) arcs[a][(a + 1) % n] = 1;
      const std::uint32_t id = routing.distances().addDistance(std::make_unique<SparseMatrix>(arcs, *direct));
      for (std::uint32_t i = 0; i < context.nbCollections(); ++i) {
        routing.distances().mapListToDistance(context.collection(i), id);
      }
    }
    buildStructures();
  }
};

// The factory asks for distance data and a variable link (which distance
// checks pairs directly is the move's own test at each attempt): "S" with
// mode 0 and always 100 attempts, then "R" with mode 1 and
// "moveListSparseReplaceAttempts", both weighted by
// "moveListSparseReplaceWeight".
TEST(ListSparseReplaceFactoryTest, RowOfTheSparseReplacements) {
  struct Expected {
    std::string name;
    std::int32_t mode;
    std::int32_t attempts;
  };
  const std::vector<Expected> both = {{"MoveListSparseReplaceS", 0, 100}, {"MoveListSparseReplaceR", 1, 37}};
  const struct {
    const char* name;
    CollectionModel model;
    std::optional<bool> direct;
    bool enabled;
    std::vector<Expected> expected;
  } cases[] = {
      {"sparse distance, lists under a disjoint", tiedModel(2, 6, Tie::Disjoint, {}, true), true, true, both},
      {"sparse distance, lists under a partition", tiedModel(2, 6, Tie::Partition, {}, true), true, true, both},
      {"one list", tiedModel(1, 6, Tie::Disjoint, {}, true), true, true, both},
      {"distance not checking pairs directly", tiedModel(2, 6, Tie::Disjoint, {}, true), false, true, both},
      {"no distance", tiedModel(2, 6, Tie::Disjoint, {}, true), std::nullopt, true, {}},
      {"switched off", tiedModel(2, 6, Tie::Disjoint, {}, true), true, false, {}},
      {"fixed-size lists have no variable link",
       tiedModel(2, 6, Tie::Partition, std::make_pair(3.0, 3.0), true), true, true, {}},
      {"lists under no family constraint", tiedModel(2, 6, Tie::None, {}, true), true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(c.model, c.direct);
    task.parameters.setBool("moveSparseMatrixEnabled", c.enabled);
    task.parameters.setInt("moveListSparseReplaceWeight", 3);
    task.parameters.setInt("moveListSparseReplaceAttempts", 37);
    task.factory().addListMoves(task.pool);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      auto* move = dynamic_cast<MoveListSparseReplace*>(&task.pool.at(i));
      if (move == nullptr) continue;
      const std::size_t j = found.size();
      found.push_back(move->name());
      ASSERT_LT(j, c.expected.size());
      EXPECT_EQ(move->name(), c.expected[j].name);
      EXPECT_EQ(move->mode(), c.expected[j].mode);
      EXPECT_EQ(move->attempts(), c.expected[j].attempts);
      EXPECT_EQ(move->statistics().initialRate, 3u);
    }
    EXPECT_EQ(found.size(), c.expected.size());
  }
}

// The beam form keeps 100 attempts whatever it is handed; the randomized
// form takes what the factory passes.
TEST(ListSparseReplaceFactoryTest, BeamFormAlwaysHasAHundredAttempts) {
  for (const std::int32_t setting : {0, 1, 37, 100, 5000}) {
    SCOPED_TRACE(setting);
    Task task(tiedModel(2, 6, Tie::Disjoint, {}, true), true);
    task.parameters.setInt("moveListSparseReplaceAttempts", setting);
    task.factory().addListMoves(task.pool);
    std::vector<std::int32_t> attempts;
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      if (auto* move = dynamic_cast<MoveListSparseReplace*>(&task.pool.at(i))) attempts.push_back(move->attempts());
    }
    EXPECT_EQ(attempts, (std::vector<std::int32_t>{100, setting}));
  }
}

}  // namespace vorlan::list_sparse_replace_moves_test
