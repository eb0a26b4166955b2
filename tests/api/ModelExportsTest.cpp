// The model-building and model-query exports, through libvorlan.so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/EveryOperatorModel.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace model_exports_test {

// Pins down the C interface for building and reading a model: first the signatures at compile
// time, then the behaviour of the calls at run time. The fixture gives a test a fresh optimizer,
// and expressions are handled as the int indices the create calls return. ExportBuilder turns the
// shared table of operators into export calls, while listsOf reads the model back into a
// ModelLists value. Comparing two such values, taken before and after refused calls, shows that a
// refusal left the lists untouched. Failures are seen twice, in the value returned and in the
// error recorded, so the recorded error is checked right after the call that caused it.
constexpr const char* kNoSuchExpression = "The given expression does not exist in this instance of Vorlan Optimizer.";
// The number in the text is the smallest int64_t plus one. The smallest int64_t itself is refused,
// while -9223372036854775807 is accepted, as ScalarConstantsAreSharedArraysAreNot shows.
constexpr const char* kSmallestConstant =
    "Cannot use this number as an integer constant. Constants cannot be smaller than -9223372036854775807";
// Expected for a single constant and also for an array with a NaN in it; the text does not tell
// the position.
constexpr const char* kNanConstant = "Cannot use NaN (Not a Number) as a double constant.";
constexpr const char* kInfiniteConstant = "Cannot use infinity as a double constant.";
// A tail, not a whole message: it follows "Cannot constraint " and a display name, which is why it
// begins with a colon. For a constant 2 at index 7 the full text starts "Cannot constraint
// const#7: only boolean expressions".
constexpr const char* kConstraintRule =
    ": only boolean expressions can be constrained (such as 0, 1, bool, and, or, xor, not, eq, neq, geq, leq, gt, "
    "lt or if and at with boolean terms).";
// The tail after "Cannot add " and a display name; the leading blank belongs to the message.
constexpr const char* kObjectiveRule = " to the objective list: only boolean, integer or double expressions can be "
                                       "objectives.";
// Used only as an argument. NaN is unequal to itself, so a result could not be checked against it
// with EXPECT_EQ.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The exports have the signatures of the interface.
static_assert(std::is_same_v<decltype(&vn_create_int_constant), int (*)(VnOptimizer*, int64_t)>);
// is_same_v wants the exact type, so a changed width, a lost const or another result type stops
// compilation here instead of being hidden by an implicit conversion at a call.
static_assert(std::is_same_v<decltype(&vn_create_double_constant), int (*)(VnOptimizer*, double)>);
static_assert(std::is_same_v<decltype(&vn_create_int_const_array), int (*)(VnOptimizer*, const int64_t*, int)>);
static_assert(std::is_same_v<decltype(&vn_create_double_const_array), int (*)(VnOptimizer*, const double*, int)>);
// The host function for integers returns int64_t, not int; the void* after the function pointer
// has the same type as the last parameter of the host function.
static_assert(std::is_same_v<decltype(&vn_create_int_external_function),
                             int (*)(VnOptimizer*, int64_t (*)(VnOptimizer*, VnArguments*, void*), void*)>);
static_assert(std::is_same_v<decltype(&vn_create_double_external_function),
                             int (*)(VnOptimizer*, double (*)(VnOptimizer*, VnArguments*, void*), void*)>);
// Takes two host functions: one returns the value, the other returns nothing and is given a
// VnArray* as well. The second has the same type as the host function of the array exports, so
// arrayFunction can stand in for both.
static_assert(std::is_same_v<decltype(&vn_create_double_external_function_with_gradient),
                             int (*)(VnOptimizer*, double (*)(VnOptimizer*, VnArguments*, void*),
                                     void (*)(VnOptimizer*, VnArguments*, VnArray*, void*), void*)>);
static_assert(std::is_same_v<decltype(&vn_create_int_array_external_function),
                             int (*)(VnOptimizer*, void (*)(VnOptimizer*, VnArguments*, VnArray*, void*), void*)>);
static_assert(std::is_same_v<decltype(&vn_create_double_array_external_function),
                             int (*)(VnOptimizer*, void (*)(VnOptimizer*, VnArguments*, VnArray*, void*), void*)>);
static_assert(std::is_same_v<decltype(&vn_create_expression), int (*)(VnOptimizer*, int)>);
static_assert(std::is_same_v<decltype(&vn_create_expression_1), int (*)(VnOptimizer*, int, int)>);
static_assert(std::is_same_v<decltype(&vn_create_expression_2), int (*)(VnOptimizer*, int, int, int)>);
static_assert(std::is_same_v<decltype(&vn_create_expression_3), int (*)(VnOptimizer*, int, int, int, int)>);
static_assert(std::is_same_v<decltype(&vn_create_expression_n), int (*)(VnOptimizer*, int, const int*, int)>);
static_assert(std::is_same_v<decltype(&vn_nb_expressions), int (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_nb_operands), int (*)(VnOptimizer*)>);
static_assert(std::is_same_v<decltype(&vn_constraint), int (*)(VnOptimizer*, int)>);
// The direction comes back as the enum, whereas vn_expr_type below gives a plain int.
static_assert(std::is_same_v<decltype(&vn_objective_direction), VnObjectiveDirection (*)(VnOptimizer*, int)>);
static_assert(std::is_same_v<decltype(&vn_add_constraint), void (*)(VnOptimizer*, int)>);
static_assert(std::is_same_v<decltype(&vn_remove_constraint_with_expr), void (*)(VnOptimizer*, int)>);
static_assert(std::is_same_v<decltype(&vn_add_objective), void (*)(VnOptimizer*, int, VnObjectiveDirection)>);
static_assert(std::is_same_v<decltype(&vn_expression_with_name), int (*)(VnOptimizer*, const char*)>);
static_assert(std::is_same_v<decltype(&vn_expr_is_decision), bool (*)(VnOptimizer*, int)>);
static_assert(std::is_same_v<decltype(&vn_expr_operator), VnOperator (*)(VnOptimizer*, int)>);
static_assert(std::is_same_v<decltype(&vn_expr_type), int (*)(VnOptimizer*, int)>);
static_assert(std::is_same_v<decltype(&vn_expr_operand), int (*)(VnOptimizer*, int, int)>);

