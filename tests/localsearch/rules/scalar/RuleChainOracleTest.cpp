// Oracles of the shared chain operations on random small instances (fixed
// seeds): position lookups, term ranges and scheduled ranges against a scan
// of all terms, and the propagation of a unit-coefficient chain against a
// plain model of the list and the decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/rules/scalar/ChainRuleBench.h"
#include "localsearch/rules/scalar/RuleLeqChain.h"
#include "localsearch/rules/scalar/RuleTerChain.h"
#include "localsearch/rules/scalar/TestLeqChain.h"

namespace vorlan {
namespace RuleChainOracleTest {

using testing_chain::ChainBench;
using testing_chain::ChainSpec;
using testing_chain::TestLeqChain;
using testing_chain::show;
using testing_chain_rules::ChainRuleBench;
using Ints = std::vector<std::int64_t>;

// Widens the values to Ints so that the call below resolves to the overload imported from
// testing_chain.
std::string show(const std::vector<std::uint32_t>& v) {
  Ints w(v.begin(), v.end());
  return show(w);
}

std::string show(const std::vector<double>& v) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i ? ", " : "") << v[i];
  os << "]";
  return os.str();
}

// Both ends are inclusive: a range of the single term 3 prints as "(3, 3)".
std::string show(const TermRange& r) {
  if (r.isEmpty()) return "empty";
  return "(" + std::to_string(r.first) + ", " + std::to_string(r.last) + ")";
}

// Two empty ranges match whatever bounds they store, so a test does not depend on how emptiness is
// encoded.
bool sameRange(const TermRange& a, const TermRange& b) {
  return (a.isEmpty() && b.isEmpty()) || (a.first == b.first && a.last == b.last);
}

// A random arrangement of k distinct elements of 0 .. n - 1.
Ints randomList(std::mt19937& rng, std::uint32_t n) {
  // Shuffling all n elements and then cutting the tail keeps them distinct. The length is drawn
  // from 0 to n inclusive, so empty and full lists both occur; for n = 4, the shuffle [2, 0, 3, 1]
  // cut to length 2 gives [2, 0].
  Ints all(n);
  for (std::uint32_t e = 0; e < n; ++e) all[e] = e;
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(std::uniform_int_distribution<std::uint32_t>(0, n)(rng));
  return all;
}

// The bench's list in its tentative or its committed state.
Ints listState(const Dag& dag, bool committed) {
  // The length and the elements must come from the same state. Between an edit and its commit or
  // rollback the two lengths can differ, and mixing them would read past the shorter list.
  const auto& list = static_cast<const NodeListVar&>(dag.handler(ChainBench::kList));
  const std::uint32_t length = committed ? list.committedLength() : list.tentativeLength();
  Ints out;
  for (std::uint32_t p = 0; p < length; ++p) {
    out.push_back(static_cast<std::int64_t>(committed ? list.committedElementAt(p) : list.tentativeElementAt(p)));
  }
  return out;
}

Ints tentativeList(const Dag& dag) { return listState(dag, false); }
Ints committedList(const Dag& dag) { return listState(dag, true); }

// One random edit of the tentative list: an exchange, an append or a
// removal. Returns whether it was an exchange of two positions.
bool randomListEdit(std::mt19937& rng, Dag& dag, std::uint32_t n) {
  const Ints list = tentativeList(dag);
  const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
  // An exchange needs two positions. When kind 0 meets a shorter list, control falls through to
  // the code below and, since kind is not 1, a removal is made instead.
  if (kind == 0 && list.size() >= 2) {
    std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(list.size()) - 1);
    const std::uint32_t p = pick(rng);
    std::uint32_t q = pick(rng);
    // Forces two different positions by taking the next one and wrapping at the end: with 3
    // elements, p = q = 2 becomes q = 0.
    if (q == p) q = (p + 1) % static_cast<std::uint32_t>(list.size());
    return dag.swapListElements(ChainBench::kList, p, q);
  }
  const auto e = static_cast<double>(std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng));
  if (kind == 1) {
    dag.appendListElement(ChainBench::kList, e);
  } else {
    dag.removeListElement(ChainBench::kList, e);
  }
  return false;
}

// The scan: the smallest and largest active term reading p on one side.
TermRange scanAt(const std::vector<std::uint32_t>& side, const TestLeqChain& chain, std::int64_t size,
                 std::uint32_t p) {
  // Starting from the empty range, the union keeps only the smallest and largest hit. If terms 1
  // and 4 read p, the result is (1, 4), although terms 2 and 3 may read other positions.
  TermRange r = RuleChainBase::emptyRange();
  for (std::uint32_t t = 0; t < side.size(); ++t) {
    if (side[t] == p && chain.isTermActive(t, size)) r = r.unionWith(TermRange{t, t});
  }
  return r;
}

