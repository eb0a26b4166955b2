/*
 * Runs the presence rules for hulls, collections, booleans and counts on small models and checks
 * what propagate changes. Model turns a Spec into a graph and commits the committed values; start
 * then creates the network for one rule and writes the tentative values on top. The difference
 * between the two states is the move, and the repairs are judged by which side the move left free.
 * closeSets has to come before start, because the network receives the collection moves when it is
 * built. The last test draws random models and compares each outcome with general promises instead
 * of a table.
 */
#include "localsearch/rules/intervals/RulePresence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_presence_test {

using testing_interval::Domain;
using testing_interval::Row;

// The sets draw their values from 0 to 3, and the helpers below walk this whole range to list or
// compare members.
constexpr std::uint32_t kDomain = 4;

// One interval decision of a model: its presence mode, its committed
// presence and the presence the move gives it. Every interval sits at
// [2 i, 2 i + 1) and keeps that window.
struct Itv {
  bool committed = false;
  bool tentative = false;
  // False gives the interval the always-present mode, and the rules that honour the mode then have
  // to repair the other side.
  bool optional = true;
};

// One set decision over [0, kDomain): committed and tentative members.
struct SetDecision {
  // A value found in one of the two sets but not in the other was touched by the move: with {1} ->
  // {1, 3}, value 3 was touched and value 1 was not.
  std::set<std::uint32_t> committed;
  std::set<std::uint32_t> tentative;
};

struct Spec {
  Spec() = default;
  // Booleans are not a parameter here. A test that needs them assigns the field before it builds
  // the Model.
  Spec(std::vector<Itv> i, std::vector<SetDecision> s = {}, bool f = false)
      : intervals(std::move(i)), sets(std::move(s)), family(f) {}
  std::vector<Itv> intervals;
  std::vector<SetDecision> sets;
  bool family = false;  // a collection family over every set
  // Boolean decisions after the sets: committed and tentative values.
  std::vector<std::pair<bool, bool>> booleans;
};

std::string describe(const Spec& s) {
  std::ostringstream os;
  // Text for failure messages. Booleans are not listed, as the random test that calls this draws
  // none.
  for (std::size_t i = 0; i < s.intervals.size(); ++i) {
    const Itv& v = s.intervals[i];
    os << "interval " << i << (v.optional ? " optional " : " mandatory ") << v.committed << " -> " << v.tentative
       << '\n';
  }
  for (std::size_t i = 0; i < s.sets.size(); ++i) {
    os << "set " << i << " {";
    for (auto x : s.sets[i].committed) os << ' ' << x;
    os << " } -> {";
    for (auto x : s.sets[i].tentative) os << ' ' << x;
    os << " }\n";
  }
  if (s.family) os << "family over the sets\n";
  return os.str();
}

// Nodes: the intervals 0 .. n - 1, then the sets, then the family (when
// asked for), one presence reader per interval and the objective (their
// sum with a constant).
class Model {
public:
  explicit Model(const Spec& spec, std::uint32_t seed = 3) : spec_(spec), random_(seed) {
    testing_interval::Spec rows;
    testing_interval::Structures extra;
    const auto n = static_cast<NodeIndex>(spec.intervals.size());
    // A node's index is its position in rows, so each block reads rows.rows.size() before it
    // pushes. Intervals come first so that interval i is node i, which the rules and the helpers
    // below rely on.
    for (NodeIndex i = 0; i < n; ++i) {
      rows.rows.push_back(Row{kind::kInterval});
      Domain d;
      // Wide enough for each window in these tests: interval 5 ends at 2 * 5 + 1 = 11.
      d.start = {0, 100};
      d.end = {0, 100};
      d.presenceMode =
          spec.intervals[i].optional ? NodeIntervalStructure::kOptional : NodeIntervalStructure::kAlwaysPresent;
      rows.domains[i] = d;
    }
    // extra runs parallel to rows, and the intervals get empty entries here because their data is
    // in rows.domains.
    extra.resize(n);
    for (std::size_t k = 0; k < spec.sets.size(); ++k) {
      const auto node = static_cast<NodeIndex>(rows.rows.size());
      sets_.push_back(node);
      rows.rows.push_back(Row{kind::kSet, {}, testing_interval::kInt, 0, 0});
      auto s = std::make_unique<NodeSetStructure>();
      s->node = node;
      s->domainSize = kDomain;
      s->minSize = 0;
      s->maxSize = kDomain;
      extra.push_back(std::move(s));
    }
    if (spec.family) {
      family_ = static_cast<NodeIndex>(rows.rows.size());
      rows.rows.push_back(Row{kind::kCollectionFamily, sets_, testing_interval::kInt, 0, 0});
      auto f = std::make_unique<NodeCollectionFamilyStructure>();
      f->node = family_;
      f->nbValues = kDomain;
      // A value may be held by none of the sets or by all of them, so the family puts no limit of
      // its own on where a value goes.
      f->globalOccurrence = {0, static_cast<double>(sets_.size())};
      extra.push_back(std::move(f));
    }
    for (std::size_t k = 0; k < spec.booleans.size(); ++k) {
      booleans_.push_back(static_cast<NodeIndex>(rows.rows.size()));
      rows.rows.push_back(Row{kind::kBoolean, {}, testing_interval::kBool, 0, 1});
      // Booleans have no structure. The empty entry keeps extra as long as rows, so that positions
      // still match node indices.
      extra.push_back(nullptr);
    }
    std::vector<NodeIndex> presences;
    for (NodeIndex i = 0; i < n; ++i) {
      presences.push_back(static_cast<NodeIndex>(rows.rows.size()));
      rows.rows.push_back(Row{kind::kPresence, {i}, testing_interval::kBool, 0, 1});
    }
    presences.push_back(static_cast<NodeIndex>(rows.rows.size()));
    rows.rows.push_back(testing_interval::constant(0));
    rows.objective = static_cast<NodeIndex>(rows.rows.size());
    rows.rows.push_back(Row{kind::kSum, presences, testing_interval::kInt, 0, static_cast<double>(n)});
    kernel_ = testing_interval::kernelOf(rows, std::move(extra));
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
    for (NodeIndex i = 0; i < n; ++i) setPresence(i, spec.intervals[i].committed);
    for (std::size_t k = 0; k < sets_.size(); ++k) setMembers(sets_[k], spec.sets[k].committed);
    for (std::size_t k = 0; k < booleans_.size(); ++k) dag_->setScalarValue(booleans_[k], spec.booleans[k].first);
    // Evaluating and committing turns these values into the committed state. Without it the values
    // written later by start could not be told apart as a move.
    dag_->evaluateUpToLevel({kernel_->nbPriorities, false});
    dag_->commit();
  }

