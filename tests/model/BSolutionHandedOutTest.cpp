// Values a solution hands out: valid while the solution keeps them, detached
// (never freed) once it replaces or drops them.
#include "model/BSolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/Errors.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"

namespace vorlan {
namespace b_solution_handed_out_test {

std::vector<std::int64_t> valuesOf(const BCollection& c) {
  std::vector<std::int64_t> values(c.count());
  c.copy(values.data(), 0, c.count());
  return values;
}

// Decisions x (integer), l1, l2 (lists) and s1 (a set), and computed values
// of every shape the evaluator hands out: a computed collection, operand
// views over decisions (lists, sets), over computed values (ints) and over
// views (nested), and an array owning copies of its sub-arrays (mapped).
struct HandedOutModel {
  HandedOutModel() {
    x = t.intDecision(0, 10);
    l1 = t.list(6);
    l2 = t.list(6);
    s1 = t.set(6);
    unionOf = t.node(op::kUnion, {l1, s1});
    lists = t.node(op::kArray, {l1, l2});
    sets = t.node(op::kArray, {s1});
    ints = t.node(op::kArray, {x, t.node(op::kSum, {x, t.integer(1)})});
    nested = t.node(op::kArray, {ints, t.node(op::kArray, {x})});
    mapped = t.node(op::kArray, {t.range(0, 3), t.lambda([this](std::uint32_t i) {
                                   return t.node(op::kArray, {i, x});
                                 })});
    t.close();
  }

  BSolution& solution() { return *t.solution; }

  EvaluationTestModel t;
  std::uint32_t x = 0, l1 = 0, l2 = 0, s1 = 0;
  std::uint32_t unionOf = 0, lists = 0, sets = 0, ints = 0, nested = 0, mapped = 0;
};

TEST(BSolutionHandedOutTest, ValuesNeverHandedOutAreFreedAtOnce) {
  HandedOutModel m;
  BSolution& s = m.solution();
  ASSERT_NE(s.arrayValue(m.nested), nullptr);
  ASSERT_NE(s.collectionValue(m.unionOf), nullptr);
  s.setIntChecked(m.x, 4);
  s.addToCollection(m.l1, 2);
  s.clear();
  EXPECT_EQ(s.retiredCount(), 0u);
}

TEST(BSolutionHandedOutTest, AChangeDetachesComputedValuesButNotTheDecisionsOwnCollections) {
  HandedOutModel m;
  BSolution& s = m.solution();
  s.addAllToCollection(m.l1, std::vector<std::int64_t>{4, 1}.data(), 2);
  const BArray* lists = s.exportArray(m.lists);
  ASSERT_NE(lists, nullptr);
  const BCollection* first = lists->asCollectionArray()->get(0);
  ASSERT_EQ(first, s.slotCollection(m.l1));  // the view hands out l1's own object
  const BCollection* unionOf = s.exportCollection(m.unionOf);
  ASSERT_NE(unionOf, nullptr);

  // Reading more, the status included, changes nothing.
  s.ensureStatus();
  EXPECT_FALSE(lists->isDetached());
  EXPECT_EQ(s.arrayValue(m.lists), lists);

  s.addToCollection(m.l2, 3);
  EXPECT_TRUE(lists->isDetached());
  EXPECT_TRUE(unionOf->isDetached());
  EXPECT_FALSE(first->isDetached());
  EXPECT_EQ(valuesOf(*first), (std::vector<std::int64_t>{4, 1}));
  EXPECT_EQ(s.retiredCount(), 2u);

  // Fresh values are new objects, attached.
  const BArray* again = s.exportArray(m.lists);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isDetached());
  EXPECT_EQ(valuesOf(*again->asCollectionArray()->get(1)), (std::vector<std::int64_t>{3}));
}

TEST(BSolutionHandedOutTest, ReplacingADecisionsCollectionDetachesTheOldOne) {
  struct Case {
    const char* name;
    void (*replace)(BSolution& s, std::uint32_t l);
  };
  const Case cases[] = {
      {"setCollectionChecked",
       [](BSolution& s, std::uint32_t l) {
         s.setCollectionChecked(l, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{5}));
       }},
      {"setCollectionClamped",
       [](BSolution& s, std::uint32_t l) {
         s.setCollectionClamped(l, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{5}));
       }},
      {"clear", [](BSolution& s, std::uint32_t) { s.clear(); }},
      {"importDecisions", [](BSolution& s, std::uint32_t) { s.importDecisions(decisionsOf(s)); }},
  };
  for (const Case& c : cases) {
    HandedOutModel m;
    BSolution& s = m.solution();
    s.addToCollection(m.l1, 2);
    const BCollection* held = s.exportCollection(m.l1);
    ASSERT_NE(held, nullptr) << c.name;
    c.replace(s, m.l1);
    EXPECT_TRUE(held->isDetached()) << c.name;
    EXPECT_NE(s.collectionValue(m.l1), held) << c.name;
    EXPECT_EQ(s.retiredCount(), 1u) << c.name;
  }
}

