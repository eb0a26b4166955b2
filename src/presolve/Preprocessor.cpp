#include "presolve/Preprocessor.h"

#include <memory>
#include <ostream>
#include <string_view>

#include "core/TraceContext.h"
#include "model/BObjectiveBounds.h"
#include "solver/EngineRegistry.h"

namespace vorlan {

namespace {

void traceUnavailable(std::string_view group, const PlannedAction& entry) {
  if (entry.action == PreprocessingAction::BoundsCalculator && !entry.members.empty()) {
    for (const PlannedAction& member : entry.members) traceUnavailable(actionName(entry.action), member);
    return;
  }
  if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
    *os << "--- Skipping ";
    if (!group.empty()) *os << group << '/';
    *os << actionName(entry.action) << ": not available ---" << std::endl;
  }
}

}  // namespace

void Preprocessor::convert(const ConversionRequest& request) { conversion_ = request; }

void Preprocessor::copyTo(ModelPreprocessor& other) {
  if (graphEmpty()) convert(ConversionRequest{});
  dynamic_cast<Preprocessor&>(other).conversion_ = conversion_;
}

void Preprocessor::appendActions(const PreprocessingPlan& plan) {
  for (const PlannedAction& entry : plan) traceUnavailable({}, entry);
}

void Preprocessor::run(ActionProgress&) {}

void Preprocessor::exportBounds(BDualBounds& bounds) const {
  bounds.resetToInfinity();
  bounds.setInfeasibility(0);
}

void registerPreprocessor() {
  registerPreprocessorFactory([](BModel&) { return std::make_unique<Preprocessor>(); });
}

}  // namespace vorlan
