// The optional-interval value recogniser: a read of an interval's start,
// end or length (plus an offset) guarded by a condition equivalent to its
// presence, with a constant for the absent case, gives one node defining
// the `if`; conditions that do not say "present" give none; the built
// expression takes the attribute's value or the absent value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/bounds/SOptionalIntervalValues.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace soptional_interval_values_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

// The pointers are borrowed from the condenser's node list and must not be used after the
// condenser is gone.
std::vector<const CPNodeOptItvExpr*> valueNodes(const SCondenser& c) {
  std::vector<const CPNodeOptItvExpr*> nodes;
  for (const auto& n : c.cpNodes) {
    if (const auto* e = dynamic_cast<const CPNodeOptItvExpr*>(n.get())) nodes.push_back(e);
  }
  return nodes;
}

// Writes the value straight into the graph as a double, so that an integer constant can also carry
// NaN or a value near the ends of the integer range.
PNode constantOf(Graph& g, double v) {
  const PNode c = g.dag.addNode(kind::kConstant, subvalue::kInt);
  g.dag.setValue(c.index, v);
  return c;
}

// The intervals a case reads: i the guarded one, j another.
struct Intervals {
  // Optional or never absent, depending on the case, whereas j is optional in all of them.
  PNode i;
  PNode j;
  PNode s;  // a set over 0..4
};