TEST(BSolutionHandedOutTest, InPlaceChangesAndRebuildKeepADecisionsCollection) {
  HandedOutModel m;
  BSolution& s = m.solution();
  const BCollection* held = s.exportCollection(m.l1);
  ASSERT_NE(held, nullptr);
  s.addToCollection(m.l1, 2);
  s.addAllToCollection(m.l1, std::vector<std::int64_t>{0, 5}.data(), 2);
  EXPECT_EQ(valuesOf(*held), (std::vector<std::int64_t>{2, 0, 5}));
  s.clearCollection(m.l1);
  EXPECT_EQ(held->count(), 0u);
  s.addToCollection(m.l1, 1);
  s.rebuild();
  EXPECT_FALSE(held->isDetached());
  EXPECT_EQ(s.collectionValue(m.l1), held);
  EXPECT_EQ(valuesOf(*held), (std::vector<std::int64_t>{1}));
  // Still handed out after the rebuild: a replacement detaches it.
  s.clear();
  EXPECT_TRUE(held->isDetached());
}

TEST(BSolutionHandedOutTest, AnOwningArrayDetachesItsSubArraysWithIt) {
  HandedOutModel m;
  BSolution& s = m.solution();
  s.setIntChecked(m.x, 7);
  const BArray* mapped = s.exportArray(m.mapped);
  ASSERT_NE(mapped, nullptr);
  ASSERT_EQ(mapped->count(), 3u);
  const BArray* second = mapped->asArrayArray()->get(1);
  EXPECT_EQ(second->toString(), "{ 1, 7 }");
  s.setIntChecked(m.x, 8);
  EXPECT_TRUE(mapped->isDetached());
  EXPECT_TRUE(second->isDetached());
  EXPECT_EQ(s.arrayValue(m.mapped)->asArrayArray()->get(1)->toString(), "{ 1, 8 }");
}

// --- against an oracle: random reads and changes, fixed seed ---

// A value held as the host holds it, with what the oracle expects of it.
struct Held {
  const BContainer* value;
  std::uint32_t slot;      // the expression it is the value of; kNoExpression for a sub-value
  std::uint32_t decision;  // the decision it is the collection of; kNoExpression for a computed value
  std::string origin;
};

class HandedOutOracle {
public:
  explicit HandedOutOracle(HandedOutModel& m) : m_(m), s_(m.solution()) {}

