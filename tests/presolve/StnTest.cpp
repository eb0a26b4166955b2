/*
 * Checks bound propagation over a network in which an arc from i to j of length d asks for lo[j]
 * >= lo[i] + d and hi[i] <= hi[j] - d. Stn reads and tightens bounds through virtual calls on test
 * nodes that hold them as plain fields, so a test can also write a bound directly, but must then
 * tell Stn about it before an incremental propagation. Small hand-made networks pin down edge
 * cases in each propagation mode, as well as save and restore, components and seed lists. Random
 * networks are compared with separate, simpler computations: BellmanFord for bounds and
 * consistency, longestPaths for the dominance filters.
 */
#include "presolve/Stn.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "presolve/Interval.h"

namespace vorlan {
namespace stn_test {

template <typename T>
constexpr T plusInfinity() {
  if constexpr (std::is_same_v<T, double>) {
    return std::numeric_limits<double>::infinity();
  } else {
    return kIntPlusInfinity;
  }
}

// The integer form is the negation of kIntPlusInfinity rather than the minimum of the type, so
// negating either infinite end gives the other one without overflow.
template <typename T>
constexpr T minusInfinity() {
  return -plusInfinity<T>();
}

// A node with plain bounds. It may be ignored, and may absorb an
// inconsistency by becoming ignored. Its setters throw after a million
// calls, so that a propagation that does not terminate fails the test
// instead of hanging it.
template <typename T>
class BoundNode final : public Stn<T>::Node {
public:
  BoundNode(T lo = 0, T hi = 0) : lo(lo), hi(hi) {}

  bool isIgnored() const override { return ignored; }
  T lowerBound() const override { return lo; }
  T upperBound() const override { return hi; }
  // Counts each report, then answers whether the node took the contradiction on itself. With
  // absorbs set the node turns ignored and the answer is true, so the propagation may go on
  // without it; otherwise the answer is false.
  bool onInconsistent() override {
    ++inconsistencies;
    if (absorbs) ignored = true;
    return absorbs;
  }
  // Bounds only tighten here: a weaker value leaves lo unchanged and still counts as a call. The
  // result is false once the bounds cross, so raising lo to 5 on a node with hi 4 returns false,
  // while lo == hi is still accepted.
  bool setLowerBound(T value) override {
    countCall();
    lo = std::max(lo, value);
    return lo <= hi;
  }
  bool setUpperBound(T value) override {
    countCall();
    hi = std::min(hi, value);
    return lo <= hi;
  }

  T lo;
  T hi;
  bool ignored = false;
  bool absorbs = false;
  int inconsistencies = 0;

private:
  void countCall() {
    if (++setterCalls_ > 1000000) throw std::runtime_error("the propagation does not terminate");
  }
  // Shared by both setters and kept per node, so the limit does not depend on the size of the
  // network.
  int setterCalls_ = 0;
};

template <typename T>
class LengthArc final : public Stn<T>::Arc {
public:
  explicit LengthArc(T length = 1) : length_(length) {}
  T length() const override { return length_; }

private:
  T length_;
};

// The network with the node and arc objects it refers to.
template <typename T>
struct Network {
  BoundNode<T>& addNode(T lo, T hi) {
    stn.addNode(&nodes.emplace_back(lo, hi));
    return nodes.back();
  }
  std::uint32_t addArc(std::uint32_t i, std::uint32_t j, T length) { return stn.addArc(i, j, &arcs.emplace_back(length)); }

  Stn<T> stn;
  // A deque leaves existing elements where they are when it grows at the end. A vector could
  // reallocate and leave both Stn and the references returned by addNode dangling.
  std::deque<BoundNode<T>> nodes;  // stable addresses
  std::deque<LengthArc<T>> arcs;
};

enum class Mode { Full, InPlace, Incremental };
// Tests loop over this array and build a fresh network for each mode, so that one mode never
// starts from bounds already tightened by another.
constexpr Mode kModes[] = {Mode::Full, Mode::InPlace, Mode::Incremental};

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::Full:
      return "propagate";
    case Mode::InPlace:
      return "propagateInPlace";
    default:
      return "propagateIncremental";
  }
}

template <typename T>
bool propagateBy(Stn<T>& stn, Mode mode) {
  switch (mode) {
    case Mode::Full:
      return stn.propagate();
    case Mode::InPlace:
      return stn.propagateInPlace();
    default:
      return stn.propagateIncremental();
  }
}

// Builds the nodes, fully propagates them without arcs (so that the
// incremental mode starts from a propagated network), adds the arcs and
// propagates in the given mode.
template <typename T>
struct ArcSpec {
  std::uint32_t from, to;
  T length;
};

// T is deduced from net alone, which lets callers write the arcs as nested braces. The first
// propagation is checked with EXPECT because ASSERT needs a function returning void. The node
// bounds must therefore be consistent by themselves, or the test fails before an arc is added.
template <typename T>
bool buildAndPropagate(Network<T>& net, const std::vector<ArcSpec<T>>& arcs, Mode mode) {
  EXPECT_TRUE(net.stn.propagate());
  for (const ArcSpec<T>& a : arcs) net.addArc(a.from, a.to, a.length);
  return propagateBy(net.stn, mode);
}

