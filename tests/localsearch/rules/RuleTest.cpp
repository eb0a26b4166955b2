/*
 * Pins down what the rule base class offers to its subclasses: the code-to-name table, the default
 * answers of a rule that overrides little, and the text printed for rules and structures. TestRule
 * and TestStructure stand in for real rules, and their with... and set... calls switch on one
 * feature at a time. The expected strings are exact, spaces included, so a change of print layout
 * shows up here.
 */
#include "localsearch/rules/Rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/rules/TestRule.h"

namespace vorlan {
namespace rule_test {

using namespace testing_rules;

TEST(RuleTest, TypeNamesFollowTheCodes) {
  // Position in this list is the numeric code, so a new type has to be inserted where its code
  // falls; rule_leq_int, for example, sits at code 23.
  const std::vector<std::string> names = {
      "rule_bool_leq",
      "rule_choice",
      "rule_compact_array_int_sum",
      "rule_compact_array_interval_and",
      "rule_compact_array_interval_max",
      "rule_compact_array_interval_min",
      "rule_compact_array_interval_or",
      "rule_compact_array_interval_sum",
      "rule_condition",
      "rule_end",
      "rule_end_at",
      "rule_interval_cumul",
      "rule_interval_leq",
      "rule_interval_leq_chain",
      "rule_interval_leq_or_eq_chain",
      "rule_interval_leq_suspended_chain",
      "rule_length",
      "rule_length_at",
      "rule_leq_chain_double",
      "rule_leq_chain_duo_double",
      "rule_leq_chain_duo_int",
      "rule_leq_chain_int",
      "rule_leq_double",
      "rule_leq_int",
      "rule_mixed_contains_sum",
      "rule_nand",
      "rule_or",
      "rule_presence_alternative",
      "rule_presence_bool",
      "rule_presence_contains",
      "rule_presence_interval_hull",
      "rule_start",
      "rule_start_at",
      "rule_sum",
      "rule_ter_chain_double",
      "rule_ter_chain_int",
      "rule_ter_double",
      "rule_ter_int",
      "rule_variadic_collection_sum",
      "rule_xor",
  };
  // Has to stop the test on a mismatch, since the loop below indexes names by code.
  ASSERT_EQ(names.size(), kNbRuleTypes);
  for (std::uint32_t code = 0; code < kNbRuleTypes; ++code) EXPECT_EQ(ruleTypeName(code), names[code]) << code;
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(RuleType::LeqInt)), "rule_leq_int");
  // The 40 names use codes 0 to 39. Code 40 is the count entry, which has a name of its own, and
  // 41 gives an empty string.
  EXPECT_EQ(ruleTypeName(40), "nb_rule_type");
  EXPECT_EQ(ruleTypeName(41), "");
}

TEST(RuleTest, DefaultsOfTheBase) {
  const TestRule rule({3, 5});
  EXPECT_EQ(rule.nbScopeNodes(), 2);
  EXPECT_EQ(rule.scopeNode(1), 5u);
  EXPECT_EQ(rule.nbSubRules(), 0);
  EXPECT_EQ(rule.nbWatchedCollections(), 0);
  EXPECT_EQ(rule.watchedElement(0), -1);
  EXPECT_EQ(rule.nbAttachingCollections(), 0);
  EXPECT_FALSE(rule.isCompound());
  EXPECT_FALSE(rule.hasStructure());
  EXPECT_EQ(rule.structureId(), Rule::kNoId);
  EXPECT_EQ(rule.subDagFunctionId(), Rule::kNoId);
  // A rule without a parent reports itself, not null, so a caller walking upwards has to stop when
  // parent and rule are equal.
  EXPECT_EQ(rule.parentRule(), &rule);
}

TEST(RuleTest, TextShowsFlagsIdsAndParent) {
  TestRule plain({0});
  EXPECT_EQ(plain.toString(), "      rule_xor: ");

  TestRule structured({0}, RuleType::LeqInt);
  structured.withStructures(1, nullptr).setStructureId(7);
  // Six flag columns precede the type name, blank when unset: S goes in the fourth and, further
  // down, F in the second. Ids are printed once they are set.
  EXPECT_EQ(structured.toString(), "   S  rule_leq_int: structureId_: 7, ");

  TestRule withFunction({0}, RuleType::TerDouble);
  withFunction.withSubDagFunction().setSubDagFunction(KernelDag{}, 2);
  EXPECT_EQ(withFunction.toString(), " F    rule_ter_double: subDagFunctionId_: 2, ");

  TestRule part({0}, RuleType::Or);
  part.withParent(&plain);
  std::ostringstream address;
  // The text of a pointer depends on the platform, so the expected address is produced by
  // streaming it instead of being written out.
  address << static_cast<const void*>(&plain);
  EXPECT_EQ(part.toString(), "      rule_or: parentRule_: " + address.str() + ", ");
}

TEST(RuleTest, StructureTextNamesItsKind) {
  // Kind 3 has no name, yet the separator is still printed.
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0, "rule_cumul_structure: "},
      {1, "rule_compact_array_structure: "},
      {2, "rule_chain_structure: "},
      {3, ": "},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(TestStructure(kind, 1, nullptr).toString(), text);
}

}  // namespace
}  // namespace vorlan