// Host functions that are never called here.
int64_t intFunction(VnOptimizer*, VnArguments*, void*) { return 0; }
double doubleFunction(VnOptimizer*, VnArguments*, void*) { return 0.0; }
// Serves as the gradient function and as the function of both array exports, since these share one
// signature.
void arrayFunction(VnOptimizer*, VnArguments*, VnArray*, void*) {}

// Builds through the exports, choosing the export by the number of operands.
class ExportBuilder {
public:
  // Keeps the pointer without owning the optimizer, so the builder must not be used after the
  // fixture has released it.
  explicit ExportBuilder(VnOptimizer* o) : o_(o) {}

  int integer(int64_t value) { return vn_create_int_constant(o_, value); }
  int real(double value) { return vn_create_double_constant(o_, value); }
  // For an empty vector data() may be null; with a count of 0 the export accepts that, as
  // ScalarConstantsAreSharedArraysAreNot checks with nullptr.
  int intArray(const std::vector<int64_t>& values) {
    return vn_create_int_const_array(o_, values.data(), static_cast<int>(values.size()));
  }
  int doubleArray(const std::vector<double>& values) {
    return vn_create_double_const_array(o_, values.data(), static_cast<int>(values.size()));
  }
  // The qualified name is needed: inside the class, plain doubleFunction would find this method
  // and not the host function.
  int doubleFunction() { return vn_create_double_external_function(o_, test::model_exports_test::doubleFunction, nullptr); }
  // Sends 0 to 3 operands through the exports of fixed arity and the rest through
  // vn_create_expression_n. Two operands thus reach vn_create_expression_2, and five go as pointer
  // and count. Short lists never reach the counted export from here, so other tests call it
  // directly with 0, 2 and 5 operands.
  int node(int op, const std::vector<int>& operands) {
    switch (operands.size()) {
      case 0: return vn_create_expression(o_, op);
      case 1: return vn_create_expression_1(o_, op, operands[0]);
      case 2: return vn_create_expression_2(o_, op, operands[0], operands[1]);
      case 3: return vn_create_expression_3(o_, op, operands[0], operands[1], operands[2]);
      default: return vn_create_expression_n(o_, op, operands.data(), static_cast<int>(operands.size()));
    }
  }

private:
  VnOptimizer* o_;
};

// What every list of the model holds, read through the exports.
struct ModelLists {
  // The two counts notice an expression or operand added anywhere in the model, even one that
  // belongs to none of the lists below.
  int expressions;
  int operands;
  std::vector<int> decisions;
  std::vector<int> constraints;
  std::vector<int> objectives;
  // Runs parallel to objectives: directions[i] belongs to objectives[i]. The enum values are
  // stored as int.
  std::vector<int> directions;

  // The vectors are compared with their order, so a list with the same entries at other positions
  // counts as changed. What a single expression holds is not compared, only the total counts.
  bool operator==(const ModelLists& other) const {
    return expressions == other.expressions && operands == other.operands && decisions == other.decisions &&
           constraints == other.constraints && objectives == other.objectives && directions == other.directions;
  }
};

// Reads everything through the public exports and changes nothing, so it can be called while
// modeling and on a closed model alike. Recorded errors are not looked at here; callers do that
// with expectNoError where it matters.
ModelLists listsOf(VnOptimizer* o) {
  // The empty braces stand for the four vectors in their order of declaration; a new field in
  // ModelLists must be matched here, in the loops below and in operator==.
  ModelLists lists{vn_nb_expressions(o), vn_nb_operands(o), {}, {}, {}, {}};
  for (int i = 0; i < vn_nb_decisions(o); ++i) lists.decisions.push_back(vn_decision(o, i));
  for (int i = 0; i < vn_nb_constraints(o); ++i) lists.constraints.push_back(vn_constraint(o, i));
  for (int i = 0; i < vn_nb_objectives(o); ++i) {
    lists.objectives.push_back(vn_objective(o, i));
    lists.directions.push_back(vn_objective_direction(o, i));
  }
  return lists;
}

// GoogleTest makes a new fixture object for each test, so indices, constraints and objectives
// never carry over from one test to the next.
class ModelExportsTest : public ApiTest {
protected:
  void SetUp() override {
    // This override replaces the one of the base class, so the base setup runs only because it is
    // called here, before the optimizer is created.
    ApiTest::SetUp();
    optimizer_ = createOptimizer();
  }

  VnOptimizer* o() { return optimizer_.get(); }
  // Gives the name used in the model's error messages, for example "list#3" for a list at index 3.
  // The std::string in the middle makes the plus signs join text; two char pointers could not be
  // added.
  static std::string displayName(const char* op, int index) { return op + std::string("#") + std::to_string(index); }

  // Holds the optimizer for the whole test; o() only lends the raw pointer.
  OptimizerPtr optimizer_;
};