template <typename T>
class StnTest : public testing::Test {};
using ValueTypes = testing::Types<std::int64_t, double>;
TYPED_TEST_SUITE(StnTest, ValueTypes);

TYPED_TEST(StnTest, ChainRaisesLowerBoundsAndLowersUpperBounds) {
  using T = TypeParam;
  for (const Mode mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    Network<T> net;
    BoundNode<T>& a = net.addNode(0, plusInfinity<T>());
    BoundNode<T>& b = net.addNode(minusInfinity<T>(), plusInfinity<T>());
    BoundNode<T>& c = net.addNode(minusInfinity<T>(), plusInfinity<T>());
    // Lower bounds run forward: b gets 0 + 3 = 3 and c gets 3 + 4 = 7. The upper bounds are still
    // infinite, and subtracting a length leaves them so.
    ASSERT_TRUE(buildAndPropagate(net, {{0, 1, 3}, {1, 2, 4}}, mode));
    EXPECT_EQ(b.lo, 3);
    EXPECT_EQ(c.lo, 7);
    EXPECT_EQ(b.hi, plusInfinity<T>());

    // Writing the field bypasses Stn, which cannot notice the change. The other two modes need no
    // hint, while the incremental one works from its seeds. Upper bounds then run backward: b gets
    // 10 - 4 = 6 and a gets 6 - 3 = 3.
    c.hi = 10;
    if (mode == Mode::Incremental) net.stn.noteArcChanged(1);  // lists c for the backward walk
    ASSERT_TRUE(propagateBy(net.stn, mode));
    EXPECT_EQ(b.hi, 6);
    EXPECT_EQ(a.hi, 3);
    EXPECT_EQ(c.lo, 7);
  }
}

TYPED_TEST(StnTest, CyclesAreConsistentUnlessPositive) {
  using T = TypeParam;
  struct Case {
    T back;
    bool absorbs;
    bool consistent;
  };
  // With the forward length 2, a back length of -2 closes a cycle of length 0, which is allowed,
  // and -1 closes one of length 1, which would raise the lower bounds on every turn. In the last
  // case a node absorbs the contradiction, becomes ignored and so cuts the cycle, which makes the
  // result consistent again.
  const Case cases[] = {{-2, false, true}, {-1, false, false}, {-1, true, true}};
  for (const Mode mode : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << modeName(mode) << ", back length " << c.back << ", absorbs " << c.absorbs);
      Network<T> net;
      BoundNode<T>& a = net.addNode(0, 10);
      BoundNode<T>& b = net.addNode(minusInfinity<T>(), plusInfinity<T>());
      a.absorbs = b.absorbs = c.absorbs;
      EXPECT_EQ(buildAndPropagate(net, {{0, 1, 2}, {1, 0, c.back}}, mode), c.consistent);
      EXPECT_EQ(a.inconsistencies + b.inconsistencies > 0, c.back == -1);
      // The back arc also bounds b from above: b.hi is 10 - (-2) = 12, and the forward arc then
      // asks a.hi <= 12 - 2 = 10, which already holds. Both bounds of a therefore stay put.
      if (c.back == -2) {
        EXPECT_EQ(b.lo, 2);
        EXPECT_EQ(b.hi, 12);
        EXPECT_EQ(a.lo, 0);
        EXPECT_EQ(a.hi, 10);
      }
    }
  }
}

// An incremental propagation that starts from one new arc may run into a
// positive cycle closed by other new arcs, away from its origin. With
// unbounded nodes no bound ever crosses; the improvement count stops it.
TYPED_TEST(StnTest, IncrementalPropagationDetectsANewCycleAwayFromItsOrigin) {
  using T = TypeParam;
  Network<T> net;
  BoundNode<T>& x = net.addNode(0, plusInfinity<T>());
  BoundNode<T>& b = net.addNode(0, plusInfinity<T>());
  BoundNode<T>& c = net.addNode(0, plusInfinity<T>());
  ASSERT_TRUE(net.stn.propagate());
  net.addArc(0, 1, 1);
  net.addArc(1, 2, 1);
  // Closes the cycle between b and c, of length 1 + 0 = 1. The node x only feeds it and lies
  // outside, so it must not be blamed.
  net.addArc(2, 1, 0);
  EXPECT_FALSE(net.stn.propagateIncremental());
  EXPECT_EQ(x.inconsistencies, 0);
  // Either node of the cycle may be the one reported, but only one report is allowed, since a node
  // that does not absorb ends the propagation.
  EXPECT_EQ(b.inconsistencies + c.inconsistencies, 1);
}

TYPED_TEST(StnTest, SelfLoopsAreLinkedNowhereAndPositiveOnesAreInconsistent) {
  using T = TypeParam;
  Network<T> net;
  BoundNode<T>& a = net.addNode(0, 10);
  net.addArc(0, 0, 0);
  EXPECT_TRUE(a.inArcs().empty());
  EXPECT_TRUE(a.outArcs().empty());
  EXPECT_TRUE(net.stn.isConsistent());
  EXPECT_TRUE(net.stn.propagate());
  // The contradiction is reported while the arc is being added, before any propagation, because a
  // self-loop of length 1 asks for lo >= lo + 1. It also has to be remembered: the loop is in no
  // arc list, so a later propagation could not find it by walking arcs.
  net.addArc(0, 0, 1);
  EXPECT_EQ(a.inconsistencies, 1);
  EXPECT_FALSE(net.stn.isConsistent());
  EXPECT_FALSE(net.stn.propagate());
  EXPECT_FALSE(net.stn.propagateIncremental());
}

