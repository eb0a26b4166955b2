// What the close pipeline sees of the model preprocessor.
//
// A preprocessor owns a presolve graph (the model converted into nodes) and
// an ordered group of actions that rewrite it. The local solver builds one
// per close (and a private second one for the warnings pass), plans its
// actions (PreprocessingPlan.h), runs it, and reads back what it proved:
// objective bounds, infeasibility, and the constraints and objectives that
// may become undefined. The presolve layer implements this interface and
// registers its factory (EngineRegistry.h); the engines receive the shared
// preprocessor during their own preprocessing step.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "solver/PreprocessingPlan.h"

namespace vorlan {

struct ActionProgress;
class BDualBounds;

// What a conversion covers: the whole model, or only the listed
// constraint and objective positions and what they use (the inconsistency
// search converts subsets).
struct ConversionRequest {
  bool wholeModel = true;
  std::vector<std::int32_t> constraints;
  std::vector<std::int32_t> objectives;
};

// A constraint or objective that may evaluate to an undefined value, and
// the expression that probably causes it.
struct NanRisk {
  bool onObjective = false;          // the root is an objective, else a constraint
  std::int32_t rootExpression = -1;  // model expression of the root
  // Model expression of the probable cause; -1 when the cause stands for
  // no model expression.
  std::int32_t causeExpression = -1;
  bool causeIsRoot = false;
};

// What the presolve left of one scalar decision of the model: the integers
// [lo, hi] of a boolean or integer decision, or the one value of a float
// decision.
struct ResidualDomain {
  bool integral = true;
  std::int64_t lo = 0;
  std::int64_t hi = -1;
  double value = 0;
};

class ModelPreprocessor {
public:
  virtual ~ModelPreprocessor() = default;

  // True while no model has been converted into the graph.
  virtual bool graphEmpty() const = 0;
  // Converts the model into the empty graph: all of it, or the listed
  // positions and what they use, adding a constant objective 0 (minimised)
  // when the subset yields no objective.
  virtual void convert(const ConversionRequest& request) = 0;
  // Converts the whole model first when the graph is empty, then copies the
  // graph and its bookkeeping into `other`; this graph is not changed.
  virtual void copyTo(ModelPreprocessor& other) = 0;
  // Marks every constraint node, then every objective node, as failable,
  // notifying the graph's failability listeners of each change.
  virtual void markConstraintsAndObjectivesFailable() = 0;
  // The flag a stop request sets during the run (not owned, it outlives
  // the run; null: none). A preprocessor may ignore it.
  virtual void setStopFlag(const std::atomic<bool>* flag) noexcept { (void)flag; }
  // Appends the plan's actions, in order, to the action group.
  virtual void appendActions(const PreprocessingPlan& plan) = 0;
  // Runs the action group over the graph, reporting through `progress`.
  virtual void run(ActionProgress& progress) = 0;
  // True when a run ended with the failability credits used up.
  virtual bool incomplete() const = 0;
  // The first objective node still marked failable or, when there is none,
  // the first such constraint node, with its probable cause.
  virtual std::optional<NanRisk> findNanRisk() const = 0;
  // The number of objective and constraint nodes still marked failable.
  virtual std::int64_t failableCount() const = 0;
  // Writes the presolved objective bounds and the infeasibility into
  // `bounds`.
  virtual void exportBounds(BDualBounds& bounds) const = 0;
  // When the graph is consistent and the run left every decision of the
  // model a scalar of a few values (a boolean or integer decision the
  // integers [lo, hi]: its declared bounds, those of its node, or the value
  // its removal recorded; a float decision one value): writes one domain
  // per decision, in the model's order, and answers true. False as soon as
  // the points of those domains pass `pointLimit` (at once for 0). When
  // more than one point is left, `wide` is set if some integer node's finite
  // bounds reach 2^53 in magnitude (or an integer constant is no double),
  // where doubles round integers.
  virtual bool residualDomains(std::vector<ResidualDomain>& domains, bool& wide, std::uint64_t pointLimit) const {
    (void)domains;
    (void)pointLimit;
    wide = false;
    return false;
  }
};

}  // namespace vorlan
