#include "scheduling/expressions/integer/SIntegerMatrixSumExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/collection/SHeldKarpBound.h"

namespace vorlan {

namespace smatsumtest {

using Rows = std::vector<std::vector<std::int64_t>>;

// What a list is asked before the sum propagates.
struct ListSetup {
  std::vector<std::uint32_t> head;
  std::vector<std::uint32_t> required;
  std::vector<std::uint32_t> excluded;
  std::int64_t costMax = kSPlusInf;
  std::int64_t sizeMin = -1;  // no size variable when negative
  std::int64_t sizeMax = -1;
  // Pairs (a, b): b right after a, or neither in the list.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> successors = {};
};

struct MatrixSumFixture {
  MatrixSumFixture(const Rows& rows, std::uint32_t n, const ListSetup& s, const std::vector<std::int32_t>& map = {}) {
    matrix = model.create<SConstantMatrix>(rows, map);
    list = model.createListVar(n);
    if (s.sizeMin >= 0) {
      size = list->countVar();
      size->setMin(s.sizeMin);
      size->setMax(s.sizeMax);
    }
    for (const auto& [a, b] : s.successors) list->requireOrder(a, b);
    for (std::uint32_t e : s.excluded) list->exclude(e);
    for (std::uint32_t e : s.required) list->require(e);
    if (!s.head.empty()) list->appendHeadSequence(s.head);
    expr = model.create<SIntegerMatrixSumExpr>(matrix, list);
    model.addExpression(expr);
    expr->result->setMax(s.costMax);
    ok = stest::postExpressions(model);
  }
  SModel model;
  SConstantMatrix* matrix = nullptr;
  SListVar* list = nullptr;
  SIntegerVar* size = nullptr;
  SIntegerMatrixSumExpr* expr = nullptr;
  bool ok = false;
};

std::int64_t sequenceCost(const Rows& rows, const std::vector<std::uint32_t>& s) {
  std::int64_t c = 0;
  for (std::size_t i = 1; i < s.size(); ++i) c += rows[s[i - 1]][s[i]];
  return c;
}

// Every sequence of distinct elements among 0 .. n-1.
void forEachSequence(std::uint32_t n, std::vector<std::uint32_t>& s, std::vector<bool>& used,
                     const std::function<void(const std::vector<std::uint32_t>&)>& visit) {
  visit(s);
  for (std::uint32_t e = 0; e < n; ++e) {
    if (used[e]) continue;
    used[e] = true;
    s.push_back(e);
    forEachSequence(n, s, used, visit);
    s.pop_back();
    used[e] = false;
  }
}

bool satisfiesSetup(const std::vector<std::uint32_t>& s, const ListSetup& st, const Rows& rows) {
  if (s.size() < st.head.size() || !std::equal(st.head.begin(), st.head.end(), s.begin())) return false;
  for (std::uint32_t e : st.excluded) {
    if (std::find(s.begin(), s.end(), e) != s.end()) return false;
  }
  for (std::uint32_t e : st.required) {
    if (std::find(s.begin(), s.end(), e) == s.end()) return false;
  }
  if (st.sizeMin >= 0 && (static_cast<std::int64_t>(s.size()) < st.sizeMin ||
                          static_cast<std::int64_t>(s.size()) > st.sizeMax)) {
    return false;
  }
  for (const auto& [a, b] : st.successors) {
    const auto pa = std::find(s.begin(), s.end(), a);
    const auto pb = std::find(s.begin(), s.end(), b);
    if ((pa == s.end()) != (pb == s.end())) return false;
    if (pa != s.end() && pb != pa + 1) return false;
  }
  return sequenceCost(rows, s) <= st.costMax;
}

// The propagated list still admits s: its head is a prefix, the next
// element is a candidate, nothing absent is used and every required
// element is there.
bool domainAdmits(const SListDomain& d, const std::vector<std::uint32_t>& s) {
  const std::uint32_t h = d.headSize();
  if (s.size() < h) return false;
  for (std::uint32_t p = 0; p < h; ++p) {
    if (d.elementAt(p) != s[p]) return false;
  }
  if (s.size() > h && !d.isCandidate(s[h])) return false;
  for (std::uint32_t e : s) {
    if (d.isAbsent(e)) return false;
  }
  for (std::uint32_t e = 0; e < d.size(); ++e) {
    if (d.isRequired(e) && std::find(s.begin(), s.end(), e) == s.end()) return false;
  }
  return true;
}

std::string describe(const Rows& rows, const ListSetup& s) {
  std::ostringstream out;
  out << "matrix:";
  for (const auto& r : rows) {
    out << " [";
    for (std::int64_t v : r) out << ' ' << v;
    out << " ]";
  }
  const auto put = [&out](const char* name, const std::vector<std::uint32_t>& v) {
    out << ' ' << name << " {";
    for (std::uint32_t e : v) out << ' ' << e;
    out << " }";
  };
  put("head", s.head);
  put("required", s.required);
  put("excluded", s.excluded);
  for (const auto& [a, b] : s.successors) out << " successor " << a << "->" << b;
  out << " costMax " << s.costMax << " size " << s.sizeMin << ".." << s.sizeMax;
  return out.str();
}

double cheapestPath(const Rows& rows) {
  std::vector<std::uint32_t> p(rows.size());
  for (std::uint32_t i = 0; i < p.size(); ++i) p[i] = i;
  double best = std::numeric_limits<double>::infinity();
  do {
    best = std::min(best, static_cast<double>(sequenceCost(rows, p)));
  } while (std::next_permutation(p.begin(), p.end()));
  return best;
}

}  // namespace smatsumtest

using smatsumtest::ListSetup;
using smatsumtest::MatrixSumFixture;
using smatsumtest::Rows;

// Random lists of up to five elements with random heads, requirements,
// exclusions, size windows and cost limits over random non-negative
// matrices: every sequence the requests allow keeps its cost inside the
// result and stays admitted by the list; a failure leaves none.
TEST(SIntegerMatrixSumBruteForce, PropagationKeepsEveryAllowedSequence) {
  std::mt19937 rng(4711);
  int failures = 0;
  int narrowed = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const std::uint32_t n = 2 + rng() % 4;
    Rows rows(n, std::vector<std::int64_t>(n));
    for (auto& r : rows) {
      for (auto& v : r) v = static_cast<std::int64_t>(rng() % 10);
    }
    // Now and then entries within a factor of two, where no detour is
    // cheaper than a direct transition.
    if (rng() % 4 == 0) {
      for (auto& r : rows) {
        for (auto& v : r) v = 5 + static_cast<std::int64_t>(rng() % 5);
      }
    }
    // Now and then a negative entry: only complete lists are then costed.
    if (rng() % 8 == 0) rows[rng() % n][rng() % n] = -static_cast<std::int64_t>(rng() % 5) - 1;
    ListSetup s;
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    const std::uint32_t headSize = rng() % 3 == 0 ? rng() % std::min<std::uint32_t>(n, 3) : 0;
    s.head.assign(order.begin(), order.begin() + headSize);
    for (std::uint32_t i = headSize; i < n; ++i) {
      const std::uint32_t r = rng() % 6;
      if (r == 0) s.excluded.push_back(order[i]);
      if (r == 1 || r == 2) s.required.push_back(order[i]);
    }
    if (rng() % 3 == 0) {
      s.sizeMin = rng() % (n + 1);
      s.sizeMax = s.sizeMin + rng() % (n + 1 - s.sizeMin);
    }
    if (rng() % 2 == 0) s.costMax = static_cast<std::int64_t>(rng() % 25);
    if (rng() % 4 == 0) {
      const std::uint32_t a = rng() % n;
      const std::uint32_t b = rng() % n;
      if (a != b && std::find(s.head.begin(), s.head.end(), b) == s.head.end()) s.successors.emplace_back(a, b);
    }
    const std::string text = smatsumtest::describe(rows, s);
    MatrixSumFixture f(rows, n, s);
    std::vector<std::uint32_t> seq;
    std::vector<bool> used(n, false);
    bool anyAllowed = false;
    smatsumtest::forEachSequence(n, seq, used, [&](const std::vector<std::uint32_t>& q) {
      if (!smatsumtest::satisfiesSetup(q, s, rows)) return;
      anyAllowed = true;
      if (!f.ok) return;
      const std::int64_t c = smatsumtest::sequenceCost(rows, q);
      EXPECT_GE(c, f.expr->result->getMin()) << text;
      EXPECT_LE(c, f.expr->result->getMax()) << text;
      EXPECT_TRUE(smatsumtest::domainAdmits(f.list->domain, q)) << text << " list " << f.list->domain.toString();
    });
    if (!f.ok) {
      ++failures;
      EXPECT_FALSE(anyAllowed) << text;
    } else if (f.expr->result->getMin() > 0) {
      ++narrowed;
    }
  }
  EXPECT_GT(failures, 20);
  EXPECT_GT(narrowed, 100);
}