TEST_F(ModelExportsTest, EveryOperatorIsBuiltAndListed) {
  ExportBuilder builder(o());
  const EveryOperatorModel m = buildEveryOperatorModel(builder);
  expectNoError();

  std::set<int> allCodes;
  // The codes run from 0 to 65 with 50 left out, which makes 65 operators. RefusalsChangeNothing
  // covers the gap and the end: 50 is refused as deprecated and 66 as no member of the enum. A new
  // operator needs a new upper limit here and an entry in the table.
  for (int code = 0; code <= 65; ++code) {
    if (code != 50) allCodes.insert(code);
  }
  EXPECT_EQ(m.operators(), allCodes);

  // Both totals are gathered from the table and not from the optimizer, so that the lists read
  // back below have something independent to be compared with.
  int operands = 0;
  std::vector<int> decisions;
  for (const BuiltExpression& e : m.expressions) {
    SCOPED_TRACE(e.label);
    EXPECT_EQ(vn_expr_operator(o(), e.index), e.op);
    EXPECT_EQ(vn_expr_is_decision(o(), e.index), e.decision);
    // Asserts, because the loop below reads operands by position up to the size in the table; with
    // a wrong count it would only add follow-up failures.
    ASSERT_EQ(vn_expr_nb_operands(o(), e.index), static_cast<int>(e.operands.size()));
    for (int i = 0; i < static_cast<int>(e.operands.size()); ++i) {
      EXPECT_EQ(vn_expr_operand(o(), e.index, i), e.operands[static_cast<std::size_t>(i)]);
    }
    // Nothing has been added to either list yet, so being boolean or numeric alone must not mark
    // an expression as constraint or objective.
    EXPECT_FALSE(vn_expr_is_constraint(o(), e.index));
    EXPECT_FALSE(vn_expr_is_objective(o(), e.index));
    operands += static_cast<int>(e.operands.size());
    if (e.decision) decisions.push_back(e.index);
  }
  expectNoError();

  // The table holds every expression but a few constants, which have no
  // operands.
  const ModelLists lists = listsOf(o());
  // Holds the indices the table knows. The scan below goes through the whole range from 0 to the
  // expression count and tolerates an unlisted index only if it is a constant or a constant array.
  std::set<int> inTable;
  for (const BuiltExpression& e : m.expressions) inTable.insert(e.index);
  for (int e = 0; e < lists.expressions; ++e) {
    if (inTable.count(e) != 0) continue;
    EXPECT_TRUE(vn_expr_operator(o(), e) == VN_OPERATOR_CONST || vn_expr_operator(o(), e) == VN_OPERATOR_CONST_ARRAY)
        << e;
  }
  // An exact match of the totals also shows that the unlisted constants add no operands of their
  // own.
  EXPECT_EQ(lists.operands, operands);
  EXPECT_EQ(lists.decisions, decisions);  // in order of creation

  // The boolean expressions become constraints, the sum and the piecewise
  // function objectives.
  const std::vector<int> booleans = m.booleans();
  // The constraint list keeps one entry per expression in the order of adding, so the comparison
  // with booleans below holds only as long as booleans names no expression twice.
  for (int e : booleans) vn_add_constraint(o(), e);
  vn_add_objective(o(), m.cost, VN_OBJECTIVE_MINIMIZE);
  vn_add_objective(o(), m.profit, VN_OBJECTIVE_MAXIMIZE);
  expectNoError();
  const ModelLists edited = listsOf(o());
  EXPECT_EQ(edited.constraints, booleans);
  EXPECT_EQ(edited.objectives, (std::vector<int>{m.cost, m.profit}));
  EXPECT_EQ(edited.directions, (std::vector<int>{VN_OBJECTIVE_MINIMIZE, VN_OBJECTIVE_MAXIMIZE}));
  for (int e : booleans) EXPECT_TRUE(vn_expr_is_constraint(o(), e));
  EXPECT_TRUE(vn_expr_is_objective(o(), m.cost) && vn_expr_is_objective(o(), m.profit));

  // Arrays, collections, intervals and functions can be no objectives; the
  // message names each by its display name.
  for (const BuiltExpression& e : m.expressions) {
    if (e.type != VN_TYPE_ARRAY && e.type != VN_TYPE_COLLECTION && e.type != VN_TYPE_INTERVAL &&
        e.type != VN_TYPE_FUNCTION) {
      continue;
    }
    SCOPED_TRACE(e.label);
    vn_add_objective(o(), e.index, VN_OBJECTIVE_MINIMIZE);
    // The operator code is the position in kOperatorNames, so that table must keep the order of
    // the codes. The recorded error is checked inside the loop, before the next call can record
    // another.
    expectError(VN_ERROR_MODEL, "Cannot add " + displayName(kOperatorNames[e.op], e.index) + kObjectiveRule,
                "vn_add_objective");
  }
  // Several refused calls have run since edited was taken; neither the objectives nor their
  // directions may have grown.
  EXPECT_EQ(listsOf(o()), edited);

  // Types are known once the model is closed.
  EXPECT_EQ(vn_expr_type(o(), m.cost), VN_TYPE_NONE);
  // Asking for a type during modeling is an error and not just an unknown answer: the call gives
  // VN_TYPE_NONE and also records that it needs a paused or stopped optimizer.
  expectError(VN_ERROR_API, kPausedOrStoppedOnly, "vn_expr_type");
}

