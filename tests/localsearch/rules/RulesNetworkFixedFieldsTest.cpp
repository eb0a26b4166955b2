/*
 * Checks how detected rules become the tables a rules network reads: the operand-count filter,
 * counts per rule type, ids, watcher lists, stored matrices and the traced report. One kernel,
 * built by filterModel and numbered by the enum below, serves the filter test and gives the other
 * tests nodes to put rules on. Logging tests construct the object inside loggedText, which
 * installs a trace context for that time, returns the captured text and can keep the object for
 * further checks.
 */
#include "localsearch/rules/RulesNetworkFixedFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rules_network_fixed_fields_test {

using namespace testing_engine;
using namespace testing_rules;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;

// Nine booleans x0..x8, then the nodes the size filter is asked about.
enum : NodeIndex {
  // A node's index is its row's position in filterModel, so these numbers have to follow the push
  // order there. The nine booleans take 0 to 8, which puts kThree at 9, kProduct at 12 and the y
  // nodes at 13 to 16.
  kThree = 9,
  kFiveSum,        // x0 + ... + x4
  kFiveSumLeq,     // x0 + ... + x4 <= 3
  kProduct,        // x0 * x1
  kY0,             // four more booleans, after the product: a sum lists
  kY3 = kY0 + 3,   // its operands by index
  kProductSum,     // p + y0 + y1 + y2 + y3
  kProductSumGeq,  // 3 >= p + y0 + y1 + y2 + y3
  kOrOfNine,
  kOrOfEight,
  kMaxOfThree,
  kIfOfThree,
  kFourSum,     // x0 + ... + x3
  kFourSumLeq,  // x0 + ... + x3 <= x4
  kNbNodes,
};

KernelDag filterModel() {
  std::vector<ModelRow> rows(9, ModelRow{kind::kBoolean, kBool, 0, 1});
  rows.push_back({kind::kConstant, kInt, 3, 3, {}, {}, 3});
  rows.push_back({kind::kSum, kInt, 0, 5, {0, 1, 2, 3, 4}});
  rows.push_back({kind::kLeq, kBool, 0, 1, {kFiveSum, kThree}, {}, 0, true});
  rows.push_back({kind::kProduct, kInt, 0, 1, {0, 1}});
  for (NodeIndex y = kY0; y <= kY3; ++y) rows.push_back({kind::kBoolean, kBool, 0, 1});
  // Although y3 is named first here, listing operands by index puts the product at 12 ahead of the
  // y nodes.
  rows.push_back({kind::kSum, kInt, 0, 5, {kY3, kProduct, kY0, kY0 + 1, kY0 + 2}});
  rows.push_back({kind::kGeq, kBool, 0, 1, {kThree, kProductSum}, {}, 0, true});
  rows.push_back({kind::kOr, kBool, 0, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, 0, true});
  rows.push_back({kind::kOr, kBool, 0, 1, {0, 1, 2, 3, 4, 5, 6, 7}, {}, 0, true});
  rows.push_back({kind::kMax, kInt, 0, 1, {0, 1, 2}, {}, 0, true});
  rows.push_back({kind::kIf, kInt, 0, 1, {0, 1, 2}, {}, 0, true});
  rows.push_back({kind::kSum, kInt, 0, 4, {0, 1, 2, 3}});
  rows.push_back({kind::kLeq, kBool, 0, 1, {kFourSum, 4}, {}, 0, true});
  return buildKernel(rows, {{kFourSum, 0}}, 1);
}