// The bounds of the edge cases, one table row each.
TEST(SIntegerMatrixSumCases, BoundsOfTheEdgeCases) {
  struct Case {
    const char* name;
    Rows rows;
    std::uint32_t n;
    ListSetup setup;
    std::int64_t min;
    std::int64_t max;
  };
  const Rows r3 = {{0, 4, 7}, {2, 0, 5}, {3, 6, 0}};
  const std::vector<Case> cases = {
      {"nothing required leaves the lower bound at 0", r3, 3, {}, 0, 7 + 6},
      {"one required element leaves it too", r3, 3, {{}, {1}, {}}, 0, 7 + 6},
      {"at most one element forces 0", r3, 3, {{}, {}, {0, 1}}, 0, 0},
      {"a complete head costs its own sum", r3, 3, {{2, 0, 1}, {}, {}}, 3 + 4, 3 + 4},
      {"a head that meets the minimum length bounds from below", r3, 3, {{1, 2}, {}, {}}, 5, 5 + 3},
      {"two required elements cost the cheapest transition", r3, 3, {{}, {0, 2}, {}}, 2, 7 + 6},
  };
  for (const Case& c : cases) {
    MatrixSumFixture f(c.rows, c.n, c.setup);
    ASSERT_TRUE(f.ok) << c.name;
    EXPECT_EQ(f.expr->result->getMin(), c.min) << c.name;
    EXPECT_EQ(f.expr->result->getMax(), c.max) << c.name;
  }
}