  // One random step; the step's description goes to the log.
  void step(std::mt19937& random) {
    const std::uint32_t decisions[] = {m_.l1, m_.l2, m_.s1};
    const std::uint32_t d = decisions[random() % 3];
    const auto v = static_cast<std::int64_t>(random() % 7);  // 6 is out of range
    switch (random() % 12) {
      case 0:
      case 1:
      case 2:
        take(random);
        break;
      case 3:
        log_ << "setInt x " << v << "; ";
        s_.setIntChecked(m_.x, v % 6);
        changed();
        break;
      case 4:
        log_ << "add " << d << " " << v << "; ";
        try {
          s_.addToCollection(d, v);
          changed();
        } catch (const BuilderError&) {
          // Refused: nothing changed.
        }
        break;
      case 5:
        log_ << "clearCollection " << d << "; ";
        s_.clearCollection(d);
        changed();
        break;
      case 6:
        log_ << "setCollection " << d << "; ";
        s_.setCollectionChecked(d, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{v % 6}));
        changed();
        replaced(d);
        break;
      case 7:
        log_ << "clear; ";
        s_.clear();
        changed();
        for (std::uint32_t e : decisions) replaced(e);
        break;
      case 8:
        log_ << "import; ";
        s_.importDecisions(decisionsOf(s_));
        changed();
        for (std::uint32_t e : decisions) replaced(e);
        break;
      case 9:
        log_ << "rebuild; ";
        s_.rebuild();
        changed();
        break;
      case 10:
        log_ << "addAll none; ";
        s_.addAllToCollection(d, nullptr, 0);
        break;
      default:
        log_ << "status; ";
        s_.ensureStatus();
        break;
    }
  }

  // The change count at which each value was first held.
  void noteTaken() {
    for (const Held& h : held_) takenAt_.try_emplace(h.value, changes_);
  }

  // Every held value is detached exactly when the oracle says so; those
  // still valid show what a solution recomputed from the same decisions
  // holds.
  void check() {
    BSolution fresh(m_.t.model);
    fresh.importDecisions(decisionsOf(s_));
    for (const Held& h : held_) {
      const bool valid = attached(h);
      ASSERT_EQ(h.value->isDetached(), !valid) << h.origin << " after " << log_.str();
      if (!valid) continue;
      if (h.decision != kNoExpression) {
        ASSERT_EQ(h.value, s_.slotCollection(h.decision)) << h.origin << " after " << log_.str();
      }
      if (h.slot != kNoExpression) {
        const BContainer* expected = dynamic_cast<const BArray*>(h.value) != nullptr
                                         ? static_cast<const BContainer*>(fresh.arrayValue(h.slot))
                                         : fresh.collectionValue(h.slot);
        ASSERT_NE(expected, nullptr) << h.origin;
        ASSERT_EQ(h.value->toString(), expected->toString()) << h.origin << " after " << log_.str();
      }
    }
  }

private:
  // Reads one value the host way, with its sub-values.
  void take(std::mt19937& random) {
    const std::uint32_t collections[] = {m_.l1, m_.l2, m_.s1, m_.unionOf};
    const std::uint32_t arrays[] = {m_.lists, m_.sets, m_.ints, m_.nested, m_.mapped};
    if (random() % 2 == 0) {
      const std::uint32_t e = collections[random() % 4];
      log_ << "take " << e << "; ";
      hold(s_.exportCollection(e), e, "collection " + std::to_string(e));
      return;
    }
    const std::uint32_t e = arrays[random() % 5];
    log_ << "take " << e << "; ";
    const BArray* array = s_.exportArray(e);
    const std::string origin = "array " + std::to_string(e);
    hold(array, e, origin);
    if (array == nullptr) return;
    for (std::uint32_t k = 0; k < array->count(); ++k) {
      const std::string element = origin + "[" + std::to_string(k) + "]";
      if (const BCollectionArray* c = array->asCollectionArray()) hold(c->get(k), kNoExpression, element);
      if (const BArrayArray* a = array->asArrayArray()) hold(a->get(k), kNoExpression, element);
    }
  }

  void hold(const BContainer* value, std::uint32_t slot, std::string origin) {
    if (value == nullptr) return;
    std::uint32_t owner = kNoExpression;
    for (std::uint32_t d : {m_.l1, m_.l2, m_.s1}) {
      if (value == s_.slotCollection(d)) owner = d;
    }
    held_.push_back({value, slot, owner, std::move(origin)});
  }

  // Decision changes end every computed value; replacements end a
  // decision's own collection.
  void changed() { ++changes_; }
  void replaced(std::uint32_t d) { replacedAt_.push_back({d, changes_}); }

  bool attached(const Held& h) const {
    const std::size_t since = takenAt_.at(h.value);
    if (h.decision == kNoExpression) return changes_ == since;
    for (const auto& [d, at] : replacedAt_) {
      if (d == h.decision && at > since) return false;
    }
    return true;
  }

  HandedOutModel& m_;
  BSolution& s_;
  std::vector<Held> held_;
  std::map<const BContainer*, std::size_t> takenAt_;
  std::vector<std::pair<std::uint32_t, std::size_t>> replacedAt_;
  std::size_t changes_ = 0;
  std::ostringstream log_;
};

TEST(BSolutionHandedOutTest, RandomReadsAndChangesAgreeWithTheOracle) {
  std::mt19937 random(20240613);
  for (int run = 0; run < 20; ++run) {
    HandedOutModel m;
    HandedOutOracle oracle(m);
    for (int step = 0; step < 60; ++step) {
      oracle.step(random);
      oracle.noteTaken();
      oracle.check();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vorlan