// For a comparison the limit applies to the terms of its sum: five terms fail at 4 and pass at 5,
// while -1 sets no limit. The other side is not added to the count, so x0 + ... + x3 <= x4 passes
// at 4 and fails at 3.
TEST(RulesNetworkFixedFieldsTest, TheSizeFilterBoundsOperandCounts) {
  const KernelDag kernel = filterModel();
  ASSERT_EQ(kernel.nbNodes, kNbNodes);
  struct Case {
    NodeIndex node;
    std::int32_t rulesSize;
    bool passes;
  };
  // Other shapes have other limits. At rulesSize 4 an Or passes with eight operands and fails with
  // nine, a Max of three fails and an If of three passes. The five-term sum led by a product
  // passes even at 2, and the bare sum of four fails where the comparison over it passes.
  const Case cases[] = {
      {kFiveSumLeq, 4, false},   {kFiveSumLeq, 5, true},    {kFiveSumLeq, -1, true},
      {kProductSumGeq, 4, true}, {kProductSumGeq, 2, true}, {kOrOfNine, 4, false},
      {kOrOfEight, 4, true},     {kMaxOfThree, 4, false},   {kIfOfThree, 4, true},
      {kFourSumLeq, 4, true},    {kFourSumLeq, 3, false},   {kFourSum, 4, false},
      {kProduct, 4, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RulesNetworkFixedFields::passesSizeFilter(kernel, c.node, c.rulesSize), c.passes)
        << "node " << c.node << " at rulesSize " << c.rulesSize;
  }
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { text_.append(text, static_cast<std::size_t>(length)); }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

// Builds fixed fields under a trace context of the given "ls" verbosity and
// returns what they wrote.
std::string loggedText(const KernelDag& kernel, const RulesNetworkParameters& parameters, DetectedRules detected,
                       std::int32_t verbosity, std::unique_ptr<RulesNetworkFixedFields>* keep = nullptr) {
  // Declared before the context that points to it, so the handler is destroyed after the context
  // and its installation.
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Ls) = {verbosity, &handler};
  // Has to be in place before the construction below, since the constructor is what writes.
  ScopedTraceContext installed(&context);
  auto fixedFields = std::make_unique<RulesNetworkFixedFields>(kernel, parameters, std::move(detected));
  if (keep != nullptr) *keep = std::move(fixedFields);
  return handler.text();
}

// The text as the "ls" channel delivers it: every line tagged.
std::string tagged(const std::string& text) {
  // Cuts after a newline and puts the tag in front, so an empty line is tagged too. The text has
  // to end with a newline, because begin moves on from the newline that find returned.
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    out += "<ls...> " + text.substr(begin, end - begin + 1);
    begin = end + 1;
  }
  return out;
}

std::vector<std::unique_ptr<TestRule>> mixedRules() {
  std::vector<std::unique_ptr<TestRule>> rules;
  for (const RuleType type : {RuleType::Xor, RuleType::LeqInt, RuleType::BoolLeq, RuleType::LeqInt,
                              RuleType::BoolLeq, RuleType::LeqInt}) {
    rules.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{1, 2}, type));
  }
  return rules;
}

// The report appears at verbosity 2 and not at 1. Its last line is blank but still carries the
// channel's tag.
TEST(RulesNetworkFixedFieldsTest, WithoutRulesTheReportCountsNone) {
  const KernelDag kernel = filterModel();
  const RulesNetworkParameters parameters = defaultParameters();
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  EXPECT_EQ(loggedText(kernel, parameters, DetectedRules{}, 2, &fixedFields),
            "<ls...> [RulesNetworkFixedFields]\n<ls...> - Nb rules detected = 0\n<ls...> \n");
  EXPECT_EQ(loggedText(kernel, parameters, DetectedRules{}, 1), "");
  EXPECT_TRUE(fixedFields->rules().empty());
  // No rule watches a node, so the minimum is the index with all bits set rather than a node's.
  EXPECT_EQ(fixedFields->minNode(), ~NodeIndex{0});
  EXPECT_TRUE(fixedFields->watchersOf(0).empty());
  EXPECT_EQ(fixedFields->ruleTypeCounts(), std::vector<std::int32_t>(kNbRuleTypes, 0));
}