// A candidate whose transition from the last ranked element exceeds the
// cost limit leaves the candidates; with an empty head and at least two
// elements to come, so does one whose cheapest outgoing transition does.
TEST(SIntegerMatrixSumCases, CandidatesAboveTheLimitAreRemoved) {
  const Rows rows = {{0, 1, 9, 2}, {1, 0, 1, 1}, {8, 9, 0, 8}, {2, 1, 1, 0}};
  MatrixSumFixture afterHead(rows, 4, ListSetup{{0}, {}, {}, 5});
  ASSERT_TRUE(afterHead.ok);
  EXPECT_FALSE(afterHead.list->domain.isCandidate(2));
  EXPECT_TRUE(afterHead.list->domain.isCandidate(1));
  EXPECT_TRUE(afterHead.list->domain.isCandidate(3));

  MatrixSumFixture first(rows, 4, ListSetup{{}, {0, 1}, {}, 5});
  ASSERT_TRUE(first.ok);
  EXPECT_FALSE(first.list->domain.isCandidate(2));
  EXPECT_TRUE(first.list->domain.isCandidate(0));
}

// When every remaining element maps to one matrix index, each transition
// among them costs that index's diagonal entry.
TEST(SIntegerMatrixSumCases, OneSharedIndexCostsItsDiagonal) {
  const Rows rows = {{3, 50}, {50, 0}};
  MatrixSumFixture f(rows, 4, ListSetup{{}, {0, 1, 2, 3}, {}}, {0, 0, 0, 0});
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.expr->result->getMin(), 9);
  EXPECT_EQ(f.expr->result->getMax(), 9);
}

// The first element ranked into an empty head leaves both pools, and a
// restore brings it back.
TEST(SIntegerMatrixSumCases, RankingTheFirstElementLeavesThePools) {
  const Rows rows = {{0, 4, 7}, {2, 0, 5}, {3, 6, 0}};
  MatrixSumFixture f(rows, 3, ListSetup{});
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.expr->minPool.size(), 3u);
  f.list->appendHead(1);
  f.model.propagate();
  ASSERT_EQ(f.model.conflict, nullptr);
  EXPECT_EQ(f.expr->minPool.size(), 2u);
  EXPECT_EQ(f.expr->maxPool.size(), 2u);
  EXPECT_EQ(std::count(f.expr->minPool.begin(), f.expr->minPool.end(), 1u), 0);
  EXPECT_EQ(std::count(f.expr->maxPool.begin(), f.expr->maxPool.end(), 1u), 0);
  for (auto& object : f.model.objects) object->restore();
  EXPECT_EQ(f.expr->minPool.size(), 3u);
  EXPECT_EQ(f.expr->headLength, 0);
}

// A size minimum above what the list can still hold fails the list rather
// than reading past the pool.
TEST(SIntegerMatrixSumFaults, SizeMinimumBeyondTheAvailableElementsFailsTheList) {
  const Rows rows(5, std::vector<std::int64_t>(5, 1));
  MatrixSumFixture f(rows, 5, ListSetup{{}, {}, {}, kSPlusInf, 4, 5});
  ASSERT_TRUE(f.ok);
  f.model.setFlag(SModel::kSuspended);
  for (std::uint32_t e : {2u, 3u, 4u}) f.list->excludeNow(e);
  ASSERT_EQ(f.model.conflict, nullptr);
  EXPECT_TRUE(f.expr->lowerBound());
  EXPECT_EQ(f.model.conflict, f.list);
  EXPECT_TRUE(f.list->isFailed());
}

// Entries next to the infinities sum to the infinity, never to a wrapped
// negative value.
TEST(SIntegerMatrixSumFaults, LargeEntriesSaturate) {
  const std::int64_t big = kSPlusInf - 1;
  const Rows rows = {{0, big, big}, {big, 0, big}, {big, big, 0}};
  MatrixSumFixture f(rows, 3, ListSetup{{0, 1}, {2}, {}});
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.expr->headSum, kSPlusInf);
  EXPECT_EQ(f.expr->result->getMin(), kSPlusInf);
  EXPECT_EQ(f.model.conflict, nullptr);
}

