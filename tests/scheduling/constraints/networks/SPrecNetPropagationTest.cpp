// Propagation of the precedence network over stand-in time points: the
// fix-point against Bellman-Ford, full against incremental propagation,
// positive cycles on present and optional points, the choice between the
// two propagations, save and restore, and the printed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "presolve/Interval.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace pprop_test {

constexpr std::int64_t kInf = kIntPlusInfinity;

// The presence of a stand-in variable, shared by its time points (an
// optional interval's start and end become absent together).
struct PpPresence {
  bool optional = false;
  bool absent = false;
  bool failed = false;
  int ownCycles = 0;
};

// A time point with plain bounds: a crossing makes an optional variable
// absent and fails a present one; the own-cycle operation does the same.
// Its setters throw after a million calls so that a propagation that does
// not end fails the test instead of hanging it.
class PpNode final : public SPrecNetNode {
 public:
  PpNode(std::int64_t lo, std::int64_t hi, std::shared_ptr<PpPresence> presence)
      : lo(lo), hi(hi), presence(std::move(presence)) {}

  bool isPresent() const override { return !presence->optional && !presence->absent; }
  bool isAbsent() const override { return presence->absent; }
  std::int64_t min() const override { return lo; }
  std::int64_t max() const override { return hi; }
  bool setPresent() override { return true; }
  // Reached by the network only as the own-cycle operation.
  bool setAbsent() override {
    ++presence->ownCycles;
    return cross();
  }
  bool setMin(std::int64_t value) override {
    count();
    if (presence->absent || value <= lo) return true;
    lo = value;
    return lo <= hi || cross();
  }
  bool setMax(std::int64_t value) override {
    count();
    if (presence->absent || value >= hi) return true;
    hi = value;
    return lo <= hi || cross();
  }
  std::string toString() const override { return "p" + std::to_string(index()); }
  SLogNetNode* logicNode() const override { return nullptr; }
  SModel* model() const override { return nullptr; }

  std::int64_t lo;
  std::int64_t hi;
  std::shared_ptr<PpPresence> presence;
  int setterCalls = 0;

 private:
  bool cross() {
    if (presence->optional) {
      presence->absent = true;
      return true;
    }
    presence->failed = true;
    return false;
  }
  void count() {
    if (++setterCalls > 1000000) throw std::runtime_error("the propagation does not end");
  }
};

class PpArc final : public SPrecNetArc {
 public:
  explicit PpArc(std::int64_t length) : len(length) {}
  std::int64_t length() const override { return len; }
  bool restrictLength(std::int64_t bound) override { return bound >= len; }
  bool isEqualityLink() const override { return false; }
  bool isListed() const override { return listed; }
  void attach() override { ++attached; }
  bool isForwardActive() const override { return forward; }
  bool isBackwardActive() const override { return backward; }
  std::int64_t len;
  bool forward = true;
  bool backward = true;
  bool listed = true;
  int attached = 0;
};

// A network of stand-in points, built by the test, apart from the model's
// own network (which holds the points of the model's absent interval).
struct PpNet {
  PpNet() : own(model), net(own) { own.id = 7; }

  PpNode& addNode(std::int64_t lo, std::int64_t hi, std::shared_ptr<PpPresence> presence = nullptr) {
    if (presence == nullptr) presence = std::make_shared<PpPresence>();
    auto node = std::make_unique<PpNode>(lo, hi, std::move(presence));
    PpNode& ref = *node;
    net.network.addNode(node.get());
    net.nodes.push_back(std::move(node));
    return ref;
  }
  PpArc& addArc(std::uint32_t from, std::uint32_t to, std::int64_t length) {
    auto arc = std::make_unique<PpArc>(length);
    PpArc& ref = *arc;
    net.network.addArc(from, to, arc.get());
    net.arcs.push_back(std::move(arc));
    return ref;
  }
  PpNode& node(std::size_t i) { return static_cast<PpNode&>(*net.nodes[i]); }
  PpArc& arc(std::size_t i) { return static_cast<PpArc&>(*net.arcs[i]); }
  std::vector<std::int64_t> bounds() {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < net.nodes.size(); ++i) {
      out.push_back(node(i).presence->absent ? kIntUndefined : node(i).lo);
      out.push_back(node(i).presence->absent ? kIntUndefined : node(i).hi);
    }
    return out;
  }

  SModel model;
  SPrecNet own;
  SPrecNet& net;
};

