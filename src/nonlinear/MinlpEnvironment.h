// The environment of the mixed-integer nonlinear engine.
//
// Its preprocessing runs the linearizability pre-check on the common
// presolve graph (canLinearize), works on a private copy of the common
// preprocessor so that the other engines keep the common result, exports
// the objective bounds and what maps model decisions to DFF variables and,
// when the private graph is consistent, admits the model (admitMinlpModel,
// which logs its refusals on the "minlp" channel) and builds the light DFF.
// The private preprocessor runs the engine's linearization actions
// (nonlinear/MinlpLinearization.h); when they leave a list, set or interval
// decision unlinearized the model is refused with " aborted due to
// linearization fail" on the "minlp" channel, the objective bounds found
// being kept.
// A built DFF has its convexity statuses written on the "minlp" channel,
// its report when "minlpPrintDag" is set, and is dumped to the file
// "dumpMinlpFile" names. A refused or inconsistent model leaves no DFF.
//
// The engine has no task yet (see DffEnvironment); dffApplicable gives its
// own answer on the DFF.
#pragma once

#include "nonlinear/DffEnvironment.h"

namespace vorlan {

class BCorvane;
class PDag;
class Preprocessor;
struct LinearizationExprLinks;

class MinlpEnvironment final : public DffEnvironment {
public:
  explicit MinlpEnvironment(BCorvane& solver);
  ~MinlpEnvironment() override;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;

  // The linearizability pre-check with the solver's parameters
  // (canLinearizeForMinlp).
  bool canLinearize(const PDag& dag) const;
  // Whether the engine would search the DFF: minlpDffApplicable.
  bool dffApplicable() const;

  // Appends the engine's action list (appendMinlpLinearizationActions) to
  // `preprocessor` and records whether its graph holds a set, list or
  // interval decision.
  void buildLinearizationActions(Preprocessor& preprocessor, LinearizationExprLinks& links);
  // Set by buildLinearizationActions.
  bool hasCollectionOrIntervalDecisions() const noexcept { return collectionOrIntervalDecisions_; }

private:
  bool collectionOrIntervalDecisions_ = false;
};

// Installs the factory of this environment in the solver's engine registry.
void registerMinlpEnvironment();

}  // namespace vorlan