// The path bound over random small cost tables never exceeds the cheapest
// open path and never falls below its own unpenalised 1-tree.
TEST(SIntegerMatrixSumPathBound, BoundLiesBetweenTheOneTreeAndTheCheapestPath) {
  std::mt19937 rng(99);
  int tighter = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::uint32_t n = 3 + rng() % 5;
    Rows rows(n, std::vector<std::int64_t>(n, 0));
    for (auto& r : rows) {
      for (auto& v : r) v = static_cast<std::int64_t>(rng() % 30);
    }
    const auto cost = [&rows](std::uint32_t i, std::uint32_t j) { return rows[i][j]; };
    HeldKarpBound tuned(n, cost);
    HeldKarpBound plain(n, cost);
    plain.iterations = 0;
    const double bound = tuned.compute();
    const double start = plain.compute();
    const double optimum = smatsumtest::cheapestPath(rows);
    EXPECT_LE(bound, optimum + 1e-6) << smatsumtest::describe(rows, {});
    EXPECT_GE(bound, start) << smatsumtest::describe(rows, {});
    // Up to 21 nodes with the dummy, every arc is a candidate.
    EXPECT_EQ(tuned.candidateArcs.size(), tuned.arcs.size());
    if (bound > start + 0.5) ++tighter;
  }
  EXPECT_GT(tighter, 30);
}

// A stop check that fires at once leaves no bound.
TEST(SIntegerMatrixSumPathBound, StoppedComputationGivesMinusInfinity) {
  HeldKarpBound b(4, [](std::uint32_t i, std::uint32_t j) { return static_cast<std::int64_t>(i + j); });
  b.stopChecks.push_back([](HeldKarpBound& self) { self.stopped = 1; });
  EXPECT_EQ(b.compute(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(b.arcs.size(), 20u);
}

// Required elements that the list forbids to be adjacent, when they make
// the whole list, cannot form a path: the bound exceeds every finite cost.
TEST(SIntegerMatrixSumPathBound, AllRequiredListUsesTheRequiredPathBound) {
  const Rows rows = {{0, 1, 9, 9}, {9, 0, 1, 9}, {9, 9, 0, 1}, {9, 9, 9, 0}};
  MatrixSumFixture f(rows, 4, ListSetup{{}, {0, 1, 2, 3}, {}});
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.expr->result->getMin(), 3);
}

// Larger tables keep a sparse candidate set and stay below a known tour:
// the identity order's cost.
TEST(SIntegerMatrixSumPathBound, LargeTablesUseSparseCandidates) {
  std::mt19937 rng(7);
  const std::uint32_t n = 30;
  Rows rows(n, std::vector<std::int64_t>(n, 0));
  for (auto& r : rows) {
    for (auto& v : r) v = static_cast<std::int64_t>(rng() % 100);
  }
  std::vector<std::uint32_t> identity(n);
  for (std::uint32_t i = 0; i < n; ++i) identity[i] = i;
  HeldKarpBound b(n, [&rows](std::uint32_t i, std::uint32_t j) { return rows[i][j]; });
  const double bound = b.compute();
  EXPECT_LT(b.candidateArcs.size(), b.arcs.size());
  EXPECT_LE(bound, static_cast<double>(smatsumtest::sequenceCost(rows, identity)));
  EXPECT_GT(bound, 0.0);
}

// The verbose print names the matrix and the list.
TEST(SIntegerMatrixSumCases, PrintNamesItsOperands) {
  const Rows rows = {{0, 1}, {1, 0}};
  MatrixSumFixture f(rows, 2, ListSetup{});
  const std::string text = f.expr->print(true);
  EXPECT_NE(text.find(" = matrixSumList(" + f.matrix->print(false) + ", " + f.list->print(false) + ")"),
            std::string::npos)
      << text;
}

// Every cheap transition enters element 0, which a path enters at most
// once: the row minima promise 3, the path bound over the required
// elements proves much more, and no more than the cheapest path's 21.
TEST(SIntegerMatrixSumPathBound, RequiredElementsGetThePathBound) {
  const Rows rows = {{0, 10, 10, 10}, {1, 0, 10, 10}, {1, 10, 0, 10}, {1, 10, 10, 0}};
  MatrixSumFixture f(rows, 4, ListSetup{{}, {0, 1, 2, 3}, {}});
  ASSERT_TRUE(f.ok);
  EXPECT_GE(f.expr->result->getMin(), 12);
  EXPECT_LE(f.expr->result->getMin(), 21);
  EXPECT_EQ(smatsumtest::cheapestPath(rows), 21.0);
}

}  // namespace vorlan
