// The interval leq chain pass on job-shops and loops written in the
// solver's model, through the real presolve: what detection hands to the
// fixed fields of the local search.
#include "localsearch/rules/intervals/RuleIntervalChainPass.h"

#include <gtest/gtest.h>

#include <cstdint>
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
};

class RuleIntervalChainPassVariantTest : public LsSolverFixture, public ::testing::WithParamInterface<Variant> {};

TEST_P(RuleIntervalChainPassVariantTest, OnlyALoopOverOneListGivesAChain) {
  const Variant v = GetParam();
  testing_interval_job_shop::ListLoop loop;
  loop.secondList = v.secondList;
  loop.startsOnly = v.startsOnly;
  loop.strict = v.strict;
  testing_interval_job_shop::buildListLoop(*this, loop);
  LsEnvironment& environment = close();
  const std::vector<const RuleIntervalLeqChain*> chains = chainsOf(environment);
  ASSERT_EQ(chains.size(), v.chains) << environment.shared().rulesNetworkFixedFields->report();
  if (chains.empty()) return;
  EXPECT_EQ(chains[0]->prevType(), v.startsOnly ? kind::kStart : kind::kEnd);
  EXPECT_EQ(chains[0]->nextType(), kind::kStart);
  EXPECT_EQ(chains[0]->setup(), v.strict ? -1.0 : 0.0);
}

const Variant kVariants[] = {
    {"WholeList", false, false, false, 1},
    {"Strict", false, false, true, 1},
    {"StartsOnly", false, true, false, 1},
    {"TwoLists", true, false, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Variants, RuleIntervalChainPassVariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace rule_interval_chain_pass_test
}  // namespace vorlan