// Closed, the model shows the types of its expressions and refuses every
// change; reopened, it takes changes again with its lists kept.
TEST_F(ModelExportsTest, AClosedModelShowsItsTypesAndRefusesChanges) {
  vn_attrs_set_int(vn_params(o()), "verbosity", 0);
  ExportBuilder builder(o());
  const EveryOperatorModel m = buildEveryOperatorModel(builder);
  for (int e : m.booleans()) vn_add_constraint(o(), e);
  vn_add_objective(o(), m.cost, VN_OBJECTIVE_MINIMIZE);
  vn_add_objective(o(), m.profit, VN_OBJECTIVE_MAXIMIZE);
  vn_close(o());
  expectNoError();
  // Asserts, since types are readable and changes are refused only once the model has been closed;
  // in another state the rest would fail for the wrong reason.
  ASSERT_EQ(vn_state(o()), VN_STATE_STOPPED);
  for (const BuiltExpression& e : m.expressions) {
    // Entries with this marker name no fixed type in the table, so there is no value to compare
    // with.
    if (e.type == kTypeOfTheCall) continue;
    EXPECT_EQ(vn_expr_type(o(), e.index), e.type) << e.label;
  }
  expectNoError();

  // Taken after closing. It must still hold while closed, after the refused changes, and once more
  // after reopening.
  const ModelLists lists = listsOf(o());
  const int flag = m.expressions[0].index;
  const int64_t values[] = {1};
  // Pairs the name expected in the recorded error with the call. Building the table runs nothing;
  // the calls happen in the loop below. The lambdas capture by reference, so flag, values and
  // lists have to outlive the table. Removing lists.constraints[0] and objective 0 names entries
  // that exist, so a removal that went through would show in the lists.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"vn_create_int_constant", [&] { vn_create_int_constant(o(), 12); }},
      {"vn_create_double_constant", [&] { vn_create_double_constant(o(), 1.25); }},
      {"vn_create_int_const_array", [&] { vn_create_int_const_array(o(), values, 1); }},
      {"vn_create_double_const_array", [&] { vn_create_double_const_array(o(), nullptr, 0); }},
      {"vn_create_int_external_function", [&] { vn_create_int_external_function(o(), intFunction, nullptr); }},
      {"vn_create_double_external_function",
       [&] { vn_create_double_external_function(o(), doubleFunction, nullptr); }},
      {"vn_create_double_external_function_with_gradient",
       [&] { vn_create_double_external_function_with_gradient(o(), doubleFunction, arrayFunction, nullptr); }},
      {"vn_create_int_array_external_function",
       [&] { vn_create_int_array_external_function(o(), arrayFunction, nullptr); }},
      {"vn_create_double_array_external_function",
       [&] { vn_create_double_array_external_function(o(), arrayFunction, nullptr); }},
      {"vn_create_expression", [&] { vn_create_expression(o(), VN_OPERATOR_BOOL); }},
      {"vn_create_expression_1", [&] { vn_create_expression_1(o(), VN_OPERATOR_NOT, flag); }},
      {"vn_create_expression_2", [&] { vn_create_expression_2(o(), VN_OPERATOR_AND, flag, flag); }},
      {"vn_create_expression_3", [&] { vn_create_expression_3(o(), VN_OPERATOR_OR, flag, flag, flag); }},
      {"vn_create_expression_n", [&] { vn_create_expression_n(o(), VN_OPERATOR_XOR, &flag, 1); }},
      {"vn_add_constraint", [&] { vn_add_constraint(o(), flag); }},
      {"vn_remove_constraint", [&] { vn_remove_constraint(o(), 0); }},
      {"vn_remove_constraint_with_expr", [&] { vn_remove_constraint_with_expr(o(), lists.constraints[0]); }},
      {"vn_add_objective", [&] { vn_add_objective(o(), m.cost, VN_OBJECTIVE_MAXIMIZE); }},
      {"vn_remove_objective", [&] { vn_remove_objective(o(), 0); }},
  };
  for (const auto& [function, call] : changes) {
    call();
    // The same message is expected whatever the export, as the state is what forbids the change;
    // only the function name differs.
    expectError(VN_ERROR_API, kModelingOnly, function);
  }
  EXPECT_EQ(listsOf(o()), lists);

  vn_open(o());
  EXPECT_EQ(listsOf(o()), lists);
  // Position 1 is the profit, added second, so the cost remains and the count falls from 2 to 1.
  // That this works shows the model can be edited again.
  vn_remove_objective(o(), 1);
  EXPECT_EQ(vn_nb_objectives(o()), 1);
  expectNoError();
}

TEST_F(ModelExportsTest, DisplayNamesAreOperatorNameAndIndex) {
  // A sum without operands is allowed. It can be an objective but not a constraint, because it is
  // numeric and not boolean.
  const int sum = vn_create_expression(o(), VN_OPERATOR_SUM);
  const int list = vn_create_expression_1(o(), VN_OPERATOR_LIST, vn_create_int_constant(o(), 4));
  // The value is 2 on purpose: the constants 0 and 1 pass as boolean and would be accepted as
  // constraints.
  const int two = vn_create_int_constant(o(), 2);
  const int array = vn_create_int_const_array(o(), nullptr, 0);
  struct Case {
    int expression;
    std::string constraintMessage;
    std::string objectiveMessage;  // empty when it can be an objective
  };
  // The expected texts are built from the indices returned above and not from fixed numbers, so
  // the test does not depend on how many expressions were created before.
  const std::vector<Case> cases = {
      {sum, "Cannot constraint " + displayName("sum", sum) + kConstraintRule, ""},
      {list, "Cannot constraint " + displayName("list", list) + kConstraintRule,
       "Cannot add " + displayName("list", list) + kObjectiveRule},
      {two, "Cannot constraint " + displayName("const", two) + kConstraintRule, ""},
      {array, "Cannot constraint " + displayName("constArray", array) + kConstraintRule,
       "Cannot add " + displayName("constArray", array) + kObjectiveRule},
  };
  for (const Case& c : cases) {
    vn_add_constraint(o(), c.expression);
    expectError(VN_ERROR_MODEL, c.constraintMessage, "vn_add_constraint");
    vn_add_objective(o(), c.expression, VN_OBJECTIVE_MAXIMIZE);
    // An empty text marks an expression that is a valid objective; for it the call must succeed
    // and leave no error behind.
    if (c.objectiveMessage.empty()) {
      expectNoError();
    } else {
      expectError(VN_ERROR_MODEL, c.objectiveMessage, "vn_add_objective");
    }
  }
  EXPECT_EQ(vn_nb_constraints(o()), 0);
  // Of the four expressions, the sum and the constant 2 became objectives; the list and the array
  // were refused.
  EXPECT_EQ(vn_nb_objectives(o()), 2);
}

// One refused call: the export, its failure value, the recorded error.
struct Refusal {
  // The name is compared with the one in the recorded error, so it must be spelled like the
  // export.
  const char* function;
  std::function<int()> call;  // exports without result give 0
  // Results of type bool and enum are converted to int to fit here, so false is stored as 0 and a
  // refused vn_expr_operator as VN_OPERATOR_CONST.
  int failure;
  int code;
  std::string message;
};

