#include "nonlinear/MinlpEnvironment.h"

#include <memory>
#include <ostream>

#include "core/TraceContext.h"
#include "model/BModel.h"
#include "nonlinear/DffTracing.h"
#include "nonlinear/NonlinearAdmission.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "solver/BCorvane.h"
#include "solver/BParameters.h"
#include "solver/EngineRegistry.h"
#include "solver/ParameterHandles.h"

namespace vorlan {

MinlpEnvironment::MinlpEnvironment(BCorvane& solver) : solver_(solver), model_(solver.model()), state_(model_) {}

MinlpEnvironment::~MinlpEnvironment() = default;

const BParameters& MinlpEnvironment::parameters() const noexcept { return solver_.parameters(); }

bool MinlpEnvironment::canLinearize(const PDag& dag) const { return canLinearizeForMinlp(dag, parameters()); }

void MinlpEnvironment::preprocess(ModelPreprocessor& commonPreprocessor, ActionProgress& progress) {
  auto& common = dynamic_cast<Preprocessor&>(commonPreprocessor);
  dff_.reset();
  if (!canLinearize(common.pdag())) return;
  const bool printDag = parameters().get(param::minlpPrintDag);
  if (printDag) {
    if (auto* os = trace(TraceChannel::Minlp)) {
      *os << "Initial minlpenv PDag :" << '\n' << toString(common.pdag()) << std::endl;
    }
  }

  Preprocessor own(model_);
  common.copyTo(own);
  if (auto* os = trace(TraceChannel::Preprocessing)) *os << "Run MINLP preprocessing" << std::endl;
  if (own.graphEmpty()) own.convert(ConversionRequest{});
  own.run(progress);

  state_.capture(own);
  if (printDag) {
    if (auto* os = trace(TraceChannel::Minlp)) {
      *os << "Final minlpenv PDag :" << '\n' << toString(own.pdag()) << std::endl;
    }
  }
  if (own.isInconsistent()) return;
  dff_ = createMinlpDff(own.pdag(), parameters());
  if (dff_ != nullptr) traceMinlpDff(*dff_, parameters());
}

void MinlpEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>&, ActionProgress&, std::uint32_t,
                                   std::uint32_t) {}

void MinlpEnvironment::report() {}

std::uint32_t MinlpEnvironment::reservedTasks() const { return 0; }

bool MinlpEnvironment::isApplicable() const { return false; }

bool MinlpEnvironment::dffApplicable() const { return minlpDffApplicable(dff_.get(), parameters()); }

void MinlpEnvironment::dualBounds(BDualBounds& bounds) const { bounds = state_.dualBounds(); }

void registerMinlpEnvironment() {
  registerEnvironmentFactory(Engine::Minlp,
                             [](BCorvane& solver) { return std::make_unique<MinlpEnvironment>(solver); });
}

}  // namespace vorlan