TYPED_TEST(StnTest, IgnoredNodesAndInfiniteBoundsBlockPropagation) {
  using T = TypeParam;
  for (const Mode mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    Network<T> net;
    net.addNode(0, 5);
    BoundNode<T>& ignored = net.addNode(-100, 100);
    ignored.ignored = true;
    BoundNode<T>& behind = net.addNode(minusInfinity<T>(), plusInfinity<T>());
    net.addNode(minusInfinity<T>(), plusInfinity<T>());
    BoundNode<T>& fromMinusInf = net.addNode(minusInfinity<T>(), plusInfinity<T>());
    // Without the block, node 1 would rise to 0 + 1 = 1 and pass 2 on to the node behind it. The
    // arc from node 3 starts at minus infinity, which has to stay infinite; plain integer addition
    // would give a huge negative but finite bound 5 above it, and count it as an improvement.
    ASSERT_TRUE(buildAndPropagate(net, {{0, 1, 1}, {1, 2, 1}, {3, 4, 5}}, mode));
    EXPECT_EQ(ignored.lo, -100);
    EXPECT_EQ(ignored.hi, 100);
    EXPECT_EQ(behind.lo, minusInfinity<T>());
    EXPECT_EQ(fromMinusInf.lo, minusInfinity<T>());
  }
}

TEST(StnTest, InfiniteLengthFromMinusInfinityIsUndefinedAndImprovesNothing) {
  for (const Mode mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    Network<std::int64_t> net;
    BoundNode<std::int64_t>& a = net.addNode(-kIntPlusInfinity, kIntPlusInfinity);
    BoundNode<std::int64_t>& b = net.addNode(0, kIntPlusInfinity);
    // The forward step adds plus infinity to minus infinity. Taking the result for a number could
    // raise b.lo, so the undefined value has to be recognised before it is compared.
    ASSERT_TRUE(buildAndPropagate(net, {{0, 1, kIntPlusInfinity}}, mode));
    EXPECT_EQ(b.lo, 0);
    EXPECT_EQ(a.hi, kIntPlusInfinity);  // +inf - +inf is undefined too
    EXPECT_EQ(a.lo, -kIntPlusInfinity);
  }
}

// ---- save and restore ----

template <typename T>
std::string listsText(const Stn<T>& stn) {
  std::ostringstream out;
  out << stn.nodes().size() << " nodes, " << stn.arcs().size() << " arcs";
  for (const auto* node : stn.nodes()) {
    out << "\n" << node->index() << " in";
    for (const auto* arc : node->inArcs()) out << " " << arc->index();
    out << " out";
    for (const auto* arc : node->outArcs()) out << " " << arc->index();
  }
  return out.str();
}

TEST(StnTest, RestoreGivesBackTheListsOfTheSavePoint) {
  struct Case {
    std::uint32_t newNodes, newArcs;
  };
  // 5 arcs fewer than the 7 nodes trim their end nodes; 8 trim every node.
  const Case cases[] = {{3, 5}, {3, 8}, {0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.newNodes << " nodes and " << c.newArcs << " arcs added");
    Network<std::int64_t> net;
    for (int i = 0; i < 4; ++i) net.addNode(0, 100);
    net.addArc(0, 1, 2);
    net.addArc(1, 2, 3);
    net.addArc(3, 1, -1);
    ASSERT_TRUE(net.stn.propagate());
    const std::string before = listsText(net.stn);
    const std::vector<Stn<std::int64_t>::Node*> nodesBefore = net.stn.nodes();
    const std::vector<Stn<std::int64_t>::Arc*> arcsBefore = net.stn.arcs();
    const std::int32_t componentsBefore = net.stn.nbComponents();

    net.stn.save();
    for (std::uint32_t i = 0; i < c.newNodes; ++i) net.addNode(0, 100);
    const auto n = static_cast<std::uint32_t>(net.stn.nodes().size());
    for (std::uint32_t k = 0; k < c.newArcs; ++k) {
      const std::uint32_t from = (k * 3) % n;
      const std::uint32_t to = (k * 5 + 1) % n;
      // Steps to the next node where the formula would give a self-loop. With 7 nodes, k = 3 gives
      // from = 9 % 7 = 2 and to = 16 % 7 = 2, so the arc goes to node 3 instead. A self-loop would
      // be missing from the lists under test, and its length 1 would make the network
      // inconsistent.
      net.addArc(from, to == from ? (to + 1) % n : to, 1);
    }
    ASSERT_NE(listsText(net.stn), before);
    net.stn.restore();

    EXPECT_EQ(listsText(net.stn), before);
    // Compares pointers, which the text above cannot do: the restored network must refer to the
    // very same objects in the same order.
    EXPECT_EQ(net.stn.nodes(), nodesBefore);
    EXPECT_EQ(net.stn.arcs(), arcsBefore);
    ASSERT_TRUE(net.stn.propagate());
    EXPECT_EQ(net.stn.nbComponents(), componentsBefore);
  }
}