// Unlike scanAt, this ignores whether the term is active. A position read only by inactive terms
// counts as read here but gives an empty scan. The caller must rule out p = -1 first, because the
// cast would turn it into a huge position.
bool readAtAll(const std::vector<std::uint32_t>& side, std::int64_t p) {
  return std::find(side.begin(), side.end(), static_cast<std::uint32_t>(p)) != side.end();
}

// Each round builds a random chain over a random committed list, applies zero to two edits without
// committing, and compares each lookup with a linear scan. Nothing is propagated: only the range
// computations and the scheduling are exercised.
TEST(RuleChainOracleTest, TermRangesAndScheduledRangesMatchAScanOfAllTerms) {
  std::mt19937 rng(5821);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t n = std::uniform_int_distribution<std::uint32_t>(2, 8)(rng);
    ChainSpec spec;
    const std::uint32_t m = std::uniform_int_distribution<std::uint32_t>(1, 8)(rng);
    std::uniform_int_distribution<std::uint32_t> position(0, n - 1);
    for (std::uint32_t t = 0; t < m; ++t) {
      const std::uint32_t p = position(rng);
      std::uint32_t q = position(rng);
      // A term must read two different positions. As n is at least 2, the wrapped successor
      // differs from p.
      if (q == p) q = (p + 1) % n;
      spec.prev.push_back(p);
      spec.next.push_back(q);
    }
    const Ints committed = randomList(rng, n);
    ChainBench bench(n, 0, 10, committed, std::vector<double>(n, 0), spec);
    const int nbEdits = std::uniform_int_distribution<int>(0, 2)(rng);
    // Stays true only for exactly one edit that was an exchange. In the loop below the edit is the
    // left operand of &&, so it is carried out even once singleSwap is false; swapping the
    // operands would skip edits.
    bool singleSwap = nbEdits == 1;
    for (int i = 0; i < nbEdits; ++i) singleSwap = randomListEdit(rng, bench.dag, n) && singleSwap;
    const Ints list = tentativeList(bench.dag);
    const auto size = static_cast<std::int64_t>(list.size());
    const TestLeqChain& chain = bench.chain();
    RuleChainStructure& s = bench.structure();
    std::ostringstream context;
    context << "round " << round << ": n " << n << ", prev " << show(spec.prev) << ", next " << show(spec.next)
            << ", committed " << show(committed) << ", tentative " << show(list);
    SCOPED_TRACE(context.str());

    // Lookups of the list view and of the structure's cache.
    const CollectionData<double>& view = s.view();
    ASSERT_EQ(view.size(), size);
    // Goes two positions beyond the end, to check that reading past the tentative list yields
    // kIntUndefined rather than a stale element.
    for (std::int64_t p = 0; p < size + 2; ++p) {
      EXPECT_EQ(view.elementAt(p), p < size ? list[static_cast<std::size_t>(p)] : kIntUndefined) << p;
    }
    for (std::uint32_t e = 0; e < n; ++e) {
      const auto it = std::find(list.begin(), list.end(), e);
      const std::int64_t expected = it == list.end() ? -1 : it - list.begin();
      EXPECT_EQ(view.positionOf(e), expected) << e;
      EXPECT_EQ(s.positionOf(e), expected) << e;
      EXPECT_EQ(s.positionOf(e), expected) << e;  // from the cache
    }

    // Positions from size to n - 1 are read only by inactive terms, and position n by no term at
    // all, so the expected range there is empty.
    for (std::uint32_t p = 0; p <= n; ++p) {
      EXPECT_TRUE(sameRange(chain.termRangeAt(s, chain.byPrev(), p), scanAt(spec.prev, chain, size, p))) << p;
      EXPECT_TRUE(sameRange(chain.termRangeAt(s, chain.byNext(), p), scanAt(spec.next, chain, size, p))) << p;
    }
    for (std::uint32_t e = 0; e < n; ++e) {
      const auto it = std::find(list.begin(), list.end(), e);
      std::int64_t p = it == list.end() ? -1 : it - list.begin();
      // Decided before p is redirected below: an element is watched only if it sits at a position
      // that some active term reads.
      const bool watched = p != -1 && (!scanAt(spec.prev, chain, size, static_cast<std::uint32_t>(p)).isEmpty() ||
                                       !scanAt(spec.next, chain, size, static_cast<std::uint32_t>(p)).isEmpty());
      // An element outside the list, or at a position no term reads on either side, is expected to
      // get the range of position 0. With list [2, 0], element 3 is absent, so its expected range
      // is that of the terms reading position 0, even though it is not watched and must schedule
      // nothing.
      if (p == -1 || (!readAtAll(spec.prev, p) && !readAtAll(spec.next, p))) p = 0;
      const auto up = static_cast<std::uint32_t>(p);
      const TermRange expected = scanAt(spec.prev, chain, size, up).unionWith(scanAt(spec.next, chain, size, up));
      const NodeIndex node = ChainBench::decision(e);
      EXPECT_EQ(chain.watchesNode(s, node), watched) << e;
      EXPECT_TRUE(sameRange(chain.rangeForNodeChange(s, node), expected)) << e;
      // Empties the queue left by the previous element, so that the checks below see only what
      // this one call to schedule adds.
      s.resetForPass();
      chain.schedule(*bench.network, node);
      if (watched) {
        ASSERT_EQ(s.pendingRanges.size(), 1u) << e;
        // A pending range is queued as a packed word and has to be unpacked before it can be
        // compared.
        EXPECT_TRUE(sameRange(TermRange::ofWord(s.pendingRanges.front()), expected)) << e;
        EXPECT_EQ(s.skipTerms.front(), RuleChainStructure::kNoSkip);
      } else {
        EXPECT_TRUE(s.pendingRanges.empty()) << e;
      }
    }

    // The list's changed positions: every active term reading a position
    // whose element changed is in the range; an exchange gives exactly the
    // terms reading its two positions.
    TermRange changed = RuleChainBase::emptyRange();
    // Only positions of the tentative list matter, since a term reading beyond it is inactive. A
    // position past the committed length counts as changed: going from [2, 0] to [2, 0, 3],
    // position 2 is new and its terms must be covered.
    for (std::int64_t p = 0; p < size; ++p) {
      const auto up = static_cast<std::size_t>(p);
      if (up < committed.size() && committed[up] == list[up]) continue;
      const auto pp = static_cast<std::uint32_t>(p);
      changed = changed.unionWith(scanAt(spec.prev, chain, size, pp)).unionWith(scanAt(spec.next, chain, size, pp));
    }
    const TermRange range = chain.rangeForListChange(s);
    // Edits other than a single exchange may give a wider range than needed, so only coverage is
    // required of them. When no active term reads a changed position, nothing is asserted for
    // them.
    if (singleSwap) {
      EXPECT_TRUE(sameRange(range, changed)) << show(range) << " against " << show(changed);
    } else if (!changed.isEmpty()) {
      EXPECT_TRUE(!range.isEmpty() && range.first <= changed.first && range.last >= changed.last)
          << show(range) << " against " << show(changed);
    }
    bench.dag.rollback();
  }
}

