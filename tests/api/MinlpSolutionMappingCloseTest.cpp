// The mixed-integer engine's solution mapping over a model built and closed
// through the checked operations behind the C interface (each export is one
// call of these): the host's solution, set value by value, becomes
// a solver vector of the engine's DFF and decodes back to the same values;
// a vector that breaks a constraint is judged by the model and refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "api/CheckedOptimizers.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/MinlpSolutionMapping.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/local/BCorvane.h"
#include "solver/Environment.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"
#include "vorlan/vorlan.h"

namespace vorlan {
namespace minlp_solution_mapping_close_test {

// Each test builds its own Model, whose constructor also closes it, looks up the mixed-integer
// environment inside the solver and puts a MinlpSolutionMapping over that environment. The first
// test runs the whole circle: values set on the host solution are exported as decisions and
// bounds, received by the mapping, read as a vector and decoded again. The second enters halfway,
// with a vector written by hand through the node map, and only decodes it. The expression indices
// kept in Model tie both ends together.
struct OptimizerDeleter {
  void operator()(BSolver* o) const { apiCheckedDeleteOptimizer(o); }
};

// Three booleans of weights 2, 3, 2, an integer n in [0, 4] and a float f
// in [0, 2.5]: 2 x0 + 3 x1 + 2 x2 + n <= 6 and f <= n; maximise
// 3 x0 + 2 x1 + 4 x2 + n + f.
struct Model {
  // Declared first, so it exists before the constructor body runs and is still released if a call
  // there throws.
  std::unique_ptr<BSolver, OptimizerDeleter> optimizer{apiCheckedCreateOptimizer()};
  std::vector<int> x;
  int n = 0;
  int f = 0;

  Model() {
    BSolver* o = optimizer.get();
    apiCheckedSetIntAttribute(apiCheckedParameters(o), "verbosity", 0);
    // Constants are expressions too, so coefficients and bounds must be created as nodes before
    // they can be operands.
    const auto c = [o](long long v) { return apiCheckedCreateIntConstant(o, v); };
    const long long weights[] = {2, 3, 2};
    const long long values[] = {3, 2, 4};
    const int weight = apiCheckedCreateExpression(o, VN_OPERATOR_SUM);
    const int value = apiCheckedCreateExpression(o, VN_OPERATOR_SUM);
    // Creation order matters: x0, x1, x2, then n, then f is the order in which the round-trip test
    // reads decoded decisions, at positions 0 to 2, 3 and 4.
    for (int i = 0; i < 3; ++i) {
      x.push_back(apiCheckedCreateExpression(o, VN_OPERATOR_BOOL));
      apiCheckedAddOperand(o, weight, apiCheckedCreateExpression2(o, VN_OPERATOR_PROD, c(weights[i]), x.back()));
      apiCheckedAddOperand(o, value, apiCheckedCreateExpression2(o, VN_OPERATOR_PROD, c(values[i]), x.back()));
    }
    n = apiCheckedCreateExpression2(o, VN_OPERATOR_INT, c(0), c(4));
    f = apiCheckedCreateExpression2(o, VN_OPERATOR_FLOAT, apiCheckedCreateDoubleConstant(o, 0.0),
                               apiCheckedCreateDoubleConstant(o, 2.5));
    apiCheckedAddOperand(o, weight, n);
    apiCheckedAddOperand(o, value, n);
    apiCheckedAddOperand(o, value, f);
    apiCheckedAddConstraint(o, apiCheckedCreateExpression2(o, VN_OPERATOR_LEQ, weight, c(6)));
    apiCheckedAddConstraint(o, apiCheckedCreateExpression2(o, VN_OPERATOR_LEQ, f, n));
    apiCheckedAddObjective(o, value, VN_OBJECTIVE_MAXIMIZE);
    apiCheckedClose(o);
  }

