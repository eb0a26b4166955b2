// One rule of every rule type, built through its own class: the type each
// constructor picks (from its template argument, the kind of its target or
// of its aggregate) has the name of the type table, and every code of the
// table is reached by some class.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/KernelRows.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/scalar/RuleBool.h"
#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/scalar/RuleChoice.h"
#include "localsearch/rules/collections/RuleCollectionSum.h"
#include "localsearch/rules/collections/RuleCompactArray.h"
#include "localsearch/rules/scalar/RuleCondition.h"
#include "localsearch/rules/intervals/RuleEndPoint.h"
#include "localsearch/rules/intervals/RuleIntervalCumul.h"
#include "localsearch/rules/intervals/RuleIntervalLeq.h"
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"
#include "localsearch/rules/collections/RuleLength.h"
#include "localsearch/rules/scalar/RuleLeq.h"
#include "localsearch/rules/scalar/RuleLeqChain.h"
#include "localsearch/rules/intervals/RulePresence.h"
#include "localsearch/rules/scalar/RuleSum.h"
#include "localsearch/rules/scalar/RuleTer.h"
#include "localsearch/rules/scalar/RuleTerChain.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_type_coverage_test {

// A set decision over {0, 1}, an integer decision and the sums the two
// collection-sum rules read: contains(set, 1) * x, and x + 1 through an
// array indexed by the set's elements.
struct CollectionModel {
  // Node indices equal the order of the rows appended in the constructor. Nodes 2 (the constant
  // 1), 3 (contains) and 4 (product) have no name here and are used by number.
  static constexpr NodeIndex kSet = 0;
  static constexpr NodeIndex kX = 1;
  static constexpr NodeIndex kProductSum = 5;
  static constexpr NodeIndex kArray = 6;
  static constexpr NodeIndex kArraySum = 7;

  CollectionModel() {
    KernelDagBuilder b;
    // The set's description is filled in before the row is appended, because the row takes over
    // the pointer and leaves it null. Its node field has to agree with the position of the set
    // row, which is 0.
    auto set = std::make_unique<NodeSetStructure>();
    set->node = kSet;
    set->domainSize = 2;
    set->minSize = 0;
    set->maxSize = 2;
    using testing_kernel::appendKernelRow;
    appendKernelRow(b, {kind::kSet, KernelDag::kIntegerType, 0, 2, {}, {}, 0, std::move(set)});
    appendKernelRow(b, {kind::kInteger, KernelDag::kIntegerType, 0, 5, {}, {}, 0, nullptr});
    // This constant serves three purposes: the element that contains looks for, the second entry
    // of the array, and the second operand of the last sum.
    appendKernelRow(b, {kind::kConstant, KernelDag::kIntegerType, 1, 1, {}, {}, 1, nullptr});
    appendKernelRow(b, {kind::kContains, KernelDag::kBooleanType, 0, 1, {kSet, 2}, {}, 0, nullptr});
    appendKernelRow(b, {kind::kProduct, KernelDag::kIntegerType, 0, 5, {3, kX}, {}, 0, nullptr});
    // The sum is bounded by 3 although its product can reach 5. The second sum is likewise bounded
    // by 4, while x + 1 can reach 6.
    appendKernelRow(b, {kind::kSum, KernelDag::kIntegerType, 0, 3, {4}, {}, 0, nullptr, true});
    appendKernelRow(b, {kind::kArray, KernelDag::kIntegerType, 0, 5, {kX, 2}, {}, 0, nullptr});
    appendKernelRow(b, {kind::kSum, KernelDag::kIntegerType, 0, 4, {kX, 2}, {}, 0, nullptr, true});
    b.nbPriorities = 1;
    // Sized from the number of kinds, so it has to come after the last row to give one entry per
    // node.
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel = std::make_unique<KernelDag>(std::move(b));
  }

  std::unique_ptr<KernelDag> kernel;
};

// Fields shared by the three interval chain cases. They pass 3 to match their three nodes; the
// scalar chains hand over the same list id, 100, and their size as plain arguments.
RuleChainFields listFields(std::uint32_t n) {
  RuleChainFields fields;
  fields.listId = 100;
  fields.domainSize = n;
  return fields;
}

using Values = std::vector<std::int64_t>;
using Nodes = std::vector<NodeIndex>;
using Indices = std::vector<std::uint32_t>;
using Build = std::function<std::unique_ptr<Rule>(const KernelDag&)>;

// Pairs the expected table name with a function that builds the rule on demand. Most builders
// ignore the kernel; the three collection and sum rules that read nodes from it receive it through
// the parameter. The function's return type turns each derived pointer into an owning Rule
// pointer.
struct Case {
  std::string name;
  Build build;
};

