/*
 * Tests calls to host functions from kernel nodes, for scalar and array results. The checks run
 * from the inside out: first the checked evaluation of a function structure alone, then the call
 * node's check of its children, then whole models whose moves are evaluated, committed and rolled
 * back, and last the compiled sub-DAG steps and a call on raw values. Host functions are lambdas
 * wrapped in ScalarHost or ArrayHost, which must outlive the structures holding their data
 * pointers. A refused host result surfaces as a BuilderError, compared by its exact text.
 */
#include "localsearch/kernel/scalar/NodeExternal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/ExternalModel.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/BArguments.h"

namespace vorlan {
namespace node_external_test {

using namespace testing_external;

// Compared with the thrown text character by character, so a change of wording has to be made here
// too.
constexpr const char* kNanMessage = "External function returned NaN when it wasn't allowed.";
constexpr const char* kBoundsMessage = "External function returned a value that wasn't within its bounds.";

// The message of the BuilderError `f` throws; "" when it throws none.
template <class F>
std::string builderMessage(F&& f) {
  try {
    f();
  } catch (const BuilderError& e) {
    return e.what();
  }
  return "";
}

// Bounds and result are held as doubles for both value types; the integer branch of the test casts
// them back.
struct CheckCase {
  std::string name;
  bool isFloat;
  double lo;
  double hi;
  bool failable;
  double returned;
  std::string message;  // "" when accepted
};

TEST(NodeExternalTest, TheCheckedEvaluationAcceptsWhatTheRangeAndTheNanPermissionAllow) {
  // Both bounds belong to the range: 0 and 10 pass, 10.5 and 11 do not. An undefined result is
  // judged by the permission before the range: NaN passes even for the pair (1, -1), which admits
  // no number, and kIntMin gives the NaN message although it also lies below 0.
  const std::vector<CheckCase> cases = {
      {"float upper bound", true, 0, 10, false, 10, ""},
      {"float lower bound", true, 0, 10, false, 0, ""},
      {"float above", true, 0, 10, false, 10.5, kBoundsMessage},
      {"float below", true, 0, 10, true, -0.5, kBoundsMessage},
      {"float NaN failable", true, 0, 10, true, kNaN, ""},
      {"float NaN not failable", true, 0, 10, false, kNaN, kNanMessage},
      {"float infinite range", true, -kInf, kInf, false, 1e300, ""},
      {"float empty pair", true, 1, -1, true, 0, kBoundsMessage},
      {"float empty pair NaN", true, 1, -1, true, kNaN, ""},
      {"int upper bound", false, 0, 10, false, 10, ""},
      {"int above", false, 0, 10, false, 11, kBoundsMessage},
      {"int undefined", false, 0, 10, false, static_cast<double>(kIntMin), kNanMessage},
      // Integer functions are never failable, whatever the flag says.
      {"int undefined failable", false, 0, 10, true, static_cast<double>(kIntMin), kNanMessage},
      {"int empty pair", false, 1, -1, false, 1, kBoundsMessage},
      {"int empty pair zero", false, 1, -1, false, 0, kBoundsMessage},
  };
  for (const CheckCase& c : cases) {
    BDynamicArguments none;
    std::string message;
    double result = 0;
    if (c.isFloat) {
      ScalarHost<double> host([&](const BArguments&) { return c.returned; });
      NodeExternalStructure<double> s;
      s.function = host.data();
      s.range = {c.lo, c.hi};
      s.failable = c.failable;
      message = builderMessage([&] { result = s.evaluateChecked(none); });
      // The host runs once even when its result is refused.
      EXPECT_EQ(host.calls(), 1) << c.name;
    } else {
      ScalarHost<std::int64_t> host([&](const BArguments&) { return static_cast<std::int64_t>(c.returned); });
      NodeExternalStructure<std::int64_t> s;
      s.function = host.data();
      s.range = {static_cast<std::int64_t>(c.lo), static_cast<std::int64_t>(c.hi)};
      s.failable = c.failable;
      message = builderMessage([&] { result = static_cast<double>(s.evaluateChecked(none)); });
      EXPECT_EQ(host.calls(), 1) << c.name;
    }
    EXPECT_EQ(message, c.message) << c.name;
    if (c.message.empty()) {
      // NaN is not equal to itself, so the accepted NaN cases need the second test.
      EXPECT_TRUE(result == c.returned || (std::isnan(result) && std::isnan(c.returned))) << c.name;
    }
  }
}

TEST(NodeExternalTest, AnArrayFunctionIsCheckedElementByElementInIndexOrder) {
  struct ArrayCase {
    std::vector<double> returned;
    bool failable;
    std::string message;
  };
  // A NaN is passed over only with the permission: [1, NaN, 30] then fails on 30, while without it
  // [NaN, 30] fails on the NaN before 30 is looked at.
  const std::vector<ArrayCase> cases = {
      {{}, false, ""},
      {{1, 2, 3}, false, ""},
      {{1, kNaN, 3}, false, kNanMessage},
      {{1, kNaN, 3}, true, ""},
      {{1, kNaN, 30}, true, kBoundsMessage},
      {{1, 30, kNaN}, false, kBoundsMessage},  // the first failing element decides
      {{kNaN, 30}, false, kNanMessage},
  };
  for (const ArrayCase& c : cases) {
    ArrayHost<double> host([&](const BArguments&, BDoubleDynamicArray& out) {
      for (double x : c.returned) out.add(x);
    });
    NodeExternalArrayStructure<double> s;
    s.function = host.data();
    s.range = {0.0, 10.0};
    s.failable = c.failable;
    BDynamicArguments none;
    BDoubleDynamicArray result(false);
    EXPECT_EQ(builderMessage([&] { s.evaluateArrayChecked(none, result); }), c.message);
    // The result holds the elements the host returned even when the check threw, so a filled array
    // is no proof that the evaluation succeeded.
    EXPECT_EQ(result.count(), c.returned.size());
  }
}

struct ChildrenCase {
  NodeKind callKind;
  std::uint8_t callType;
  NodeKind functionKind;
  std::uint8_t functionType;
  bool withFunction;
  std::string message;  // with "%" for the call's description
};

TEST(NodeExternalTest, TheCallChecksItsFunctionChild) {
  // The function has to match the call in shape, scalar or array, and in value type. A bool
  // function serves an int call, and a bool call asks for an int function, so both count as int
  // here.
  const std::vector<ChildrenCase> cases = {
      {kind::kExternalEval, kInt, kind::kExternal, kInt, false, "Node % must contain at least one child."},
      {kind::kArrayExternalEval, kFloat, kind::kArrayExternal, kFloat, false,
       "Node % must contain at least one child."},
      {kind::kExternalEval, kInt, kind::kExternal, kFloat, true, "Child of % must be an int external callback."},
      {kind::kExternalEval, kBool, kind::kArrayExternal, kInt, true, "Child of % must be an int external callback."},
      {kind::kExternalEval, kFloat, kind::kExternal, kInt, true, "Child of % must be a double external callback."},
      {kind::kArrayExternalEval, kInt, kind::kArrayExternal, kFloat, true,
       "Child of % must be an int array external callback."},
      {kind::kArrayExternalEval, kFloat, kind::kExternal, kFloat, true,
       "Child of % must be a double array external callback."},
      {kind::kExternalEval, kInt, kind::kExternal, kBool, true, ""},
      {kind::kExternalEval, kFloat, kind::kExternal, kFloat, true, ""},
      {kind::kArrayExternalEval, kInt, kind::kArrayExternal, kInt, true, ""},
      {kind::kArrayExternalEval, kFloat, kind::kArrayExternal, kFloat, true, ""},
  };
  for (const ChildrenCase& c : cases) {
    std::vector<ModelRow> rows = {{c.functionKind, c.functionType, -kInf, kInf}};
    // Row 0 is the function and row 1 the call. Without the function the row stays in the model
    // and only the call's child list is empty.
    rows.push_back({c.callKind, c.callType, -kInf, kInf, c.withFunction ? std::vector<NodeIndex>{0} : std::vector<NodeIndex>{}});
    rows.push_back({kind::kInteger, kInt, 0, 1});
    const auto kernel = kernelOf(rows, {});
    Dag dag(*kernel);
    // Only the call's node is created and no function structure is supplied, so the check has just
    // the kinds and types of the rows to go by.
    createNode(dag, 1);
    std::string expected = c.message;
    const std::size_t at = expected.find('%');
    if (at != std::string::npos) expected.replace(at, 1, kernel->describeNode(1));
    std::string message;
    try {
      dag.handler(1).checkChildren(dag, 1);
    } catch (const KernelError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, expected);
  }
}

// x (integer decision), f, f(x) as the objective; the host returns
// `returned(x)`.
struct ScalarCallModel {
  // The bounds apply to what the host returns. Building the model already calls the host with x =
  // 0, so `returned(0)` has to lie within them.
  explicit ScalarCallModel(std::function<std::int64_t(std::int64_t)> returned, std::int64_t lo = 0,
                           std::int64_t hi = 100)
      : host([returned](const BArguments& a) { return returned(a.getInt(0)); }),
        model({{kind::kInteger, kInt, 0, 10},
               {kind::kExternal, kInt, -kInf, kInf},
               {kind::kExternalEval, kInt, -kInf, kInf, {1, 0}}},
              [&] {
                std::vector<Structured> s;
                s.push_back({1, scalarFunction<std::int64_t>(host.data(), lo, hi, false)});
                return s;
              }()) {}