  BCorvane& solver() { return dynamic_cast<BCorvane&>(*optimizer); }
  // The solver keeps ownership, so the reference is valid only while this Model lives.
  MinlpEnvironment& environment() {
    for (const std::unique_ptr<Environment>& e : solver().environments()) {
      if (auto* minlp = dynamic_cast<MinlpEnvironment*>(e.get())) return *minlp;
    }
    throw std::logic_error("no mixed-integer environment");
  }
};

struct Assignment {
  std::vector<std::int64_t> x;
  std::int64_t n;
  double f;
};

TEST(MinlpSolutionMappingCloseTest, TheHostsSolutionRoundTripsThroughTheEnginesVector) {
  // Every case is feasible, and all but the first fill the capacity exactly: x 101 with n = 2
  // weighs 2 + 2 + 2 = 6. The fractions are multiples of a quarter, exact in binary, which lets
  // the checks below compare doubles with plain equality.
  const std::vector<Assignment> cases = {
      {{0, 0, 0}, 0, 0.0}, {{1, 0, 1}, 2, 1.75}, {{0, 1, 0}, 3, 2.5}, {{1, 1, 0}, 1, 0.5}, {{0, 0, 1}, 4, 2.25},
  };
  for (const Assignment& a : cases) {
    SCOPED_TRACE(testing::Message() << "x " << a.x[0] << a.x[1] << a.x[2] << " n " << a.n << " f " << a.f);
    Model m;
    MinlpEnvironment& env = m.environment();
    ASSERT_NE(env.dff(), nullptr);
    BSolution* host = apiCheckedBestSolution(m.optimizer.get());
    for (int i = 0; i < 3; ++i) apiCheckedSetSolutionIntValue(host, m.x[i], a.x[i]);
    apiCheckedSetSolutionIntValue(host, m.n, a.n);
    apiCheckedSetSolutionDoubleValue(host, m.f, a.f);

    BSolution& solution = *host;
    BDecisions incoming(solution.model());
    solution.exportDecisions(incoming);
    solution.computeInfeasibility();
    BPrimalBounds bounds(solution.model());
    solution.fillObjectiveBounds(bounds, bounds.objectiveCount());
    // Establishes that the host's values are feasible first, so a refusal further down points to
    // the mapping and not to the data.
    ASSERT_EQ(bounds.infeasibility(), 0u);

    const MinlpDecisionLinks links;
    MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
    const ReceivedSolution received = mapping.receiveSolution(incoming, bounds);
    ASSERT_EQ(received.status, ReceivedSolutionStatus::Taken) << received.message;
    const std::vector<double>& vector = *mapping.externalSolution();
    // The objective's own slot must agree with the model's value; for x 101, n = 2, f = 1.75 that
    // is 3 + 4 + 2 + 1.75 = 10.75.
    EXPECT_EQ(vector[env.dff()->objectives[0]], bounds.getDouble(0));

    const CheckedDecode decoded = mapping.decodeSolution(vector);
    // Must stop the test on failure, because decisions() throws on a rejected decode.
    ASSERT_TRUE(decoded.accepted()) << decoded.bounds().toString();
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(decoded.decisions().intAt(i), a.x[i]) << "x" << i;
    EXPECT_EQ(decoded.decisions().intAt(3), a.n);
    EXPECT_EQ(decoded.decisions().doubleAt(4), a.f);
    EXPECT_EQ(decoded.bounds().compare(bounds), 0);
  }
}

TEST(MinlpSolutionMappingCloseTest, AVectorOverTheCapacityIsRejectedByTheModel) {
  Model m;
  MinlpEnvironment& env = m.environment();
  ASSERT_NE(env.dff(), nullptr);
  const std::vector<std::uint32_t>& nodeMap = env.nodeMap();
  // One slot per DFF node. Slots not set below stay 0, including the objective's, although these x
  // are worth 3 + 2 + 4 = 9.
  std::vector<double> values(env.dff()->nbNodes, 0.0);
  for (const int e : {m.x[0], m.x[1], m.x[2]}) {
    // The node map leads from a model expression index to a DFF node; the bound is checked before
    // the write.
    ASSERT_LT(nodeMap[static_cast<std::uint32_t>(e)], values.size());
    values[nodeMap[static_cast<std::uint32_t>(e)]] = 1.0;  // weight 7 > 6
  }
  const MinlpDecisionLinks links;
  MinlpSolutionMapping mapping(mappingSourcesOf(env, links));
  const CheckedDecode decoded = mapping.decodeSolution(values);
  EXPECT_FALSE(decoded.accepted());
  // Only the capacity is broken: n and f are both 0, so f <= n still holds.
  EXPECT_EQ(decoded.bounds().infeasibility(), 1u);
  EXPECT_EQ(mapping.rejectedDecodes(), 1u);
  EXPECT_THROW(static_cast<void>(decoded.decisions()), std::logic_error);
}

}  // namespace minlp_solution_mapping_close_test
}  // namespace vorlan