// A contradiction met by a node or arc added after the save point goes away
// with them: the restored network is consistent again and propagates (in
// every mode) to the bounds of the network without them. A network already
// inconsistent at the save point stays so.
TYPED_TEST(StnTest, RestoreGivesBackTheConsistencyOfTheSavePoint) {
  using T = TypeParam;
  enum class Contradiction { CrossingNode, PositiveSelfLoop, PositiveSelfLoopOnANewNode };
  struct Case {
    const char* name;
    Contradiction contradiction;
    bool inconsistentBeforeSave;
  };
  const Case cases[] = {
      {"a node whose bounds cross", Contradiction::CrossingNode, false},
      {"a positive self-loop on a saved node", Contradiction::PositiveSelfLoop, false},
      {"a positive self-loop on a new node", Contradiction::PositiveSelfLoopOnANewNode, false},
      {"inconsistent before the save", Contradiction::PositiveSelfLoop, true},
  };
  for (const Mode mode : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << modeName(mode) << ", " << c.name);
      Network<T> net;
      net.addNode(0, 10);
      BoundNode<T>& b = net.addNode(minusInfinity<T>(), plusInfinity<T>());
      net.addArc(0, 1, 2);
      if (c.inconsistentBeforeSave) net.addArc(1, 1, 1);
      // Leaves b.lo at 0 + 2 = 2 before the save. Saving after this propagation also gives the
      // incremental mode a propagated network to return to.
      ASSERT_EQ(net.stn.propagate(), !c.inconsistentBeforeSave);

      net.stn.save();
      switch (c.contradiction) {
        case Contradiction::CrossingNode:
          // Crossing bounds make the network inconsistent as soon as the node is added, which is
          // asserted below before any propagation. The arc then ties the new node to a saved one,
          // so the restore has a saved node's list to repair as well.
          net.addNode(5, 4);
          net.addArc(1, 2, 1);
          break;
        case Contradiction::PositiveSelfLoop:
          net.addArc(1, 1, 3);
          break;
        case Contradiction::PositiveSelfLoopOnANewNode:
          net.addNode(0, 1);
          net.addArc(2, 2, 1);
          net.addArc(2, 0, 0);
          break;
      }
      ASSERT_FALSE(net.stn.isConsistent());
      ASSERT_FALSE(propagateBy(net.stn, mode));

      net.stn.restore();
      EXPECT_EQ(net.stn.nodes().size(), 2u);
      // A self-loop counts among the arcs although no node lists it, hence 2 when one was added
      // before the save.
      EXPECT_EQ(net.stn.arcs().size(), c.inconsistentBeforeSave ? 2u : 1u);
      EXPECT_EQ(net.stn.isConsistent(), !c.inconsistentBeforeSave);
      if (c.inconsistentBeforeSave) {
        EXPECT_FALSE(propagateBy(net.stn, mode));
        continue;
      }
      // The field is written directly, so the note on node 1 is what lets the incremental mode
      // find the change. The arc from node 0 then lowers that node's upper bound from 10 to 9 - 2
      // = 7, which shows that the old arc still works after the restore.
      b.hi = 9;
      net.stn.noteUpperBoundLowered(1);
      EXPECT_TRUE(propagateBy(net.stn, mode));
      EXPECT_EQ(b.lo, 2);
      EXPECT_EQ(net.nodes[0].hi, 7);
    }
  }
}

// ---- agreement with Bellman-Ford ----

template <typename T>
T addValues(T a, T b) {
  if constexpr (std::is_same_v<T, double>) {
    return a + b;
  } else {
    return saturatingAdd(a, b);
  }
}

template <typename T>
bool isUndefinedValue(T v) {
  if constexpr (std::is_same_v<T, double>) {
    // Only NaN differs from itself, and adding opposite infinities gives NaN in double.
    return v != v;
  } else {
    return v == kIntUndefined;
  }
}

struct RandomInstance {
  struct NodeSpec {
    std::int64_t lo, hi;  // +-INT64_MAX for infinite ends
    bool ignored;
  };
  std::vector<NodeSpec> nodes;
  std::vector<ArcSpec<std::int64_t>> arcs;
  // Index of the first arc that the incremental mode adds after its starting propagation; it may
  // be 0 or arcs.size(), so that all arcs or none are new.
  std::size_t baseArcs;  // the arcs present before the incremental step

  std::string text() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      out << "node " << i << " [" << nodes[i].lo << ", " << nodes[i].hi << "]" << (nodes[i].ignored ? " ignored" : "")
          << "\n";
    }
    for (std::size_t k = 0; k < arcs.size(); ++k) {
      out << (k < baseArcs ? "arc " : "new arc ") << arcs[k].from << " -> " << arcs[k].to << " length "
          << arcs[k].length << "\n";
    }
    return out.str();
  }
};