TEST_F(ModelExportsTest, RefusalsChangeNothing) {
  ExportBuilder b(o());
  const int c0 = b.integer(0), c1 = b.integer(1), c2 = b.integer(2), c3 = b.integer(3), c5 = b.integer(5);
  // The double 1.0 is there beside the integer 1 because its type matters: it is refused as a
  // constraint and as the size of a set, though its value is whole.
  const int minusOne = b.integer(-1), one = b.real(1.0), twoAndAHalf = b.real(2.5);
  // The integer decision and the list below are the only two decisions, which is why the message
  // for decision 2 names indices 0 to 1.
  const int x = b.node(VN_OPERATOR_INT, {c0, c5});
  const int list = b.node(VN_OPERATOR_LIST, {c5});
  const int sum = b.node(VN_OPERATOR_SUM, {x, c3});
  const int same = b.node(VN_OPERATOR_EQ, {x, c3});
  const int below = b.node(VN_OPERATOR_LT, {x, c3});
  const int differ = b.node(VN_OPERATOR_NEQ, {x, c3});
  // Three comparisons give three constraints, hence "0 to 2" in the expected messages; the single
  // objective gives "0 to 0".
  for (int e : {same, below, differ}) vn_add_constraint(o(), e);
  vn_add_objective(o(), sum, VN_OBJECTIVE_MINIMIZE);
  // Indices run from 0 to count - 1, so count itself is the first index without an expression.
  // Rows below use it as the missing expression, next to -1 on the other side of the range.
  const int count = vn_nb_expressions(o());
  const int64_t smallest = std::numeric_limits<int64_t>::min();
  expectNoError();

  // Wraps an export without result so that it fits Refusal::call. The returned lambda captures f
  // by value, because the parameter is gone once none returns; what f itself refers to are locals
  // of the test, which live on.
  auto none = [](const std::function<void()>& f) {
    return [f] {
      f();
      return 0;
    };
  };
  // The first value is fine and the second is not, so the check has to look beyond the first
  // element.
  const int64_t ints[] = {4, smallest, smallest};
  // Here NaN comes before infinity and the NaN message is expected; in the next array infinity
  // comes first and wins. The first bad value decides the message.
  const double withNan[] = {1.0, kNan, kInfinity};
  const double withInfinity[] = {1.0, -kInfinity, kNan};
  // Only the last operand is missing, so two good ones in front must not let the expression
  // through.
  const int operands[] = {x, c3, count};
  // Operands are counted from 0 in the messages: x passes at position 0 and the list at position 1
  // is reported as "Operand 1".
  const int listAndInt[] = {x, list};
  // From here on the local o hides the method o(), so the rows can write plain o. The capture by
  // reference needs it to stay in scope until the calls have run.
  VnOptimizer* o = this->o();
  // Some rows break several rules at once and so fix the order of the checks. A null optimizer
  // with code 66, null operands and count -1 reports the null optimizer. A list added as objective
  // with direction 5 reports the expression, while the sum with direction 5 reports the direction.
  // Adding or moving a check in an export can therefore change which message a row sees.
  const std::vector<Refusal> refusals = {
      // constants
      {"vn_create_int_constant", [] { return vn_create_int_constant(nullptr, 1); }, -1, VN_ERROR_API, kOptimizerNull},
      {"vn_create_int_constant", [&] { return vn_create_int_constant(o, smallest); }, -1, VN_ERROR_MODEL,
       kSmallestConstant},
      {"vn_create_double_constant", [&] { return vn_create_double_constant(o, kNan); }, -1, VN_ERROR_MODEL,
       kNanConstant},
      {"vn_create_double_constant", [&] { return vn_create_double_constant(o, kInfinity); }, -1, VN_ERROR_MODEL,
       kInfiniteConstant},
      {"vn_create_double_constant", [&] { return vn_create_double_constant(o, -kInfinity); }, -1, VN_ERROR_MODEL,
       kInfiniteConstant},
      {"vn_create_int_const_array", [&] { return vn_create_int_const_array(o, ints, 3); }, -1, VN_ERROR_MODEL,
       kSmallestConstant},
      {"vn_create_double_const_array", [&] { return vn_create_double_const_array(o, withNan, 3); }, -1,
       VN_ERROR_MODEL, kNanConstant},
      {"vn_create_double_const_array", [&] { return vn_create_double_const_array(o, withInfinity, 3); }, -1,
       VN_ERROR_MODEL, kInfiniteConstant},
      {"vn_create_int_const_array", [&] { return vn_create_int_const_array(o, ints, -1); }, -1, VN_ERROR_API,
       "nbValues must be positive."},
      {"vn_create_double_const_array", [&] { return vn_create_double_const_array(o, nullptr, 2); }, -1,
       VN_ERROR_API, "Argument values cannot be null."},
      // external functions
      {"vn_create_int_external_function", [&] { return vn_create_int_external_function(o, nullptr, nullptr); }, -1,
       VN_ERROR_API, "Argument func cannot be null."},
      {"vn_create_double_external_function",
       [&] { return vn_create_double_external_function(o, nullptr, nullptr); }, -1, VN_ERROR_API,
       "Argument func cannot be null."},
      {"vn_create_double_external_function_with_gradient",
       [&] { return vn_create_double_external_function_with_gradient(o, nullptr, nullptr, nullptr); }, -1,
       VN_ERROR_API, "Argument func cannot be null."},
      {"vn_create_double_external_function_with_gradient",
       [&] { return vn_create_double_external_function_with_gradient(o, doubleFunction, nullptr, nullptr); }, -1,
       VN_ERROR_API, "Argument grad cannot be null."},
      {"vn_create_int_array_external_function",
       [&] { return vn_create_int_array_external_function(o, nullptr, nullptr); }, -1, VN_ERROR_API,
       "Argument func cannot be null."},
      {"vn_create_double_array_external_function",
       [] { return vn_create_double_array_external_function(nullptr, arrayFunction, nullptr); }, -1, VN_ERROR_API,
       kOptimizerNull},
      // operator codes
      {"vn_create_expression", [&] { return vn_create_expression(o, 66); }, -1, VN_ERROR_MODEL,
       "Invalid enum member for VnOperator."},
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, -1, c3); }, -1, VN_ERROR_MODEL,
       "Invalid enum member for VnOperator."},
      {"vn_create_expression", [&] { return vn_create_expression(o, 50); }, -1, VN_ERROR_MODEL,
       "This operator is deprecated."},
      {"vn_create_expression_2", [&] { return vn_create_expression_2(o, VN_OPERATOR_CONST, c1, c2); }, -1,
       VN_ERROR_MODEL, "Cannot create constants with this method. Use 'createConstant' instead."},
      {"vn_create_expression_n", [] { return vn_create_expression_n(nullptr, 66, nullptr, -1); }, -1, VN_ERROR_API,
       kOptimizerNull},
      // operands
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, VN_OPERATOR_NOT, count); }, -1,
       VN_ERROR_API, kNoSuchExpression},
      {"vn_create_expression_3", [&] { return vn_create_expression_3(o, VN_OPERATOR_IF, same, x, -1); }, -1,
       VN_ERROR_API, kNoSuchExpression},
      {"vn_create_expression_n", [&] { return vn_create_expression_n(o, VN_OPERATOR_SUM, operands, 3); }, -1,
       VN_ERROR_API, kNoSuchExpression},
      {"vn_create_expression_n", [&] { return vn_create_expression_n(o, VN_OPERATOR_SUM, operands, -1); }, -1,
       VN_ERROR_API, "count must be positive."},
      {"vn_create_expression_n", [&] { return vn_create_expression_n(o, VN_OPERATOR_AND, nullptr, 1); }, -1,
       VN_ERROR_API, "Argument operands cannot be null."},
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, VN_OPERATOR_BOOL, c1); }, -1,
       VN_ERROR_MODEL, "Number of operands is too large for bool: at most 0 operands are expected but 1 provided."},
      {"vn_create_expression_3", [&] { return vn_create_expression_3(o, VN_OPERATOR_SUB, x, c1, c2); }, -1,
       VN_ERROR_MODEL, "Number of operands is too large for sub: at most 2 operands are expected but 3 provided."},
      {"vn_create_expression_n", [&] { return vn_create_expression_n(o, VN_OPERATOR_SUM, listAndInt, 2); }, -1,
       VN_ERROR_MODEL, "Operand 1 of sum must be boolean, integer, double or function but list provided."},
      {"vn_create_expression_2", [&] { return vn_create_expression_2(o, VN_OPERATOR_EQ, x, list); }, -1,
       VN_ERROR_MODEL, "Operand 1 of eq must be boolean, integer, double or interval but list provided."},
      // decision bounds and domains
      {"vn_create_expression_2", [&] { return vn_create_expression_2(o, VN_OPERATOR_INT, c5, c3); }, -1,
       VN_ERROR_MODEL, "Int boundaries are inconsistent (5 > 3)."},
      {"vn_create_expression_2", [&] { return vn_create_expression_2(o, VN_OPERATOR_INT, minusOne, twoAndAHalf); },
       -1, VN_ERROR_MODEL, "Int boundaries must be integers"},
      {"vn_create_expression_2", [&] { return vn_create_expression_2(o, VN_OPERATOR_INT, sum, c3); }, -1,
       VN_ERROR_MODEL, "Int boundaries must be constant"},
      {"vn_create_expression_2", [&] { return vn_create_expression_2(o, VN_OPERATOR_FLOAT, twoAndAHalf, one); }, -1,
       VN_ERROR_MODEL, "Float boundaries are inconsistent (2.5 > 1)."},
      {"vn_create_expression_2", [&] { return vn_create_expression_2(o, VN_OPERATOR_FLOAT, c0, x); }, -1,
       VN_ERROR_MODEL, "Float boundaries must be constant"},
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, VN_OPERATOR_LIST, c0); }, -1,
       VN_ERROR_MODEL, "List domain size must be strictly positive."},
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, VN_OPERATOR_LIST, x); }, -1,
       VN_ERROR_MODEL, "List domain size must be constant."},
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, VN_OPERATOR_LIST, twoAndAHalf); }, -1,
       VN_ERROR_MODEL, "List domain size must be an integer."},
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, VN_OPERATOR_SET, minusOne); }, -1,
       VN_ERROR_MODEL, "Set domain size must be strictly positive."},
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, VN_OPERATOR_SET, sum); }, -1,
       VN_ERROR_MODEL, "Set domain size must be constant."},
      {"vn_create_expression_1", [&] { return vn_create_expression_1(o, VN_OPERATOR_SET, one); }, -1,
       VN_ERROR_MODEL, "Set domain size must be an integer."},
      // constraints and objectives
      {"vn_add_constraint", none([&] { vn_add_constraint(o, c2); }), 0, VN_ERROR_MODEL,
       "Cannot constraint " + displayName("const", c2) + kConstraintRule},
      {"vn_add_constraint", none([&] { vn_add_constraint(o, minusOne); }), 0, VN_ERROR_MODEL,
       "Cannot constraint " + displayName("const", minusOne) + kConstraintRule},
      {"vn_add_constraint", none([&] { vn_add_constraint(o, one); }), 0, VN_ERROR_MODEL,
       "Cannot constraint " + displayName("const", one) + kConstraintRule},
      {"vn_add_constraint", none([&] { vn_add_constraint(o, count); }), 0, VN_ERROR_API, kNoSuchExpression},
      {"vn_add_objective", none([&] { vn_add_objective(o, list, static_cast<VnObjectiveDirection>(5)); }), 0,
       VN_ERROR_MODEL, "Cannot add " + displayName("list", list) + kObjectiveRule},
      {"vn_add_objective", none([&] { vn_add_objective(o, sum, static_cast<VnObjectiveDirection>(5)); }), 0,
       VN_ERROR_MODEL, "Invalid enum member for VnObjectiveDirection."},
      {"vn_add_objective", none([&] { vn_add_objective(o, sum, static_cast<VnObjectiveDirection>(-1)); }), 0,
       VN_ERROR_MODEL, "Invalid enum member for VnObjectiveDirection."},
      {"vn_add_objective", none([&] { vn_add_objective(o, -1, VN_OBJECTIVE_MAXIMIZE); }), 0, VN_ERROR_API,
       kNoSuchExpression},
      {"vn_remove_constraint", none([&] { vn_remove_constraint(o, 3); }), 0, VN_ERROR_API,
       "Constraint with index 3 does not exist. Only indices from 0 to 2 are currently allowed."},
      {"vn_remove_constraint_with_expr", none([&] { vn_remove_constraint_with_expr(o, count); }), 0, VN_ERROR_API,
       kNoSuchExpression},
      {"vn_remove_objective", none([&] { vn_remove_objective(o, -1); }), 0, VN_ERROR_API,
       "Objective with index -1 does not exist. Only indices from 0 to 0 are currently allowed."},
      // reading
      {"vn_constraint", [&] { return vn_constraint(o, -1); }, -1, VN_ERROR_API,
       "Constraint with index -1 does not exist. Only indices from 0 to 2 are currently allowed."},
      {"vn_decision", [&] { return vn_decision(o, 2); }, -1, VN_ERROR_API,
       "Decision with index 2 does not exist. Only indices from 0 to 1 are currently allowed."},
      {"vn_objective", [&] { return vn_objective(o, 1); }, -1, VN_ERROR_API,
       "Objective with index 1 does not exist. Only indices from 0 to 0 are currently allowed."},
      {"vn_objective_direction", [&] { return vn_objective_direction(o, 1); }, VN_OBJECTIVE_MINIMIZE, VN_ERROR_API,
       "Objective with index 1 does not exist. Only indices from 0 to 0 are currently allowed."},
      {"vn_expr_operand", [&] { return vn_expr_operand(o, sum, 2); }, -1, VN_ERROR_API,
       "Operands with index 2 does not exist. Only indices from 0 to 1 are currently allowed."},
      {"vn_expr_operand", [&] { return vn_expr_operand(o, c3, 0); }, -1, VN_ERROR_API,
       "Operands with index 0 does not exist. The collection is empty."},
      {"vn_expr_operand", [&] { return vn_expr_operand(o, count, 0); }, -1, VN_ERROR_API, kNoSuchExpression},
      {"vn_expr_operator", [&] { return vn_expr_operator(o, -1); }, VN_OPERATOR_CONST, VN_ERROR_API,
       kNoSuchExpression},
      {"vn_expr_is_decision", [&] { return vn_expr_is_decision(o, count); }, false, VN_ERROR_API, kNoSuchExpression},
      {"vn_expr_is_constraint", [] { return vn_expr_is_constraint(nullptr, 0); }, false, VN_ERROR_API,
       kOptimizerNull},
      {"vn_expr_is_objective", [&] { return vn_expr_is_objective(o, count); }, false, VN_ERROR_API,
       kNoSuchExpression},
      {"vn_expr_nb_operands", [&] { return vn_expr_nb_operands(o, count); }, -1, VN_ERROR_API, kNoSuchExpression},
      {"vn_expr_type", [&] { return vn_expr_type(o, sum); }, VN_TYPE_NONE, VN_ERROR_API, kPausedOrStoppedOnly},
      {"vn_nb_operands", [] { return vn_nb_operands(nullptr); }, -1, VN_ERROR_API, kOptimizerNull},
      {"vn_expression_with_name", [&] { return vn_expression_with_name(o, nullptr); }, -1, VN_ERROR_API,
       "Argument name cannot be an empty string."},
      {"vn_expression_with_name", [&] { return vn_expression_with_name(o, ""); }, -1, VN_ERROR_API,
       "Argument name cannot be an empty string."},
      {"vn_expression_with_name", [&] { return vn_expression_with_name(o, "cost"); }, -1, VN_ERROR_API,
       "No operator found with name 'cost'."},
  };
  // Taken after the table is built, which is fine because its lambdas have not run yet.
  const ModelLists before = listsOf(o);
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    // The call has to come before expectError, which looks at the error this call recorded. The
    // message in the trace tells which row failed.
    EXPECT_EQ(r.call(), r.failure);
    expectError(r.code, r.message, r.function);
    // Checked after each row to point at the call that created something. It also protects the
    // rows that follow: with one more expression, the index count would exist and no longer be a
    // missing one.
    EXPECT_EQ(vn_nb_expressions(o), count);
  }
  // The count inside the loop sees only expressions; this also covers operands, decisions,
  // constraints, objectives and directions.
  EXPECT_EQ(listsOf(o), before);
}