// The model's view of one chain instance: per-element constants, matrix,
// bounds.
struct Instance {
  std::uint32_t n = 0;
  std::vector<double> data;
  std::vector<std::vector<std::int64_t>> matrix;  // empty: none
  double hi = 60;

  // The constant belongs to the earlier element a, the matrix entry to the ordered pair (a, b).
  // With data[2] = 3 and matrix[2][0] = 1, going from element 2 to element 0 costs 4.
  double offset(std::int64_t a, std::int64_t b) const {
    double c = data.empty() ? 0 : data[static_cast<std::size_t>(a)];
    if (!matrix.empty()) c += static_cast<double>(matrix[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]);
    return c;
  }
  // The first broken active term, -1 when all hold.
  int brokenTerm(const Ints& list, const std::vector<double>& x) const {
    // Written as t + 1 < size because the size is unsigned: size - 1 would wrap around for an
    // empty list. Term t reads positions t and t + 1, so this model fits only the consecutive
    // chains built in the next test.
    for (std::size_t t = 0; t + 1 < list.size(); ++t) {
      const auto a = static_cast<std::size_t>(list[t]);
      const auto b = static_cast<std::size_t>(list[t + 1]);
      if (x[a] + offset(list[t], list[t + 1]) > x[b]) return static_cast<int>(t);
    }
    return -1;
  }
  std::string text() const {
    std::ostringstream os;
    os << "n " << n << ", data " << show(data) << ", matrix";
    if (matrix.empty()) os << " none";
    for (const auto& row : matrix) os << " " << show(row);
    return os.str();
  }
};