// A random instance: bounds of each point and arcs (from, to, length).
struct PpInstance {
  std::vector<std::int64_t> lo, hi;
  std::vector<bool> optional;
  struct ArcSpec {
    std::uint32_t from, to;
    std::int64_t length;
  };
  std::vector<ArcSpec> arcs;

  std::string text() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < lo.size(); ++i)
      out << "node " << i << " [" << lo[i] << ", " << hi[i] << "]" << (optional[i] ? " optional" : "") << "\n";
    for (const ArcSpec& a : arcs) out << "arc " << a.from << " -> " << a.to << " " << a.length << "\n";
    return out.str();
  }
  void build(PpNet& pp) const {
    for (std::size_t i = 0; i < lo.size(); ++i) {
      auto presence = std::make_shared<PpPresence>();
      presence->optional = optional[i];
      pp.addNode(lo[i], hi[i], presence);
    }
    for (const ArcSpec& a : arcs) pp.addArc(a.from, a.to, a.length);
  }
};

PpInstance ppRandomInstance(std::mt19937_64& rng, double optionalShare) {
  PpInstance inst;
  const int n = std::uniform_int_distribution<int>(1, 12)(rng);
  const int m = std::uniform_int_distribution<int>(0, 2 * n)(rng);
  for (int i = 0; i < n; ++i) {
    const std::int64_t lo = std::uniform_int_distribution<std::int64_t>(0, 20)(rng);
    const bool infinite = std::uniform_int_distribution<int>(0, 4)(rng) == 0;
    inst.lo.push_back(lo);
    inst.hi.push_back(infinite ? kInf : lo + std::uniform_int_distribution<std::int64_t>(0, 60)(rng));
    inst.optional.push_back(std::uniform_real_distribution<double>(0, 1)(rng) < optionalShare);
  }
  for (int k = 0; k < m; ++k) {
    const auto from = std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
    const auto to = std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
    if (from == to) continue;
    inst.arcs.push_back({from, to, std::uniform_int_distribution<std::int64_t>(-5, 10)(rng)});
  }
  return inst;
}

// Bellman-Ford longest paths from a virtual origin (an arc of length lo[i]
// to every point) for the lower bounds, and on the reversed arcs for the
// upper bounds. False when a positive cycle exists or bounds cross.
bool ppBellmanFord(const PpInstance& inst, std::vector<std::int64_t>& lo, std::vector<std::int64_t>& hi) {
  const std::size_t n = inst.lo.size();
  lo = inst.lo;
  hi = inst.hi;
  for (std::size_t round = 0; round <= n; ++round) {
    bool changed = false;
    for (const PpInstance::ArcSpec& a : inst.arcs) {
      if (lo[a.from] + a.length > lo[a.to]) {
        lo[a.to] = lo[a.from] + a.length;
        changed = true;
      }
      if (hi[a.to] != kInf && hi[a.to] - a.length < hi[a.from]) {
        hi[a.from] = hi[a.to] - a.length;
        changed = true;
      }
    }
    if (!changed) {
      for (std::size_t i = 0; i < n; ++i)
        if (lo[i] > hi[i]) return false;
      return true;
    }
  }
  return false;  // still improving after n rounds: a positive cycle
}

TEST(SPrecNetPropagationTest, FixPointEqualsBellmanFordAndConflictsExactlyOnInfeasibility) {
  std::mt19937_64 rng(20261229);
  int conflicts = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const PpInstance inst = ppRandomInstance(rng, 0.0);
    SCOPED_TRACE(inst.text());
    std::vector<std::int64_t> lo, hi;
    const bool feasible = ppBellmanFord(inst, lo, hi);
    PpNet pp;
    inst.build(pp);
    pp.net.attach();
    const bool ok = pp.net.propagateFull();
    ASSERT_EQ(ok, feasible);
    if (!feasible) {
      ++conflicts;
      continue;
    }
    for (std::size_t i = 0; i < lo.size(); ++i) {
      EXPECT_EQ(pp.node(i).lo, lo[i]) << "node " << i;
      EXPECT_EQ(pp.node(i).hi, hi[i]) << "node " << i;
    }
    EXPECT_FALSE(pp.net.network.fullPropagationPending());
  }
  EXPECT_GT(conflicts, 100);  // both outcomes are exercised
}

