// The work requirement pass on models written in the modeling layer,
// converted and presolved by the common plan as the mixed-integer
// environment does first: sums of a non-negative array over a task's time
// span that must reach an amount, per collection of a family or the same
// for all, and the constant arrays they leave in the context.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace work_requirement_pass_test {

using Expr = std::uint32_t;
using Amounts = std::vector<std::int64_t>;

struct Model {
  BModel m;
  Expr node(std::uint8_t code, const std::vector<Expr>& operands) {
    const Expr e = m.createExpression(code);
    for (const Expr o : operands) m.addOperand(e, o);
    return e;
  }
  Expr c(std::int64_t v) { return m.intConstant(v); }
  Expr list(std::int64_t n) { return node(op::kList, {c(n)}); }
  Expr integer(std::int64_t lo, std::int64_t hi) { return node(op::kInt, {c(lo), c(hi)}); }
  Expr array(const std::vector<std::int64_t>& values) {
    return m.createIntConstArray(values.data(), std::uint32_t(values.size()));
  }
  // sum(range(s, e), t => row(t)).
  Expr spanSum(Expr s, Expr e, const std::function<Expr(Expr)>& row) {
    const Expr t = m.createExpression(op::kArgument);
    return node(op::kSum, {node(op::kRange, {s, e}), node(op::kLambdaFunction, {t, row(t)})});
  }
};

// The presolved graph of a model and the context on it: the lists are
// registered in order, value k of every list standing for the task
// (starts[k], ends[k]).
struct Detection {
  Preprocessor preprocessor;
  std::unique_ptr<SchedulingDetectionContext> context;

  Detection(Model& model, const std::vector<Expr>& lists, const std::vector<Expr>& starts,
            const std::vector<Expr>& ends)
      : preprocessor((model.m.close(), model.m)) {
    preprocessor.convert(ConversionRequest{});
    BParameters parameters(nullptr);
    parameters.registerParameters();
    preprocessor.appendActions(commonPreprocessingPlan(parameters));
    // One pass of the common plan leaves these spans as they are; a further
    // run of the aggregate finder makes them compact array sums.
    preprocessor.appendActions({{PreprocessingAction::CompactArrayAggregateFinder, std::monostate{}, {}}});
    ActionProgress progress;
    preprocessor.run(progress);
    context = std::make_unique<SchedulingDetectionContext>(dag(), 316);
    collectFamilies(*context);
    for (const Expr l : lists) {
      const int c = context->findOrAddCollection(nodeOf(l), kSequenceCollection, 0);
      CollectionGroup& group = context->groups[context->collections[std::size_t(c)].group];
      if (!group.bindings.empty()) continue;
      const int g = int(context->collections[std::size_t(c)].group);
      for (std::size_t k = 0; k < starts.size(); ++k) {
        if (nodeOf(starts[k]).isEmpty() || nodeOf(ends[k]).isEmpty()) {
          ADD_FAILURE() << "the task of value " << k << " has no start or end node";
          return;
        }
        const int t = context->findOrAddTaskOfPair(nodeOf(starts[k]), nodeOf(ends[k]));
        group.bindings.push_back(context->findOrAddBinding(g, t, int(k)));
      }
    }
  }
  PDag& dag() { return preprocessor.pdag(); }
  PNode nodeOf(Expr e) {
    for (std::uint32_t i = 0; i < dag().nodeCount(); ++i)
      if (dag().modelIndex(i) == e) return PNode(&dag(), i);
    return PNode{};
  }
  std::string graph() { return toString(dag()); }
};

// One recorded requirement: its constraint's kind and, in family operand
// order, its amounts and array indices.
struct Recorded {
  NodeKind kind = 0;
  Amounts amounts;
  std::vector<int> arrays;
};