TEST_F(ModelExportsTest, ScalarConstantsAreSharedArraysAreNot) {
  const int seven = vn_create_int_constant(o(), 7);
  // Asking again for the same integer gives the old index and adds no expression. The double 7.0
  // below gets its own, because the type is part of what is shared.
  EXPECT_EQ(vn_create_int_constant(o(), 7), seven);
  EXPECT_NE(vn_create_double_constant(o(), 7.0), seven);
  const int64_t values[] = {7, 8};
  const int a = vn_create_int_const_array(o(), values, 2);
  const int b = vn_create_int_const_array(o(), values, 2);
  EXPECT_NE(a, b);
  // The extreme accepted values, and empty arrays.
  const int lowest = vn_create_int_constant(o(), std::numeric_limits<int64_t>::min() + 1);
  const int largest = vn_create_double_constant(o(), std::numeric_limits<double>::max());
  const int emptyInts = vn_create_int_const_array(o(), nullptr, 0);
  const int emptyDoubles = vn_create_double_const_array(o(), nullptr, 0);
  expectNoError();
  for (int e : {seven, lowest, largest}) EXPECT_EQ(vn_expr_operator(o(), e), VN_OPERATOR_CONST);
  for (int e : {a, b, emptyInts, emptyDoubles}) {
    EXPECT_EQ(vn_expr_operator(o(), e), VN_OPERATOR_CONST_ARRAY);
    EXPECT_EQ(vn_expr_nb_operands(o(), e), 0);
  }
  // Eight in all: integer 7, double 7.0, two arrays, the lowest integer, the largest double and
  // two empty arrays. The second request for 7 adds nothing.
  EXPECT_EQ(vn_nb_expressions(o()), 8);
  // The values of an array are not operands, so even {7, 8} adds none.
  EXPECT_EQ(vn_nb_operands(o()), 0);
  EXPECT_EQ(vn_nb_decisions(o()), 0);
}