std::vector<Case> cases() {
  // Static because the builders run after cases() has returned, and because lambdas without a
  // capture can name a static local but not an automatic one.
  static const std::map<std::int32_t, double> atTable = {{0, 3.0}, {1, 5.0}};
  // A factory instead of a finished rule: a unique_ptr cannot be copied, and std::function needs a
  // copyable target. The choice, condition and rule_leq_int cases capture it by value and each
  // call makes a fresh rule.
  const auto leq = [] { return std::make_unique<RuleLeq<long long>>(1, -1, 0, 0, 1); };
  return {
      {"rule_bool_leq", [](const KernelDag&) { return std::make_unique<RuleBoolLeq>(0, 1); }},
      {"rule_choice",
       [leq](const KernelDag&) {
         // Filled with push_back because an initializer list would have to copy the unique_ptrs.
         // The two parts have different types, neither of which may show in the name expected for
         // the whole.
         std::vector<std::unique_ptr<Rule>> alternatives;
         alternatives.push_back(leq());
         alternatives.push_back(std::make_unique<RuleBoolLeq>(2, 3));
         return std::make_unique<RuleChoice>(false, std::move(alternatives), Nodes{}, Nodes{});
       }},
      {"rule_compact_array_int_sum",
       [](const KernelDag&) { return std::make_unique<RuleIntCompactArray>(5, Values{0}, Values{4}, -1, 0, 1); }},
      {"rule_compact_array_interval_and",
       [](const KernelDag&) {
         // Five cases build this same class, and the aggregate constant in second place decides
         // which of the five names results. Mixing up two constants would give one code twice and
         // leave another unreached.
         return std::make_unique<RuleIntervalCompactArray>(5, RuleCompactArrayBase::kAnd, Values{1}, Values{1}, -1, 0,
                                                           false);
       }},
      {"rule_compact_array_interval_max",
       [](const KernelDag&) {
         return std::make_unique<RuleIntervalCompactArray>(5, RuleCompactArrayBase::kMax, Values{0}, Values{4}, -1, 0,
                                                           false);
       }},
      {"rule_compact_array_interval_min",
       [](const KernelDag&) {
         return std::make_unique<RuleIntervalCompactArray>(5, RuleCompactArrayBase::kMin, Values{0}, Values{4}, -1, 0,
                                                           true);
       }},
      {"rule_compact_array_interval_or",
       [](const KernelDag&) {
         return std::make_unique<RuleIntervalCompactArray>(5, RuleCompactArrayBase::kOr, Values{1}, Values{1}, -1, 0,
                                                           false);
       }},
      {"rule_compact_array_interval_sum",
       [](const KernelDag&) {
         return std::make_unique<RuleIntervalCompactArray>(5, RuleCompactArrayBase::kSum, Values{0}, Values{9}, -1, 0,
                                                           false);
       }},
      {"rule_condition",
       [leq](const KernelDag&) { return std::make_unique<RuleCondition>(leq(), nullptr, 4, Nodes{0, 1, 4}); }},
      {"rule_end",
       [](const KernelDag&) {
         // RuleEndPoint also serves rule_start further down. The kind in second place, kEnd here
         // and kStart there, makes the difference; the At variants follow the same pattern.
         return std::make_unique<RuleEndPoint>(0, kind::kEnd, kIntervalLeq, 10.0, nullptr, Nodes{});
       }},
      {"rule_end_at",
       [](const KernelDag&) { return std::make_unique<RuleEndPointAt>(0, kind::kEnd, kIntervalEq, 1, atTable); }},
      {"rule_interval_cumul",
       [](const KernelDag&) { return std::make_unique<RuleIntervalCumul>(Nodes{0, 1}, Nodes{0, 1}, Nodes{}, 3, Nodes{2},
                                                                         0, 100); }},
      {"rule_interval_leq",
       [](const KernelDag&) {
         return std::make_unique<RuleIntervalLeq>(0.0, 0, 1, kind::kEnd, kind::kStart, kIntervalLeq);
       }},
      {"rule_interval_leq_chain",
       [](const KernelDag&) {
         // The three interval chains share their leading arguments up to the 0.0 and differ in the
         // tail: a flag here, an empty optional for the leq-or-eq chain, and a number followed by
         // a flag for the suspended one.
         return std::make_unique<RuleIntervalLeqChain>(Nodes{0, 1, 2}, Indices{1}, Indices{2}, kind::kEnd, kind::kStart,
                                                       listFields(3), 0.0, false);
       }},
      {"rule_interval_leq_or_eq_chain",
       [](const KernelDag&) {
         return std::make_unique<RuleIntervalLeqOrEqChain>(Nodes{0, 1, 2}, Indices{1}, Indices{2}, kind::kEnd,
                                                           kind::kStart, listFields(3), 0.0, std::nullopt);
       }},
      {"rule_interval_leq_suspended_chain",
       [](const KernelDag&) {
         return std::make_unique<RuleIntervalLeqSuspendedChain>(Nodes{0, 1, 2}, Indices{1}, Indices{2}, kind::kEnd,
                                                                kind::kStart, listFields(3), 0.0, 7, false);
       }},
      {"rule_length",
       [](const KernelDag&) { return std::make_unique<RuleLength>(0, kIntervalGeq, 2.0, nullptr, Nodes{}); }},
      {"rule_length_at",
       [](const KernelDag&) { return std::make_unique<RuleLengthAt>(0, kIntervalLeq, 1, atTable); }},
      {"rule_leq_chain_double",
       [](const KernelDag&) {
         // No matrix is used: the empty data vector goes with kNoMatrix, and the three index lists
         // after it stay empty as well.
         return std::make_unique<RuleLeqChain<double>>(Nodes{0, 1}, Indices{0}, Indices{1}, 100, 2,
                                                       std::vector<double>{}, RuleChainBase::kNoMatrix, Indices{},
                                                       Indices{}, Indices{}, 1.0, -1.0, 0.0);
       }},
      {"rule_leq_chain_duo_double",
       [](const KernelDag&) {
         // The duo form takes a second node list right after the first, here of the same length.
         return std::make_unique<RuleLeqChainDuo<double>>(Nodes{0, 1}, Nodes{2, 3}, Indices{0}, Indices{1}, 100, 2,
                                                          std::vector<double>{}, RuleChainBase::kNoMatrix, Indices{},
                                                          Indices{}, Indices{}, 1.0, -1.0, 0.0);
       }},
      {"rule_leq_chain_duo_int",
       [](const KernelDag&) {
         return std::make_unique<RuleLeqChainDuo<long long>>(Nodes{0, 1}, Nodes{2, 3}, Indices{0}, Indices{1}, 100, 2,
                                                             std::vector<double>{}, RuleChainBase::kNoMatrix,
                                                             Indices{}, Indices{}, Indices{}, 1.0, -1.0, 0.0);
       }},
      {"rule_leq_chain_int",
       [](const KernelDag&) {
         // The coefficients are written as doubles in the integer variant too, so they have no say
         // in the name; the template argument alone separates rule_leq_chain_int from
         // rule_leq_chain_double.
         return std::make_unique<RuleLeqChain<long long>>(Nodes{0, 1}, Indices{0}, Indices{1}, 100, 2,
                                                          std::vector<double>{}, RuleChainBase::kNoMatrix, Indices{},
                                                          Indices{}, Indices{}, 1.0, -1.0, 0.0);
       }},
      {"rule_leq_double", [](const KernelDag&) { return std::make_unique<RuleLeq<double>>(1.5, 2.0, 4.0, 0, 1); }},
      {"rule_leq_int", [leq](const KernelDag&) { return leq(); }},
      {"rule_mixed_contains_sum",
       [](const KernelDag& kernel) {
         // Needs the real model, where node 5 is a sum over contains(set, 1) * x. An arbitrary
         // node number would not describe the shape this rule is meant for.
         return std::make_unique<RuleMixedContainsSum>(CollectionModel::kProductSum, kernel, true, true);
       }},
      {"rule_nand", [](const KernelDag&) { return std::make_unique<RuleNand>(0, 1); }},
      {"rule_or", [](const KernelDag&) { return std::make_unique<RuleOr>(0, 1); }},
      {"rule_presence_alternative",
       [](const KernelDag&) { return std::make_unique<RulePresenceAlternative>(Nodes{0}, Nodes{1, 2}, 0.0, 0); }},
      {"rule_presence_bool", [](const KernelDag&) { return std::make_unique<RulePresenceBool>(0, 1); }},
      {"rule_presence_contains",
       [](const KernelDag&) { return std::make_unique<RulePresenceContains>(0, 1, RulePresenceContains::kNone, 0,
                                                                            Nodes{0, 1}); }},
      {"rule_presence_interval_hull",
       [](const KernelDag&) { return std::make_unique<RulePresenceIntervalHull>(Nodes{0}, Nodes{}, Nodes{1, 2}); }},
      {"rule_start",
       [](const KernelDag&) {
         return std::make_unique<RuleEndPoint>(0, kind::kStart, kIntervalGeq, 1.0, nullptr, Nodes{});
       }},
      {"rule_start_at",
       [](const KernelDag&) { return std::make_unique<RuleEndPointAt>(0, kind::kStart, kIntervalGeq, 1, atTable); }},
      {"rule_sum",
       [](const KernelDag& kernel) { return std::make_unique<RuleSum>(kernel, CollectionModel::kArraySum); }},
      {"rule_ter_chain_double",
       [](const KernelDag&) {
         // Compared with the two-term chain there is a third index list before the list id, and
         // one more coefficient at the end.
         return std::make_unique<RuleTerChain<double>>(Nodes{0, 1}, Nodes{2, 3}, Indices{0}, Indices{1}, Indices{0}, 100,
                                                       2, std::vector<double>{}, RuleChainBase::kNoMatrix, Indices{},
                                                       Indices{}, Indices{}, 1.0, 1.0, -1.0, 0.0);
       }},
      {"rule_ter_chain_int",
       [](const KernelDag&) {
         return std::make_unique<RuleTerChain<long long>>(Nodes{0, 1}, Nodes{2, 3}, Indices{0}, Indices{1}, Indices{0},
                                                          100, 2, std::vector<double>{}, RuleChainBase::kNoMatrix,
                                                          Indices{}, Indices{}, Indices{}, 1.0, 1.0, -1.0, 0.0);
       }},
      {"rule_ter_double",
       [](const KernelDag&) { return std::make_unique<RuleTer<double>>(0.5, 1.0, -1.0, 0.0, 0, 1, 2); }},
      {"rule_ter_int", [](const KernelDag&) { return std::make_unique<RuleTer<long long>>(1, 1, -1, 0, 0, 1, 2); }},
      {"rule_variadic_collection_sum",
       [](const KernelDag& kernel) {
         // Takes the sum, the set and the array as three separate nodes of the model, in that
         // order. RuleSum above is built from the same sum node, so the class, not the node,
         // accounts for the different name.
         return std::make_unique<RuleVariadicCollectionSum>(CollectionModel::kArraySum, CollectionModel::kSet,
                                                            CollectionModel::kArray, kernel, true, true);
       }},
      {"rule_xor", [](const KernelDag&) { return std::make_unique<RuleXor>(0, 1); }},
  };
}