std::vector<Recorded> recordedFor(Detection& d, Expr s, Expr e, PNode family) {
  std::vector<Recorded> out;
  const PNode start = d.nodeOf(s);
  const PNode end = d.nodeOf(e);
  if (start.isEmpty() || end.isEmpty()) return out;
  const auto it = d.context->workRequirements.find({start.index, end.index});
  if (it == d.context->workRequirements.end()) return out;
  for (const WorkRequirement& w : it->second) {
    Recorded r;
    r.kind = w.constraint.type();
    EXPECT_TRUE(w.perCollection);
    for (const PNode member : family.operands()) {
      const auto entry = w.amounts.find(int(member.index));
      if (entry == w.amounts.end()) {
        ADD_FAILURE() << "no amount for family operand #" << member.index;
        continue;
      }
      r.arrays.push_back(entry->second.first);
      r.amounts.push_back(entry->second.second);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Three lists over three values in a partition, a task (s_v, e_v) per
// value; the case writes a requirement on the task of value 1.
struct Case {
  std::string what;
  std::function<void(Model&, Expr family, Expr s, Expr e, Expr otherStart)> write;
  bool recorded;
  NodeKind kind;
  Amounts amounts;
};

TEST(WorkRequirementPassTest, RequirementsPerCollection) {
  const std::vector<std::vector<std::int64_t>> rows = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  const auto work = [&rows](Model& x, Expr f, Expr s, Expr e) {
    std::vector<Expr> arrays;
    for (const auto& row : rows) arrays.push_back(x.array(row));
    const Expr table = x.node(op::kArray, arrays);
    return x.spanSum(s, e, [&](Expr t) { return x.node(op::kAt, {table, x.node(op::kFind, {f, x.c(1)}), t}); });
  };
  const auto amount = [](Model& x, Expr f) {
    return x.node(op::kAt, {x.array({4, 6, 3}), x.node(op::kFind, {f, x.c(1)})});
  };
  const std::vector<Case> cases = {
      {"sum >= P[c]",
       [&](Model& x, Expr f, Expr s, Expr e, Expr) { x.m.addConstraint(x.node(op::kGeq, {work(x, f, s, e), amount(x, f)})); },
       true, kind::kGeq, {4, 6, 3}},
      {"P[c] < sum adds 1",
       [&](Model& x, Expr f, Expr s, Expr e, Expr) { x.m.addConstraint(x.node(op::kLt, {amount(x, f), work(x, f, s, e)})); },
       true, kind::kLt, {5, 7, 4}},
      {"sum + 2 >= P[c] takes 2 off",
       [&](Model& x, Expr f, Expr s, Expr e, Expr) {
         x.m.addConstraint(x.node(op::kGeq, {x.node(op::kSum, {work(x, f, s, e), x.c(2)}), amount(x, f)}));
       },
       true, kind::kGeq, {2, 4, 1}},
      {"a span over another task's start",
       [&](Model& x, Expr f, Expr, Expr e, Expr other) {
         x.m.addConstraint(x.node(op::kGeq, {work(x, f, other, e), amount(x, f)}));
       },
       false, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Model x;
    const Expr l0 = x.list(3), l1 = x.list(3), l2 = x.list(3);
    const Expr f = x.node(op::kArray, {l0, l1, l2});
    x.m.addConstraint(x.node(op::kPartition, {f}));
    std::vector<Expr> starts, ends;
    for (int v = 0; v < 3; ++v) {
      starts.push_back(x.integer(0, 10));
      ends.push_back(x.integer(0, 12));
      x.m.addConstraint(x.node(op::kLeq, {starts.back(), ends.back()}));
    }
    k.write(x, f, starts[1], ends[1], starts[0]);
    x.m.addObjective(x.node(op::kSum, {ends[0], ends[1], ends[2]}), ObjectiveDirection::Minimize);
    Detection d(x, {l0, l1, l2}, starts, ends);
    SCOPED_TRACE(d.graph());
    detectWorkRequirements(*d.context);
    const PNode family = d.nodeOf(f);
    ASSERT_EQ(family.type(), kind::kCollectionFamily);
    const std::vector<Recorded> found = recordedFor(d, starts[1], ends[1], family);
    if (!k.recorded) {
      EXPECT_TRUE(found.empty());
      EXPECT_TRUE(d.context->workRequirements.empty());
      EXPECT_TRUE(d.context->constArrays.empty());
      continue;
    }
    // The array sum, met alone first (in node order), asks for its own
    // lower bound; the comparison for the amounts.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, kind::kCompactArraySum);
    EXPECT_EQ(found[1].kind, k.kind);
    EXPECT_EQ(found[1].amounts, k.amounts);
    PNode sum;
    for (std::uint32_t i = 0; i < d.dag().nodeCount(); ++i)
      if (d.dag().type(i) == kind::kCompactArraySum) sum = PNode(&d.dag(), i);
    ASSERT_FALSE(sum.isEmpty());
    EXPECT_EQ(found[0].amounts, Amounts(3, std::int64_t(sum.lower())));
    // One array per collection, in the order of the sum's arrays, shared by
    // both records; each holds the row of its collection.
    ASSERT_EQ(d.context->constArrays.size(), 3u);
    EXPECT_EQ(found[0].arrays, found[1].arrays);
    for (std::size_t u = 0; u < 3; ++u) {
      const int a = found[1].arrays[u];
      ASSERT_GE(a, 0);
      const CompactArray<std::int64_t>& values = d.context->constArrays[std::size_t(a)].array;
      for (std::int64_t t = 0; t < std::int64_t(rows[u].size()) && t < values.length(); ++t) {
        EXPECT_EQ(values.valueAt(t), rows[u][std::size_t(t)]) << "collection " << u << " at " << t;
      }
    }
    // Recorded arrays make the reformulation decline the model.
    EXPECT_FALSE(d.context->reformulationAcceptable(1000000));
  }
}

// Without a family the array sum alone asks for its own lower bound, the
// same for every collection (key -1), and its array is recorded once.
TEST(WorkRequirementPassTest, ASpanSumWithoutAFamily) {
  Model x;
  const Expr l0 = x.list(2);
  x.m.addConstraint(x.node(op::kEq, {x.node(op::kCount, {l0}), x.c(2)}));
  std::vector<Expr> starts, ends;
  for (int v = 0; v < 2; ++v) {
    starts.push_back(x.integer(0, 10));
    ends.push_back(x.integer(0, 12));
    x.m.addConstraint(x.node(op::kLeq, {starts.back(), ends.back()}));
  }
  const Expr calendar = x.array({1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1});
  const Expr work = x.spanSum(starts[1], ends[1], [&](Expr t) { return x.node(op::kAt, {calendar, t}); });
  x.m.addConstraint(x.node(op::kGeq, {work, x.c(4)}));
  x.m.addObjective(x.node(op::kSum, {ends[0], ends[1]}), ObjectiveDirection::Minimize);
  Detection d(x, {l0}, starts, ends);
  SCOPED_TRACE(d.graph());
  detectWorkRequirements(*d.context);
  const auto it = d.context->workRequirements.find({d.nodeOf(starts[1]).index, d.nodeOf(ends[1]).index});
  ASSERT_NE(it, d.context->workRequirements.end());
  ASSERT_EQ(it->second.size(), 1u);
  const WorkRequirement& w = it->second[0];
  EXPECT_FALSE(w.perCollection);
  EXPECT_EQ(w.constraint.type(), kind::kCompactArraySum);
  ASSERT_EQ(w.amounts.size(), 1u);
  ASSERT_EQ(w.amounts.count(-1), 1u);
  EXPECT_EQ(w.amounts.at(-1).first, 0);
  EXPECT_EQ(w.amounts.at(-1).second, std::int64_t(w.constraint.lower()));
  EXPECT_GE(w.amounts.at(-1).second, 4);
  EXPECT_EQ(d.context->constArrays.size(), 1u);
}

}  // namespace work_requirement_pass_test
}  // namespace vorlan
