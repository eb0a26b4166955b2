#include "nonlinear/MinlpEnvironment.h"

#include <cstdint>
#include <memory>
#include <ostream>

#include "core/TraceContext.h"
#include "model/BModel.h"
#include "nonlinear/DffTracing.h"
#include "nonlinear/MinlpLinearization.h"
#include "nonlinear/NonlinearAdmission.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "solver/BCorvane.h"
#include "solver/BParameters.h"
#include "solver/EngineRegistry.h"
#include "solver/ParameterHandles.h"

namespace vorlan {

MinlpEnvironment::MinlpEnvironment(BCorvane& solver) : DffEnvironment(solver) {}

MinlpEnvironment::~MinlpEnvironment() = default;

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

  LinearizationExprLinks links(model());
  Preprocessor own(model());
  common.copyTo(own);
  buildLinearizationActions(own, links);
  if (auto* os = trace(TraceChannel::Preprocessing)) *os << "Run MINLP preprocessing" << std::endl;
  if (own.graphEmpty()) own.convert(ConversionRequest{});
  own.run(progress);
  links.nbObjectives = static_cast<std::uint32_t>(own.pdag().objectives().size());

  if (links.failed) {
    state_.captureBounds(own);
    if (auto* os = trace(TraceChannel::Minlp)) *os << " aborted due to linearization fail" << std::endl;
    return;
  }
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

void MinlpEnvironment::buildLinearizationActions(Preprocessor& preprocessor, LinearizationExprLinks& links) {
  collectionOrIntervalDecisions_ = appendMinlpLinearizationActions(preprocessor, parameters(), links);
}

bool MinlpEnvironment::dffApplicable() const { return minlpDffApplicable(dff_.get(), parameters()); }

void registerMinlpEnvironment() {
  registerEnvironmentFactory(Engine::Minlp,
                             [](BCorvane& solver) { return std::make_unique<MinlpEnvironment>(solver); });
}

}  // namespace vorlan