  ScalarHost<std::int64_t> host;
  Model model;
};

TEST(NodeExternalTest, AScalarCallFollowsItsArgumentThroughMovesAndKeepsItsValueWhenTheFunctionFails) {
  // Within the decision's range 0 to 10 the square is at most 49, at x = 10, so only x = 7 leaves
  // [0, 100].
  ScalarCallModel m([](std::int64_t x) { return x == 7 ? 1000 : (x - 3) * (x - 3); });
  Dag& dag = *m.model.dag;
  EXPECT_EQ(dag.value(2), 9);  // x = 0 at init
  // One call for the initial evaluation; the commit of x = 5 below adds one more.
  EXPECT_EQ(m.host.calls(), 1);
  dag.setScalarValue(0, 5);
  dag.commit();
  EXPECT_EQ(dag.value(2), 4);
  EXPECT_EQ(m.host.calls(), 2);
  dag.setScalarValue(0, 2);
  // The move is evaluated but not committed, so only the tentative value becomes (2 - 3)^2 = 1,
  // and the rollback sets it back to 4.
  dag.evaluateUpToLevel(EvaluationRequest{1});
  EXPECT_EQ(dag.tValue(2), 1);
  dag.rollback();
  EXPECT_EQ(dag.value(2), 4);
  EXPECT_EQ(dag.tValue(2), 4);
  // 1000 is outside [0, 100]: the move fails with the message and the
  // committed value stays.
  dag.setScalarValue(0, 7);
  EXPECT_EQ(builderMessage([&] { dag.evaluateUpToLevel(EvaluationRequest{1}); }), kBoundsMessage);
  // The failed evaluation leaves the move open; the rollback ends it and x is 5 again.
  dag.rollback();
  EXPECT_EQ(dag.value(2), 4);
  EXPECT_EQ(dag.value(0), 5);
}

TEST(NodeExternalTest, AnIntegerResultReachesTheNodeAsItsDoubleAndTheLargestOneAs2To63) {
  // The lower bound is kIntMin + 1 because kIntMin itself is the undefined integer.
  ScalarCallModel m([](std::int64_t x) { return x == 0 ? -5 : kIntMax; }, kIntMin + 1, kIntMax);
  Dag& dag = *m.model.dag;
  EXPECT_EQ(dag.value(2), -5);
  dag.setScalarValue(0, 1);
  dag.commit();
  // 2^63 - 1 needs 63 significant bits and a double has 53, so it rounds up to 2^63.
  EXPECT_EQ(dag.value(2), 9223372036854775808.0);
}

// x, g (an int array function), g(x) = [x, -x, 2x] and the objective.
struct ArrayCallModel {
  ArrayCallModel()
      : host([](const BArguments& a, BIntDynamicArray& out) {
          const std::int64_t x = a.getInt(0);
          // Returning without an add changes the length from 3 to 0, so the node cannot rely on a
          // fixed size.
          if (x == 9) return;  // the empty array
          out.add(x);
          out.add(-x);
          out.add(2 * x);
        }),
        model({{kind::kInteger, kInt, 0, 10},
               {kind::kArrayExternal, kInt, -kInf, kInf},
               {kind::kArrayExternalEval, kInt, -kInf, kInf, {1, 0}},
               {kind::kInteger, kInt, 0, 1}},
              [&] {
                std::vector<Structured> s;
                s.push_back({1, arrayFunction<std::int64_t>(host.data(), -100, 100, false)});
                return s;
              }()) {}