// A rulesSize of 0 or 1 leaves rules() empty and traces nothing even at verbosity 3. The six
// detected rules are still held by detected(), and the count table keeps its full length, filled
// with zeros.
TEST(RulesNetworkFixedFieldsTest, ASizeBelowTwoBuildsNothingAndWritesNothing) {
  const KernelDag kernel = filterModel();
  for (const std::int32_t size : {0, 1}) {
    RulesNetworkParameters parameters = defaultParameters();
    parameters.rulesSize = size;
    std::unique_ptr<RulesNetworkFixedFields> fixedFields;
    EXPECT_EQ(loggedText(kernel, parameters, detectedOf(mixedRules()), 3, &fixedFields), "") << size;
    EXPECT_TRUE(fixedFields->rules().empty());
    EXPECT_EQ(fixedFields->detected().rules.size(), 6u);
    EXPECT_EQ(fixedFields->nbRuleTypes(), kNbRuleTypes);
    EXPECT_EQ(fixedFields->ruleTypeCounts(), std::vector<std::int32_t>(kNbRuleTypes, 0));
  }
}

// Lines are ordered by type, not by creation or count: Xor is created first but listed last, and
// leq_int with 3 follows bool_leq with 2. Types without a rule get no line.
TEST(RulesNetworkFixedFieldsTest, TheReportCountsEachPresentTypeInCodeOrder) {
  const KernelDag kernel = filterModel();
  const RulesNetworkParameters parameters = defaultParameters();
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  EXPECT_EQ(loggedText(kernel, parameters, detectedOf(mixedRules()), 2, &fixedFields),
            "<ls...> [RulesNetworkFixedFields]\n"
            "<ls...> - Nb rules detected = 6\n"
            "<ls...>   * rule_bool_leq = 2\n"
            "<ls...>   * rule_leq_int = 3\n"
            "<ls...>   * rule_xor = 1\n"
            "<ls...> \n");
  EXPECT_EQ(fixedFields->ruleTypeCounts()[static_cast<std::size_t>(RuleType::LeqInt)], 3);
  EXPECT_EQ(fixedFields->ruleTypeName(23), "rule_leq_int");
}

// Verbosity 3 writes the report, an empty line and then the dump. The Xor rule owns no structure,
// so the Sum rule, though second, is the one marked S and gets structure id 0.
TEST(RulesNetworkFixedFieldsTest, VerbosityThreeAddsTheDump) {
  const KernelDag kernel = filterModel();
  const RulesNetworkParameters parameters = defaultParameters();
  std::vector<std::unique_ptr<TestRule>> rules;
  rules.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{1}, RuleType::Xor));
  rules.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{2}, RuleType::Sum));
  rules.back()->withStructures(1, nullptr);
  DetectedRules detected = detectedOf(std::move(rules));
  ConstantMatrix matrix(1);
  matrix.rows[0][0] = 4;
  // Added before detected is moved into the constructor. The entry of 4 makes the matrix non-zero,
  // so it is stored under id 0 and dumped as M0.
  ASSERT_EQ(detected.matrices->add(matrix), 0);
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  const std::string text = loggedText(kernel, parameters, std::move(detected), 3, &fixedFields);
  EXPECT_EQ(fixedFields->dump(), "- Rules:\n"
                                 "      rule_xor: \n"
                                 "   S  rule_sum: structureId_: 0, \n"
                                 "- Matrices: \n"
                                 "   M0" + matrix.toText() + "\n");
  EXPECT_EQ(text, tagged(fixedFields->report() + "\n" + fixedFields->dump() + "\n"));
  const std::string head =
      "<ls...> [RulesNetworkFixedFields]\n"
      "<ls...> - Nb rules detected = 2\n"
      "<ls...>   * rule_sum = 1\n"
      "<ls...>   * rule_xor = 1\n"
      "<ls...> \n"
      "<ls...> - Rules:\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
}