// With optional points, a successful propagation leaves the points still
// present at a fix-point of the arcs between them; an instance that is
// feasible with every point present loses none of them.
TEST(SPrecNetPropagationTest, OptionalPointsLeaveAFixPointOrBecomeAbsent) {
  std::mt19937_64 rng(7);
  int absences = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const PpInstance inst = ppRandomInstance(rng, 0.5);
    SCOPED_TRACE(inst.text());
    std::vector<std::int64_t> lo, hi;
    const bool feasible = ppBellmanFord(inst, lo, hi);
    PpNet pp;
    inst.build(pp);
    const bool ok = pp.net.propagateFull();
    bool anyFailed = false;
    for (std::size_t i = 0; i < inst.lo.size(); ++i) anyFailed = anyFailed || pp.node(i).presence->failed;
    ASSERT_EQ(ok, !anyFailed);
    if (feasible) {
      ASSERT_TRUE(ok);
      for (std::size_t i = 0; i < lo.size(); ++i) {
        EXPECT_FALSE(pp.node(i).presence->absent) << "node " << i;
        EXPECT_EQ(pp.node(i).lo, lo[i]);
        EXPECT_EQ(pp.node(i).hi, hi[i]);
      }
    }
    if (!ok) continue;
    for (std::size_t i = 0; i < inst.lo.size(); ++i) {
      if (pp.node(i).presence->absent) {
        ++absences;
        EXPECT_TRUE(inst.optional[i]) << "node " << i;
        continue;
      }
      EXPECT_LE(pp.node(i).lo, pp.node(i).hi) << "node " << i;
    }
    for (const PpInstance::ArcSpec& a : inst.arcs) {
      if (pp.node(a.from).presence->absent || pp.node(a.to).presence->absent) continue;
      EXPECT_GE(pp.node(a.to).lo, pp.node(a.from).lo + a.length) << a.from << " -> " << a.to;
      if (pp.node(a.to).hi != kInf) {
        EXPECT_LE(pp.node(a.from).hi, pp.node(a.to).hi - a.length);
      }
    }
  }
  EXPECT_GT(absences, 100);
}

// The same random networks twice, both fully propagated; then the same
// random changes (a lower bound raised, an upper bound lowered, an arc
// lengthened) are followed by the relaxations from the changed points in
// one and by a full propagation in the other: the bounds stay identical.
TEST(SPrecNetPropagationTest, IncrementalPropagationReachesTheFullPropagationsBounds) {
  std::mt19937_64 rng(99);
  int compared = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const PpInstance inst = ppRandomInstance(rng, 0.0);
    std::vector<std::int64_t> lo, hi;
    if (!ppBellmanFord(inst, lo, hi)) continue;
    PpNet inc, full;
    inst.build(inc);
    inst.build(full);
    ASSERT_TRUE(inc.net.propagateFull());
    ASSERT_TRUE(full.net.propagateFull());
    std::ostringstream log;
    for (int step = 0; step < 6; ++step) {
      const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
      const auto n = static_cast<std::uint32_t>(inst.lo.size());
      const auto i = std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
      const std::int64_t delta = std::uniform_int_distribution<std::int64_t>(1, 6)(rng);
      bool okInc = true;
      bool okSet = true;
      if (kind == 0) {
        log << "raise min of " << i << " by " << delta << "\n";
        const std::int64_t v = inc.node(i).lo + delta;
        okInc = inc.node(i).setLowerBound(v) && inc.net.propagateMin(&inc.node(i));
        okSet = full.node(i).setLowerBound(v);
      } else if (kind == 1) {
        if (inc.node(i).hi == kInf) continue;
        log << "lower max of " << i << " by " << delta << "\n";
        const std::int64_t v = inc.node(i).hi - delta;
        okInc = inc.node(i).setUpperBound(v) && inc.net.propagateMax(&inc.node(i));
        okSet = full.node(i).setUpperBound(v);
      } else {
        if (inst.arcs.empty()) continue;
        const auto a = std::uniform_int_distribution<std::size_t>(0, inst.arcs.size() - 1)(rng);
        log << "lengthen arc " << a << " by " << delta << "\n";
        inc.arc(a).len += delta;
        full.arc(a).len += delta;
        inc.net.network.noteArcChanged(static_cast<std::uint32_t>(a));
        okInc = inc.net.propagateIncremental();
      }
      const bool okFull = okSet && full.net.propagateFull();
      SCOPED_TRACE(inst.text() + log.str());
      ASSERT_EQ(okInc, okFull);
      if (!okFull) break;
      ASSERT_EQ(inc.bounds(), full.bounds());
      ++compared;
    }
  }
  EXPECT_GT(compared, 2000);
}