  // Gives the network, from start on, a move structure of the collection
  // decisions in which the sets `closed` are closed.
  void closeSets(const std::vector<std::size_t>& closed) {
    // The record, the tracker and the move structure are built on one another, so they are kept as
    // members and declared in the same order, which destroys them in reverse.
    collectionRecord_ = std::make_unique<CollectionVarFixedFields>(*kernel_, std::vector<std::vector<std::uint32_t>>{},
                                                                    std::vector<std::vector<std::uint32_t>>{});
    tracker_ = std::make_unique<OccurrenceTracker>(*collectionRecord_, *dag_);
    collectionMoves_ = std::make_unique<CollectionVarMoveStructure>(*dag_, *collectionRecord_, *tracker_, nullptr,
                                                                    movesRandom_);
    std::vector<NodeIndex> nodes;
    // Callers count sets from 0, while the move structure wants node indices: with one interval in
    // front, set 0 is node 1.
    for (const std::size_t k : closed) nodes.push_back(sets_[k]);
    collectionMoves_->setClosedCollections(nodes);
  }

  // Hands the rule to fixed fields and a network, then applies the move.
  const Rule& start(std::unique_ptr<Rule> rule) {
    // Ownership of the rule goes through the detected rules to the fixed fields. The reference
    // returned points into them and is valid while the Model lives and start is not called again.
    DetectedRules detected;
    detected.rules.push_back(std::move(rule));
    fixedFields_ = std::make_unique<RulesNetworkFixedFields>(*kernel_, parameters_, std::move(detected));
    // The last argument is null unless closeSets was called, and then no collection is closed.
    network_ = std::make_unique<RulesNetwork>(*fixedFields_, *dag_, random_, true, nullptr, nullptr,
                                              collectionMoves_.get());
    // Written after the commit in the constructor and not committed themselves, so these values
    // are the open move that propagate finds.
    for (NodeIndex i = 0; i < spec_.intervals.size(); ++i) setPresence(i, spec_.intervals[i].tentative);
    for (std::size_t k = 0; k < sets_.size(); ++k) setMembers(sets_[k], spec_.sets[k].tentative);
    for (std::size_t k = 0; k < booleans_.size(); ++k) dag_->setScalarValue(booleans_[k], spec_.booleans[k].second);
    return *fixedFields_->rules().front();
  }

  RulesNetwork& network() { return *network_; }
  Dag& dag() { return *dag_; }
  NodeIndex set(std::size_t k) const { return sets_[k]; }
  NodeIndex family() const { return family_; }
  NodeIndex boolean(std::size_t k) const { return booleans_[k]; }
  double booleanValue(std::size_t k) const { return dag_->tValue(booleans_[k]); }

