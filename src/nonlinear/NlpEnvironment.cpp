#include "nonlinear/NlpEnvironment.h"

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

NlpEnvironment::NlpEnvironment(BCorvane& solver) : solver_(solver), model_(solver.model()), state_(model_) {}

NlpEnvironment::~NlpEnvironment() = default;

const BParameters& NlpEnvironment::parameters() const noexcept { return solver_.parameters(); }

void NlpEnvironment::preprocess(ModelPreprocessor& commonPreprocessor, ActionProgress& progress) {
  auto& common = dynamic_cast<Preprocessor&>(commonPreprocessor);
  dff_.reset();
  if (!admitNlpModel(common.pdag(), parameters())) return;

  Preprocessor own(model_);
  common.copyTo(own);
  if (auto* os = trace(TraceChannel::Preprocessing)) *os << '\n' << "Run NLP preprocessing" << std::endl;
  if (own.graphEmpty()) own.convert(ConversionRequest{});
  own.run(progress);

  state_.capture(own);

  if (parameters().get(param::nlpPrintDag)) {
    if (auto* os = trace(TraceChannel::Nlp)) {
      *os << '\n' << "Initial nlpenv PDag :" << '\n' << toString(common.pdag()) << '\n';
      *os << "Final nlpenv PDag :" << '\n' << toString(own.pdag()) << std::endl;
    }
  }
  if (own.isInconsistent()) return;
  dff_ = createNlpDff(own.pdag(), parameters());
  if (dff_ != nullptr) traceNlpDff(*dff_);
}

void NlpEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>&, ActionProgress&, std::uint32_t,
                                 std::uint32_t) {}

void NlpEnvironment::report() {}

std::uint32_t NlpEnvironment::reservedTasks() const { return 0; }

bool NlpEnvironment::isApplicable() const { return false; }

bool NlpEnvironment::dffApplicable() const { return nlpDffApplicable(dff_.get(), parameters()); }

void NlpEnvironment::dualBounds(BDualBounds& bounds) const { bounds = state_.dualBounds(); }

void registerNlpEnvironment() {
  registerEnvironmentFactory(Engine::Nlp, [](BCorvane& solver) { return std::make_unique<NlpEnvironment>(solver); });
}

}  // namespace vorlan