// Ids are handed out in rule order. Structure ids advance by the number of structures a rule has:
// the first rule has two and takes 0, the second starts at 2, and the third has none and gets
// kNoId. Function ids advance by one for a rule with a function, giving 0 and 1.
TEST(RulesNetworkFixedFieldsTest, RulesGetIdsInCreationOrderAndWatcherLists) {
  const KernelDag kernel = filterModel();
  const RulesNetworkParameters parameters = defaultParameters();
  std::vector<std::unique_ptr<TestRule>> rules;
  rules.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{5, 2}));
  rules.back()->withStructures(2, nullptr).withSubDagFunction();
  rules.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{5}));
  rules.back()->withStructures(1, nullptr).withSubDagFunction();
  rules.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{3}));
  // Addresses are taken before the move: ownership passes on, but the rule objects stay where they
  // are on the heap.
  const std::vector<const Rule*> r = {rules[0].get(), rules[1].get(), rules[2].get()};
  const RulesNetworkFixedFields fixedFields(kernel, parameters, detectedOf(std::move(rules)));
  ASSERT_EQ(fixedFields.rules().size(), 3u);
  EXPECT_EQ(r[0]->structureId(), 0u);
  EXPECT_EQ(r[1]->structureId(), 2u);
  EXPECT_EQ(r[2]->structureId(), Rule::kNoId);
  EXPECT_EQ(r[0]->subDagFunctionId(), 0u);
  EXPECT_EQ(r[1]->subDagFunctionId(), 1u);
  EXPECT_EQ(fixedFields.minNode(), 2u);
  EXPECT_EQ(fixedFields.maxNode(), 5u);
  const std::vector<std::pair<NodeIndex, std::vector<const Rule*>>> watchers = {
      {1, {}}, {2, {r[0]}}, {3, {r[2]}}, {4, {}}, {5, {r[0], r[1]}}, {6, {}}};
  for (const auto& [node, expected] : watchers) {
    const auto found = fixedFields.watchersOf(node);
    EXPECT_EQ(std::vector<const Rule*>(found.begin(), found.end()), expected) << node;
  }
}

// Adding returns the matrix's id, or -1 when there is nothing to store: no matrix, a zero one, or
// a remapped one that counts as zero although its rows hold a 5.
TEST(RulesNetworkFixedFieldsTest, EqualMatricesShareOneId) {
  RuleMatrixStore store;
  ConstantMatrix zero(1);
  ConstantMatrix remappedZero(2);
  remappedZero.rows[0][1] = 5;
  remappedZero.remap = {1};
  ConstantMatrix a(2);
  a.rows[0][1] = 3;
  // Same value as in a but at the transposed place, so the two get separate ids; adding a again
  // returns 0 and the size stays 2.
  ConstantMatrix b(2);
  b.rows[1][0] = 3;
  EXPECT_EQ(store.add(std::nullopt), -1);
  EXPECT_EQ(store.add(zero), -1);
  EXPECT_EQ(store.add(remappedZero), -1);
  EXPECT_EQ(store.add(a), 0);
  EXPECT_EQ(store.add(b), 1);
  EXPECT_EQ(store.add(a), 0);
  EXPECT_EQ(store.size(), 2u);
  a.computeHash();
  EXPECT_TRUE(store.matrix(0).equals(a));
  EXPECT_EQ(store.text(), "   M0" + a.toText() + "   M1" + b.toText());
}

// detectRules moves the recorded rules out and leaves context.detected.rules empty. The pooled
// rule stays with the context and does not appear in the result; the matrix store exists even
// though it holds nothing.
TEST(RulesNetworkFixedFieldsTest, DetectionHandsOverWhatThePassesRecorded) {
  RuleDetectionContext context;
  context.detected.rules.push_back(std::make_unique<TestRule>(std::vector<NodeIndex>{1}));
  context.rulePool.emplace(4, std::make_unique<TestRule>(std::vector<NodeIndex>{4}));
  const DetectedRules detected = detectRules(context);
  EXPECT_EQ(detected.rules.size(), 1u);
  EXPECT_TRUE(detected.choiceParts.empty());
  EXPECT_TRUE(detected.conditionBranches.empty());
  EXPECT_EQ(detected.matrices->size(), 0u);
  EXPECT_TRUE(context.detected.rules.empty());
  EXPECT_EQ(context.rulePool.size(), 1u);
}

}  // namespace
}  // namespace vorlan
