/*
 * Turns resource relaxations into minimums of objective variables and passes the resulting bounds
 * to the search's objective values. run describes the variables, then gives the registered
 * relaxations one global pass and one pass per description. In the latter, an SRelax builds a
 * ResourceRelaxation for each disjunctive constraint, links terms to preceding jobs while the
 * budget allows, and posts the best bound found. The bounds of the model's objective terms are
 * read last, so that they include what was posted.
 */
#include "scheduling/relax/SRelaxationFramework.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/expressions/function/SFunctionIntervalPulseExpr.h"
#include "scheduling/relax/SEnergyLpRelaxation.h"
#include "scheduling/relax/SHeldKarpRelaxation.h"
#include "scheduling/relax/SAlternativeLoadRelaxation.h"
#include "scheduling/relax/SJacksonRelaxation.h"
#include "scheduling/relax/SMooreHodgsonRelaxation.h"
#include "scheduling/relax/SSmithRelaxation.h"
#include "scheduling/search/SRecognisers.h"

namespace vorlan::scheduling {

namespace srelaxation_framework {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// An exact sum of 0 is what relaxations that add nothing give: it proves
// nothing and must not beat a negative full bound.
double sharedTotal(const std::vector<std::unique_ptr<ResourceRelaxation>>& relaxations) {
  double total = 0.0;
  for (const auto& r : relaxations) total += r->sharedBound();
  return total == 0.0 ? kMinusInf : total;
}

// In sum mode the constants are added before rounding up: v 3.2 with constant 4 gives a minimum of
// 8. In maximum mode they compete: v 5.5 with constant 7 gives 7.
void post(SRelaxObjective& objective, double v) {
  if (SIntegerVar* x = asIntegerVar(objective.objective)) {
    if (objective.mode == srelaxmode::kSum) {
      x->setMin(ceilToInt64(v + objective.constant));
    } else {
      x->setMin(std::max(ceilToInt64(objective.constant), ceilToInt64(v)));
    }
    return;
  }
  if (SFloatVar* x = asFloatVar(objective.objective)) {
    if (objective.mode == srelaxmode::kSum) {
      x->setMin(v + objective.constant);
    } else {
      x->setMin(objective.constant > v ? objective.constant : v);
    }
  }
}

// A conflict that no single object caused.
void putConflict(SModel& model) {
  if (model.conflict == nullptr) model.conflict = model.objective;
}

}  // namespace srelaxation_framework

// The result never exceeds v, as a lower bound requires. Rounded to nearest, 2^53 + 3 becomes 2^53
// + 4, which is stepped back to 2^53 + 2.
double sRelaxLowerAsDouble(std::int64_t v) noexcept {
  if (v <= kSMinusInf) return -std::numeric_limits<double>::infinity();
  if (v >= kSPlusInf) return std::numeric_limits<double>::infinity();
  const double d = static_cast<double>(v);
  // Beyond 2^53 the conversion may round up: step back below v.
  return static_cast<__int128>(d) > v ? std::nextafter(d, -std::numeric_limits<double>::infinity()) : d;
}

// The mirror case: under downward rounding 2^53 + 1 converts to 2^53, too low for an upper bound,
// and is stepped up to 2^53 + 2.
double sRelaxUpperAsDouble(std::int64_t v) noexcept {
  if (v <= kSMinusInf) return -std::numeric_limits<double>::infinity();
  if (v >= kSPlusInf) return std::numeric_limits<double>::infinity();
  const double d = static_cast<double>(v);
  return static_cast<__int128>(d) < v ? std::nextafter(d, std::numeric_limits<double>::infinity()) : d;
}

// --- SRelax -----------------------------------------------------------------

SRelax::SRelax(SRelaxManager& manager_) : manager(&manager_) {
  coverCount.max_load_factor(1.0F);
  coverCount.reserve(8);
}

// coverCount is shared by the relaxations made here and emptied with them: counts left from
// another objective would shrink the shared weights.
void SRelax::build(SRelaxObjective& objective) {
  relaxations.clear();
  coverCount.clear();
  for (SConstraint* c : manager->model->disjoints) {
    auto* ct = static_cast<SDisjointBaseCt*>(c);
    // An override has to return an object, since the result is used without a null test.
    std::unique_ptr<ResourceRelaxation> r = createResourceRelaxation(ct, ct->intervals, objective, coverCount);
    for (std::size_t i = 0; i < ct->intervals.size(); ++i) {
      if (r->acceptsInterval(*ct->intervals[i])) r->addJob(static_cast<std::int32_t>(i));
    }
    // Two jobs are sequenced by propagation alone; a relaxation of them
    // would not pay its cost.
    if (r->jobs.size() >= 3) relaxations.push_back(std::move(r));
  }
}

void SRelax::backPropagate(SRelaxObjective& objective) {
  SPrecNet* net = manager->model->precNet;
  if (net == nullptr) return;
  const std::vector<SIntervalVar*> terms = objective.terms;
  std::vector<std::int64_t> lags;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    SIntervalVar* a = terms[t];
    // A path to an interval that may still be absent proves nothing about
    // its term: the term then does not count at all.
    if (a == nullptr || !a->isPresent() || a->endNode == nullptr) continue;
    // One lag vector is refilled for each term, so linkTerm must copy what it wants to keep.
    net->distancesTo(*a->endNode, lags);
    for (const auto& r : relaxations) r->linkTerm(lags, static_cast<std::uint32_t>(t));
  }
}