// Proves a one-to-one match between cases and codes: each code is in range, has the expected name
// and appears once, so reaching kNbRuleTypes distinct codes means no code is left out. A new rule
// type needs a case here as well as a table entry.
TEST(RuleTypeCoverageTest, EveryTypeOfTheTableHasAClassThatNamesIt) {
  // Declared ahead of the loop so that the kernel outlives the rules built from it, which are
  // destroyed at the end of each pass.
  const CollectionModel model;
  std::set<std::uint32_t> reached;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Rule> rule = c.build(*model.kernel);
    ASSERT_NE(rule, nullptr);
    const auto code = static_cast<std::uint32_t>(rule->type());
    // Codes past the table still get a text, such as the name of the count entry, so the range is
    // checked before the name.
    ASSERT_LT(code, kNbRuleTypes);
    EXPECT_EQ(ruleTypeName(code), c.name);
    // insert reports false when the code is already present, which points at the duplicate
    // directly instead of leaving just a wrong total at the end.
    EXPECT_TRUE(reached.insert(code).second) << "two cases give code " << code;
    // The line detection prints for the rule names its type after the flags.
    const std::string text = rule->toString();
    // Six flag columns, the name, then a colon and a space. For rule_or that means at least 6 + 7
    // + 2 = 15 characters. Stopping here also protects substr, which throws when its start lies
    // beyond the end of the text.
    ASSERT_GE(text.size(), 6 + c.name.size() + 2);
    EXPECT_EQ(text.substr(6, c.name.size() + 2), c.name + ": ") << text;
  }
  EXPECT_EQ(reached.size(), kNbRuleTypes);
}