TEST_F(ModelExportsTest, ExternalFunctionsCarryTheContextOfTheirResultType) {
  struct Case {
    const char* kind;
    int expression;
    // Says which attributes the context must define: doubleLowerBound and nanable for functions
    // with double results, intLowerBound for those with integer results. Returning an array or
    // having a gradient makes no difference.
    bool doubles;
  };
  int data = 0;
  // The elements of a braced list are evaluated from left to right, so the five functions are
  // created in this order. One passes nullptr instead of &data, as the data pointer may be null.
  const std::vector<Case> cases = {
      {"int", vn_create_int_external_function(o(), intFunction, &data), false},
      {"double", vn_create_double_external_function(o(), doubleFunction, &data), true},
      {"double with gradient",
       vn_create_double_external_function_with_gradient(o(), doubleFunction, arrayFunction, &data), true},
      {"int array", vn_create_int_array_external_function(o(), arrayFunction, &data), false},
      {"double array", vn_create_double_array_external_function(o(), arrayFunction, nullptr), true},
  };
  expectNoError();
  EXPECT_EQ(vn_nb_expressions(o()), 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(vn_expr_operator(o(), c.expression), VN_OPERATOR_EXTERNAL_FUNCTION);
    EXPECT_EQ(vn_expr_nb_operands(o(), c.expression), 0);
    VnAttributes* context = vn_expr_attrs(o(), c.expression);
    // Asserts, because the attribute calls below need a context.
    ASSERT_NE(context, nullptr);
    // The limit starts at the largest 32-bit signed integer.
    EXPECT_EQ(vn_attrs_get_int(context, "evaluationLimit"), 2147483647);
    EXPECT_FALSE(vn_attrs_get_bool(context, "surrogateEnabled"));
    EXPECT_EQ(vn_attrs_is_defined(context, "doubleLowerBound"), c.doubles);
    EXPECT_EQ(vn_attrs_is_defined(context, "nanable"), c.doubles);
    EXPECT_EQ(vn_attrs_is_defined(context, "intLowerBound"), !c.doubles);
  }
  expectNoError();
  // Each function has its own context.
  vn_attrs_set_int(vn_expr_attrs(o(), cases[0].expression), "evaluationLimit", 10);
  EXPECT_EQ(vn_attrs_get_int(vn_expr_attrs(o(), cases[0].expression), "evaluationLimit"), 10);
  EXPECT_EQ(vn_attrs_get_int(vn_expr_attrs(o(), cases[3].expression), "evaluationLimit"), 2147483647);
  expectNoError();
}