// end(A) -> start(B) and end(B) -> start(A), both of length 0, between two
// present intervals of positive minimum length, over an infinite horizon:
// the full propagation fails after little work; with A optional, A becomes
// absent and B keeps its own bounds.
TEST(SPrecNetPropagationTest, TwoIntervalsPrecedingEachOtherFailOrLoseTheOptionalOne) {
  for (const bool optionalA : {false, true}) {
    SCOPED_TRACE(optionalA ? "A optional" : "both present");
    PpNet pp;
    auto a = std::make_shared<PpPresence>();
    a->optional = optionalA;
    auto b = std::make_shared<PpPresence>();
    pp.addNode(0, kInf, a);  // start A
    pp.addNode(0, kInf, a);  // end A
    pp.addNode(0, kInf, b);  // start B
    pp.addNode(0, kInf, b);  // end B
    pp.addArc(0, 1, 2);      // length A >= 2
    pp.addArc(2, 3, 3);      // length B >= 3
    pp.addArc(1, 2, 0);
    pp.addArc(3, 0, 0);
    pp.net.attach();
    const bool ok = pp.net.propagateFull();
    EXPECT_LT(pp.net.arcRelaxations, 200u);
    EXPECT_EQ(ok, optionalA);
    EXPECT_EQ(a->absent, optionalA);
    EXPECT_FALSE(b->absent);
    EXPECT_EQ(a->failed || b->failed, !optionalA);
    if (optionalA) {
      EXPECT_GE(pp.node(3).lo, pp.node(2).lo + 3);
      EXPECT_EQ(pp.node(3).hi, kInf);
    }
  }
}

// A positive cycle of three points over an infinite horizon, fed by a
// fourth point outside it. The full propagation, the relaxation from the
// feeder (which never comes back to its origin), the incremental one and
// an arc change all end after a few rounds with the same result: a
// conflict for present points, absence for optional ones, and the feeder
// untouched.
TEST(SPrecNetPropagationTest, InfiniteHorizonCycleEndsAtOnceInEveryForm) {
  enum class Form { Full, FromFeeder, Incremental, ArcChange };
  const char* names[] = {"full", "from the feeder", "incremental", "arc change"};
  for (const bool optional : {false, true}) {
    for (const Form form : {Form::Full, Form::FromFeeder, Form::Incremental, Form::ArcChange}) {
      SCOPED_TRACE(testing::Message() << names[static_cast<int>(form)] << (optional ? ", optional" : ", present"));
      PpNet pp;
      auto presence = std::make_shared<PpPresence>();
      presence->optional = optional;
      for (int i = 0; i < 3; ++i) pp.addNode(0, kInf, presence);
      PpNode& feeder = pp.addNode(0, kInf);
      pp.addArc(3, 0, 0);
      pp.addArc(0, 1, 1);
      pp.addArc(1, 2, 1);
      pp.net.attach();
      if (form != Form::Full) {
        ASSERT_TRUE(pp.net.propagateFull());
      }
      PpArc& closing = pp.addArc(2, 0, 1);
      const std::uint64_t workBefore = pp.net.arcRelaxations;
      bool ok = true;
      switch (form) {
        case Form::Full:
          ok = pp.net.propagateFull();
          break;
        case Form::FromFeeder:
          ok = feeder.setLowerBound(1) && pp.net.propagateMin(&feeder);
          break;
        case Form::Incremental:
          ok = pp.net.propagateIncremental();
          break;
        case Form::ArcChange:
          pp.net.onArcLengthChanged(&closing);
          ok = !presence->failed;
          break;
      }
      EXPECT_EQ(ok, optional);
      EXPECT_EQ(presence->absent, optional);
      EXPECT_EQ(presence->failed, !optional);
      EXPECT_FALSE(feeder.presence->absent);
      EXPECT_FALSE(feeder.presence->failed);
      EXPECT_EQ(feeder.hi, kInf);
      EXPECT_LT(pp.net.arcRelaxations - workBefore, 100u);
      EXPECT_LT(pp.node(0).setterCalls + pp.node(1).setterCalls + pp.node(2).setterCalls, 40);
    }
  }
}