  const NodeInterval& interval(NodeIndex i) const { return static_cast<const NodeInterval&>(dag_->handler(i)); }
  bool present(NodeIndex i) const { return interval(i).tentativePresent(); }
  bool holds(std::size_t k, std::uint32_t v) const {
    return collectionDataOf<double>(*dag_, sets_[k])->containsIndex(v);
  }
  std::set<std::uint32_t> members(std::size_t k) const {
    std::set<std::uint32_t> out;
    // Reads the tentative membership, so a repair shows up here at once.
    for (std::uint32_t v = 0; v < kDomain; ++v) {
      if (holds(k, v)) out.insert(v);
    }
    return out;
  }
  // The tentative presences and memberships, to compare before and after.
  std::string state() const {
    // One digit per interval, then the members of each set: "0 {} {} {0}" is an absent interval,
    // two empty sets and a set holding 0. Booleans are not part of it, so their tests read them
    // separately.
    std::ostringstream os;
    for (NodeIndex i = 0; i < spec_.intervals.size(); ++i) os << present(i);
    for (std::size_t k = 0; k < sets_.size(); ++k) {
      os << " {";
      for (auto v : members(k)) os << v;
      os << '}';
    }
    return os.str();
  }
  // Every interval kept its window.
  bool windowsKept() const {
    for (NodeIndex i = 0; i < spec_.intervals.size(); ++i) {
      // An exact comparison is enough, since these small whole numbers have exact double values.
      if (interval(i).tentativeStart() != 2.0 * i || interval(i).tentativeEnd() != 2.0 * i + 1) return false;
    }
    return true;
  }

private:
  // The window is written again unchanged, so a move made this way differs from the committed
  // state in presence alone.
  void setPresence(NodeIndex i, bool present) { dag_->setIntervalValue(i, 2.0 * i, 2.0 * i + 1, present); }
  void setMembers(NodeIndex node, const std::set<std::uint32_t>& members) {
    // The new members replace the old ones, so the set is emptied first. A value that is removed
    // and added again ends as it was committed and counts as untouched.
    dag_->clearSet(node);
    for (auto v : members) dag_->addSetElement(node, v);
  }

  // A copy, because tests pass temporaries and start reads the tentative values after the
  // constructor has returned.
  Spec spec_;
  RandomGenerator random_;
  RulesNetworkParameters parameters_ = testing_rules::defaultParameters();
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::vector<NodeIndex> sets_;
  std::vector<NodeIndex> booleans_;
  NodeIndex family_ = RulePresenceContains::kNone;
  // Separate from random_, so that closing sets does not shift the draws made through the network.
  RandomGenerator movesRandom_{5};
  std::unique_ptr<CollectionVarFixedFields> collectionRecord_;
  std::unique_ptr<OccurrenceTracker> tracker_;
  std::unique_ptr<CollectionVarMoveStructure> collectionMoves_;
  std::unique_ptr<RulesNetworkFixedFields> fixedFields_;
  // Declared last and so destroyed first, while the graph, the fixed fields and the collection
  // moves it was built on still exist.
  std::unique_ptr<RulesNetwork> network_;
};

Itv moved(bool from, bool to) { return Itv{from, to, true}; }
Itv kept(bool p) { return Itv{p, p, true}; }

// Half open like the windows: range(2, 3) is {2} and range(0, 0) is empty.
std::vector<NodeIndex> range(NodeIndex from, NodeIndex to) {
  std::vector<NodeIndex> out;
  for (NodeIndex i = from; i < to; ++i) out.push_back(i);
  return out;
}

// --- Hull

TEST(RulePresenceIntervalHullTest, TheMajorityOfTheMoveSetsTheTargetAndOneHullIntervalIsDrawn) {
  // Equated 0, 1, 4 (0 and 4 made present), hull operands 2, 3, 5 (2 made
  // absent): two appeared, one disappeared, so the target is present; no
  // hull interval is left present, so one of them is drawn.
  const Spec spec{{moved(false, true), kept(false), moved(true, false), kept(false), moved(false, true), kept(false)}};
  std::set<NodeIndex> chosen;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    // Unsigned multiplication wraps around, and as the factor is odd, different seeds stay
    // different.
    Model m(spec, seed * 2654435761u);
    // The groups are, in order, the intervals only equated with the hull, those equated with it
    // and also its operands, and those only its operands.
    const Rule& rule = m.start(std::make_unique<RulePresenceIntervalHull>(
        std::vector<NodeIndex>{0, 1, 4}, std::vector<NodeIndex>{}, std::vector<NodeIndex>{2, 3, 5}));
    ASSERT_FALSE(rule.isSatisfied(m.network()));
    EXPECT_EQ(rule.propagate(m.network()), RuleStatus::Holds);
    // Interval 1 was left alone by the move and still has to come, because each equated interval
    // takes the target.
    EXPECT_TRUE(m.present(0) && m.present(1) && m.present(4)) << m.state();
    std::uint32_t hullPresent = 0;
    for (const NodeIndex i : {2u, 3u, 5u}) {
      if (m.present(i)) {
        ++hullPresent;
        chosen.insert(i);
      }
    }
    // One present operand already makes the hull present, so bringing back more would be needless
    // change. Interval 2 may be the one drawn even though the move has just removed it.
    EXPECT_EQ(hullPresent, 1u) << m.state();
    EXPECT_TRUE(rule.isSatisfied(m.network()));
    EXPECT_TRUE(m.windowsKept());
  }
  EXPECT_GT(chosen.size(), 1u) << "the hull interval is drawn, not fixed";
}

