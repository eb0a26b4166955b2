// The basic evaluators: scores read from the decision itself or from the
// current domain of its variable, the presence estimate and the random key.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/selection/SEvaluator.h"

namespace vorlan::scheduling {

// Turns a decision into one number for the selectors, read from the decision's own fields or the
// current bounds of its variable. In the bound scores an absent variable gives an infinity and a
// decision without a suitable variable gives NaN, so a mixed list can be ranked without testing
// kinds first. Scores are computed afresh at each call, except the presence estimates and the
// random keys, which are kept in vectors indexed by decision index. Both of those take their
// source, the model or its generator, from init, so init has to come first.
static constexpr double kEvalInf = std::numeric_limits<double>::infinity();
static constexpr double kEvalNaN = std::numeric_limits<double>::quiet_NaN();

// A draw just below 1, such as 0.99999999, rounds up to exactly 1.0f, so callers may not assume a
// result below 1.
double drawUnitFloat(RandomGenerator& rng) { return static_cast<double>(static_cast<float>(rng.uniform(0.0, 1.0))); }

SIntegerVar* decisionTimePoint(const SDec& d) {
  SIntegerVar* v = d.integerVar();
  // An integer variable outside the precedence network is treated by the start, end and length
  // scores like a decision with no variable: they return NaN.
  if (v == nullptr || v->precNetNode() == nullptr) return nullptr;
  return v;
}

double SEvaluatorDecisionId::evaluate(const SDec& d) { return static_cast<double>(d.index); }

double SEvaluatorDecisionDepth::evaluate(const SDec& d) {
  // A decision without a node scores the same as one whose node is at level 0.
  return d.node == nullptr ? 0.0 : static_cast<double>(d.node->level);
}

double SEvaluatorIsValue::evaluate(const SDec& d) { return d.isValue() ? 1.0 : 0.0; }

// An interval listed by no alternative: present 1, absent 0, open 0.5.
static double evaluatorPresenceEstimate(const SIntervalVar& v) {
  if (v.isPresent()) return 1.0;
  if (v.isAbsent()) return 0.0;
  return 0.5;
}

void SEvaluatorRigidity::init(SDecGraph& graph) { model = graph.model; }

void SEvaluatorRigidity::computeEstimates(const SDecGraph& graph) {
  presenceEstimates.assign(graph.decisions.size(), kEvalNaN);
  for (const auto& d : graph.decisions) {
    // Indexes may run past the number of decisions: with 3 decisions, one of index 5 grows the
    // vector to 6 entries. Gaps and decisions that are not on intervals keep NaN.
    if (d->index >= presenceEstimates.size()) presenceEstimates.resize(d->index + 1, kEvalNaN);
    if (d->isInterval()) presenceEstimates[d->index] = evaluatorPresenceEstimate(*d->intervalVar());
  }
}

double SEvaluatorRigidity::evaluate(const SDec& d) {
  // An empty vector means no snapshot yet. As init leaves the vector alone, a later dive still
  // reads the first estimates, even where presence has been fixed since.
  if (presenceEstimates.empty() && model != nullptr && model->decGraph != nullptr) computeEstimates(*model->decGraph);
  if (d.index < presenceEstimates.size()) return presenceEstimates[d.index];
  // A decision outside the graph the estimates were taken from: its estimate
  // in the current state.
  return d.isInterval() ? evaluatorPresenceEstimate(*d.intervalVar()) : kEvalNaN;
}

double SEvaluatorPresenceSlack::evaluate(const SDec& d) {
  if (const SIntervalVar* v = d.intervalVar()) return v->isPresenceFixed() ? 0.0 : 1.0;
  if (const SIntegerVar* v = d.integerVar()) return v->isPresenceFixed() ? 0.0 : 1.0;
  if (const SFloatVar* v = d.floatVar()) return v->isPresenceFixed() ? 0.0 : 1.0;
  return kEvalNaN;
}

double SEvaluatorStartMin::evaluate(const SDec& d) {
  // Plus infinity ranks an absent variable after every finite score and keeps the non-decreasing
  // promise when it becomes absent during a dive.
  if (const SIntervalVar* v = d.intervalVar())
    return v->isAbsent() ? kEvalInf : static_cast<double>(v->domain.startMin);
  if (const SIntegerVar* v = decisionTimePoint(d))
    return v->isAbsent() ? kEvalInf : static_cast<double>(v->getMin());
  return kEvalNaN;
}

double SEvaluatorStartMax::evaluate(const SDec& d) {
  // An absent interval drops to minus infinity, which a non-increasing score may do, and ranks
  // first; an absent time point gives plus infinity and ranks after the finite scores. The start
  // slack, end maximum and length maximum make the same split.
  if (const SIntervalVar* v = d.intervalVar())
    return v->isAbsent() ? -kEvalInf : static_cast<double>(v->domain.startMax);
  if (const SIntegerVar* v = decisionTimePoint(d))
    return v->isAbsent() ? kEvalInf : static_cast<double>(v->getMax());
  return kEvalNaN;
}

// hi - lo of a value-space range: the infinite codes become infinities and
// an inverted pair the empty range [1, -1].
static double evaluatorRangeWidth(std::int64_t lo, std::int64_t hi) {
  double a = int64ToDouble(lo);
  double b = int64ToDouble(hi);
  // [3, 10] gives 7 and a fixed value gives 0, while an inverted pair such as [5, 4] gives -1 - 1
  // = -2, below the width of any range that holds a value.
  if (b < a) {
    a = 1.0;
    b = -1.0;
  }
  return b - a;
}

double SEvaluatorStartSlack::evaluate(const SDec& d) {
  if (const SIntervalVar* v = d.intervalVar())
    return v->isAbsent() ? -kEvalInf : evaluatorRangeWidth(v->domain.startMin, v->domain.startMax);
  if (const SIntegerVar* v = decisionTimePoint(d))
    return v->isAbsent() ? kEvalInf : evaluatorRangeWidth(v->getMin(), v->getMax());
  return kEvalNaN;
}

double SEvaluatorEndMin::evaluate(const SDec& d) {
  if (const SIntervalVar* v = d.intervalVar())
    return v->isAbsent() ? kEvalInf : static_cast<double>(v->domain.endMin);
  // A time point has one value for start and end, so it scores here exactly as in the start
  // minimum.
  if (const SIntegerVar* v = decisionTimePoint(d))
    return v->isAbsent() ? kEvalInf : static_cast<double>(v->getMin());
  return kEvalNaN;
}

double SEvaluatorEndMax::evaluate(const SDec& d) {
  if (const SIntervalVar* v = d.intervalVar())
    return v->isAbsent() ? -kEvalInf : static_cast<double>(v->domain.endMax);
  if (const SIntegerVar* v = decisionTimePoint(d))
    return v->isAbsent() ? kEvalInf : static_cast<double>(v->getMax());
  return kEvalNaN;
}

double SEvaluatorLengthMin::evaluate(const SDec& d) {
  if (const SIntervalVar* v = d.intervalVar())
    return v->isAbsent() ? kEvalInf : static_cast<double>(v->domain.lengthMin);
  // A time point has no length of its own and counts as 0 unless it is absent.
  if (const SIntegerVar* v = decisionTimePoint(d)) return v->isAbsent() ? kEvalInf : 0.0;
  return kEvalNaN;
}

double SEvaluatorLengthMax::evaluate(const SDec& d) {
  if (const SIntervalVar* v = d.intervalVar())
    return v->isAbsent() ? -kEvalInf : static_cast<double>(v->domain.lengthMax);
  if (const SIntegerVar* v = decisionTimePoint(d)) return v->isAbsent() ? kEvalInf : 0.0;
  return kEvalNaN;
}

void SEvaluatorRandom::init(SDecGraph& graph) {
  rng = &graph.model->randomB;
  keys.clear();
}

double SEvaluatorRandom::evaluate(const SDec& d) {
  // The vector grows before the reference below is taken, since a resize may move the storage.
  // Keys already drawn keep their values.
  if (d.index >= keys.size()) keys.resize(static_cast<std::size_t>(d.index) + 1, -1.0);
  double& key = keys[d.index];
  // Draws are never negative, so 0.0 counts as a drawn key.
  if (key >= 0.0) return key;
  // Without a generator (no init yet) there is nothing to draw from.
  if (rng == nullptr) return kEvalNaN;
  // Keys depend on the order of first evaluations: asking for decision 7 before decision 2 gives 7
  // the earlier draw.
  key = drawUnitFloat(*rng);
  return key;
}

// Each maker call builds a separate object. Two random evaluators thus hold separate keys, though
// on the same model they advance the same generator.
SEvaluatorPtr makeEvaluatorDecisionId() { return std::make_shared<SEvaluatorDecisionId>(); }
SEvaluatorPtr makeEvaluatorDecisionDepth() { return std::make_shared<SEvaluatorDecisionDepth>(); }
SEvaluatorPtr makeEvaluatorIsValue() { return std::make_shared<SEvaluatorIsValue>(); }
SEvaluatorPtr makeEvaluatorRigidity() { return std::make_shared<SEvaluatorRigidity>(); }
SEvaluatorPtr makeEvaluatorPresenceSlack() { return std::make_shared<SEvaluatorPresenceSlack>(); }
SEvaluatorPtr makeEvaluatorStartMin() { return std::make_shared<SEvaluatorStartMin>(); }
SEvaluatorPtr makeEvaluatorStartMax() { return std::make_shared<SEvaluatorStartMax>(); }
SEvaluatorPtr makeEvaluatorStartSlack() { return std::make_shared<SEvaluatorStartSlack>(); }
SEvaluatorPtr makeEvaluatorEndMin() { return std::make_shared<SEvaluatorEndMin>(); }
SEvaluatorPtr makeEvaluatorEndMax() { return std::make_shared<SEvaluatorEndMax>(); }
SEvaluatorPtr makeEvaluatorLengthMin() { return std::make_shared<SEvaluatorLengthMin>(); }
SEvaluatorPtr makeEvaluatorLengthMax() { return std::make_shared<SEvaluatorLengthMax>(); }
SEvaluatorPtr makeEvaluatorRandom() { return std::make_shared<SEvaluatorRandom>(); }

}  // namespace vorlan::scheduling