// The passes of single components: a zero cycle converges without an
// own-cycle call, an absent point is skipped, an arc inactive forward still
// narrows backward, and a positive self-loop is judged when it is added.
TEST(SPrecNetPropagationTest, ComponentPassesOnSmallCases) {
  {
    PpNet pp;
    pp.addNode(0, 100);
    pp.addNode(0, 100);
    pp.addArc(0, 1, 5);
    pp.addArc(1, 0, -5);
    pp.net.network.orderComponents();
    ASSERT_EQ(pp.net.network.nbComponents(), 1);
    EXPECT_TRUE(pp.net.propagateComponentForward(0));
    EXPECT_TRUE(pp.net.propagateComponentBackward(0));
    EXPECT_EQ(pp.node(1).lo, 5);
    EXPECT_EQ(pp.node(0).hi, 95);
    EXPECT_EQ(pp.node(0).presence->ownCycles + pp.node(1).presence->ownCycles, 0);
  }
  {
    PpNet pp;
    auto gone = std::make_shared<PpPresence>();
    gone->optional = gone->absent = true;
    pp.addNode(3, 100);
    pp.addNode(0, 100, gone);
    pp.addNode(0, 100);
    pp.addArc(0, 1, 5);
    pp.addArc(1, 2, 5);
    pp.addArc(0, 2, 1).forward = false;
    ASSERT_TRUE(pp.net.propagateFull());
    EXPECT_EQ(pp.node(1).lo, 0);
    EXPECT_EQ(pp.node(2).lo, 0);   // inactive forward
    EXPECT_EQ(pp.node(0).hi, 99);  // but active backward
  }
  for (const bool optional : {false, true}) {
    PpNet pp;
    auto p = std::make_shared<PpPresence>();
    p->optional = optional;
    pp.addNode(0, 100, p);
    pp.addArc(0, 0, 0);
    EXPECT_EQ(p->ownCycles, 0);
    pp.addArc(0, 0, 1);
    EXPECT_EQ(p->ownCycles, 1);
    EXPECT_EQ(pp.net.network.isConsistent(), optional);
    EXPECT_EQ(pp.net.propagateFull(), optional);
    EXPECT_EQ(pp.net.propagateIncremental(), optional);
  }
}

// A relaxation that comes back to its origin with a better bound runs the
// origin's own-cycle operation.
TEST(SPrecNetPropagationTest, RelaxationBackAtItsOriginRunsItsOwnCycleOperation) {
  for (const bool optional : {false, true}) {
    PpNet pp;
    auto p = std::make_shared<PpPresence>();
    p->optional = optional;
    pp.addNode(0, 100);
    pp.addNode(0, 100, p);
    pp.addArc(0, 1, 3);
    pp.addArc(1, 0, -3);
    ASSERT_TRUE(pp.net.propagateFull());
    pp.arc(1).len = -2;
    EXPECT_EQ(pp.net.propagateMin(&pp.node(1)), optional);
    EXPECT_EQ(p->ownCycles, 1);
    EXPECT_EQ(p->absent, optional);
  }
}

// Full and incremental propagation on an arc change: incremental exactly
// when the node count exceeds four times the seeds, and never while the
// first full propagation is pending.
TEST(SPrecNetPropagationTest, ArcChangeChoosesIncrementalExactlyWhenSeedsAreFewerThanAQuarter) {
  struct Case {
    int seedArcs;    // disjoint arcs changed, each listing two seeds
    int extraSeeds;  // points whose lower bound rose
    bool pending;
    bool incremental;
  };
  // 100 nodes: 20 or 24 seeds incremental, 25 or 30 seeds full.
  const Case cases[] = {
      {10, 0, false, true}, {12, 0, false, true}, {12, 1, false, false}, {15, 0, false, false}, {1, 0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << 2 * c.seedArcs + c.extraSeeds << " seeds"
                                    << (c.pending ? ", full pending" : ""));
    PpNet pp;
    for (int i = 0; i < 100; ++i) pp.addNode(0, 1000);
    for (int k = 0; k < 50; ++k) pp.addArc(2 * k, 2 * k + 1, 1);
    pp.net.attach();
    if (!c.pending) {
      ASSERT_TRUE(pp.net.propagateFull());
    }
    for (int k = 0; k + 1 < c.seedArcs; ++k) {
      pp.arc(k).len += 1;
      pp.net.network.noteArcChanged(k);
    }
    for (int k = 0; k < c.extraSeeds; ++k) pp.net.network.noteLowerBoundRaised(99 - 2 * k);
    const std::uint64_t fullBefore = pp.net.fullPropagations;
    const int last = c.seedArcs - 1;
    pp.arc(last).len += 1;
    pp.net.network.noteArcChanged(last);
    EXPECT_EQ(pp.net.prefersIncremental(), c.incremental);
    pp.net.onArcLengthChanged(&pp.arc(last));
    EXPECT_EQ(pp.net.fullPropagations - fullBefore, c.incremental ? 0u : 1u);
    for (int k = 0; k < c.seedArcs; ++k) EXPECT_EQ(pp.node(2 * k + 1).lo, 2);
    EXPECT_TRUE(pp.net.network.forwardSeeds().empty());
    EXPECT_TRUE(pp.net.network.backwardSeeds().empty());
    EXPECT_FALSE(pp.net.network.fullPropagationPending());
  }
}

