// The building function of the mixed-integer search: a model, the
// extraction over the caller's stop predicate, then the model's indexes.
// A stop answered at any question of the call gives no model.
#include <cstdint>
#include <memory>
#include <string>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/minlp/DffObjectiveContext.h"

namespace vorlan {

namespace factored_model_builder {

// Hands the model's lines to an outer log for the extraction's duration.
class ForwardedLines final : public Traceable::Callback {
public:
  ForwardedLines(Traceable* owner, Traceable* log) : Traceable::Callback(owner), log_(log) {}
  void trace(const std::string& text) override { log_->trace(text); }
  void trace(const char* text) override { log_->trace(text); }

private:
  Traceable* log_;
};

}  // namespace factored_model_builder

std::unique_ptr<FactoredModel> buildFactoredModel(DffObjectiveContext& context, MinlpContext& minlp,
                                                  std::function<bool()> shouldStop, const ExtractionRules& rules,
                                                  std::int32_t traceLevel, Traceable* log) {
  auto model = std::make_unique<FactoredModel>(minlp.parameters);
  auto stop = std::make_unique<StopCallback<void>>(model.get(), [&shouldStop] { return shouldStop && shouldStop(); });
  bool failed = false;
  {
    std::unique_ptr<factored_model_builder::ForwardedLines> lines;
    if (log != nullptr && traceLevel > 0) {
      model->setTraceLevel(traceLevel);
      lines = std::make_unique<factored_model_builder::ForwardedLines>(model.get(), log);
    }
    ModelExtractor extractor(context, *model, minlp.statistics, rules);
    extractor.run();
    failed = extractor.invalidDff || extractor.sizeLimitHit || extractor.noModel;
    model->setTraceLevel(0);
  }
  // The model's flag keeps every stop the predicate answered during the
  // extraction, also one it does not repeat now: such an extraction ended
  // early and its model is partial.
  if ((shouldStop && shouldStop()) || model->stopped() || failed) {
    stop.reset();
    return nullptr;
  }
  model->finalize();
  stop.reset();
  // A stop answered while the model was finished cut its curvature
  // computations short: the model is given up as well.
  if (model->stopped()) return nullptr;
  return model;
}

}  // namespace vorlan
