#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/selection/SEvaluator.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SRecognisers.h"

namespace vorlan::scheduling {

namespace sexecute {

bool inConflict(const SModel& model) noexcept { return model.conflict != nullptr; }

// Runs the lazy propagation still pending on the decided variable; outside
// lazy mode everything is propagated already.
void refreshVar(SModel& model, SDec& d) {
  if (model.isLazyMode()) d.refresh(model);
}

void traceStep(const SDec& decision, const char* suffix) {
  if (auto* os = trace(TraceChannel::Scheduling, 12)) {
    *os << " * FIXING DECISION: " << decision.toString(true, 1000000) << suffix << std::endl;
  }
}

// The positions [lo, hi) of a list that are neither ranked nor absent.
void undecidedRange(const SListVar& list, std::uint32_t& lo, std::uint32_t& hi) noexcept {
  lo = list.domain.blocks.blockStart(SListDomain::kCandidates);
  hi = list.domain.blocks.blockStart(SListDomain::kAbsent);
}

// How the end of an interval gets fixed.
enum class EndMode : std::uint8_t { Earliest = 0, Latest = 1, Random = 2 };

// A value of the end range (its count of values taken as a 32-bit count, so
// a wider range draws among its first 2^32 values at most).
void randomEnd(SModel& model, SIntervalVar& a) {
  a.setEndMin(model.randomB.inRange(a.domain.endMin, a.domain.endMax));
  a.setEndMax(a.domain.endMin);
}

void endStep(SModel& model, const SDec& d, SIntervalVar& a, EndMode mode) {
  traceStep(d, " (END)");
  switch (mode) {
    case EndMode::Earliest: a.setEndMax(a.domain.endMin); break;
    case EndMode::Latest: a.setEndMin(a.domain.endMax); break;
    case EndMode::Random: randomEnd(model, a); break;
  }
}

// A presence or value decision on an integer or a float variable: a
// presence decision changes nothing; a value decision makes the variable
// present and fixes it at its minimum.
template <class Var>
bool executeScalar(SModel& model, SDec& d, Var* x) {
  refreshVar(model, d);
  if (d.isPresence()) return !inConflict(model);
  if (!d.isValue()) return false;
  if (!x->isAbsent()) {
    traceStep(d, " (PRESENCE)");
    x->setPresent();
    if (inConflict(model)) return false;
    refreshVar(model, d);
    traceStep(d, " (VALUE)");
    x->setMax(x->getMin());
  }
  return !inConflict(model);
}

// The interval decisions of both executors; marked says that the interval
// is a piece of an unreached length sum (always false for the simple
// executor).
bool executeInterval(SModel& model, SDec& d, bool marked) {
  SIntervalVar& a = *d.intervalVar();
  refreshVar(model, d);
  if (d.isIntervalPresence()) return !inConflict(model);
  if (d.isCoupling()) {
    if (a.isAbsent()) return !inConflict(model);
    // An open slot is given to the candidate that can start first; the
    // start step then settles the slot's result.
    auto& c = static_cast<SIntervalCouplingDec&>(d);
    if (c.isSlotOpen()) {
      const std::int32_t j = c.coupling->earliestCandidate(c.position);
      if (j >= 0) {
        traceStep(d, " (COUPLING)");
        c.coupling->sets[static_cast<std::uint32_t>(j)]->require(c.position);
        if (inConflict(model)) return false;
        refreshVar(model, d);
      }
    }
  }
  if (d.isStart()) {
    if (a.isAbsent()) return !inConflict(model);
    bool wasPresent = true;
    if (!a.isPresent()) {
      wasPresent = false;
      traceStep(d, " (PRESENCE)");
      a.setPresent();
      refreshVar(model, d);
      if (inConflict(model)) return false;
    }
    traceStep(d, " (HEAD)");
    bool appended = false;
    // A copy: appending may trim the memberships.
    const std::vector<std::pair<SVar*, std::uint64_t>> memberships = a.listMemberships;
    for (const auto& [var, element] : memberships) {
      if (var == nullptr || var->type() != SVarType::List) continue;
      auto& list = *static_cast<SListVar*>(var);
      const auto e = static_cast<std::uint32_t>(element);
      if (e >= list.domain.size()) continue;
      if (list.isInUndecidedRange(e)) {
        list.appendHead(e);
        appended = true;
        if (inConflict(model)) return false;
      }
    }
    if (inConflict(model)) return false;
    if (appended) refreshVar(model, d);
    if (marked && a.domain.lengthMax >= 1) {
      traceStep(d, " (LENGTH)");
      a.setLengthMin(1);
      if (inConflict(model)) return false;
      refreshVar(model, d);
    }
    traceStep(d, " (START)");
    a.setStartMax(a.domain.startMin);
    if (d.fixesEnd != 0 && !a.isAbsent() && (!a.isPresent() || a.domain.endMin != a.domain.endMax)) {
      if (inConflict(model)) return false;
      refreshVar(model, d);
      EndMode mode = EndMode::Earliest;
      if (marked) {
        mode = wasPresent ? EndMode::Latest
                          : (drawUnitFloat(model.randomB) < 0.5 ? EndMode::Random : EndMode::Latest);
      }
      endStep(model, d, a, mode);
    }
    return !inConflict(model);
  }
  if (!d.isEnd()) return false;
  if (a.isAbsent()) return !inConflict(model);
  if (!a.isPresent()) {
    traceStep(d, " (PRESENCE)");
    a.setPresent();
    if (inConflict(model)) return false;
    refreshVar(model, d);
  }
  if (marked && a.domain.lengthMax >= 1) {
    traceStep(d, " (LENGTH)");
    a.setLengthMin(1);
    if (inConflict(model)) return false;
    refreshVar(model, d);
  }
  endStep(model, d, a, marked ? EndMode::Latest : EndMode::Earliest);
  return !inConflict(model);
}

// Ranks what is left of every list in its current order and requires every
// undecided element of every set.
bool complete(SModel& model, SDec& d) {
  bool stuck = false;
  for (SListVar* list : model.listVars) {
    if (list->isFixed()) continue;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    undecidedRange(*list, lo, hi);
    while (lo < hi) {
      const std::uint32_t before = lo;
      list->appendHead(list->domain.elementAt(lo));
      if (inConflict(model)) return false;
      undecidedRange(*list, lo, hi);
      // The append is applied at once unless propagation is suspended;
      // then nothing more can be ranked here, and the decision stays open
      // rather than claim a completion that did not happen.
      if (lo == before) {
        stuck = true;
        break;
      }
    }
  }
  for (SSetVar* set : model.setVars) {
    if (set->isFixed()) continue;
    const std::uint32_t n = set->universeSize();
    for (std::uint32_t e = 0; e < n; ++e) {
      if (!set->isUndecided(e)) continue;
      set->require(e);
      if (inConflict(model)) return false;
    }
  }
  if (stuck) return !inConflict(model);
  d.completed = 1;
  return true;
}

bool dispatch(SModel& model, SDec& d, bool marked) {
  if (d.isInteger()) return executeScalar(model, d, d.integerVar());
  if (d.isFloat()) return executeScalar(model, d, d.floatVar());
  if (d.isInterval()) return executeInterval(model, d, marked);
  if (d.isFixSoft()) return complete(model, d);
  return false;
}

SModel& modelOf(const SExecutor& executor, SModel* fallback) {
  if (executor.context != nullptr && executor.context->model != nullptr) return *executor.context->model;
  return *fallback;
}

// The interval of a length-sum member: a length view, a positive multiple
// of one, or 0 minus a positive multiple of one.
SIntervalVar* lengthSumPiece(SIntegerVar* member) {
  SIntegerVar* v = member;
  if (SIntegerVarProxyCstMinus* minus = asIntegerVarProxyCstMinus(v)) {
    if (minus->constant() != 0) return nullptr;
    v = &minus->viewed();
    if (asIntegerVarProxyPosCstTimes(v) == nullptr) return nullptr;
  }
  if (SIntegerVarProxyPosCstTimes* times = asIntegerVarProxyPosCstTimes(v)) v = &times->viewed();
  if (!isIntervalLengthView(v)) return nullptr;
  return &static_cast<SIntegerVarProxyIntervalLength*>(v)->interval();
}

}  // namespace sexecute

bool SSimpleExecutor::execute(SDec& decision) {
  return sexecute::dispatch(sexecute::modelOf(*this, model_), decision, false);
}

SSumLengthExecutor::SSumLengthExecutor(SModel& model) : model_(&model) {
  std::vector<SObject*> marked;
  for (SConstraint* c : model.lengthSums) {
    SIntegerSetSumExpr* sum = asIntegerSetSumExpr(c);
    if (sum == nullptr) continue;
    __int128 s = 0;
    for (SIntegerVar* member : sum->members) {
      if (member->isPresent() || member->getMin() < 0) s += member->getMin();
    }
    if (s >= static_cast<__int128>(sum->result->getMin())) continue;
    for (SIntegerVar* member : sum->members) {
      SIntervalVar* piece = sexecute::lengthSumPiece(member);
      if (piece == nullptr || piece->hasFlag(sflag::kMark)) continue;
      piece->setFlag(sflag::kMark);
      marked.push_back(piece);
    }
  }
  if (model.decGraph != nullptr) {
    const std::size_t n = model.decGraph->decisions.size();
    lengthSumBitCount = static_cast<std::uint32_t>(n);
    lengthSumMarks.assign((n + 31) / 32, 0U);
    for (const auto& d : model.decGraph->decisions) {
      if (!d->isInterval() || d->index >= n) continue;
      if (!d->intervalVar()->hasFlag(sflag::kMark)) continue;
      lengthSumMarks[d->index / 32] |= 1U << (d->index % 32);
    }
  }
  clearObjectMarks(marked);
}

bool SSumLengthExecutor::execute(SDec& decision) {
  return sexecute::dispatch(sexecute::modelOf(*this, model_), decision, isMarked(decision.index));
}

std::unique_ptr<SExecutor> createExecutor(SModel& model) {
  if (!model.lengthSums.empty()) return std::make_unique<SSumLengthExecutor>(model);
  return std::make_unique<SSimpleExecutor>(model);
}

}  // namespace vorlan::scheduling