TEST(SPrecNetPropagationTest, InactiveNetworkOnlyListsTheSeedsOfAnArcChange) {
  PpNet pp;
  pp.addNode(0, 10);
  pp.addNode(0, 10);
  pp.addArc(0, 1, 4);
  pp.net.network.endFullPropagation();
  pp.net.onArcLengthChanged(&pp.arc(0));
  EXPECT_EQ(pp.node(1).lo, 0);
  EXPECT_EQ(pp.net.network.forwardSeeds().size(), 1u);
  pp.net.arcChanged(&pp.arc(0));
  EXPECT_EQ(pp.node(1).lo, 0);
  pp.net.attach();
  EXPECT_EQ(pp.arc(0).attached, 1);
  pp.net.arcChanged(&pp.arc(0));
  EXPECT_EQ(pp.node(1).lo, 4);
  EXPECT_EQ(pp.node(0).hi, 6);
}

TEST(SPrecNetPropagationTest, EmptyNetworkInitialPropagationDoesNothing) {
  PpNet pp;
  pp.net.attach();
  pp.net.initialPropagation();
  EXPECT_EQ(pp.net.fullPropagations, 0u);
  EXPECT_TRUE(pp.net.network.fullPropagationPending());
  pp.addNode(0, 5);
  pp.net.initialPropagation();
  EXPECT_EQ(pp.net.fullPropagations, 1u);
  EXPECT_FALSE(pp.net.network.fullPropagationPending());
}

// Lazy one-hop operations: a pull reads the neighbours once, a push writes
// them once, neither goes further.
TEST(SPrecNetPropagationTest, PullAndPushMoveBoundsOneHop) {
  PpNet pp;
  pp.addNode(5, 50);  // 0 -> 1 -> 2, lengths 2 and 3
  pp.addNode(0, 100);
  pp.addNode(0, 100);
  pp.addArc(0, 1, 2);
  pp.addArc(1, 2, 3);
  pp.net.pullBounds(1);
  EXPECT_EQ(pp.node(1).lo, 7);
  EXPECT_EQ(pp.node(1).hi, 97);
  EXPECT_EQ(pp.node(2).lo, 0);
  pp.node(1).setLowerBound(10);
  pp.node(1).setUpperBound(20);
  pp.net.pushBounds(1);
  EXPECT_EQ(pp.node(2).lo, 13);
  EXPECT_EQ(pp.node(0).hi, 18);
  EXPECT_EQ(pp.node(0).lo, 5);
}