// Draws 2 to 9 nodes and up to twice as many arcs, with self-loops and parallel arcs allowed. The
// engine is passed by reference, so each call continues the same sequence, and a change in the
// number or order of draws alters every later instance.
RandomInstance randomInstance(std::mt19937& engine) {
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); };
  RandomInstance instance;
  const int n = draw(2, 9);
  for (int i = 0; i < n; ++i) {
    const std::int64_t lo = draw(0, 4) == 0 ? -kIntPlusInfinity : draw(-10, 10);
    // A finite upper bound lies in 10 to 30 and a finite lower bound in -10 to 10, so a node's own
    // bounds never cross at the start. Contradictions can come only from arcs.
    const std::int64_t hi = draw(0, 4) == 0 ? kIntPlusInfinity : draw(-10, 10) + 20;
    instance.nodes.push_back({lo, hi, draw(0, 9) == 0});
  }
  const int m = draw(0, 2 * n);
  for (int k = 0; k < m; ++k) {
    // The values inside braces are evaluated from left to right, which fixes the order of the
    // three draws. Lengths lean to the negative side, from -6 to 4, so that many cycles are not
    // positive and enough instances stay consistent.
    instance.arcs.push_back({static_cast<std::uint32_t>(draw(0, n - 1)), static_cast<std::uint32_t>(draw(0, n - 1)),
                             static_cast<std::int64_t>(draw(-6, 4))});
  }
  instance.baseArcs = static_cast<std::size_t>(draw(0, m));
  return instance;
}

template <typename T>
T toValue(std::int64_t v) {
  if constexpr (std::is_same_v<T, double>) {
    // The integer infinities must become real ones. A plain conversion would turn them into large
    // finite numbers, and infinite bounds would then take part in the arithmetic.
    return v == kIntPlusInfinity ? plusInfinity<T>() : v == -kIntPlusInfinity ? minusInfinity<T>() : double(v);
  } else {
    return v;
  }
}

// Longest paths from the lower bounds and shortest paths from the upper
// bounds over the arcs between non-ignored nodes, by rounds over all arcs;
// a round n that still improves shows a positive cycle.
template <typename T>
struct BellmanFord {
  bool consistent = true;
  std::vector<T> lo, hi;

  explicit BellmanFord(const RandomInstance& instance) {
    const std::size_t n = instance.nodes.size();
    for (const auto& node : instance.nodes) {
      lo.push_back(toValue<T>(node.lo));
      hi.push_back(toValue<T>(node.hi));
    }
    auto relevant = [&](const ArcSpec<std::int64_t>& a) {
      return !instance.nodes[a.from].ignored && !instance.nodes[a.to].ignored && a.from != a.to;
    };
    // Runs n + 1 rounds. Without a positive cycle a best path visits no node twice and so has at
    // most n - 1 arcs, which the first n - 1 rounds settle; an improvement in the round numbered n
    // therefore proves a cycle.
    for (std::size_t round = 0; round <= n; ++round) {
      bool changed = false;
      for (const auto& a : instance.arcs) {
        if (!relevant(a)) continue;
        const T up = addValues<T>(lo[a.from], toValue<T>(a.length));
        if (!isUndefinedValue(up) && lo[a.to] < up) lo[a.to] = up, changed = true;
        // The same arc read backward, for upper bounds: with hi[to] = 10 and length 4, hi[from]
        // may be at most 6.
        const T down = addValues<T>(hi[a.to], -toValue<T>(a.length));
        if (!isUndefinedValue(down) && down < hi[a.from]) hi[a.from] = down, changed = true;
      }
      if (changed && round == n) consistent = false;
    }
    for (const auto& a : instance.arcs) {
      if (a.from == a.to && a.length > 0) consistent = false;  // asked even of an ignored node
    }
    // Crossing is looked at only after all rounds. The bounds of ignored nodes take no part, so
    // they are not checked.
    for (std::size_t i = 0; i < n; ++i) {
      if (!instance.nodes[i].ignored && lo[i] > hi[i]) consistent = false;
    }
  }
};

template <typename T>
void checkAgainstBellmanFord(int instances) {
  // The fixed seed repeats the same instances on every run and for both value types, so a failure
  // can be reproduced.
  std::mt19937 engine(4242);
  int checkedIncremental = 0;
  for (int round = 0; round < instances; ++round) {
    const RandomInstance instance = randomInstance(engine);
    const BellmanFord<T> expected(instance);
    for (const Mode mode : kModes) {
      Network<T> net;
      for (const auto& node : instance.nodes) {
        net.addNode(toValue<T>(node.lo), toValue<T>(node.hi)).ignored = node.ignored;
      }
      // The incremental mode gets the base arcs first and the rest after a full propagation. The
      // other modes start without arcs and receive them all afterwards, so each mode ends up with
      // the same arcs in the same order.
      const std::size_t before = mode == Mode::Incremental ? instance.baseArcs : 0;
      for (std::size_t k = 0; k < before; ++k) {
        net.addArc(instance.arcs[k].from, instance.arcs[k].to, toValue<T>(instance.arcs[k].length));
      }
      if (!net.stn.propagate()) continue;  // the incremental step needs a consistent start
      for (std::size_t k = before; k < instance.arcs.size(); ++k) {
        net.addArc(instance.arcs[k].from, instance.arcs[k].to, toValue<T>(instance.arcs[k].length));
      }
      checkedIncremental += mode == Mode::Incremental;
      const bool consistent = propagateBy(net.stn, mode);
      ASSERT_EQ(consistent, expected.consistent) << modeName(mode) << " on\n" << instance.text();
      // Bounds are compared only on success, since a failed propagation can stop with some of them
      // half tightened.
      if (!consistent) continue;
      for (std::size_t i = 0; i < instance.nodes.size(); ++i) {
        // Exact comparison is fine for double too, because all finite bounds and lengths are small
        // integers and their sums are exact.
        ASSERT_EQ(net.nodes[i].lo, expected.lo[i]) << modeName(mode) << ", node " << i << " on\n" << instance.text();
        ASSERT_EQ(net.nodes[i].hi, expected.hi[i]) << modeName(mode) << ", node " << i << " on\n" << instance.text();
      }
    }
  }
  // Guards against a test that passes by skipping: instances whose base arcs are already
  // inconsistent never reach the incremental step, so more than half of them have to get there.
  EXPECT_GT(checkedIncremental, instances / 2);
}