std::uint8_t SRelax::boundObjective(SRelaxObjective& objective) {
  if (!isApplicable(objective)) return srelaxstatus::kNothing;
  build(objective);
  // Linking is done for all terms or not at all: 20 terms and 500 intervals cost 10000 units,
  // taken from a budget that the manager's relaxations share across objectives.
  const std::uint64_t cost = static_cast<std::uint64_t>(static_cast<std::uint32_t>(objective.terms.size())) *
                             manager->model->intervalVars.size();
  if (cost <= manager->backpropagationBudget) {
    backPropagate(objective);
    manager->backpropagationBudget -= cost;
  }
  std::vector<SRelaxResult> records;
  for (const auto& r : relaxations) records.push_back(r->fullBound());
  if (records.empty()) return srelaxstatus::kNothing;
  // Longer job orders come first in the recorded results, whatever their bound, so the front
  // record need not be the strongest and the loop below still compares bounds.
  std::stable_sort(records.begin(), records.end(), [](const SRelaxResult& a, const SRelaxResult& b) {
    if (a.order.size() != b.order.size()) return a.order.size() > b.order.size();
    return a.bound > b.bound;
  });
  objective.results = records;
  const double shared = srelaxation_framework::sharedTotal(relaxations);
  const SRelaxResult* best = &records.front();
  for (const SRelaxResult& r : records) {
    if (r.bound > best->bound) best = &r;
  }
  // Either value is a valid bound, so the larger is posted: full bounds 12 and 9 with a shared
  // bound of 15 give 15.
  srelaxation_framework::post(objective, std::max(best->bound, shared));
  return srelaxstatus::kDone;
}

// --- SRelaxManager ------------------------------------------------------------

SRelaxManager::SRelaxManager(SModel& model_, SSearch* search_, const SRelaxParameters& parameters)
    : model(&model_),
      search(search_),
      enabled(parameters.enabled),
      tolerance(parameters.tolerance),
      nrjLPMaxAbsentValue(parameters.nrjLPMaxAbsentValue),
      nrjLPMaxCliqueNodes(parameters.nrjLPMaxCliqueNodes),
      backpropagationBudget(parameters.backpropagationBudget),
      makespanBound(kSMinusInf) {
  // Intervals are collected even when relaxations are disabled, because isConsistent still
  // compares them with makespanBound.
  collectIntervals();
  if (!enabled) return;
  // Registration order is execution order in run, hence also the order in which the
  // backpropagation budget is spent.
  addRelaxation(std::make_unique<SRelaxEnergyLp>(*this));
  addRelaxation(std::make_unique<SRelaxHeldKarp>(*this));
  addRelaxation(std::make_unique<SRelaxMooreHodgson>(*this));
  addRelaxation(std::make_unique<SRelaxSmith>(*this));
  addRelaxation(std::make_unique<SRelaxJackson>(*this));
  addRelaxation(std::make_unique<SRelaxAlternativeLoad>(*this));
}

SRelaxManager::~SRelaxManager() {
  // The marks live on the model's intervals, which must therefore outlive the manager. A mark left
  // set would make a later manager's collect skip the interval.
  for (SIntervalVar* a : collectedIntervals) a->clearFlag(sflag::kMark);
}