  const NodeExternalArrayEval<long long>& call() const {
    return static_cast<const NodeExternalArrayEval<long long>&>(model.dag->handler(2));
  }
  // Reads through the view, so it gives the move's values once a move is evaluated and the
  // committed ones after a commit or rollback; committedValues() ignores an open move.
  std::vector<double> current() const {
    const CollectionData<double>& view = call().view();
    std::vector<double> out;
    for (std::int64_t i = 0; i < ValueSource::size(view); ++i) {
      out.push_back(ValueSource::doubleAt(view, static_cast<std::uint32_t>(i)));
    }
    return out;
  }

  ArrayHost<std::int64_t> host;
  Model model;
};

TEST(NodeExternalTest, AnArrayCallKeepsTwoVectorsAndShowsTheMovesValueUntilCommitOrRollback) {
  ArrayCallModel m;
  Dag& dag = *m.model.dag;
  EXPECT_EQ(m.current(), (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(dag.handler(2).isCorrectlyCommitted(dag, 2));
  EXPECT_TRUE(dag.handler(2).holdsNumbers());
  dag.setScalarValue(0, 3);
  dag.evaluateUpToLevel(EvaluationRequest{1});
  EXPECT_EQ(m.current(), (std::vector<double>{3, -3, 6}));
  // While a move is evaluated the view differs from the committed vector, so the node reports
  // itself as not committed.
  EXPECT_FALSE(dag.handler(2).isCorrectlyCommitted(dag, 2));
  EXPECT_EQ(m.call().committedValues(), (std::vector<double>{0, 0, 0}));
  dag.rollback();
  EXPECT_TRUE(dag.handler(2).isCorrectlyCommitted(dag, 2));
  EXPECT_EQ(m.current(), (std::vector<double>{0, 0, 0}));
  dag.setScalarValue(0, 4);
  dag.commit();
  EXPECT_TRUE(dag.handler(2).isCorrectlyCommitted(dag, 2));
  EXPECT_EQ(m.current(), (std::vector<double>{4, -4, 8}));
  dag.setScalarValue(0, 9);
  dag.commit();
  EXPECT_EQ(m.current(), (std::vector<double>{}));
  // An empty array is a value of its own, not an undefined one.
  EXPECT_FALSE(m.call().committedUndefined());
  dag.setScalarValue(0, 2);
  dag.commit();
  // A commit that follows no evaluation keeps the committed value.
  dag.handler(2).commit(dag, 2);
  EXPECT_EQ(m.call().committedValues(), (std::vector<double>{2, -2, 4}));
  EXPECT_EQ(m.current(), (std::vector<double>{2, -2, 4}));
}

TEST(NodeExternalTest, AFloatArrayCallHoldsNanElementsWhenTheFunctionMayFailAndThrowsOtherwise) {
  for (const bool failable : {true, false}) {
    ArrayHost<double> host([](const BArguments& a, BDoubleDynamicArray& out) {
      out.add(0.5 * static_cast<double>(a.getInt(0)));
      out.add(kNaN);
    });
    const std::vector<ModelRow> rows = {
        {kind::kInteger, kInt, 0, 10},
        {kind::kArrayExternal, kFloat, -kInf, kInf},
        {kind::kArrayExternalEval, kFloat, -kInf, kInf, {1, 0}},
        {kind::kInteger, kInt, 0, 1},
    };
    auto structures = structuresOf(Structured{1, arrayFunction<double>(host.data(), -10.0, 10.0, failable)});
    if (!failable) {
      // Construction evaluates the call once, so the forbidden NaN already throws there and no
      // model exists to test further.
      EXPECT_EQ(builderMessage([&] { Model m(rows, std::move(structures)); }), kNanMessage);
      continue;
    }
    Model m(rows, std::move(structures));
    Dag& dag = *m.dag;
    auto* call = dynamic_cast<NodeExternalArrayEval<double>*>(&dag.handler(2));
    ASSERT_NE(call, nullptr);
    dag.setScalarValue(0, 3);
    dag.commit();
    ASSERT_EQ(ValueSource::size(call->view()), 2);
    // 0.5 * 3 = 1.5. The NaN beside it keeps its place, so the size stays 2.
    EXPECT_EQ(ValueSource::doubleAt(call->view(), 0), 1.5);
    EXPECT_TRUE(std::isnan(ValueSource::doubleAt(call->view(), 1)));
  }
}

// f(range(a, b)) in a function body over a and b: the host receives the
// interval the call computes from its arguments, not the Dag's.
TEST(NodeExternalTest, AnIntervalComputedInsideACompiledFunctionReachesTheHostAsTheFrameSeesIt) {
  ScalarHost<std::int64_t> host([](const BArguments& a) {
    const BInterval r = a.getInterval(0);
    return 100 * r.start + r.end;
  });
  // A function row lists its parameters first and its body last: row 5 maps (a, b) to row 4.
  const std::vector<ModelRow> rows = {
      {kind::kFunArg, kInt, -kInf, kInf},                   // 0 a
      {kind::kFunArg, kInt, -kInf, kInf},                   // 1 b
      {kind::kRange, kInt, -kInf, kInf, {0, 1}},            // 2 range(a, b)
      {kind::kExternal, kInt, -kInf, kInf},                 // 3 f
      {kind::kExternalEval, kInt, -kInf, kInf, {3, 2}},     // 4 f(range(a, b))
      {kind::kFunction, kInt, -kInf, kInf, {0, 1, 4}},      // 5
      {kind::kInteger, kInt, 0, 1},
  };
  const auto kernel =
      kernelOf(rows, structuresOf(Structured{3, scalarFunction<std::int64_t>(host.data(), -1000, 1000, false)}));
  auto dag = testing_subdag::makeBareDag(*kernel);
  struct Case {
    double a;
    double b;
    double expected;
  };
  // 100 * start + end shows both ends at once: (2, 5) gives 205. For (5, 2) the raw ends would
  // give 502; the expected -1 is what an empty interval with start 0 and end -1 gives.
  for (const Case& c : std::vector<Case>{{2, 5, 205}, {5, 2, -1}, {3, 3, 303}}) {
    const double args[] = {c.a, c.b};
    EXPECT_EQ(dag->subDagContext().bindArguments(5, args, 2)->evaluate(0, nullptr), c.expected) << c.a << " " << c.b;
  }
}

// f(a) = g(a) over a function parameter a, for the compiled steps.
TEST(NodeExternalTest, TheCompiledStepsCallTheFunctionOnTheFrameValues) {
  // 42 for a call without arguments tells f() of row 8 apart from f(0), which gives 0.
  ScalarHost<std::int64_t> scalar([](const BArguments& a) { return a.count() == 0 ? 42 : 7 * a.getInt(0); });
  ArrayHost<std::int64_t> array([](const BArguments& a, BIntDynamicArray& out) {
    out.add(3 * a.getInt(0));
    out.add(-4);
  });
  const std::vector<ModelRow> rows = {
      {kind::kFunArg, kInt, -kInf, kInf},                       // 0 a
      {kind::kExternal, kInt, -kInf, kInf},                     // 1 f
      {kind::kExternalEval, kInt, -kInf, kInf, {1, 0}},         // 2 f(a)
      {kind::kFunction, kInt, -kInf, kInf, {0, 2}},             // 3 a -> f(a)
      {kind::kArrayExternal, kInt, -kInf, kInf},                // 4 g
      {kind::kFunArg, kInt, -kInf, kInf},                       // 5 b
      {kind::kArrayExternalEval, kInt, -kInf, kInf, {4, 5}},    // 6 g(b)
      {kind::kConstant, kInt, 0, 0},                            // 7
      {kind::kExternalEval, kInt, -kInf, kInf, {1}},            // 8 f()
      {kind::kFunction, kInt, -kInf, kInf, {8}},                // 9 () -> f()
      {kind::kInteger, kInt, 0, 1},
  };
  std::vector<Structured> s;
  s.push_back({1, scalarFunction<std::int64_t>(scalar.data(), -1000, 1000, false)});
  s.push_back({4, arrayFunction<std::int64_t>(array.data(), -1000, 1000, false)});
  const auto kernel = kernelOf(rows, std::move(s));
  auto dag = testing_subdag::makeBareDag(*kernel);
  SubDagEvaluationContext& context = dag->subDagContext();
  // b -> g(b) as a compiled definition.
  SubDagFunctionBuilderFromParams builder(*kernel);
  // g has no function row, so its body is compiled from a definition built here, with row 5 as the
  // parameter and row 6 as the root.
  builder.reset();
  builder.addParameter(5);
  builder.addRoot(6);
  const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  CompiledSubDagFunction* g = context.getOrCompileSubDagFunction(*definition);
  for (const double a : {0.0, 1.0, -3.0}) {
    EXPECT_EQ(context.bindArguments(3, &a, 1)->evaluate(0, nullptr), 7 * a);
    UndefinableVector<double> out;
    // Starts as undefined so that the check below shows evaluateArray clears the flag itself.
    out.undefined = true;
    g->bindArguments(&a, 1);
    g->evaluateArray(out, nullptr);
    EXPECT_FALSE(out.undefined);
    EXPECT_EQ(out.values, (std::vector<double>{3 * a, -4}));
  }
  EXPECT_EQ(context.bindArguments(9, nullptr, 0)->evaluate(0, nullptr), 42);
  // A value out of range fails the compiled evaluation with the message.
  const double big = 1000;
  // 7 * 1000 = 7000 lies above the upper bound of 1000.
  EXPECT_EQ(builderMessage([&] { context.bindArguments(3, &big, 1)->evaluate(0, nullptr); }), kBoundsMessage);
}

TEST(NodeExternalTest, ACallOfAnExternalFunctionOnRawValuesPacksThemByTheirTypesAndChecksTheResult) {
  std::vector<std::string> seen;
  ScalarHost<double> host([&](const BArguments& a) {
    seen.clear();
    for (std::uint32_t i = 0; i < a.count(); ++i) seen.push_back(describeArgument(a, i));
    return 10.0 * a.count();
  });
  Model m({{kind::kExternal, kFloat, -kInf, kInf}, {kind::kInteger, kInt, 0, 1}},
          structuresOf(Structured{0, scalarFunction<double>(host.data(), 0, 25, false)}));
  const double values[] = {3, 7, 0.5};
  const std::uint8_t types[] = {1, 5, 2};
  // Two of the three values reach the host: the 7, with type 5, is left out, so the result is 10 *
  // 2 = 20, within the bound of 25.
  EXPECT_EQ(evaluateExternalCall(*m.dag, 0, values, types, 3), 20);
  EXPECT_EQ(seen, (std::vector<std::string>{"2:3", "4:0.500000"}));
  const std::uint8_t floats[] = {2, 2, 2};
  // With type 2 throughout, three values are passed and 10 * 3 = 30 exceeds 25.
  EXPECT_EQ(builderMessage([&] { evaluateExternalCall(*m.dag, 0, values, floats, 3); }), kBoundsMessage);
}

}  // namespace node_external_test
}  // namespace vorlan