// The parts of a compound rule keep their own names, and print their parent.
TEST(RuleTypeCoverageTest, PartsOfCompoundRulesKeepTheirNames) {
  std::vector<std::unique_ptr<Rule>> alternatives;
  alternatives.push_back(std::make_unique<RuleEndPoint>(0, kind::kStart, kIntervalGeq, 1.0, nullptr, Nodes{}));
  alternatives.push_back(std::make_unique<RuleOr>(2, 3));
  // The choice takes over the parts, so from here on they are reached through subRule and no
  // longer through the vector.
  const RuleChoice choice(false, std::move(alternatives), Nodes{}, Nodes{});
  // Stops the test if a part is missing, since the lines below dereference both.
  ASSERT_EQ(choice.nbSubRules(), 2);
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(choice.subRule(0)->type())), "rule_start");
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(choice.subRule(1)->type())), "rule_or");
  // The parent is the choice object itself, compared by address, in contrast to a standalone rule
  // that is its own parent.
  EXPECT_EQ(choice.subRule(1)->parentRule(), &choice);
  // Searches for the fragment instead of comparing the whole line, because the parent's address
  // after it changes between runs.
  EXPECT_NE(choice.subRule(1)->toString().find("rule_or: parentRule_: "), std::string::npos);
}

}  // namespace rule_type_coverage_test
}  // namespace vorlan