SRelaxation* SRelaxManager::addRelaxation(std::unique_ptr<SRelaxation> relaxation) {
  relaxations.push_back(std::move(relaxation));
  return relaxations.back().get();
}

void SRelaxManager::collect(SIntervalVar* a) {
  // The mark keeps an interval that sits on several resources from being listed twice.
  if (a == nullptr || a->hasFlag(sflag::kMark)) return;
  a->setFlag(sflag::kMark);
  collectedIntervals.push_back(a);
}

void SRelaxManager::collectIntervals() {
  if (model->disjNet != nullptr) {
    for (SIntervalVar* a : model->disjNet->intervals) collect(a);
  }
  for (const auto* list : {&model->disjoints, &model->disjointGroups}) {
    for (SConstraint* c : *list) {
      for (SIntervalVar* a : static_cast<SDisjointBaseCt*>(c)->intervals) collect(a);
    }
  }
  for (const auto* list : {&model->intervalCumuls, &model->suspendedCumuls}) {
    for (SConstraint* c : *list) {
      for (SIntervalVar* a : static_cast<SFunctionIntervalPulseExpr*>(c)->intervals) collect(a);
    }
  }
}

bool SRelaxManager::isConsistent() const {
  std::int64_t latest = kSMinusInf;
  bool anyPresent = false;
  for (const SIntervalVar* a : collectedIntervals) {
    if (a->isAbsent()) continue;
    latest = std::max(latest, a->domain.endMax);
    anyPresent = anyPresent || a->isPresent();
  }
  // Optional intervals raise latest but cannot fail the test alone: if every interval may be
  // absent, a makespan bound refutes nothing. With one present, a bound of 40 against a latest end
  // of 35 is a contradiction.
  if (anyPresent && makespanBound > latest) return false;
  for (const auto& r : relaxations) {
    if (!r->admitsDomains()) return false;
  }
  return true;
}

// Returns whether some objective value changed. False also stands for a conflict, so callers must
// look at the model's conflict to tell the two apart.
bool SRelaxManager::run(SObjectiveValues& values) {
  if (model->conflict != nullptr) return false;
  for (const auto& object : model->objects) {
    if (object->category() != SCategory::Variable) continue;
    if (SIntegerVar* x = asIntegerVar(object.get()); x != nullptr && x->definingExpression() != nullptr) {
      describeIntegerObjective(*this, x);
    }
  }
  for (const auto& object : model->objects) {
    if (object->category() != SCategory::Variable) continue;
    if (SFloatVar* x = asFloatVar(object.get()); x != nullptr && x->definingExpression() != nullptr) {
      describeFloatObjective(*this, x);
    }
  }
  if (model->precNet != nullptr) model->precNet->computeTails(tails);
  // Downward rounding keeps sums and quotients of weights at or below their exact values: three
  // shares of 1/3 cannot add up to more than 1. The guard is still active when the final bounds
  // are converted below.
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  for (const auto& r : relaxations) {
    if (r->boundGlobally() == srelaxstatus::kInfeasible) {
      srelaxation_framework::putConflict(*model);
      return false;
    }
  }
  for (const auto& objective : objectives) {
    for (const auto& r : relaxations) {
      if (r->boundObjective(*objective) == srelaxstatus::kInfeasible) {
        srelaxation_framework::putConflict(*model);
        return false;
      }
    }
  }
  bool changed = false;
  const SObjective& o = *model->objective;
  for (std::size_t i = 0; i < o.terms.size(); ++i) {
    const bool maximise = o.directions[i] == 1;
    if (SIntegerVar* x = asIntegerVar(o.terms[i])) {
      // The |= evaluates its right side even when changed is already true; a short-circuit would
      // leave later terms without their bounds.
      changed |= maximise ? values.setUpperBound(i, sRelaxUpperAsDouble(x->getMax()))
                          : values.setLowerBound(i, sRelaxLowerAsDouble(x->getMin()));
    } else if (SFloatVar* y = asFloatVar(o.terms[i])) {
      changed |= maximise ? values.setUpperBound(i, y->getMax()) : values.setLowerBound(i, y->getMin());
    }
  }
  return changed;
}

}  // namespace vorlan::scheduling
