// Operand edits that would make an expression one of its own operands,
// directly or through others, through the editing exports of libvorlan.so;
// and deep legal chains built by those edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace operand_cycle_test {

constexpr const char* kCycle =
    "An expression cannot be one of its own operands, directly or through other expressions.";

enum class Edit { Add, AddMany, Set };

const char* functionOf(Edit edit) {
  switch (edit) {
    case Edit::Add: return "vn_expr_add_operand";
    case Edit::AddMany: return "vn_expr_add_operands";
    case Edit::Set: return "vn_expr_set_operand";
  }
  return "";
}

// A model of sums s[0..] over one bool decision, shaped by the case, and
// the edit to try on it: expression s[target] gets s[operand] (for AddMany
// after the decision, so that a refusal must also leave the decision out;
// for Set at position 0).
struct CycleCase {
  const char* name;
  void (*shape)(VnOptimizer* o, int x, std::vector<int>& s);
  Edit edit;
  int target;
  int operand;
  bool refused;
};

// s0 = sum(x).
void single(VnOptimizer* o, int x, std::vector<int>& s) { s = {vn_create_expression_1(o, VN_OPERATOR_SUM, x)}; }
// s0 = sum(x), s1 = sum(s0), s2 = sum(s1), made with their operands.
void chainOfThree(VnOptimizer* o, int x, std::vector<int>& s) {
  s = {vn_create_expression_1(o, VN_OPERATOR_SUM, x)};
  s.push_back(vn_create_expression_1(o, VN_OPERATOR_SUM, s[0]));
  s.push_back(vn_create_expression_1(o, VN_OPERATOR_SUM, s[1]));
}
// The same links made by edits from the top: s0 = sum(x) created first, then
// s1 and s2, each appended below the previous one (s0 -> s1 -> s2, each
// operand created after its expression).
void chainFromTheTop(VnOptimizer* o, int x, std::vector<int>& s) {
  s = {vn_create_expression_1(o, VN_OPERATOR_SUM, x), vn_create_expression(o, VN_OPERATOR_SUM),
       vn_create_expression(o, VN_OPERATOR_SUM)};
  vn_expr_add_operand(o, s[0], s[1]);
  vn_expr_add_operand(o, s[1], s[2]);
  vn_expr_add_operand(o, s[2], x);
}
// s0 = sum(x), s1 = sum(s0), s2 = sum(s0, s1): a diamond, no cycle.
void diamond(VnOptimizer* o, int x, std::vector<int>& s) {
  s = {vn_create_expression_1(o, VN_OPERATOR_SUM, x)};
  s.push_back(vn_create_expression_1(o, VN_OPERATOR_SUM, s[0]));
  s.push_back(vn_create_expression_2(o, VN_OPERATOR_SUM, s[0], s[1]));
}

std::vector<int> operandsOf(VnOptimizer* o, int e) {
  std::vector<int> operands;
  for (int j = 0; j < vn_expr_nb_operands(o, e); ++j) operands.push_back(vn_expr_operand(o, e, j));
  return operands;
}

class OperandCycleTest : public ApiTest {};