TYPED_TEST(StnTest, PropagationModesAgreeWithBellmanFord) { checkAgainstBellmanFord<TypeParam>(3000); }

// ---- components ----

// The chain runs from the last node to the first, so the search over the
// reversed arcs goes a million nodes deep from the first root. It runs on a
// thread with a 512 KiB stack, which no recursive search of that depth fits.
TEST(StnTest, ComponentsOfALongChainComeInTopologicalOrderWithoutRecursion) {
  struct Work {
    static void* run(void* arg) {
      auto* stn = static_cast<Stn<std::int64_t>*>(arg);
      // Hands the outcome back through the thread's result: the argument itself for success, null
      // for failure. The checks are made after the join, in the thread that runs the test.
      return stn->propagate() ? arg : nullptr;
    }
  };
  constexpr std::uint32_t kNodes = 1000000;
  std::vector<BoundNode<std::int64_t>> nodes(kNodes);  // one block each, for speed
  std::vector<LengthArc<std::int64_t>> arcs(kNodes - 1);
  Stn<std::int64_t> stn;
  for (std::uint32_t i = 0; i < kNodes; ++i) {
    // Only the last node has a finite lower bound, so every other lower bound must travel along
    // the chain. Each arc has the default length 1, which gives node i the value kNodes - 1 - i:
    // 999999 for node 0 and 499999 for node 500000.
    nodes[i].lo = i + 1 == kNodes ? 0 : -kIntPlusInfinity;
    nodes[i].hi = kIntPlusInfinity;
    stn.addNode(&nodes[i]);
  }
  for (std::uint32_t i = 0; i + 1 < kNodes; ++i) stn.addArc(i + 1, i, &arcs[i]);

  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, &Work::run, &stn), 0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  pthread_attr_destroy(&attributes);

  EXPECT_EQ(result, &stn);
  ASSERT_EQ(stn.nbComponents(), static_cast<std::int32_t>(kNodes));
  bool ordered = true;
  // Arcs go from i + 1 to i, so in topological order the component number must fall as the node
  // index rises. One flag collects the result instead of a million separate checks.
  for (std::uint32_t i = 0; i + 1 < kNodes; ++i) ordered = ordered && nodes[i + 1].component() < nodes[i].component();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(nodes[0].lo, std::int64_t{kNodes - 1});
  EXPECT_EQ(nodes[kNodes / 2].lo, std::int64_t{kNodes - 1 - kNodes / 2});
}

TEST(StnTest, CycleFormsOneComponentBetweenItsNeighbours) {
  Network<double> net;
  for (int i = 0; i < 5; ++i) net.addNode(0, 100);
  net.addArc(0, 1, 1);
  net.addArc(1, 2, 1);
  net.addArc(2, 3, -5);
  net.addArc(3, 1, -1);
  net.addArc(3, 4, 1);
  // Components depend on which arcs exist, not on their lengths, and can be ordered without a
  // propagation. Nodes 1, 2 and 3 reach one another through the arc from 3 back to 1, while node 0
  // only leads in and node 4 only leads out.
  net.stn.orderComponents();
  ASSERT_EQ(net.stn.nbComponents(), 3);
  EXPECT_EQ(net.nodes[0].component(), 0u);
  EXPECT_EQ(net.nodes[1].component(), 1u);
  EXPECT_EQ(net.nodes[2].component(), 1u);
  EXPECT_EQ(net.nodes[3].component(), 1u);
  EXPECT_EQ(net.nodes[4].component(), 2u);
  const std::span<Stn<double>::Node* const> middle = net.stn.component(1);
  // The extra parentheses around the expected vector keep the commas in its braces from splitting
  // the macro's arguments.
  EXPECT_EQ(std::vector<Stn<double>::Node*>(middle.begin(), middle.end()),
            (std::vector<Stn<double>::Node*>{&net.nodes[1], &net.nodes[2], &net.nodes[3]}));
  // The node text gives index, component, lower and upper bound; the arc text gives index, from,
  // to and length.
  EXPECT_EQ(net.nodes[3].toString(), "3 1 0 100");
  EXPECT_EQ(net.arcs[2].toString(), "2 2 3 -5");
}

}  // namespace
}  // namespace vorlan