// Each round starts from a committed state that holds, then makes 25 moves. After each move the
// propagated result is compared with the model and either committed or rolled back, so later moves
// start from whatever state was last committed.
TEST(RuleChainOracleTest, PropagatedChainsHoldKeepTheirElementsAndRollBack) {
  std::mt19937 rng(5822);
  int holds = 0, fails = 0, repaired = 0;
  for (int round = 0; round < 120; ++round) {
    Instance inst;
    inst.n = std::uniform_int_distribution<std::uint32_t>(2, 8)(rng);
    std::uniform_int_distribution<int> small(0, 3);
    ChainSpec spec;
    // There are n - 1 terms whatever the list length, and those reaching past its end are
    // inactive. With n = 5 and three elements in the list, only terms 0 and 1 are active.
    for (std::uint32_t t = 0; t + 1 < inst.n; ++t) {
      spec.prev.push_back(t);
      spec.next.push_back(t + 1);
    }
    if (rng() % 2 == 0) {
      for (std::uint32_t e = 0; e < inst.n; ++e) inst.data.push_back(small(rng));
      spec.data = inst.data;
      // The data is looked up at the previous position, which is what Instance::offset assumes;
      // the two must stay in step.
      spec.indicesData = spec.prev;
    }
    if (rng() % 2 == 0) {
      ConstantMatrix m(inst.n);
      for (auto& row : m.rows) {
        for (auto& v : row) v = small(rng) % 3;
      }
      inst.matrix = m.rows;
      spec.matrix = m;
    }
    // A committed state where every term holds.
    Ints list = randomList(rng, inst.n);
    std::vector<double> x(inst.n);
    for (auto& v : x) v = std::uniform_int_distribution<int>(0, 60)(rng);
    double at = small(rng);
    // Walks the list and gives each element the least value its predecessor allows, plus 0 or 1 of
    // slack: from 2 with an offset of 3 and slack 1, the next value is 6. Elements outside the
    // list keep their random values.
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) at += inst.offset(list[i - 1], list[i]) + small(rng) % 2;
      x[static_cast<std::size_t>(list[i])] = at;
    }
    // Tight bounds on half the instances, so that some repairs fail.
    inst.hi = rng() % 2 == 0 ? 60 : std::max(at, 1.0) + small(rng);
    // Lowers only elements outside the list, which were drawn up to 60; list values are already at
    // most hi, so the terms keep holding.
    for (auto& v : x) v = std::min(v, inst.hi);
    ChainBench bench(inst.n, 0, inst.hi, list, x, spec);
    ASSERT_EQ(inst.brokenTerm(list, x), -1);
    std::ostringstream trace;
    trace << "round " << round << ": " << inst.text() << ", bounds [0, " << inst.hi << "]" << "\n  committed " << show(list) << " x " << show(x);
    for (int move = 0; move < 25; ++move) {
      const int nbEdits = std::uniform_int_distribution<int>(1, 3)(rng);
      for (int i = 0; i < nbEdits; ++i) {
        if (rng() % 2 == 0) {
          randomListEdit(rng, bench.dag, inst.n);
        } else {
          const auto e = std::uniform_int_distribution<std::uint32_t>(0, inst.n - 1)(rng);
          bench.dag.setScalarValue(ChainBench::decision(e),
                                   std::uniform_int_distribution<int>(0, static_cast<int>(inst.hi))(rng));
        }
      }
      // Taken after the edits and before the propagation, because the propagation may itself
      // exchange elements. The permutation check compares against this state, not against the
      // committed list.
      Ints before = tentativeList(bench.dag);
      const bool brokenByMove = inst.brokenTerm(before, bench.tentativeValues()) != -1;
      trace << "\n  move " << move << ": " << show(before) << " x " << show(bench.tentativeValues());
      // The counter is cumulative, so a failure of this evaluation shows only as a difference from
      // the value read beforehand.
      const std::int64_t failures = bench.network->totalNbFailures();
      bench.evaluate();
      const Ints after = tentativeList(bench.dag);
      const std::vector<double> y = bench.tentativeValues();
      trace << " -> " << show(after) << " x " << show(y);
      SCOPED_TRACE(trace.str());
      const bool failed = bench.network->totalNbFailures() != failures;
      // The chain only exchanges elements: the same elements, each once.
      Ints sortedBefore = before, sortedAfter = after;
      std::sort(sortedBefore.begin(), sortedBefore.end());
      std::sort(sortedAfter.begin(), sortedAfter.end());
      ASSERT_EQ(sortedAfter, sortedBefore);
      // Bounds and the permutation are required even when the propagation failed; only the terms
      // may then be left broken.
      for (double v : y) ASSERT_TRUE(v >= 0 && v <= inst.hi) << v;
      if (!failed) {
        ASSERT_EQ(inst.brokenTerm(after, y), -1);
        ASSERT_TRUE(bench.chain().isSatisfied(*bench.network));
        ++holds;
        if (brokenByMove) ++repaired;
      } else {
        ++fails;
      }
      // A failed move is always rolled back. The random draw is skipped in that case, so the
      // sequence of later moves depends on the outcome of the propagation, not on the seed alone.
      if (!failed && rng() % 2 == 0) {
        bench.dag.commit();
        // The model's reference has to follow the commit, since later rollbacks are compared with
        // list and x.
        list = after;
        x = y;
        trace << " committed";
        ASSERT_EQ(committedList(bench.dag), list);
      } else {
        bench.dag.rollback();
        ASSERT_EQ(tentativeList(bench.dag), list);
        ASSERT_EQ(committedList(bench.dag), list);
        ASSERT_EQ(bench.tentativeValues(), x);
        trace << " rolled back";
      }
    }
  }
  // Both outcomes occur.
  EXPECT_GT(holds, 100);
  // Guards against a test that passes without exercising repairs: enough moves must break a term
  // and still be propagated successfully.
  EXPECT_GT(repaired, 100);
  EXPECT_GT(fails, 0);
}