TEST(SOptionalIntervalValuesTest, FormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    bool iPresent;  // i is never absent
    // Adds the side constraints and returns the root.
    std::function<PNode(Graph&, const Intervals&)> root;
    bool node;
    // As the cases below show, 0 is the start, 1 the end and 2 the length.
    std::uint32_t attribute;
    std::int64_t offset;
    std::int64_t absent;
    // The offset does not appear in the text: end(I) + 3 prints as plain end. A null pointer skips
    // the text check.
    const char* text;  // with #i for i's index
  };
  const auto iif = [](Graph& g, PNode c, PNode a, PNode b) { return g.integer(kind::kIf, {c, a, b}); };
  const Case cases[] = {
      {"iif(presence(I), start(I), 0)", false,
       [iif](Graph& g, const Intervals& x) {
         return iif(g, g.presence(x.i), g.integer(kind::kStart, {x.i}), g.constant(0));
       },
       true, 0, 0, 0, "value(start(#i), 0 )"},
      {"iif(not(presence(I)), -1, length(I))", false,
       [iif](Graph& g, const Intervals& x) {
         // The condition is negated, so the branches trade places: the constant -1 in the first
         // branch is the absent value and the length in the second is the read.
         return iif(g, g.notOf(g.presence(x.i)), g.constant(-1), g.integer(kind::kLength, {x.i}));
       },
       true, 2, 0, -1, "value(length(#i), -1 )"},
      {"iif(presence(I), end(I) + 3, 10)", false,
       [iif](Graph& g, const Intervals& x) {
         // The constant 3 of the sum becomes the offset. It belongs to the present branch only, so
         // the absent value stays 10 and does not become 13.
         return iif(g, g.presence(x.i), g.integer(kind::kSum, {g.integer(kind::kEnd, {x.i})}, 3.0), g.constant(10));
       },
       true, 1, 3, 10, "value(end(#i), 10 )"},
      {"NaN default", false,
       [iif](Graph& g, const Intervals& x) {
         // A NaN default is still accepted and is expected to be stored as INT64_MIN.
         return iif(g, g.presence(x.i), g.integer(kind::kStart, {x.i}),
                    constantOf(g, std::numeric_limits<double>::quiet_NaN()));
       },
       true, 0, 0, INT64_MIN, nullptr},
      {"and(contains(S, 2), presence(I)), presence implies the membership", false,
       [iif](Graph& g, const Intervals& x) {
         g.constraint(g.boolean(kind::kLeq, {g.presence(x.i), g.contains(x.s, 2)}));
         return iif(g, g.boolean(kind::kAnd, {g.contains(x.s, 2), g.presence(x.i)}), g.integer(kind::kEnd, {x.i}),
                    g.constant(0));
       },
       true, 1, 0, 0, "value(end(#i), 0 )"},
      {"present I under presence(J) implied by I", true,
       [iif](Graph& g, const Intervals& x) {
         g.constraint(g.boolean(kind::kLeq, {g.presence(x.i), g.presence(x.j)}));
         return iif(g, g.presence(x.j), g.integer(kind::kStart, {x.i}), g.constant(0));
       },
       true, 0, 0, 0, "value(start(#i), 0 )"},
      // Declined.
      {"condition on another interval", false,
       [iif](Graph& g, const Intervals& x) {
         return iif(g, g.presence(x.j), g.integer(kind::kStart, {x.i}), g.constant(0));
       },
       false, 0, 0, 0, nullptr},
      {"presence of J only implied by I's", false,
       [iif](Graph& g, const Intervals& x) {
         g.constraint(g.boolean(kind::kLeq, {g.presence(x.i), g.presence(x.j)}));
         return iif(g, g.presence(x.j), g.integer(kind::kStart, {x.i}), g.constant(0));
       },
       false, 0, 0, 0, nullptr},
      {"and(contains(S, 2), presence(I)) without the implication", false,
       [iif](Graph& g, const Intervals& x) {
         return iif(g, g.boolean(kind::kAnd, {g.contains(x.s, 2), g.presence(x.i)}), g.integer(kind::kEnd, {x.i}),
                    g.constant(0));
       },
       false, 0, 0, 0, nullptr},
      {"a variable default", false,
       [iif](Graph& g, const Intervals& x) {
         // The node keeps the absent value as a fixed integer, so an integer variable cannot take
         // that place.
         return iif(g, g.presence(x.i), g.integer(kind::kStart, {x.i}), g.dag.addNode(kind::kInteger, subvalue::kInt));
       },
       false, 0, 0, 0, nullptr},
      {"a float default", false,
       [iif](Graph& g, const Intervals& x) {
         const PNode f = g.dag.addNode(kind::kConstant, subvalue::kFloat);
         return iif(g, g.presence(x.i), g.integer(kind::kStart, {x.i}), f);
       },
       false, 0, 0, 0, nullptr},
      {"the read under a product", false,
       [iif](Graph& g, const Intervals& x) {
         // The node has room for an offset but not for a factor, so a scaled read does not fit.
         return iif(g, g.presence(x.i), g.integer(kind::kProduct, {g.integer(kind::kStart, {x.i})}, 2.0),
                    g.constant(0));
       },
       false, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    Intervals x;
    x.i = c.iPresent ? g.presentInterval() : g.interval();
    x.j = g.interval();
    x.s = g.collection(kind::kSet, 5);
    // The `if` is an integer expression and cannot be posted by itself, so it is bounded by 100
    // and then fetched back as the first operand of that constraint.
    const PNode root = g.constraint(g.boolean(kind::kLeq, {c.root(g, x), g.constant(100)})).operand(0);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = valueNodes(condenser);
    if (!c.node) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->kind(), 2);
    EXPECT_EQ(nodes[0]->defined, (std::vector<PNode>{root}));
    EXPECT_EQ(nodes[0]->read, (std::vector<PNode>{x.i}));
    EXPECT_EQ(nodes[0]->interval, condenser.intervalVarOf(VarKey(x.i)));
    EXPECT_EQ(nodes[0]->attribute, c.attribute);
    EXPECT_EQ(nodes[0]->offset, c.offset);
    EXPECT_EQ(nodes[0]->absentValue, c.absent);
    EXPECT_FALSE(condenser.isCondensed(root));
    if (c.text != nullptr) {
      std::string text = c.text;
      text.replace(text.find("#i"), 2, "#" + std::to_string(x.i.index));
      EXPECT_EQ(nodes[0]->toString(condenser), text);
    }
  }
}

