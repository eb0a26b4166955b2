// The interval chain passes on job-shops and loops written in the
// solver's model, through the real presolve: what detection hands to the
// fixed fields of the local search.
#include "localsearch/rules/intervals/RuleIntervalChainPass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/LsSolverFixture.h"
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/tasks/IntervalJobShopModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace rule_interval_chain_pass_test {

using testing_interval_job_shop::Form;
using testing_ls::LsSolverFixture;

std::vector<const RuleIntervalLeqChain*> chainsOf(const LsEnvironment& environment) {
  std::vector<const RuleIntervalLeqChain*> chains;
  for (const std::unique_ptr<Rule>& rule : environment.shared().rulesNetworkFixedFields->rules()) {
    if (const auto* chain = dynamic_cast<const RuleIntervalLeqChain*>(rule.get())) chains.push_back(chain);
  }
  return chains;
}

class RuleIntervalChainPassTest : public LsSolverFixture, public ::testing::WithParamInterface<Form> {};

// Every machine's loop becomes one chain over its list: consecutive
// positions, end before start, the loop's setup as the relation's constant,
// the machine's intervals in the order of its array.
TEST_P(RuleIntervalChainPassTest, EachMachineLoopIsOneChainOverItsList) {
  const Form form = GetParam();
  testing_interval_job_shop::buildJobShop(*this, testing_interval_job_shop::kJobShop3x3, 3, form);
  LsEnvironment& environment = close();
  const KernelDag& kernel = *environment.kernel();
  const std::vector<const RuleIntervalLeqChain*> chains = chainsOf(environment);
  ASSERT_EQ(chains.size(), 3u) << environment.shared().rulesNetworkFixedFields->report();
  std::vector<NodeIndex> lists;
  for (const RuleIntervalLeqChain* chain : chains) {
    EXPECT_EQ(chain->type(), RuleType::IntervalLeqChain);
    EXPECT_EQ(kernel.kind[chain->listId()], kind::kList);
    EXPECT_EQ(chain->domainSize(), 3u);
    EXPECT_EQ(chain->indicesPrev(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(chain->indicesNext(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(chain->prevType(), kind::kEnd);
    EXPECT_EQ(chain->nextType(), kind::kStart);
    EXPECT_EQ(chain->setup(), static_cast<double>(-form.setup));
    EXPECT_EQ(chain->matrixId(), RuleChainBase::kNoMatrix);
    ASSERT_EQ(chain->decisions().size(), 3u);
    for (const NodeIndex interval : chain->decisions()) EXPECT_EQ(kernel.kind[interval], kind::kInterval);
    lists.push_back(chain->listId());
  }
  EXPECT_NE(lists[0], lists[1]);
  EXPECT_NE(lists[1], lists[2]);
  EXPECT_NE(lists[0], lists[2]);
  EXPECT_NE(environment.shared().rulesNetworkFixedFields->report().find("  * rule_interval_leq_chain = 3\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Forms, RuleIntervalChainPassTest,
                         ::testing::ValuesIn(testing_interval_job_shop::kLoopForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// Loops the pass leaves alone, and the one it takes: a loop whose two
// terms read different lists, or compare two starts with a constant
// offset strictly, and the whole list read with a strict comparison (one
// more unit of separation).
struct Variant {
  const char* name;
  bool secondList;
  bool startsOnly;
  bool strict;
  std::size_t chains;
  bool equality = false;
};

class RuleIntervalChainPassVariantTest : public LsSolverFixture, public ::testing::WithParamInterface<Variant> {};

TEST_P(RuleIntervalChainPassVariantTest, OnlyALoopOverOneListGivesAChain) {
  const Variant v = GetParam();
  testing_interval_job_shop::ListLoop loop;
  loop.secondList = v.secondList;
  loop.startsOnly = v.startsOnly;
  loop.strict = v.strict;
  loop.equality = v.equality;
  testing_interval_job_shop::buildListLoop(*this, loop);
  LsEnvironment& environment = close();
  const std::vector<const RuleIntervalLeqChain*> chains = chainsOf(environment);
  ASSERT_EQ(chains.size(), v.chains) << environment.shared().rulesNetworkFixedFields->report();
  if (chains.empty()) return;
  EXPECT_EQ(chains[0]->prevType(), v.startsOnly ? kind::kStart : kind::kEnd);
  EXPECT_EQ(chains[0]->nextType(), kind::kStart);
  EXPECT_EQ(chains[0]->setup(), v.strict ? -1.0 : 0.0);
  EXPECT_EQ(chains[0]->indicesPrev(), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(chains[0]->indicesNext(), (std::vector<std::uint32_t>{1, 2}));
}

const Variant kVariants[] = {
    {"WholeList", false, false, false, 1},
    {"Strict", false, false, true, 1},
    {"StartsOnly", false, true, false, 1},
    {"TwoLists", true, false, false, 0},
    // start(T[L[i]]) == end(T[L[i - 1]]): read later element first, turned
    // round.
    {"EqualityLaterFirst", false, false, false, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Variants, RuleIntervalChainPassVariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

using Matrix = std::vector<std::vector<std::int64_t>>;

// One machine of three operations of lengths 3, 4, 5, a list holding all
// three, and the loop end(T[L[i - 1]]) + S[L[i - 1]][L[i]] + 1 <=
// start(T[L[i]]) over its own constant table S; with `batch`, the
// precedence or both run as one batch of equal families F. The machine's
// end is added to the minimised makespan `makespan`.
void buildSetupMachine(testing_ls::LsSolver& s, const Matrix& setups, bool batch, std::uint32_t makespan) {
  testing_interval_job_shop::Writer w(s);
  std::vector<std::uint32_t> ops;
  for (const std::int64_t d : {3, 4, 5}) ops.push_back(w.interval(d, true));
  for (const std::uint32_t t : ops) s.model().addOperand(makespan, s.expression(op::kEnd, {t}));
  const std::uint32_t a = w.array(ops);
  std::vector<std::uint32_t> rows;
  for (const std::vector<std::int64_t>& row : setups) {
    std::vector<std::uint32_t> entries;
    for (const std::int64_t v : row) entries.push_back(s.intConstant(v));
    rows.push_back(w.array(entries));
  }
  const std::uint32_t table = w.array(rows);
  const std::uint32_t families = w.array({s.intConstant(2), s.intConstant(0), s.intConstant(2)});
  const std::uint32_t list = s.expression(op::kList, {s.intConstant(3)});
  const std::uint32_t count = s.expression(op::kCount, {list});
  s.model().addConstraint(s.expression(op::kEq, {count, s.intConstant(3)}));
  const std::uint32_t i = s.model().createExpression(op::kArgument);
  const std::uint32_t first = s.expression(op::kAt, {list, s.expression(op::kSub, {i, s.intConstant(1)})});
  const std::uint32_t second = s.expression(op::kAt, {list, i});
  const std::uint32_t previous = s.expression(op::kAt, {a, first});
  const std::uint32_t current = s.expression(op::kAt, {a, second});
  const std::uint32_t setup = s.expression(op::kAt, {s.expression(op::kAt, {table, first}), second});
  std::uint32_t body = s.expression(
      op::kLeq, {s.expression(op::kSum, {s.expression(op::kEnd, {previous}), setup, s.intConstant(1)}),
                 s.expression(op::kStart, {current})});
  if (batch) {
    const std::uint32_t same = s.expression(
        op::kAnd, {s.expression(op::kEq, {s.expression(op::kStart, {previous}), s.expression(op::kStart, {current})}),
                   s.expression(op::kEq, {s.expression(op::kEnd, {previous}), s.expression(op::kEnd, {current})}),
                   s.expression(op::kEq, {s.expression(op::kAt, {families, first}),
                                          s.expression(op::kAt, {families, second})})});
    body = s.expression(op::kOr, {same, body});
  }
  const std::uint32_t range = s.expression(op::kRange, {s.intConstant(1), count});
  s.model().addConstraint(s.expression(op::kAnd, {range, s.expression(op::kLambdaFunction, {i, body})}));
}

template <class Chain>
std::vector<const Chain*> rulesOf(const LsEnvironment& environment) {
  std::vector<const Chain*> chains;
  for (const std::unique_ptr<Rule>& rule : environment.shared().rulesNetworkFixedFields->rules()) {
    if (const auto* chain = dynamic_cast<const Chain*>(rule.get())) chains.push_back(chain);
  }
  return chains;
}

// The bound of end(A) - start(B) for A's value a and B's value b.
Matrix relationBounds(const Matrix& setups, std::int64_t offset) {
  Matrix bounds = setups;
  for (auto& row : bounds) {
    for (std::int64_t& v : row) v = -(v + offset);
  }
  return bounds;
}

class RuleIntervalChainSetupTest : public LsSolverFixture {
protected:
  std::uint32_t makespan() {
    const std::uint32_t m = model().createExpression(op::kMax);
    model().addObjective(m, ObjectiveDirection::Minimize);
    return m;
  }
};

// Two machines over equal tables share one matrix, a third over another
// table has its own; each matrix holds, per pair of list values, the bound
// the chain keeps on end(A) - start(B), the offset included.
TEST_F(RuleIntervalChainSetupTest, ASetupTableBecomesTheChainsMatrixSharedByEqualTables) {
  const Matrix setups{{0, 2, 7}, {1, 0, 3}, {4, 6, 0}};
  const Matrix other{{0, 1, 1}, {5, 0, 2}, {3, 3, 0}};
  const std::uint32_t m = makespan();
  buildSetupMachine(*this, setups, false, m);
  buildSetupMachine(*this, setups, false, m);
  buildSetupMachine(*this, other, false, m);
  LsEnvironment& environment = close();
  const RulesNetworkFixedFields& fields = *environment.shared().rulesNetworkFixedFields;
  const std::vector<const RuleIntervalLeqChain*> chains = rulesOf<RuleIntervalLeqChain>(environment);
  ASSERT_EQ(chains.size(), 3u) << fields.report();
  for (const RuleIntervalLeqChain* chain : chains) {
    EXPECT_EQ(chain->type(), RuleType::IntervalLeqChain);
    EXPECT_EQ(chain->setup(), 0.0);
    EXPECT_EQ(chain->indicesPrev(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(chain->indicesNext(), (std::vector<std::uint32_t>{1, 2}));
    ASSERT_NE(chain->matrixId(), RuleChainBase::kNoMatrix);
  }
  // The chains come in the order of detection, not of the machines.
  std::vector<std::uint32_t> sharedIds;
  std::vector<std::uint32_t> otherIds;
  for (const RuleIntervalLeqChain* chain : chains) {
    const Matrix& rows = fields.matrices().matrix(static_cast<std::int32_t>(chain->matrixId())).rows;
    if (rows == relationBounds(setups, 1)) sharedIds.push_back(chain->matrixId());
    if (rows == relationBounds(other, 1)) otherIds.push_back(chain->matrixId());
  }
  ASSERT_EQ(sharedIds.size(), 2u) << fields.report();
  ASSERT_EQ(otherIds.size(), 1u) << fields.report();
  EXPECT_EQ(sharedIds[0], sharedIds[1]);
  EXPECT_NE(sharedIds[0], otherIds[0]);
}

// The precedence or one batch of equal families: a leq-or-eq chain whose
// keys are the families of the list values, with the setup matrix.
TEST_F(RuleIntervalChainSetupTest, ABatchOfEqualFamiliesGivesALeqOrEqChainKeyedByTheFamilies) {
  const Matrix setups{{0, 2, 7}, {1, 0, 3}, {4, 6, 0}};
  buildSetupMachine(*this, setups, true, makespan());
  LsEnvironment& environment = close();
  const RulesNetworkFixedFields& fields = *environment.shared().rulesNetworkFixedFields;
  const std::vector<const RuleIntervalLeqOrEqChain*> chains = rulesOf<RuleIntervalLeqOrEqChain>(environment);
  ASSERT_EQ(chains.size(), 1u) << fields.report();
  EXPECT_EQ(chains[0]->type(), RuleType::IntervalLeqOrEqChain);
  ASSERT_TRUE(chains[0]->batchData().has_value());
  EXPECT_EQ(*chains[0]->batchData(), (std::vector<std::uint32_t>{2, 0, 2}));
  ASSERT_NE(chains[0]->matrixId(), RuleChainBase::kNoMatrix);
  EXPECT_EQ(fields.matrices().matrix(static_cast<std::int32_t>(chains[0]->matrixId())).rows,
            relationBounds(setups, 1));
  EXPECT_NE(fields.report().find("  * rule_interval_leq_or_eq_chain = 1\n"), std::string::npos) << fields.report();
}

}  // namespace rule_interval_chain_pass_test
}  // namespace vorlan
