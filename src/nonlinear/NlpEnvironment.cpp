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

NlpEnvironment::NlpEnvironment(BCorvane& solver) : DffEnvironment(solver) {}

NlpEnvironment::~NlpEnvironment() = default;

void NlpEnvironment::preprocess(ModelPreprocessor& commonPreprocessor, ActionProgress& progress) {
  auto& common = dynamic_cast<Preprocessor&>(commonPreprocessor);
  dff_.reset();
  if (!admitNlpModel(common.pdag(), parameters())) return;

  Preprocessor own(model());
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

bool NlpEnvironment::dffApplicable() const { return nlpDffApplicable(dff_.get(), parameters()); }

void registerNlpEnvironment() {
  registerEnvironmentFactory(Engine::Nlp, [](BCorvane& solver) { return std::make_unique<NlpEnvironment>(solver); });
}

}  // namespace vorlan