namespace vorlan::stn_test {

// What an owner running its own relaxations reads: a restore empties both
// seed lists and clears their marks (a node is listed again afterwards),
// keeps the components when nothing was added and drops them otherwise;
// the full propagation's end empties the lists and clears the pending flag.
TEST(StnTest, RestoreEmptiesTheSeedListsAndKeepsComponentsWhenNothingWasAdded) {
  Network<std::int64_t> net;
  for (int i = 0; i < 3; ++i) net.addNode(0, 100);
  net.addArc(0, 1, 2);
  EXPECT_TRUE(net.stn.fullPropagationPending());
  ASSERT_EQ(net.stn.forwardSeeds().size(), 1u);
  net.stn.endFullPropagation();
  EXPECT_FALSE(net.stn.fullPropagationPending());
  EXPECT_TRUE(net.stn.forwardSeeds().empty());
  EXPECT_TRUE(net.stn.backwardSeeds().empty());
  net.stn.orderComponents();
  net.stn.save();
  EXPECT_EQ(net.stn.savedNodeCount(), 3u);
  EXPECT_EQ(net.stn.savedArcCount(), 1u);

  net.stn.noteLowerBoundRaised(2);
  net.stn.noteUpperBoundLowered(1);
  net.stn.restore();
  EXPECT_TRUE(net.stn.forwardSeeds().empty());
  EXPECT_TRUE(net.stn.backwardSeeds().empty());
  EXPECT_TRUE(net.stn.componentsValid());
  net.stn.noteLowerBoundRaised(2);
  // Asserted before the element is read, because a mark left over from before the restore would
  // keep node 2 off the list and leave it empty.
  ASSERT_EQ(net.stn.forwardSeeds().size(), 1u);
  EXPECT_EQ(net.stn.forwardSeeds()[0], net.stn.nodes()[2]);
  // Removes node 2 from the list, so that the sizes checked next count only what the new arc
  // lists.
  net.stn.clearForwardSeeds();

  net.addArc(1, 2, 1);
  ASSERT_EQ(net.stn.forwardSeeds().size(), 1u);
  ASSERT_EQ(net.stn.backwardSeeds().size(), 1u);
  // Returns to the same save point a second time: a restore does not use it up. This time an arc
  // was added, so the components computed before the save are no longer kept.
  net.stn.restore();
  EXPECT_FALSE(net.stn.componentsValid());
  EXPECT_TRUE(net.stn.forwardSeeds().empty());
  EXPECT_TRUE(net.stn.backwardSeeds().empty());
  EXPECT_EQ(net.stn.arcs().size(), 1u);
  EXPECT_TRUE(net.stn.nodes()[2]->inArcs().empty());
  EXPECT_TRUE(net.stn.nodes()[1]->outArcs().empty());

  net.stn.shrinkToFit();
  EXPECT_EQ(net.stn.nodes()[0]->outArcs().size(), 1u);
  EXPECT_EQ(net.stn.nodes()[1]->inArcs().size(), 1u);
  // Checks that spare room is really given back, down to the single arc left in the list.
  EXPECT_EQ(net.stn.nodes()[0]->outArcs().capacity(), 1u);
}

}  // namespace vorlan::stn_test

namespace vorlan::stn_test {

// ---- dominance filters ----

// Longest path lengths between non-ignored nodes of a consistent instance,
// by Floyd-Warshall; -infinity where no path exists.
std::vector<std::vector<std::int64_t>> longestPaths(const RandomInstance& instance) {
  const std::size_t n = instance.nodes.size();
  std::vector<std::vector<std::int64_t>> d(n, std::vector<std::int64_t>(n, -kIntPlusInfinity));
  for (const auto& a : instance.arcs) {
    if (a.from == a.to || instance.nodes[a.from].ignored || instance.nodes[a.to].ignored) continue;
    // Of several parallel arcs only the longest matters, as it asks for the most.
    d[a.from][a.to] = std::max(d[a.from][a.to], a.length);
  }
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        // Skips missing paths before adding. Minus infinity plus a negative length would overflow,
        // and plus a positive one it would look like a path.
        if (d[i][k] == -kIntPlusInfinity || d[k][j] == -kIntPlusInfinity) continue;
        d[i][j] = std::max(d[i][j], d[i][k] + d[k][j]);
      }
    }
  }
  return d;
}