// --- The concrete chain rules against a plain model of their terms.

// One random chain instance of a concrete class: unit coefficients, integer
// decisions in [0, hi], integer offsets, a right-hand side chosen so that
// the committed state holds.
struct RuleInstance {
  enum Shape { kLeq, kLeqDuo, kTer };
  Shape shape = kLeq;
  bool isDouble = false;
  std::uint32_t n = 0;
  double coef[3] = {1, -1, 1};
  double rhs = 0;
  std::vector<std::uint32_t> prev, next, third;
  std::vector<double> data;  // read at prev; empty: none
  std::vector<std::vector<std::int64_t>> matrix;  // read at (prev, next); empty: none
  double hi = 20;

  // Decision arrays: x at 0, y at n (Duo) or 0, z at n.
  std::size_t nbDecisions() const { return shape == kLeq ? n : 2 * n; }
  // Only the Duo shape reads its second operand from a separate array. In kTer the first two
  // operands share the array at 0, and the array at n serves the third.
  std::size_t yBase() const { return shape == kLeqDuo ? n : 0; }
  std::uint32_t maxIndex(std::size_t t) const {
    std::uint32_t m = std::max(prev[t], next[t]);
    if (shape == kTer) m = std::max(m, third[t]);
    return m;
  }
  // A term is active once its largest position lies inside the list. A kTer term reading positions
  // 0, 1 and 4 needs at least five elements, while the other shapes ignore third.
  bool isActive(std::size_t t, std::size_t size) const { return maxIndex(t) < size; }
  double offset(const Ints& list, std::size_t t) const {
    const auto a = static_cast<std::size_t>(list[prev[t]]);
    const auto b = static_cast<std::size_t>(list[next[t]]);
    double c = data.empty() ? 0 : data[a];
    if (!matrix.empty()) c += static_cast<double>(matrix[a][b]);
    return c;
  }
  // Requires an active term, as the positions index the list directly. For kLeqDuo with n = 3,
  // list [2, 0], prev 0, next 1 and coefficients 1 and -1, the result is v[2] - v[3].
  double lhs(const Ints& list, const std::vector<double>& v, std::size_t t) const {
    const auto a = static_cast<std::size_t>(list[prev[t]]);
    const auto b = static_cast<std::size_t>(list[next[t]]);
    double l = coef[0] * v[a] + coef[1] * v[yBase() + b];
    if (shape == kTer) l += coef[2] * v[n + static_cast<std::size_t>(list[third[t]])];
    return l;
  }
  // Every active term holds.
  bool holds(const Ints& list, const std::vector<double>& v) const {
    for (std::size_t t = 0; t < prev.size(); ++t) {
      // The activity test must come first, because lhs and offset would otherwise read beyond the
      // list. Here the offset loosens the right-hand side, whereas in Instance it is added on the
      // left.
      if (isActive(t, list.size()) && lhs(list, v, t) > rhs + offset(list, t)) return false;
    }
    return true;
  }
  std::string text() const {
    static const char* const names[] = {"leq chain", "leq chain duo", "ter chain"};
    std::ostringstream os;
    os << names[shape] << (isDouble ? " (double)" : " (int)") << ": n " << n << ", coefficients " << coef[0] << " "
       << coef[1];
    if (shape == kTer) os << " " << coef[2];
    os << ", rhs " << rhs << ", prev " << show(prev) << ", next " << show(next);
    if (shape == kTer) os << ", third " << show(third);
    os << ", data " << (data.empty() ? std::string("none") : show(data)) << ", matrix";
    if (matrix.empty()) os << " none";
    for (const auto& row : matrix) os << " " << show(row);
    os << ", bounds [0, " << hi << "]";
    return os.str();
  }
};