// iif(presence(I), end(I) + offset, absent): end + offset when I is
// present, the absent value when it is absent, for offsets and absent
// values near the ends of the integers as well.
TEST(SOptionalIntervalValuesTest, TheBuiltValueFollowsThePresence) {
  struct Case {
    std::int64_t offset;
    std::int64_t absent;
  };
  // The last two absent values do not survive the cast to double: they round to -2^63 and 2^63.
  // The test still expects INT64_MIN + 1 and INT64_MAX, so the way back to integers has to end on
  // those limits and not overflow.
  const Case cases[] = {{3, 10}, {0, -1}, {-2, 0}, {5, INT64_MIN + 1}, {-5, INT64_MAX}};
  for (const Case& c : cases) {
    for (const bool present : {true, false}) {
      SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.absent) + (present ? " present" : " absent"));
      Graph g;
      const PNode i = g.interval();
      const PNode end = g.integer(kind::kEnd, {i});
      // A zero offset uses the end itself, so the plain read is covered as well as the sum.
      const PNode read = c.offset == 0 ? end : g.integer(kind::kSum, {end}, static_cast<double>(c.offset));
      const PNode root = g.integer(kind::kIf, {g.presence(i), read, constantOf(g, static_cast<double>(c.absent))});
      // Presolve finds that none of these can fail.
      for (const PNode n : {end, read, root}) n.setFailable(false);
      SCondenser condenser(g.dag, {});
      ASSERT_TRUE(condenser.run());
      ASSERT_EQ(valueNodes(condenser).size(), 1u);
      std::unique_ptr<SModel> model = std::make_unique<SModel>();
      SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
      ASSERT_TRUE(translator.translateNode(root).second);
      auto* e = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(root));
      ASSERT_NE(e, nullptr);
      SIntervalVar* engineI = translator.intervalVarOf(condenser.intervalVarOf(VarKey(i)));
      model->close();
      ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
      // The interval is optional, so its presence has to be set explicitly; in this test only the
      // branch that sets it fixes the times.
      if (present) {
        engineI->setPresent();
        engineI->setStartRange(4, 4);
        engineI->setEndRange(9, 9);
      } else {
        engineI->setAbsent();
      }
      model->propagate();
      // With the end fixed at 9, offset 3 gives 12 and offset -5 gives 4. The absent value is
      // taken as it stands, without the offset. Equal minimum and maximum show that the expression
      // is fixed.
      const std::int64_t expected = present ? 9 + c.offset : c.absent;
      EXPECT_EQ(e->getMin(), expected);
      EXPECT_EQ(e->getMax(), expected);
    }
  }
}

// A bound on the value that only the absent value meets makes the interval
// absent: start(I) >= 5 when present, absent value 3, value at most 4.
TEST(SOptionalIntervalValuesTest, ABoundOnlyTheAbsentValueMeetsMakesTheIntervalAbsent) {
  Graph g;
  const PNode i = g.interval();
  const PNode start = g.integer(kind::kStart, {i});
  const PNode root = g.integer(kind::kIf, {g.presence(i), start, g.constant(3)});
  for (const PNode n : {start, root}) n.setFailable(false);
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
  ASSERT_TRUE(translator.translateNode(root).second);
  auto* e = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(root));
  ASSERT_NE(e, nullptr);
  SIntervalVar* engineI = translator.intervalVarOf(condenser.intervalVarOf(VarKey(i)));
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  // The interval is still optional here, so narrowing its start to 5..8 must not cause a conflict:
  // the value can still be 3.
  engineI->setStartRange(5, 8);
  model->propagate();
  ASSERT_EQ(model->conflict, nullptr);
  // The range -10..4 shuts out all the starts 5..8 but keeps 3. Propagation therefore has to run
  // backwards, from the value to the presence.
  e->setRange(-10, 4);
  model->propagate();
  // An optional interval gives way by becoming absent, not by failing the model, and the value is
  // then fixed at 3.
  EXPECT_EQ(model->conflict, nullptr);
  EXPECT_TRUE(engineI->isAbsent());
  EXPECT_EQ(e->getMin(), 3);
  EXPECT_EQ(e->getMax(), 3);
}

}  // namespace soptional_interval_values_test
}  // namespace vorlan