TEST_F(ModelExportsTest, ExpressionsTakeTheirOperandsInOrder) {
  const int c1 = vn_create_int_constant(o(), 1);
  const int c2 = vn_create_int_constant(o(), 2);
  // No operands at all: a null pointer goes with count 0, whereas a null pointer with count 1 is
  // refused.
  const int none = vn_create_expression_n(o(), VN_OPERATOR_SUM, nullptr, 0);
  // The repeats are deliberate, as an expression must keep both order and duplicates and not
  // reduce its operands to a set.
  const int operands[] = {c2, c1, c2, c2, c1};
  const int five = vn_create_expression_n(o(), VN_OPERATOR_SUM, operands, 5);
  const int three = vn_create_expression_3(o(), VN_OPERATOR_MAX, c1, five, c2);
  expectNoError();
  EXPECT_EQ(vn_expr_nb_operands(o(), none), 0);
  const std::vector<std::pair<int, std::vector<int>>> expected = {
      {five, {c2, c1, c2, c2, c1}},
      {three, {c1, five, c2}},
  };
  for (const auto& [e, list] : expected) {
    ASSERT_EQ(vn_expr_nb_operands(o(), e), static_cast<int>(list.size()));
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      EXPECT_EQ(vn_expr_operand(o(), e, i), list[static_cast<std::size_t>(i)]);
    }
  }
  // The total is 0 + 5 + 3; a repeated operand counts once for each place it takes.
  EXPECT_EQ(vn_nb_operands(o()), 8);
  expectNoError();
}

TEST_F(ModelExportsTest, ConstraintListKeepsOneEntryPerExpression) {
  const int zero = vn_create_int_constant(o(), 0);
  const int one = vn_create_int_constant(o(), 1);
  const int flag = vn_create_expression(o(), VN_OPERATOR_BOOL);
  const int negation = vn_create_expression_1(o(), VN_OPERATOR_NOT, flag);
  // The constants 0 and 1 are boolean enough to be constrained. The second flag is accepted
  // without an error and adds no entry, so five calls give four constraints.
  for (int e : {zero, one, flag, negation, flag}) vn_add_constraint(o(), e);
  expectNoError();
  EXPECT_EQ(listsOf(o()).constraints, (std::vector<int>{zero, one, flag, negation}));

  // This export takes a position in the constraint list, not an expression index: position 1 holds
  // the constant 1.
  vn_remove_constraint(o(), 1);  // later positions move down
  EXPECT_EQ(listsOf(o()).constraints, (std::vector<int>{zero, flag, negation}));
  EXPECT_FALSE(vn_expr_is_constraint(o(), one));
  vn_remove_constraint_with_expr(o(), flag);
  vn_remove_constraint_with_expr(o(), one);  // no constraint: nothing happens
  EXPECT_EQ(listsOf(o()).constraints, (std::vector<int>{zero, negation}));
  EXPECT_FALSE(vn_expr_is_constraint(o(), flag));
  expectNoError();
}

TEST_F(ModelExportsTest, AnExpressionMayBeSeveralObjectives) {
  const int x = vn_create_expression_2(o(), VN_OPERATOR_INT, vn_create_int_constant(o(), 0),
                                       vn_create_int_constant(o(), 9));
  const int y = vn_create_expression(o(), VN_OPERATOR_BOOL);
  // Unlike constraints, objectives may repeat: x is added twice with opposite directions and takes
  // positions 0 and 2.
  vn_add_objective(o(), x, VN_OBJECTIVE_MINIMIZE);
  vn_add_objective(o(), y, VN_OBJECTIVE_MAXIMIZE);
  vn_add_objective(o(), x, VN_OBJECTIVE_MAXIMIZE);
  expectNoError();
  ModelLists lists = listsOf(o());
  EXPECT_EQ(lists.objectives, (std::vector<int>{x, y, x}));
  EXPECT_EQ(lists.directions, (std::vector<int>{VN_OBJECTIVE_MINIMIZE, VN_OBJECTIVE_MAXIMIZE, VN_OBJECTIVE_MAXIMIZE}));

  vn_remove_objective(o(), 0);  // the others keep their directions
  lists = listsOf(o());
  EXPECT_EQ(lists.objectives, (std::vector<int>{y, x}));
  EXPECT_EQ(lists.directions, (std::vector<int>{VN_OBJECTIVE_MAXIMIZE, VN_OBJECTIVE_MAXIMIZE}));
  // One of the two entries for x is gone but the other remains, so x is still an objective. The
  // mark must follow the last entry and not the first removal.
  EXPECT_TRUE(vn_expr_is_objective(o(), x));
  // After the first removal the list is {y, x}, so position 1 is the last entry for x.
  vn_remove_objective(o(), 1);
  EXPECT_FALSE(vn_expr_is_objective(o(), x));
  EXPECT_TRUE(vn_expr_is_objective(o(), y));
  expectNoError();
}

}  // namespace
}  // namespace vorlan::test