TEST(RulePresenceIntervalHullTest, ATieIsBrokenByOneRandomBit) {
  // 0 appeared and 1 disappeared: both outcomes over a few seeds.
  Spec spec{{moved(false, true), moved(true, false), kept(false)}};
  std::set<bool> outcomes;
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    Model m(spec, seed * 2654435761u);
    // Both moved intervals are equated and operands at once, so one appearance stands against one
    // disappearance and there is no majority.
    const Rule& rule = m.start(std::make_unique<RulePresenceIntervalHull>(std::vector<NodeIndex>{},
                                                                          std::vector<NodeIndex>{0, 1}, range(2, 3)));
    ASSERT_EQ(rule.propagate(m.network()), RuleStatus::Holds);
    EXPECT_TRUE(rule.isSatisfied(m.network())) << m.state();
    // Both are equated with the same hull, so they must end alike whichever way the draw goes.
    EXPECT_EQ(m.present(0), m.present(1));
    outcomes.insert(m.present(0));
  }
  EXPECT_EQ(outcomes.size(), 2u);
}

TEST(RulePresenceIntervalHullTest, AbsentTargetClearsTheHullAndAHullWithoutOperandsForcesAbsence) {
  // 0 and 1 disappeared, 2 (hull only) stayed present: everything absent.
  Model m({{moved(true, false), moved(true, false), kept(true)}});
  // Two intervals went and none came, so the target is absent. A hull is absent only without
  // present operands, so interval 2 has to go although the move did not touch it.
  const Rule& rule = m.start(std::make_unique<RulePresenceIntervalHull>(std::vector<NodeIndex>{0},
                                                                        std::vector<NodeIndex>{1}, range(2, 3)));
  ASSERT_EQ(rule.propagate(m.network()), RuleStatus::Holds);
  EXPECT_EQ(m.state(), "000");
  // presence(x) = presence(hull()): x must go, even when the move added it.
  Model empty({{moved(false, true)}});
  // The majority alone would say present, as one interval appeared. With no operand that could
  // make the hull present, the target has to be absent all the same.
  const Rule& none = empty.start(
      std::make_unique<RulePresenceIntervalHull>(std::vector<NodeIndex>{0}, std::vector<NodeIndex>{}, range(0, 0)));
  ASSERT_EQ(none.propagate(empty.network()), RuleStatus::Holds);
  EXPECT_FALSE(empty.present(0));
  EXPECT_TRUE(none.isSatisfied(empty.network()));
}

TEST(RulePresenceIntervalHullTest, TextListsTheGroups) {
  const RulePresenceIntervalHull rule({4}, {1, 2}, {3});
  // The decisions are the three groups in constructor order, 4 then 1 2 then 3, which makes 1 + 2
  // + 1 = 4. The text is compared character by character, including the space after each index.
  EXPECT_EQ(rule.toString(),
            "      rule_presence_interval_hull: , intervalIdsOnly [4 ], intervalIntersection [1 2 ], "
            "hullIntervalIdsOnly [3 ], nbDecisions 4, decisions [4 1 2 3 ]");
  EXPECT_EQ(rule.level(), 0);
}

// --- Contains