// Turns the model instance into the rule of the matching class. The matrix is handed to the store
// and the rule receives only its id, or kNoMatrix when there is none.
std::unique_ptr<Rule> makeRule(const RuleInstance& inst, RuleMatrixStore& store) {
  using testing_chain_rules::decisionNodes;
  std::uint32_t id = RuleChainBase::kNoMatrix;
  if (!inst.matrix.empty()) {
    ConstantMatrix m(inst.n);
    m.rows = inst.matrix;
    id = static_cast<std::uint32_t>(store.add(m));
  }
  // A named empty vector, so that the references below can bind either to it or to the instance's
  // index vectors. Absent data or an absent matrix is passed with no positions to read at.
  const std::vector<std::uint32_t> none;
  const std::vector<std::uint32_t>& dataAt = inst.data.empty() ? none : inst.prev;
  const std::vector<std::uint32_t>& rows = inst.matrix.empty() ? none : inst.prev;
  const std::vector<std::uint32_t>& columns = inst.matrix.empty() ? none : inst.next;
  const auto n = inst.n;
  const NodeIndex list = ChainRuleBench::kList;
  switch (inst.shape) {
    case RuleInstance::kLeq:
      if (inst.isDouble) {
        return std::make_unique<RuleLeqChain<double>>(decisionNodes(0, n), inst.prev, inst.next, list, n, inst.data,
                                                       id, dataAt, rows, columns, inst.coef[0], inst.coef[1],
                                                       inst.rhs);
      }
      return std::make_unique<RuleLeqChain<long long>>(decisionNodes(0, n), inst.prev, inst.next, list, n, inst.data,
                                                       id, dataAt, rows, columns, inst.coef[0], inst.coef[1],
                                                       inst.rhs);
    case RuleInstance::kLeqDuo:
      if (inst.isDouble) {
        return std::make_unique<RuleLeqChainDuo<double>>(decisionNodes(0, n), decisionNodes(n, n), inst.prev,
                                                          inst.next, list, n, inst.data, id, dataAt, rows, columns,
                                                          inst.coef[0], inst.coef[1], inst.rhs);
      }
      return std::make_unique<RuleLeqChainDuo<long long>>(decisionNodes(0, n), decisionNodes(n, n), inst.prev,
                                                          inst.next, list, n, inst.data, id, dataAt, rows, columns,
                                                          inst.coef[0], inst.coef[1], inst.rhs);
    case RuleInstance::kTer:
      if (inst.isDouble) {
        return std::make_unique<RuleTerChain<double>>(decisionNodes(0, n), decisionNodes(n, n), inst.prev, inst.next,
                                                      inst.third, list, n, inst.data, id, dataAt, rows, columns,
                                                      inst.coef[0], inst.coef[1], inst.coef[2], inst.rhs);
      }
      return std::make_unique<RuleTerChain<long long>>(decisionNodes(0, n), decisionNodes(n, n), inst.prev, inst.next,
                                                       inst.third, list, n, inst.data, id, dataAt, rows, columns,
                                                       inst.coef[0], inst.coef[1], inst.coef[2], inst.rhs);
  }
  return nullptr;
}