template <typename T>
void checkDominanceFilters(int instances) {
  std::mt19937 engine(5151);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); };
  int checked = 0, keptSome = 0, droppedSome = 0;
  for (int round = 0; round < instances; ++round) {
    const RandomInstance instance = randomInstance(engine);
    if (!BellmanFord<T>(instance).consistent) continue;
    const auto paths = longestPaths(instance);
    const std::size_t n = instance.nodes.size();
    std::vector<std::uint32_t> listed;
    std::vector<std::int64_t> offsetOf(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Lists about two thirds of the nodes. Ignored nodes may be listed as well; longestPaths
      // gives them no paths, so they are expected to be dropped.
      if (draw(0, 2) == 0) continue;
      listed.push_back(i);
      offsetOf[i] = draw(-3, 3);
    }
    // Makes the list order differ from the index order, so a filter cannot rely on receiving its
    // nodes sorted.
    std::shuffle(listed.begin(), listed.end(), engine);
    for (const bool preceded : {true, false}) {
      Network<T> net;
      for (const auto& node : instance.nodes) {
        net.addNode(toValue<T>(node.lo), toValue<T>(node.hi)).ignored = node.ignored;
      }
      for (const auto& a : instance.arcs) net.addArc(a.from, a.to, toValue<T>(a.length));
      std::vector<typename Stn<T>::Node*> list;
      std::vector<T> offsets;
      for (std::uint32_t i : listed) {
        list.push_back(&net.nodes[i]);
        offsets.push_back(T(offsetOf[i]));
      }
      if (preceded) {
        net.stn.keepPrecededNodes(list, offsets);
      } else {
        net.stn.keepFollowedNodes(list, offsets);
      }
      // Node j stays when some other listed node i gives it, through a path,
      // a strictly better label than its own.
      std::vector<std::uint32_t> expected;
      for (std::uint32_t j : listed) {
        bool dominated = false;
        // A node's own label is the negated offset. If i has offset -1 and j has offset 0 with a
        // path of length 0 from i to j, i offers 1 + 0 > 0 and j is kept; with equal offsets 0 > 0
        // fails and i does not keep it. The followed direction mirrors this, with the path from j
        // to i subtracted and a smaller label winning.
        for (std::uint32_t i : listed) {
          if (i == j) continue;
          if (preceded && paths[i][j] != -kIntPlusInfinity) {
            dominated = dominated || -offsetOf[i] + paths[i][j] > -offsetOf[j];
          }
          if (!preceded && paths[j][i] != -kIntPlusInfinity) {
            dominated = dominated || -offsetOf[i] - paths[j][i] < -offsetOf[j];
          }
        }
        if (dominated) expected.push_back(j);
      }
      std::vector<std::uint32_t> kept;
      ASSERT_EQ(list.size(), offsets.size());
      for (std::size_t k = 0; k < list.size(); ++k) {
        kept.push_back(list[k]->index());
        ASSERT_EQ(offsets[k], T(offsetOf[list[k]->index()])) << "offset moved apart from its node";
      }
      // The filters reorder what they keep, so both sides are sorted and only the sets are
      // compared. The pairing of node and offset was checked above, before the order is lost.
      std::sort(kept.begin(), kept.end());
      std::sort(expected.begin(), expected.end());
      std::ostringstream listing;
      for (std::uint32_t i : listed) listing << i << "(" << offsetOf[i] << ") ";
      ASSERT_EQ(kept, expected) << (preceded ? "keepPrecededNodes" : "keepFollowedNodes") << " of " << listing.str()
                                << "on\n"
                                << instance.text();
      ++checked;
      keptSome += !kept.empty();
      droppedSome += kept.size() < listed.size();
    }
  }
  // Each consistent instance counts twice, once per direction, so 2000 instances need more than
  // 500 consistent ones. The next two checks make sure that filters which keep nothing or drop
  // nothing could not pass unnoticed.
  EXPECT_GT(checked, instances / 2);
  EXPECT_GT(keptSome, checked / 10);
  EXPECT_GT(droppedSome, checked / 10);
}

TEST(StnDominanceTest, FiltersAgreeWithLongestPathsOnInteger) { checkDominanceFilters<std::int64_t>(2000); }
TEST(StnDominanceTest, FiltersAgreeWithLongestPathsOnDouble) { checkDominanceFilters<double>(2000); }

// A chain 0 -> 1 -> 2 of zero delays plus an isolated node 3: zero delays
// and offsets dominate nothing, an offset makes a precedence strict, and a
// removed entry takes the last one's place with its offset.
TEST(StnDominanceTest, ChainKeepsTheStrictlyDominatedNodesInSwapOrder) {
  Network<std::int64_t> net;
  for (int i = 0; i < 4; ++i) net.addNode(0, 100);
  net.addArc(0, 1, 0);
  net.addArc(1, 2, 0);
  using Node = Stn<std::int64_t>::Node;
  std::vector<Node*> list{&net.nodes[0], &net.nodes[1], &net.nodes[2], &net.nodes[3]};
  std::vector<std::int64_t> offsets{0, 0, 0, 0};
  // Zero delays give equal labels: nothing strictly precedes anything.
  net.stn.keepPrecededNodes(list, offsets);
  EXPECT_TRUE(list.empty());

  list = {&net.nodes[0], &net.nodes[1], &net.nodes[2], &net.nodes[3]};
  offsets = {-1, 0, 0, 5};
  // Node 0 shifted by -1 comes strictly before nodes 1 and 2.
  net.stn.keepPrecededNodes(list, offsets);
  // Removing node 0 moves node 3 to the front, giving 3, 1, 2. Node 3 has no path from another
  // node, so it goes too and node 2 takes its place, giving 2, 1. The offset 5 has to leave
  // together with node 3.
  EXPECT_EQ(list, (std::vector<Node*>{&net.nodes[2], &net.nodes[1]}));
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 0}));

  list = {&net.nodes[0], &net.nodes[1], &net.nodes[2], &net.nodes[3]};
  offsets = {0, 0, 1, 0};
  // Node 2 shifted by 1 comes strictly after nodes 0 and 1.
  net.stn.keepFollowedNodes(list, offsets);
  // Nodes 0 and 1 are kept in place. Node 2 is removed and replaced by node 3, which is removed in
  // turn, so no kept node moves.
  EXPECT_EQ(list, (std::vector<Node*>{&net.nodes[0], &net.nodes[1]}));
}

}  // namespace vorlan::stn_test