TEST(RulePresenceContainsTest, TheSideTheMoveLeftFreeIsRepaired) {
  struct Case {
    const char* what;
    Itv interval;
    std::set<std::uint32_t> committed, tentative;  // the set
    RuleStatus status;
    bool present;       // afterwards
    bool holdsValue;    // afterwards
  };
  const std::uint32_t v = 2;
  // What counts for the set side is the value 2 alone. In the second row the move took 2 out, so
  // that side is settled and the untouched interval goes. In the third both sides were moved into
  // disagreement and no free side is left. In the last row the move added 3, which has no bearing
  // on the relation: 2 is missing and the interval is absent.
  const Case cases[] = {
      {"the move made the interval present; the untouched set gains v", moved(false, true), {}, {}, RuleStatus::Holds,
       true, true},
      {"the move took v out; the untouched interval goes", kept(true), {2}, {}, RuleStatus::Holds, false, false},
      {"both moved: nothing may be repaired", moved(false, true), {2}, {}, RuleStatus::Failed, true, false},
      {"a mandatory interval made present keeps the set side", Itv{true, true, false}, {}, {}, RuleStatus::Holds,
       true, true},
      {"already consistent", kept(false), {1}, {1, 3}, RuleStatus::Holds, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m({{c.interval}, {SetDecision{c.committed, c.tentative}}});
    // Either the collection or the family is given, and kNone stands in for the other. The last
    // argument lists the nodes of the rule, the interval first.
    const Rule& rule = m.start(std::make_unique<RulePresenceContains>(0, m.set(0), RulePresenceContains::kNone, v,
                                                                      std::vector<NodeIndex>{0, m.set(0)}));
    EXPECT_EQ(rule.propagate(m.network()), c.status);
    EXPECT_EQ(m.present(0), c.present);
    EXPECT_EQ(m.holds(0, v), c.holdsValue);
    EXPECT_EQ(rule.isSatisfied(m.network()), c.status == RuleStatus::Holds);
    EXPECT_FALSE(rule.hasStructure());
  }
}

// The tie presence(x) == b, and the negated one presence(x) != b, whose
// repairs go toward the opposite value of the boolean.
TEST(RulePresenceBoolTest, TheSideTheMoveLeftFreeIsRepaired) {
  struct Case {
    const char* what;
    Itv interval;
    std::pair<bool, bool> boolean;  // committed, tentative
    RuleStatus status;
    bool present;  // afterwards
    double value;  // of the boolean afterwards
    // Defaults to the plain tie, so the rows for presence(x) == b leave it out.
    bool negated = false;
  };
  // When both sides moved, the plain tie fails on unlike values, presence 1 with boolean 0, and
  // the negated one on equal values, presence 1 with boolean 1. In both cases the values of the
  // move are left as they are.
  const Case cases[] = {
      {"the move made the interval present; the untouched boolean follows", moved(false, true), {false, false},
       RuleStatus::Holds, true, 1},
      {"the move cleared the boolean; the untouched interval goes", kept(true), {true, false}, RuleStatus::Holds,
       false, 0},
      {"the move set the boolean; the untouched interval comes", kept(false), {false, true}, RuleStatus::Holds, true,
       1},
      {"both moved apart: nothing may be repaired", moved(false, true), {true, false}, RuleStatus::Failed, true, 0},
      {"a mandatory interval keeps its presence; the boolean follows", Itv{true, true, false}, {false, false},
       RuleStatus::Holds, true, 1},
      {"already consistent", kept(false), {false, false}, RuleStatus::Holds, false, 0},
      {"negated: the move made the interval present; the untouched boolean goes to 0", moved(false, true),
       {true, true}, RuleStatus::Holds, true, 0, true},
      {"negated: the move set the boolean; the untouched interval goes", kept(true), {false, true},
       RuleStatus::Holds, false, 1, true},
      {"negated: the move cleared the boolean; the untouched interval comes", kept(false), {true, false},
       RuleStatus::Holds, true, 0, true},
      {"negated: both moved alike: nothing may be repaired", moved(false, true), {false, true}, RuleStatus::Failed,
       true, 1, true},
      {"negated: a mandatory interval keeps its presence; the boolean goes to 0", Itv{true, true, false},
       {true, true}, RuleStatus::Holds, true, 0, true},
      {"negated: already consistent", kept(false), {true, true}, RuleStatus::Holds, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spec spec({c.interval});
    // Set before the Model is built, as its constructor creates one node per entry.
    spec.booleans = {c.boolean};
    Model m(spec);
    const Rule& rule = m.start(std::make_unique<RulePresenceBool>(0, m.boolean(0), c.negated));
    EXPECT_EQ(rule.propagate(m.network()), c.status);
    EXPECT_EQ(m.present(0), c.present);
    // A boolean decision is read as a number, 0 or 1.
    EXPECT_EQ(m.booleanValue(0), c.value);
    EXPECT_EQ(rule.isSatisfied(m.network()), c.status == RuleStatus::Holds);
    EXPECT_TRUE(m.windowsKept());
  }
}

TEST(RulePresenceContainsTest, FamilyMemberThatGainedTheValueLeavesTheDecisionToTheInterval) {
  // Interval absent; set 1 gained v in this move. Free interval: it becomes
  // present. Interval moved (made absent): nothing may be repaired.
  const std::uint32_t v = 1;
  // Value 1 is in neither state of the first set, while the second set has it in the tentative
  // state only, which marks it as gained by the move.
  const SetDecision untouched{{}, {}};
  const SetDecision gained{{}, {1}};
  for (const bool intervalMoved : {false, true}) {
    SCOPED_TRACE(intervalMoved ? "interval moved" : "interval free");
    Model m({{intervalMoved ? moved(true, false) : kept(false)}, {untouched, gained}, true});
    const Rule& rule = m.start(std::make_unique<RulePresenceContains>(
        0, RulePresenceContains::kNone, m.family(), v, std::vector<NodeIndex>{0, m.set(0), m.set(1)}));
    EXPECT_TRUE(rule.hasStructure());
    // Set 1 has just gained the value, so it may not lose it again and the family keeps containing
    // it. The only way out is to make the interval present, and that is closed when the move has
    // made it absent.
    EXPECT_EQ(rule.propagate(m.network()), intervalMoved ? RuleStatus::Failed : RuleStatus::Holds);
    EXPECT_EQ(m.present(0), !intervalMoved);
    EXPECT_TRUE(m.holds(1, v));
  }
}

TEST(RulePresenceContainsTest, FamilyRepairsTheCollectionSide) {
  const std::uint32_t v = 3;
  // The interval was made present and no member holds v: one member that
  // did not lose v in this move takes it (set 0 lost it).
  Model present({{moved(false, true)}, {SetDecision{{3}, {}}, SetDecision{{}, {}}, SetDecision{{}, {}}}, true});
  const Rule& rule = present.start(std::make_unique<RulePresenceContains>(
      0, RulePresenceContains::kNone, present.family(), v,
      std::vector<NodeIndex>{0, present.set(0), present.set(1), present.set(2)}));
  EXPECT_EQ(rule.propagate(present.network()), RuleStatus::Holds);
  EXPECT_FALSE(present.holds(0, v));
  // One member with the value is enough for the family to contain it, so exactly one of sets 1 and
  // 2 takes it. Set 0 is passed over, since giving the value back would undo the move.
  EXPECT_EQ(present.holds(1, v) + present.holds(2, v), 1);
  EXPECT_TRUE(present.present(0));
  // The interval was made absent: every member holding v since before
  // loses it.
  Model absent({{moved(true, false)}, {SetDecision{{3}, {3}}, SetDecision{{}, {}}, SetDecision{{3, 0}, {3, 0}}}, true});
  const Rule& other = absent.start(std::make_unique<RulePresenceContains>(
      0, RulePresenceContains::kNone, absent.family(), v,
      std::vector<NodeIndex>{0, absent.set(0), absent.set(1), absent.set(2)}));
  EXPECT_EQ(other.propagate(absent.network()), RuleStatus::Holds);
  // The family stops containing 3 only when no member holds it, so sets 0 and 2 both lose it. The
  // 0 in set 2 is another value and stays.
  EXPECT_EQ(absent.state(), "0 {} {} {0}");
  EXPECT_TRUE(other.isSatisfied(absent.network()));
}

// A collection the moves leave unchanged (closed by the collection
// strategy) is no side a repair may take: the interval is repaired instead,
// another member of the family takes the value, or the rule fails.
TEST(RulePresenceContainsTest, AClosedCollectionIsNeverChanged) {
  const std::uint32_t v = 3;
  {
    SCOPED_TRACE("no family: a present interval whose closed set lacks v goes");
    Model m({{kept(true)}, {SetDecision{{}, {}}}});
    // The move changed nothing in this model, so either side could be repaired. Closing the set
    // leaves the interval as the only candidate.
    m.closeSets({0});
    const Rule& rule = m.start(std::make_unique<RulePresenceContains>(0, m.set(0), RulePresenceContains::kNone, v,
                                                                      std::vector<NodeIndex>{0, m.set(0)}));
    EXPECT_EQ(rule.propagate(m.network()), RuleStatus::Holds);
    EXPECT_EQ(m.state(), "0 {}");
  }
  {
    SCOPED_TRACE("no family: the interval moved and the set is closed");
    Model m({{moved(false, true)}, {SetDecision{{}, {}}}});
    m.closeSets({0});
    const Rule& rule = m.start(std::make_unique<RulePresenceContains>(0, m.set(0), RulePresenceContains::kNone, v,
                                                                      std::vector<NodeIndex>{0, m.set(0)}));
    // The move settled the interval and the set is closed, so no side is left and the state stays
    // as the move made it.
    EXPECT_EQ(rule.propagate(m.network()), RuleStatus::Failed);
    EXPECT_EQ(m.state(), "1 {}");
  }
  const struct {
    const char* what;
    // Positions of the sets and not node indices, as closeSets expects them.
    std::vector<std::size_t> closed;
    RuleStatus status;
    std::string state;
  } familyCases[] = {
      {"set 1 closed: set 2 takes v", {1}, RuleStatus::Holds, "1 {} {} {3}"},
      {"set 2 closed: set 1 takes v", {2}, RuleStatus::Holds, "1 {} {3} {}"},
      {"both open members closed: nothing may take v", {1, 2}, RuleStatus::Failed, "1 {} {} {}"},
  };
  for (const auto& c : familyCases) {
    SCOPED_TRACE(c.what);
    // Several seeds, because with one draw the open set might be picked by luck even if the closed
    // one were still a candidate.
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      // The interval was made present; set 0 lost v in this move.
      Model m({{moved(false, true)}, {SetDecision{{3}, {}}, SetDecision{{}, {}}, SetDecision{{}, {}}}, true}, seed);
      m.closeSets(c.closed);
      const Rule& rule = m.start(std::make_unique<RulePresenceContains>(
          0, RulePresenceContains::kNone, m.family(), v, std::vector<NodeIndex>{0, m.set(0), m.set(1), m.set(2)}));
      EXPECT_EQ(rule.propagate(m.network()), c.status) << seed;
      EXPECT_EQ(m.state(), c.state) << seed;
    }
  }
}

// --- Alternative

TEST(RulePresenceAlternativeTest, TheGapIsClosedByFlippingUntouchedOptionalIntervals) {
  struct Case {
    const char* what;
    std::vector<Itv> intervals;
    std::vector<NodeIndex> left, right;
    double constant;
    std::int32_t mode;
    RuleStatus status;
    // Counts the present intervals of the left group alone. Changes on the right show up through
    // isSatisfied and, after a failure, through the state.
    std::uint32_t leftPresentAfter;
  };
  // Absent although its mode is always present. Flipping it would close the gap in its row, so it
  // shows that the mode keeps it from being a candidate.
  const Itv mandatoryAbsent{false, false, false};
  // The relation is present(left) - present(right) <= constant, or = in mode 2. In the first row 0
  // - 1 = -1 is one short of 0, so one left interval comes. With three present and at most 1
  // allowed, 3 - 1 = 2 go. In the last row two more are needed, but interval 1 was moved, so the
  // single candidate is not enough and even that one stays as it is.
  const Case cases[] = {
      {"equal, one right present, three left absent: one becomes present",
       {kept(false), kept(false), kept(false), kept(true)}, {0, 1, 2}, {3}, 0, 2, RuleStatus::Holds, 1},
      {"at most with room to spare holds", {kept(false), kept(true)}, {0}, {1}, 0, 1, RuleStatus::Holds, 0},
      {"at most 1 of three present: two go", {kept(true), kept(true), kept(true)}, {0, 1, 2}, {}, 1, 1,
       RuleStatus::Holds, 1},
      {"intervals the move made present are kept", {moved(false, true), moved(false, true), kept(false)}, {0, 1, 2},
       {}, 1, 1, RuleStatus::Failed, 2},
      {"a mandatory interval is never flipped", {mandatoryAbsent, moved(false, true)}, {0}, {1}, 0, 2,
       RuleStatus::Failed, 0},
      {"too few candidates: nothing moves", {kept(false), moved(true, false)}, {0, 1}, {}, 2, 2, RuleStatus::Failed,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m(Spec(c.intervals));
    const Rule& rule = m.start(std::make_unique<RulePresenceAlternative>(c.left, c.right, c.constant, c.mode));
    // Taken after start, so it already contains the move and a later difference comes from the
    // repair.
    const std::string before = m.state();
    EXPECT_EQ(rule.propagate(m.network()), c.status);
    std::uint32_t leftPresent = 0;
    for (const NodeIndex x : c.left) leftPresent += m.present(x) ? 1 : 0;
    EXPECT_EQ(leftPresent, c.leftPresentAfter) << m.state();
    if (c.status == RuleStatus::Failed) {
      // The rule has to know that it has enough candidates before it flips the first one, or a
      // failure would leave a partial repair behind.
      EXPECT_EQ(m.state(), before);
    }
    EXPECT_EQ(rule.isSatisfied(m.network()), c.status == RuleStatus::Holds);
  }
}

// --- Oracle: random small models, fixed seed.

Itv drawItv(std::mt19937& gen) {
  Itv v;
  // About four intervals in five are optional.
  v.optional = gen() % 5 != 0;
  // A mandatory interval is drawn as present and the move leaves it so. An optional one starts
  // either way, and the move flips its presence in about a third of the draws.
  v.committed = v.optional ? gen() % 2 == 1 : true;
  v.tentative = v.optional && gen() % 3 == 0 ? !v.committed : v.committed;
  return v;
}

SetDecision drawSet(std::mt19937& gen) {
  SetDecision s;
  for (std::uint32_t v = 0; v < kDomain; ++v) {
    const bool c = gen() % 2 == 1;
    // The move toggles about a quarter of the memberships, so most values stay free for a repair.
    const bool t = gen() % 4 == 0 ? !c : c;
    if (c) s.committed.insert(v);
    if (t) s.tentative.insert(v);
  }
  return s;
}

// What a repair may have done: flipped the presence of optional intervals
// whose presence the move left alone, and toggled memberships the move
// left alone; starts and ends never move.
void expectAllowedChanges(const Spec& spec, Model& m, const std::string& trace) {
  // spec has to be the one the Model was built from, since it supplies the committed and tentative
  // values that m is compared with.
  EXPECT_TRUE(m.windowsKept()) << trace;
  for (NodeIndex i = 0; i < spec.intervals.size(); ++i) {
    const Itv& v = spec.intervals[i];
    if (m.present(i) != v.tentative) {
      // A presence that differs from the tentative one was flipped by the repair. That is allowed
      // if the move had not changed it: present before and after the move may become absent, but
      // absent made present by the move may not.
      EXPECT_TRUE(v.optional && v.committed == v.tentative) << "interval " << i << '\n' << trace;
    }
  }
  for (std::size_t k = 0; k < spec.sets.size(); ++k) {
    for (std::uint32_t x = 0; x < kDomain; ++x) {
      const bool was = spec.sets[k].tentative.contains(x);
      if (m.holds(k, x) != was) {
        // The same condition for a membership: a value held in both states may be taken out, while
        // one that the move added has to stay.
        EXPECT_EQ(spec.sets[k].committed.contains(x), was) << "set " << k << " value " << x << '\n' << trace;
      }
    }
  }
}

TEST(RulePresenceOracleTest, AfterHoldsTheRelationHoldsAndAFailureMovesNothing) {
  // With a fixed seed this generator gives the same sequence in each run, so a failing round can
  // be reproduced.
  std::mt19937 gen(20261231);
  int repaired = 0;
  int failed = 0;
  for (int round = 0; round < 400; ++round) {
    Spec spec;
    // Between 2 and 6 intervals.
    const auto n = static_cast<NodeIndex>(2 + gen() % 5);
    for (NodeIndex i = 0; i < n; ++i) spec.intervals.push_back(drawItv(gen));
    // The rounds take turns: 0 is the hull rule, 1 the contains rule and 2 the alternative rule.
    const int which = round % 3;
    if (which == 1) {
      const std::size_t nbSets = 1 + gen() % 3;
      for (std::size_t k = 0; k < nbSets; ++k) spec.sets.push_back(drawSet(gen));
      // With two or three sets the rule goes through the family. A single set is used directly or
      // as a family of one, so both forms are covered.
      spec.family = nbSets > 1 || gen() % 2 == 0;
    }
    // The added 1 keeps the seed of the first round from being 0.
    Model m(spec, static_cast<std::uint32_t>(round + 1) * 2654435761u);
    std::unique_ptr<Rule> made;
    std::ostringstream what;
    bool mayFail = true;
    if (which == 0) {
      // Hull: three disjoint groups drawn over the intervals; hull
      // intervals optional so that the relation can be met.
      std::vector<NodeIndex> groups[3];
      // Each interval lands in exactly one group, and any group may stay empty, including all the
      // operands of the hull.
      for (NodeIndex i = 0; i < n; ++i) groups[gen() % 3].push_back(i);
      what << "hull ids " << groups[0].size() << " intersection " << groups[1].size() << " hull "
           << groups[2].size();
      made = std::make_unique<RulePresenceIntervalHull>(groups[0], groups[1], groups[2]);
      // The hull rule may change moved intervals as well, so a failure counts as an error in these
      // rounds.
      mayFail = false;
    } else if (which == 1) {
      const auto v = static_cast<std::uint32_t>(gen() % kDomain);
      // Interval 0 is the one the rule ties to the collections, and the others are only bystanders
      // in the model.
      std::vector<NodeIndex> watched{0};
      for (std::size_t k = 0; k < spec.sets.size(); ++k) watched.push_back(m.set(k));
      what << "contains value " << v;
      if (spec.family) {
        made = std::make_unique<RulePresenceContains>(0, RulePresenceContains::kNone, m.family(), v, watched);
      } else {
        made = std::make_unique<RulePresenceContains>(0, m.set(0), RulePresenceContains::kNone, v,
                                                      std::vector<NodeIndex>{0, m.set(0)});
      }
    } else {
      std::vector<NodeIndex> left, right;
      for (NodeIndex i = 0; i < n; ++i) {
        // A draw of 2 leaves the interval out of the rule.
        const auto g = gen() % 3;
        if (g == 0) left.push_back(i);
        if (g == 1) right.push_back(i);
      }
      // From -1 to 2, so some relations hold at once, some can be repaired and some cannot be met.
      const double constant = static_cast<double>(gen() % 4) - 1;
      const std::int32_t mode = gen() % 2 == 0 ? 1 : 2;
      what << "alternative left " << left.size() << " right " << right.size() << " constant " << constant
           << " mode " << mode;
      made = std::make_unique<RulePresenceAlternative>(left, right, constant, mode);
    }
    const Rule& rule = m.start(std::move(made));
    const std::string before = m.state();
    // Built before propagate so that a failure message shows the state the rule started from.
    const std::string trace = describe(spec) + what.str() + "\nbefore " + before;
    const RuleStatus status = rule.propagate(m.network());
    if (status == RuleStatus::Holds) {
      EXPECT_TRUE(rule.isSatisfied(m.network())) << trace << "\nafter " << m.state();
      // A relation that held from the start also returns Holds, so only rounds where the state
      // changed count as repaired.
      repaired += m.state() != before ? 1 : 0;
    } else {
      ++failed;
      EXPECT_TRUE(mayFail) << trace;
      // Holds and Failed are the only outcomes accepted here, and any other status is an error.
      EXPECT_EQ(status, RuleStatus::Failed) << trace;
      EXPECT_EQ(m.state(), before) << trace;
    }
    // The hull rule moves what its relation needs, the others only what
    // the move left free.
    if (which != 0) expectAllowedChanges(spec, m, trace + "\nafter " + m.state());
  }
  // The rounds reach both outcomes, and repairs that move something.
  EXPECT_GT(repaired, 50);
  // These two counts keep the test meaningful: if the draws gave relations that nearly always held
  // already, the checks above would pass without testing a repair or a failure.
  EXPECT_GT(failed, 10);
}

}  // namespace rule_presence_test
}  // namespace vorlan
