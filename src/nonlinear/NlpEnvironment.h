// The environment of the continuous nonlinear engine, for models whose
// decisions are floats or fixed integers.
//
// Its preprocessing admits the presolved model (admitNlpModel), works on a
// private copy of the common preprocessor so that the other engines keep
// the common result, exports what maps model decisions to DFF variables
// (node map, fixed values, removed collections, objective bounds) and,
// when the private graph is consistent, builds the light DFF and writes its
// operator counts on the "nlp" channel at level 2 (the full report at 3).
// A refused or inconsistent model leaves no DFF.
//
// The engine has no task yet (see DffEnvironment); dffApplicable gives its
// own answer on the DFF.
#pragma once

#include "nonlinear/DffEnvironment.h"

namespace vorlan {

class BCorvane;

class NlpEnvironment final : public DffEnvironment {
public:
  explicit NlpEnvironment(BCorvane& solver);
  ~NlpEnvironment() override;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;
  // Whether the engine would search the DFF: nlpDffApplicable.
  bool dffApplicable() const;
};

// Installs the factory of this environment in the solver's engine registry.
void registerNlpEnvironment();

}  // namespace vorlan
