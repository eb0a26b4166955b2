// Selectors pick the next decision of a dive among those the decision graph
// has made available, scored by evaluators (lower is better), and tell the
// graph about each decision they hand out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scheduling/search/SEvaluator.h"
#include "scheduling/search/SSearchLSPlan.h"

namespace vorlan {
class SModel;
}

namespace vorlan::scheduling {

class SDec;
struct SDiveContext;

class SSelector {
 public:
  SSelector() = default;
  virtual ~SSelector() = default;
  SSelector(const SSelector&) = delete;
  SSelector& operator=(const SSelector&) = delete;

  // Prepares a dive; called once before the first select.
  virtual void init() = 0;
  // The next decision, or null when none is left.
  virtual SDec* select() = 0;
  // The decision was applied successfully.
  virtual void notify(SDec*) {}
  virtual std::string toString() const = 0;

  // Set by runDive for the duration of a dive.
  SDiveContext* context = nullptr;
};

// The schedule-generation simulation over the model's resources.
std::unique_ptr<SSelector> createSimuSelector(SModel& model, SEvaluatorPtr evaluator);
// The lexicographic selector suited to the list: full static, partial
// static or dynamic, by the leading run of static evaluators.
std::unique_ptr<SSelector> createLexicoSelector(std::vector<SEvaluatorPtr> evaluators);
// Replays a plan of the local-search move search.
std::unique_ptr<SSelector> createPlanSelector(const SSearchLS::Plan* plan);

}  // namespace vorlan::scheduling