RuleInstance randomInstance(std::mt19937& rng, RuleInstance::Shape shape, bool isDouble) {
  RuleInstance inst;
  inst.shape = shape;
  inst.isDouble = isDouble;
  inst.n = std::uniform_int_distribution<std::uint32_t>(2, 8)(rng);
  // Signs are drawn for all three coefficients whatever the shape, so an inequality may bound a
  // sum, a difference or a negated sum.
  for (double& c : inst.coef) c = rng() % 2 == 0 ? 1 : -1;
  std::uniform_int_distribution<std::uint32_t> position(0, inst.n - 1);
  // Half the instances are plain consecutive chains of n - 1 terms. The others have up to 2n terms
  // at arbitrary positions, so one position may be read by several terms, on either side.
  const bool consecutive = rng() % 2 == 0;
  const std::uint32_t nbTerms =
      consecutive ? inst.n - 1 : std::uniform_int_distribution<std::uint32_t>(1, 2 * inst.n)(rng);
  for (std::uint32_t t = 0; t < nbTerms; ++t) {
    std::uint32_t p = consecutive ? t : position(rng);
    std::uint32_t q = consecutive ? t + 1 : position(rng);
    if (q == p) q = (p + 1) % inst.n;
    inst.prev.push_back(p);
    inst.next.push_back(q);
    // Drawn for every shape but used only by kTer. It may coincide with prev or next, as nothing
    // separates them here.
    inst.third.push_back(position(rng));
  }
  std::uniform_int_distribution<int> small(-3, 3);
  if (rng() % 2 == 0) {
    for (std::uint32_t e = 0; e < inst.n; ++e) inst.data.push_back(small(rng));
  }
  if (rng() % 2 == 0) {
    inst.matrix.assign(inst.n, std::vector<std::int64_t>(inst.n));
    for (auto& row : inst.matrix) {
      for (auto& v : row) v = small(rng);
    }
  }
  // A third of the instances get the narrow domain [0, 6], which leaves less room to repair a
  // broken term by moving decisions.
  inst.hi = rng() % 3 == 0 ? 6 : 20;
  return inst;
}

// Random moves on random chains of one class: a propagation that succeeds
// leaves every active term holding and the list a permutation of what the
// move left; the decisions stay integer and within bounds; a rollback
// restores the list and the decisions; isSatisfied with nothing queued is
// the scan of all terms.
void runRuleOracle(RuleInstance::Shape shape, bool isDouble, std::uint32_t seed) {
  std::mt19937 rng(seed);
  int holds = 0, repaired = 0, fails = 0, exchanged = 0, unsatisfied = 0;
  for (int round = 0; round < 150; ++round) {
    RuleInstance inst = randomInstance(rng, shape, isDouble);
    Ints list = randomList(rng, inst.n);
    std::vector<double> x(inst.nbDecisions());
    for (auto& v : x) v = std::uniform_int_distribution<int>(0, static_cast<int>(inst.hi))(rng);
    // The right-hand side that makes the committed state hold, tight or
    // one unit loose.
    double need = -1e9;
    for (std::size_t t = 0; t < inst.prev.size(); ++t) {
      if (inst.isActive(t, list.size())) need = std::max(need, inst.lhs(list, x, t) - inst.offset(list, t));
    }
    // The largest requirement decides: if two active terms need 4 and 7, rhs becomes 7 or 8, and
    // both hold.
    inst.rhs = need < -1e8 ? 0 : need + static_cast<double>(rng() % 2);
    std::vector<testing_chain_rules::DecisionSpec> specs(inst.nbDecisions(), {0, inst.hi, false});
    ChainRuleBench bench(inst.n, specs, list, x, [&](RuleMatrixStore& store) {
      std::vector<std::unique_ptr<Rule>> rules;
      rules.push_back(makeRule(inst, store));
      return rules;
    });
    const Rule& rule = bench.rule();
    // The cast to a reference throws if the rule is not a chain rule, so a wrong class ends the
    // test here. The structure is kept by reference, so its queue can be observed before and after
    // each evaluation.
    const RuleChainStructure& structure = dynamic_cast<const RuleChainBase&>(rule).structureIn(*bench.network);
    std::ostringstream trace;
    trace << "round " << round << ": " << inst.text() << "\n  committed " << show(list) << " x " << show(x);
    ASSERT_TRUE(inst.holds(list, x)) << trace.str();
    for (int move = 0; move < 20; ++move) {
      const int nbEdits = std::uniform_int_distribution<int>(1, 3)(rng);
      for (int i = 0; i < nbEdits; ++i) {
        if (rng() % 2 == 0) {
          randomListEdit(rng, bench.dag, inst.n);
        } else {
          const auto d = std::uniform_int_distribution<std::size_t>(0, inst.nbDecisions() - 1)(rng);
          bench.dag.setScalarValue(ChainRuleBench::decision(d),
                                   std::uniform_int_distribution<int>(0, static_cast<int>(inst.hi))(rng));
        }
      }
      const Ints before = bench.tentativeList();
      const std::vector<double> moved = bench.tentativeValues(inst.nbDecisions());
      trace << "\n  move " << move << ": " << show(before) << " x " << show(moved);
      const bool brokenByMove = !inst.holds(before, moved);
      // The comparison with the full scan is made only while no range is queued. Being placed
      // before the evaluation, it also covers states the move has just broken, which are counted
      // in unsatisfied.
      if (structure.pendingRanges.empty()) {
        ASSERT_EQ(rule.isSatisfied(*bench.network), !brokenByMove) << trace.str();
        if (brokenByMove) ++unsatisfied;
      }
      const std::int64_t failures = bench.network->totalNbFailures();
      bench.evaluate();
      const Ints after = bench.tentativeList();
      const std::vector<double> y = bench.tentativeValues(inst.nbDecisions());
      trace << " -> " << show(after) << " x " << show(y);
      SCOPED_TRACE(trace.str());
      const bool failed = bench.network->totalNbFailures() != failures;
      Ints sortedBefore = before, sortedAfter = after;
      std::sort(sortedBefore.begin(), sortedBefore.end());
      std::sort(sortedAfter.begin(), sortedAfter.end());
      ASSERT_EQ(sortedAfter, sortedBefore);
      // Integrality is required of the double rules as well: start values, moves, unit
      // coefficients, offsets and rhs are all integers.
      for (double v : y) ASSERT_TRUE(v >= 0 && v <= inst.hi && v == std::floor(v)) << v;
      // Counts evaluations that reordered the list, showing that repairs do not come only from
      // changing decisions.
      if (after != before) ++exchanged;
      if (structure.pendingRanges.empty()) {
        ASSERT_EQ(rule.isSatisfied(*bench.network), inst.holds(after, y));
      }
      if (!failed) {
        ASSERT_TRUE(inst.holds(after, y));
        ++holds;
        if (brokenByMove) ++repaired;
      } else {
        ++fails;
      }
      if (!failed && rng() % 2 == 0) {
        bench.dag.commit();
        list = after;
        x = y;
        trace << " committed";
        ASSERT_EQ(bench.committedList(), list);
        // Checks the committed values separately from the list, so a commit that updated only one
        // of them would be caught.
        ASSERT_EQ(bench.committedValues(inst.nbDecisions()), x);
      } else {
        bench.dag.rollback();
        ASSERT_EQ(bench.tentativeList(), list);
        ASSERT_EQ(bench.committedList(), list);
        ASSERT_EQ(bench.tentativeValues(inst.nbDecisions()), x);
        trace << " rolled back";
      }
    }
  }
  // Every outcome occurs.
  EXPECT_GT(holds, 200);
  EXPECT_GT(repaired, 100);
  EXPECT_GT(fails, 0);
  // A low threshold, as it only has to show that exchanges happen at all during propagation.
  EXPECT_GT(exchanged, 10);
  EXPECT_GT(unsatisfied, 100);
}