// Nodes and arcs added after a save go at the restore, from the graph and
// from the owned lists; a restore with nothing added keeps the components.
TEST(SPrecNetPropagationTest, RestoreDropsWhatWasAddedSinceTheSave) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    PpNet pp;
    const PpInstance inst = ppRandomInstance(rng, 0.0);
    inst.build(pp);
    pp.net.propagateFull();
    pp.net.network.orderComponents();
    pp.net.save();
    const std::size_t nodes = pp.net.nodes.size();
    const std::size_t arcs = pp.net.arcs.size();
    std::vector<std::size_t> in, out;
    for (const auto& node : pp.net.nodes) {
      in.push_back(node->inArcs().size());
      out.push_back(node->outArcs().size());
    }
    pp.net.restore();
    EXPECT_TRUE(pp.net.network.componentsValid());
    const int newNodes = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i < newNodes; ++i) pp.addNode(0, 100);
    const int newArcs = std::uniform_int_distribution<int>(newNodes == 0 ? 1 : 0, 6)(rng);
    const auto n = static_cast<std::uint32_t>(pp.net.nodes.size());
    for (int k = 0; k < newArcs; ++k) {
      const auto from = std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
      const auto to = std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
      pp.addArc(from, to, 1);
    }
    pp.net.propagateMin(&pp.node(0));
    pp.net.restore();
    ASSERT_EQ(pp.net.nodes.size(), nodes);
    ASSERT_EQ(pp.net.arcs.size(), arcs);
    ASSERT_EQ(pp.net.network.nodes().size(), nodes);
    ASSERT_EQ(pp.net.network.arcs().size(), arcs);
    for (std::size_t i = 0; i < nodes; ++i) {
      EXPECT_EQ(pp.net.nodes[i]->inArcs().size(), in[i]);
      EXPECT_EQ(pp.net.nodes[i]->outArcs().size(), out[i]);
      EXPECT_EQ(pp.net.network.nodes()[i], pp.net.nodes[i].get());
    }
    for (std::size_t a = 0; a < arcs; ++a) EXPECT_EQ(pp.net.network.arcs()[a], pp.net.arcs[a].get());
    EXPECT_TRUE(pp.net.network.forwardSeeds().empty());
    EXPECT_TRUE(pp.net.network.backwardSeeds().empty());
    // The restored network propagates as before the additions.
    std::vector<std::int64_t> lo, hi;
    const bool feasible = ppBellmanFord(inst, lo, hi);
    PpInstance tightened = inst;
    for (std::size_t i = 0; i < nodes; ++i) {
      tightened.lo[i] = pp.node(i).lo;
      tightened.hi[i] = pp.node(i).hi;
    }
    if (feasible && ppBellmanFord(tightened, lo, hi)) {
      EXPECT_TRUE(pp.net.propagateFull());
    }
  }
}

// A constraint that only fills the model's object list.
class PpFiller final : public SConstraint {
 public:
  using SConstraint::SConstraint;
  int classCode() const override { return 1; }
  std::string print(bool) const override { return "filler"; }
};

// Listed arcs only, node by node then in list order, each after the
// network's name and the padding that aligns names in a model of 1,234
// objects (four spaces after "c7").
TEST(SPrecNetPropagationTest, VerbosePrintListsTheListedArcsUnderTheNetworksName) {
  PpNet pp;
  while (pp.model.objects.size() + pp.model.staticObjects.size() < 1234) {
    pp.model.objects.push_back(std::make_unique<PpFiller>(pp.model));
  }
  pp.addNode(0, 10);
  pp.addNode(0, 10);
  pp.addNode(0, 10);
  pp.addArc(1, 0, 2);
  pp.addArc(0, 2, -1);
  pp.addArc(2, 1, 0).listed = false;
  EXPECT_EQ(pp.net.print(false), "c7");
  EXPECT_EQ(pp.net.print(true), "c7    1 0 2 -1\n P c7    0 1 0 2");
}

TEST(SPrecNetPropagationTest, CompactKeepsTheStructure) {
  PpNet pp;
  for (int i = 0; i < 4; ++i) pp.addNode(0, 10);
  for (int k = 0; k < 3; ++k) pp.addArc(k, k + 1, 1);
  pp.net.compact();
  EXPECT_EQ(pp.net.network.arcs().size(), 3u);
  EXPECT_EQ(pp.net.nodes[1]->outArcs().size(), 1u);
  ASSERT_TRUE(pp.net.propagateFull());
  EXPECT_EQ(pp.node(3).lo, 3);
  EXPECT_EQ(pp.node(0).hi, 7);
}

