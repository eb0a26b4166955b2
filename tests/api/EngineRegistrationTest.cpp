#include "api/CheckedOptimizers.h"
#include "api/EngineRegistration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "solver/checked/CheckedOperations.h"
#include "blackbox/BbEnvironment.h"
#include "core/ActionProgress.h"
#include "localsearch/LsEnvironment.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/NlpEnvironment.h"
#include "routing/VrpEnvironment.h"
#include "scheduling/SchedulingEnvironment.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/Environment.h"
#include "solver/tasks/SolverTask.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace engine_registration_test {

// Every optimizer the C interface creates closes a model end to end through
// the registered preprocessor and the environments of all six engines.
TEST(EngineRegistrationTest, AnOptimizerClosesAModelThroughEveryEngineThatIsThere) {
  std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
  registerEngines();  // a second call registers nothing twice
  auto& solver = dynamic_cast<BCorvane&>(*optimizer);
  RecordingWriter log;
  solver.setLogWriter(&RecordingWriter::write, &log, 0);
  BModel& model = solver.model();
  const std::uint32_t x = model.createExpression(op::kInt);
  model.addOperand(x, model.intConstant(0));
  model.addOperand(x, model.intConstant(9));
  model.addObjective(x, ObjectiveDirection::Minimize);
  solver.parameters().setInt("warningLevel", 2);
  solver.parameters().setInt("preprocessingVerbosity", 2);

  solver.close();

  EXPECT_EQ(solver.state(), VnState::Stopped);
  EXPECT_TRUE(model.closed());
  std::vector<std::type_index> built;
  for (const std::unique_ptr<Environment>& owned : solver.environments()) {
    Environment* environment = owned.get();
    built.emplace_back(typeid(*environment));
    // The local search and the mixed-integer engine take this integer model:
    // the first plans one task per thread of its budget, the second one
    // task that reserves nothing.
    const bool searches = typeid(*environment) == typeid(LsEnvironment);
    const bool mixedInteger = typeid(*environment) == typeid(MinlpEnvironment);
    EXPECT_EQ(environment->isApplicable(), searches || mixedInteger);
    EXPECT_EQ(environment->reservedTasks(), searches ? 1u : 0u);
    std::vector<std::unique_ptr<SolverTask>> tasks;
    ActionProgress progress;
    environment->createTasks(tasks, progress, 4, 4);
    EXPECT_EQ(tasks.size(), searches ? 4u : mixedInteger ? 1u : 0u);
  }
  EXPECT_EQ(built, (std::vector<std::type_index>{typeid(BbEnvironment), typeid(SchedulingEnvironment),
                                                 typeid(MinlpEnvironment), typeid(NlpEnvironment),
                                                 typeid(VrpEnvironment), typeid(LsEnvironment)}));
  ASSERT_NE(solver.solution(), nullptr);
  EXPECT_EQ(solver.solution()->dualBounds().intCell(0), 0);  // x >= 0, proven by the presolve graph
  EXPECT_EQ(solver.solution()->dualBounds().infeasibility(), 0u);
  const std::string text = log.joined();
  EXPECT_NE(text.find("<pp...> Run warnings preprocessing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<pp...> Run common preprocessing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<pp...> --- Executing BoundsCalculator/FixPointCalculator ---\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vorlan