// The flag false makes makeRule choose the long long instantiation; the model computes in double
// in both cases.
TEST(RuleChainOracleTest, LeqChainsIntHoldAfterPropagationKeepTheirElementsAndRollBack) {
  runRuleOracle(RuleInstance::kLeq, false, 7301);
}

TEST(RuleChainOracleTest, LeqChainsDoubleHoldAfterPropagationKeepTheirElementsAndRollBack) {
  runRuleOracle(RuleInstance::kLeq, true, 7302);
}

// With two arrays there are 2n decisions, so an element's value as the previous operand and its
// value as the next one can move independently.
TEST(RuleChainOracleTest, LeqChainDuosIntHoldAfterPropagationKeepTheirElementsAndRollBack) {
  runRuleOracle(RuleInstance::kLeqDuo, false, 7303);
}

TEST(RuleChainOracleTest, LeqChainDuosDoubleHoldAfterPropagationKeepTheirElementsAndRollBack) {
  runRuleOracle(RuleInstance::kLeqDuo, true, 7304);
}

// Adds the third operand, which also affects when a term is active: a term stays inactive until
// the list reaches its third position.
TEST(RuleChainOracleTest, TerChainsIntHoldAfterPropagationKeepTheirElementsAndRollBack) {
  runRuleOracle(RuleInstance::kTer, false, 7305);
}

TEST(RuleChainOracleTest, TerChainsDoubleHoldAfterPropagationKeepTheirElementsAndRollBack) {
  runRuleOracle(RuleInstance::kTer, true, 7306);
}

}  // namespace RuleChainOracleTest
}  // namespace vorlan