TEST_F(OperandCycleTest, AnEditThatWouldCloseACycleIsRefusedAndChangesNothing) {
  const CycleCase cases[] = {
      {"itself, appended", single, Edit::Add, 0, 0, true},
      {"itself, among several", single, Edit::AddMany, 0, 0, true},
      {"itself, replacing", single, Edit::Set, 0, 0, true},
      {"2-cycle, appended", chainOfThree, Edit::Add, 0, 1, true},
      {"2-cycle, among several", chainOfThree, Edit::AddMany, 1, 2, true},
      {"2-cycle, replacing", chainOfThree, Edit::Set, 0, 1, true},
      {"3-cycle, appended", chainOfThree, Edit::Add, 0, 2, true},
      {"3-cycle, among several", chainOfThree, Edit::AddMany, 0, 2, true},
      {"3-cycle, replacing", chainOfThree, Edit::Set, 0, 2, true},
      {"3-cycle of edited links, appended", chainFromTheTop, Edit::Add, 2, 0, true},
      {"3-cycle of edited links, replacing", chainFromTheTop, Edit::Set, 2, 0, true},
      {"2-cycle of edited links, among several", chainFromTheTop, Edit::AddMany, 2, 1, true},
      // Legal edits on the same shapes: a link downwards or across.
      {"the chain's bottom again", chainOfThree, Edit::Add, 2, 0, false},
      {"the chain's bottom replacing", chainOfThree, Edit::Set, 2, 0, false},
      {"an edited chain's bottom", chainFromTheTop, Edit::AddMany, 0, 2, false},
      {"a diamond's side again", diamond, Edit::Add, 2, 1, false},
      {"a diamond's top over its side twice", diamond, Edit::Set, 2, 1, false},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    const int x = vn_create_expression(o.get(), VN_OPERATOR_BOOL);
    std::vector<int> s;
    c.shape(o.get(), x, s);
    expectNoError();
    const int target = s[static_cast<std::size_t>(c.target)];
    const int operand = s[static_cast<std::size_t>(c.operand)];
    const std::vector<int> before = operandsOf(o.get(), target);

    switch (c.edit) {
      case Edit::Add: vn_expr_add_operand(o.get(), target, operand); break;
      case Edit::AddMany: {
        const int added[] = {x, operand};
        vn_expr_add_operands(o.get(), target, added, 2);
        break;
      }
      case Edit::Set: vn_expr_set_operand(o.get(), target, 0, operand); break;
    }
    std::vector<int> expected = before;
    if (c.refused) {
      expectError(VN_ERROR_MODEL, kCycle, functionOf(c.edit));
    } else {
      expectNoError();
      if (c.edit == Edit::Set) expected[0] = operand;
      if (c.edit == Edit::AddMany) expected.push_back(x);
      if (c.edit != Edit::Set) expected.push_back(operand);
    }
    EXPECT_EQ(operandsOf(o.get(), target), expected);

    // What is left is a model without cycles: it closes.
    vn_add_objective(o.get(), vn_create_expression_n(o.get(), VN_OPERATOR_SUM, s.data(), static_cast<int>(s.size())),
                     VN_OBJECTIVE_MAXIMIZE);
    vn_close(o.get());
    expectNoError();
    EXPECT_TRUE(vn_is_closed(o.get()));
  }
}

// A chain of 100,000 sums over one decision, each link made by an edit:
// from the bottom (each new sum gets the previous one) or from the top (each
// new sum goes below the previous one). The chain is accepted, closing the
// loop from its bottom to its top is refused after a search through the
// whole chain, and the chain closes and is deleted.
TEST_F(OperandCycleTest, ADeepChainOfEditedLinksIsAcceptedAndItsLoopRefused) {
  constexpr int kLevels = 100000;
  for (const bool fromTheBottom : {true, false}) {
    SCOPED_TRACE(fromTheBottom ? "from the bottom" : "from the top");
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    const int x = vn_create_expression(o.get(), VN_OPERATOR_BOOL);
    std::vector<int> chain(kLevels);  // chain[0] is the top, chain[kLevels - 1] holds x
    if (fromTheBottom) {
      chain[kLevels - 1] = vn_create_expression_1(o.get(), VN_OPERATOR_SUM, x);
      for (int i = kLevels - 2; i >= 0; --i) {
        chain[static_cast<std::size_t>(i)] = vn_create_expression(o.get(), VN_OPERATOR_SUM);
        vn_expr_add_operand(o.get(), chain[static_cast<std::size_t>(i)], chain[static_cast<std::size_t>(i) + 1]);
      }
    } else {
      chain[0] = vn_create_expression(o.get(), VN_OPERATOR_SUM);
      for (int i = 1; i < kLevels; ++i) {
        chain[static_cast<std::size_t>(i)] = vn_create_expression(o.get(), VN_OPERATOR_SUM);
        vn_expr_add_operand(o.get(), chain[static_cast<std::size_t>(i) - 1], chain[static_cast<std::size_t>(i)]);
      }
      vn_expr_add_operand(o.get(), chain[kLevels - 1], x);
    }
    expectNoError();

    vn_expr_add_operand(o.get(), chain[kLevels - 1], chain[0]);
    expectError(VN_ERROR_MODEL, kCycle, "vn_expr_add_operand");
    vn_expr_set_operand(o.get(), chain[kLevels - 1], 0, chain[1]);
    expectError(VN_ERROR_MODEL, kCycle, "vn_expr_set_operand");
    EXPECT_EQ(operandsOf(o.get(), chain[kLevels - 1]), std::vector<int>{x});

    vn_add_objective(o.get(), chain[0], VN_OBJECTIVE_MAXIMIZE);
    vn_close(o.get());
    expectNoError();
    EXPECT_TRUE(vn_is_closed(o.get()));
  }
}

}  // namespace
}  // namespace vorlan::test
