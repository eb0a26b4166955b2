// Fixing integer decisions to the incumbent around cumul functions: the
// height of a pulse and of a reservoir step placed by an interval go with
// that interval, so that fixIntegers never holds a released interval to
// its old share of the resource.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/search/decisions/SRestriction.h"

namespace vorlan::scheduling {
namespace srestriction_cumul_test {

struct Learners {
  std::vector<SLearnerBase*> list;
  ~Learners() {
    for (SLearnerBase* l : list) delete l;
  }
};

// Intervals a and b; a cumul function with heights ha on a and hb on b; a
// suspended cumul function with height hs on b; a reservoir with q1 at
// the start of a, q2 at a plain position p and q3 at the end of b.
struct LinkedModel {
  LinkedModel() {
    a = model.createIntervalVar(false, 0, 50, 0, 50, 2, 2);
    b = model.createIntervalVar(false, 0, 50, 0, 50, 2, 2);
    ha = model.createIntegerVar(false, 1, 3);
    hb = model.createIntegerVar(false, 1, 3);
    hs = model.createIntegerVar(false, 1, 2);
    q1 = model.createIntegerVar(false, 1, 3);
    q2 = model.createIntegerVar(false, -3, -1);
    q3 = model.createIntegerVar(false, -2, 2);
    p = model.createIntegerVar(false, 0, 10);
    model.createIntervalCumul({a, b}, {ha, hb});
    SConstantFunction* g = model.createConstantFunction(SStepFunction{{{0, 1}, {20, 2}, {100, 0}}});
    model.createSuspendedIntervalCumul({b}, {hs}, {g});
    model.createIntegerCumul({model.createIntervalStart(a), p, model.createIntervalEnd(b)}, {q1, q2, q3});
    model.close();
    EXPECT_EQ(model.conflict, nullptr);
    net = std::make_unique<SPosNetwork>(model);
  }

  // a at 0, b at 10, the heights and p at values inside their domains.
  SSolution incumbent() const {
    SSolution s(model);
    for (const auto& [x, start] : {std::pair<SIntervalVar*, std::int64_t>{a, 0}, {b, 10}}) {
      SIntervalDomain& d = s.intervals[x->intervalIndex];
      d.present = 1;
      d.absent = 0;
      d.startMin = d.startMax = start;
      d.lengthMin = d.lengthMax = 2;
      d.endMin = d.endMax = start + 2;
    }
    for (const auto& [x, v] : values()) s.integers[x->integerIndex] = SSolution::IntegerEntry{1, 0, v, v};
    return s;
  }
  std::vector<std::pair<SIntegerRangeVar*, std::int64_t>> values() const {
    return {{ha, 2}, {hb, 1}, {hs, 2}, {q1, 3}, {q2, -2}, {q3, 0}, {p, 5}};
  }

  SModel model;
  SIntervalVar* a;
  SIntervalVar* b;
  SIntegerRangeVar *ha, *hb, *hs, *q1, *q2, *q3, *p;
  std::unique_ptr<SPosNetwork> net;
};

TEST(SRestrictionCumulTest, HeightsAreLinkedToTheirIntervals) {
  LinkedModel m;
  ASSERT_TRUE(m.model.decGraph->hasValueDecisions());
  Learners learners;
  SIncumbentRestrict r(m.net.get(), &m.model, learners.list);
  SPosNodeIntervalVar* na = m.net->nodeOf(m.a);
  SPosNodeIntervalVar* nb = m.net->nodeOf(m.b);
  using Nodes = std::vector<SPosNodeIntervalVar*>;
  const auto linksOf = [&r](const SVar* x) { return r.links.count(x) == 0 ? Nodes{} : r.links.at(x); };
  EXPECT_EQ(linksOf(m.ha), Nodes{na});
  EXPECT_EQ(linksOf(m.hb), Nodes{nb});
  EXPECT_EQ(linksOf(m.hs), Nodes{nb});
  EXPECT_EQ(linksOf(m.q1), Nodes{na});
  EXPECT_EQ(linksOf(m.q3), Nodes{nb});
  // A step at a plain position drives no interval.
  EXPECT_TRUE(linksOf(m.q2).empty());
  EXPECT_TRUE(linksOf(m.p).empty());
  EXPECT_EQ(r.links.size(), 5U);
}

TEST(SRestrictionCumulTest, FixIntegersNeverFixesTheHeightsOfAReleasedInterval) {
  for (const double probability : {0.5, 0.9, 1.0}) {
    for (int releasedCase = 0; releasedCase < 4; ++releasedCase) {
      for (unsigned seed = 1; seed <= 10; ++seed) {
        LinkedModel m;
        const SSolution incumbent = m.incumbent();
        m.net->build(incumbent);
        const bool releaseA = (releasedCase & 1) != 0;
        const bool releaseB = (releasedCase & 2) != 0;
        for (auto [x, release] : {std::pair<SIntervalVar*, bool>{m.a, releaseA}, {m.b, releaseB}}) {
          if (!release) continue;
          SPosNodeIntervalVar* node = m.net->nodeOf(x);
          node->released = 1;
          m.net->release(*node);
        }
        m.model.randomB.setState(seed * 7919U);
        Learners learners;
        SIncumbentRestrict r(m.net.get(), &m.model, learners.list);
        r.fixIntegers(incumbent, probability);
        SCOPED_TRACE("p " + std::to_string(probability) + (releaseA ? " a released" : "") +
                     (releaseB ? " b released" : "") + " seed " + std::to_string(seed));
        const std::vector<std::pair<SIntegerRangeVar*, bool>> heldBack = {
            {m.ha, releaseA}, {m.q1, releaseA}, {m.hb, releaseB}, {m.hs, releaseB}, {m.q3, releaseB}};
        for (const auto& [x, held] : heldBack) {
          if (!held) continue;
          EXPECT_FALSE(x->isFixed()) << x->print(false) << " was fixed although its interval was released";
        }
        if (probability == 1.0) {
          // Every other decision takes its incumbent value.
          for (const auto& [x, v] : m.values()) {
            bool held = false;
            for (const auto& [y, h] : heldBack) held = held || (y == x && h);
            if (held) continue;
            EXPECT_EQ(x->getMin(), v) << x->print(false);
            EXPECT_EQ(x->getMax(), v) << x->print(false);
          }
        }
      }
    }
  }
}

}  // namespace srestriction_cumul_test
}  // namespace vorlan::scheduling