// The same with interval variables of a model over an infinite horizon:
// end(A) -> start(B) and end(B) -> start(A). Two present intervals of
// positive minimum length make the first propagation fail with an interval
// as the model's conflict; an optional A becomes absent, B stays present
// and the propagation goes on to B's bounds; with the arcs of a chain only,
// the bounds follow the chain.
TEST(SPrecNetPropagationTest, IntervalsOnAPositiveCycleFailOrTheOptionalOneBecomesAbsent) {
  enum class Shape { PresentCycle, OptionalCycle, Chain };
  for (const Shape shape : {Shape::PresentCycle, Shape::OptionalCycle, Shape::Chain}) {
    SCOPED_TRACE(static_cast<int>(shape));
    SModel model;
    SIntervalVar* a = model.createIntervalVar(shape == Shape::OptionalCycle, 0, kInf, 0, kInf, 2, kInf);
    SIntervalVar* b = model.createIntervalVar(false, 0, kInf, 0, kInf, 3, kInf);
    if (shape == Shape::OptionalCycle) {
      ASSERT_FALSE(a->isPresent());
    }
    SPrecNet& net = *model.precNet;
    net.network.addArc(a->endNode->index(), b->startNode->index(), net.addFullListedArc(0));
    if (shape != Shape::Chain) {
      net.network.addArc(b->endNode->index(), a->startNode->index(), net.addFullListedArc(0));
    }
    const std::uint64_t before = net.arcRelaxations;
    const bool ok = stest::openNetworks(model);
    EXPECT_LT(net.arcRelaxations - before, 200u);
    EXPECT_EQ(ok, shape != Shape::PresentCycle);
    switch (shape) {
      case Shape::PresentCycle:
        EXPECT_TRUE(a->isFailed() || b->isFailed());
        EXPECT_NE(model.conflict, nullptr);
        break;
      case Shape::OptionalCycle:
        EXPECT_TRUE(a->isAbsent());
        EXPECT_TRUE(b->isPresent());
        EXPECT_FALSE(b->isFailed());
        EXPECT_EQ(model.conflict, nullptr);
        EXPECT_GE(b->domain.endMin, b->domain.startMin + 3);
        break;
      case Shape::Chain:
        EXPECT_EQ(model.conflict, nullptr);
        EXPECT_EQ(a->domain.endMin, 2);
        EXPECT_EQ(b->domain.startMin, 2);
        EXPECT_EQ(b->domain.endMin, 5);
        EXPECT_EQ(b->domain.endMax, kInf);
        break;
    }
  }
}

// The cycle closed after the first propagation. The relaxation from A's
// end, run as inside the model's fix-point (setters only queue their
// variables), ends after a few rounds over an infinite horizon: each
// interval moves its own end when its start moves, which the walk counts as
// a step. Through the fix-point itself (a narrowing of B, each interval's
// notification relaxing from its own nodes) the present intervals fail as
// well. A conflict for present intervals, A absent for an optional A.
TEST(SPrecNetPropagationTest, CycleClosedAfterTheFirstPropagationEndsThroughTheIntervals) {
  for (const bool optionalA : {false, true}) {
    for (const bool throughFixPoint : {false, true}) {
      // Full arcs join present ends; with an optional A, only the walk
      // that starts at A's own node is the network's to resolve.
      if (optionalA && throughFixPoint) continue;
      SCOPED_TRACE(testing::Message() << (optionalA ? "A optional" : "both present")
                                      << (throughFixPoint ? ", fix-point" : ", relaxation"));
      SModel model;
      SIntervalVar* a = model.createIntervalVar(optionalA, 0, kInf, 0, kInf, 2, kInf);
      SIntervalVar* b = model.createIntervalVar(false, 0, kInf, 0, kInf, 3, kInf);
      SPrecNet& net = *model.precNet;
      net.network.addArc(b->endNode->index(), a->startNode->index(), net.addFullListedArc(0));
      ASSERT_TRUE(stest::openNetworks(model));
      net.network.addArc(a->endNode->index(), b->startNode->index(), net.addFullListedArc(0));
      const std::uint64_t before = net.arcRelaxations;
      if (throughFixPoint) {
        b->setStartMin(3);
        EXPECT_LT(net.arcRelaxations - before, 400u);
      } else {
        model.setFlag(SModel::kSuspended);
        EXPECT_EQ(net.propagateMin(a->endNode), optionalA);
        EXPECT_LT(net.arcRelaxations - before, 100u);
      }
      EXPECT_EQ(model.conflict != nullptr, !optionalA);
      if (optionalA) {
        EXPECT_TRUE(a->isAbsent());
        EXPECT_TRUE(b->isPresent());
        EXPECT_FALSE(b->isFailed());
      } else {
        EXPECT_TRUE(a->isFailed() || b->isFailed());
      }
    }
  }
}

}  // namespace pprop_test
}  // namespace vorlan
