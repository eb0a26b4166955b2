/*
 * Prepares a model for the continuous nonlinear engine and turns the outcome into search tasks.
 * Preprocessing has to run first: it leaves a refusal text or tries to build a light DFF, and the
 * later queries work from that outcome and the current parameters. Planning yields a list of
 * algorithm codes, and task creation makes one task per code. The registered factory builds one
 * environment for the solver it is given.
 */
#include "nonlinear/NlpEnvironment.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "core/BlasThreads.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "nonlinear/DffTracing.h"
#include "nonlinear/NlpSearchTask.h"
#include "nonlinear/NonlinearAdmission.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/rewriters/Constraintifier.h"
#include "presolve/actions/rewriters/DomainConverter.h"
#include "presolve/actions/simplifiers/LightDffSimplifier.h"
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"
#include "presolve/actions/rewriters/Reorderer.h"
#include "presolve/actions/simplifiers/VariableTypeSimplifier.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "solver/local/BCorvane.h"
#include "core/ActionProgress.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

NlpEnvironment::NlpEnvironment(BCorvane& solver) : DffEnvironment(solver) {
  // Dense Newton systems and eigenvalue checks go to LAPACK from the
  // engine's own worker threads: the BLAS gets no pool of its own.
  useOneBlasThreadUnlessChosen();
}

NlpEnvironment::~NlpEnvironment() = default;

void appendNlpPreprocessingActions(Preprocessor& preprocessor) {
  PActionGroup<void, void>& actions = preprocessor.actions();
  // Integer decisions bounded [0, 1] become booleans; booleans stay.
  actions.emplace<VariableTypeSimplifier>(false);
  actions.emplace<NaturallyDefinedCalculator>();
  actions.emplace<DomainConverter>();
  // Bounds its own constraints state are not stated twice.
  actions.emplace<Constraintifier>(true);
  actions.emplace<LightDffSimplifier>();
  actions.emplace<Reorderer>();
}

void NlpEnvironment::preprocess(ModelPreprocessor& commonPreprocessor, ActionProgress& progress) {
  auto& common = dynamic_cast<Preprocessor&>(commonPreprocessor);
  // The previous DFF goes before the first admission test, because a refusal returns early and
  // would otherwise leave a DFF from an earlier run looking usable.
  dff_.reset();
  refusal_ = nlpModelRefusal(common.pdag(), parameters());
  if (!refusal_.empty()) return;

  Preprocessor own(model());
  common.copyTo(own);
  appendNlpPreprocessingActions(own);
  if (auto* os = trace(TraceChannel::Preprocessing)) *os << '\n' << "Run NLP preprocessing" << std::endl;
  if (own.graphEmpty()) own.convert(ConversionRequest{});
  own.run(progress);

  // Captured before the inconsistency and second admission tests, so the mapping is recorded even
  // when one of them ends the run without a DFF.
  state_.capture(own);

  if (parameters().get(param::nlpPrintDag)) {
    if (auto* os = trace(TraceChannel::Nlp)) {
      *os << '\n' << "Initial nlpenv PDag :" << '\n' << toString(common.pdag()) << '\n';
      *os << "Final nlpenv PDag :" << '\n' << toString(own.pdag()) << std::endl;
    }
  }
  if (own.isInconsistent()) {
    refusal_ = "its preprocessing proved the model inconsistent";
    return;
  }
  // The private actions have rewritten the graph since the first test, so admission is decided
  // again on the graph the DFF is built from.
  refusal_ = nlpModelRefusal(own.pdag(), parameters());
  if (!refusal_.empty()) return;
  dff_ = createNlpDff(own.pdag(), parameters());
  if (dff_ != nullptr) traceNlpDff(*dff_);
}

bool NlpEnvironment::dffApplicable() const { return nlpDffApplicable(dff_.get(), parameters()); }

// A reason found while preprocessing wins. Otherwise the reason is worked out on demand from the
// DFF, which may be null, and the parameters as they stand now.
std::string NlpEnvironment::refusal() const {
  return refusal_.empty() ? nlpDffRefusal(dff_.get(), parameters()) : refusal_;
}

std::vector<std::int32_t> NlpEnvironment::plannedAlgorithms(std::uint32_t budget) const {
  std::vector<std::int32_t> algorithms;
  if (!dffApplicable() || budget == 0) return algorithms;
  const LightDff& dff = *dff_;
  // The linear test comes first, so external functions are looked at only on a nonlinear DFF. An
  // lpPrimalSolver of 0 becomes code 1.
  if (dff.isLinear != 0) {
    const std::int32_t a = parameters().get(param::lpPrimalSolver);
    algorithms.push_back(a != 0 ? a : 1);
  } else if (!dff.externalFunctions.empty()) {
    // Without second derivatives of the external functions only the
    // interior point runs.
    algorithms.push_back(2);
  } else {
    const std::int32_t a = parameters().get(param::nlpPrimalSolver);
    // With nlpPrimalSolver 0, a budget of 1 gives {1} and a budget of 8 gives {1, 2}. With
    // nlpPrimalSolver 2, both budgets give {2}.
    const std::uint32_t n = std::min<std::uint32_t>(a != 0 ? 1 : 2, budget);
    for (std::uint32_t i = 1; i <= n; ++i) algorithms.push_back(a != 0 ? a : static_cast<std::int32_t>(i));
  }
  return algorithms;
}

void NlpEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress,
                                 std::uint32_t maxTasks, std::uint32_t /*freeSlots*/) {
  if (isApplicable()) appendTasks(tasks, progress, maxTasks);
}

void NlpEnvironment::appendTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress,
                                 std::uint32_t budget) {
  const std::vector<std::int32_t> algorithms = plannedAlgorithms(budget);
  // The total grows by the whole plan before the first step is reported, so completed steps never
  // run ahead of it here. An empty plan adds nothing.
  progress.total += algorithms.size();
  for (const std::int32_t algorithm : algorithms) {
    tasks.push_back(std::make_unique<NlpSearchTask>(*this, algorithm));
    progress.stepDone();
  }
}

void registerNlpEnvironment() {
  registerEnvironmentFactory(Engine::Nlp, [](BCorvane& solver) { return std::make_unique<NlpEnvironment>(solver); });
}

}  // namespace vorlan
