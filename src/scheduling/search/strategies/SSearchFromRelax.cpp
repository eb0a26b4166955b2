// The search from the relaxations' orders: each run starts again from the
// root (which forgets the precedences and rankings of the previous run),
// imposes one hint list in one of three ways and dives from what it
// imposed. Orders a propagation has already contradicted are skipped
// rather than posted, so that one stale pair does not waste the dive.
#include <cstdint>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/expressions/function/SFunctionIntervalPulseExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"
#include "scheduling/search/selection/SEvaluator.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/strategies/SSearchRelaxation.h"

namespace vorlan::scheduling {

namespace ssearch_from_relax {

constexpr int kDisjointClassCode = 24;

// The items of a hint's resource: the disjunctive constraint's intervals
// or the cumul's; null for any other resource.
const std::vector<SIntervalVar*>* itemsOf(SObject* resource) {
  if (auto* ct = dynamic_cast<SDisjointBaseCt*>(resource)) return &ct->intervals;
  if (auto* cumul = dynamic_cast<SFunctionIntervalPulseExpr*>(resource)) return &cumul->intervals;
  return nullptr;
}

SIntervalVar* itemAt(const std::vector<SIntervalVar*>& items, std::uint32_t position) {
  return position < items.size() ? items[position] : nullptr;
}

}  // namespace ssearch_from_relax

SSearchFromRelax::SSearchFromRelax(const SSearchArgs& args) : SSearch(args), executor(createExecutor(*args.model)) {
  diveContext.model = model;
  diveContext.search = nullptr;
  diveContext.gain = 0.0;
  diveContext.cut = 1;
  selector = createLexicoSelector({makeEvaluatorStartMin(), makeEvaluatorEndMax(), makeEvaluatorLengthMin()});
}

bool SSearchFromRelax::isDelayed() { return solutionStore == nullptr || !solutionStore->allFixed; }

void SSearchFromRelax::postPrecedence(SIntervalVar* before, SIntervalVar* after) {
  SModel& m = *model;
  if (m.precNet == nullptr || before->endNode == nullptr || after->startNode == nullptr) return;
  // The network applies the same interval's arcs to its length and moves
  // an arc over a fixed length to the other end.
  m.addPrecedenceArc(before->endNode, 0, after->startNode, false);
  imposed = true;
  if (m.conflict == nullptr) m.scheduleDelayed(m.precNet);
}

void SSearchFromRelax::imposeSequence(const SRelaxHint& hint) {
  auto* ct = dynamic_cast<SDisjointBaseCt*>(hint.resource);
  if (ct == nullptr || ct->list == nullptr || hint.order.empty()) return;
  SListVar& list = *ct->list;
  const std::vector<SIntervalVar*>& items = ct->intervals;
  auto rankable = [&list](std::uint32_t e) {
    return e < list.domain.size() && !list.domain.isExcluded(e) && list.isInUndecidedRange(e);
  };
  const std::uint32_t first = hint.order.front();
  if (ssearch_from_relax::itemAt(items, first) == nullptr) return;
  if (rankable(first)) list.appendHead(first);
  for (std::size_t k = 1; k < hint.order.size() && model->conflict == nullptr; ++k) {
    SIntervalVar* previous = ssearch_from_relax::itemAt(items, hint.order[k - 1]);
    SIntervalVar* next = ssearch_from_relax::itemAt(items, hint.order[k]);
    const std::uint32_t e = hint.order[k];
    if (previous == nullptr || next == nullptr) continue;
    if (list.isRanked(e)) continue;
    if (previous->domain.endMin > next->domain.startMax) continue;
    if (!rankable(e)) continue;
    list.appendHead(e);
    imposed = true;
  }
}

void SSearchFromRelax::imposePrecedences(const SRelaxHint& hint) {
  const std::vector<SIntervalVar*>* items = ssearch_from_relax::itemsOf(hint.resource);
  if (items == nullptr) return;
  for (std::size_t k = 1; k < hint.order.size() && model->conflict == nullptr; ++k) {
    SIntervalVar* previous = ssearch_from_relax::itemAt(*items, hint.order[k - 1]);
    SIntervalVar* next = ssearch_from_relax::itemAt(*items, hint.order[k]);
    if (previous == nullptr || next == nullptr) continue;
    if (previous->domain.endMin > next->domain.startMax) continue;
    postPrecedence(previous, next);
  }
}

void SSearchFromRelax::imposeLooseOrder(const SRelaxHint& hint) {
  const std::vector<SIntervalVar*>* items = ssearch_from_relax::itemsOf(hint.resource);
  if (items == nullptr) return;
  for (std::size_t k = 1; k < hint.order.size() && model->conflict == nullptr; ++k) {
    SIntervalVar* previous = ssearch_from_relax::itemAt(*items, hint.order[k - 1]);
    SIntervalVar* next = ssearch_from_relax::itemAt(*items, hint.order[k]);
    if (previous == nullptr || next == nullptr) continue;
    const SIntervalDomain& p = previous->domain;
    const SIntervalDomain& n = next->domain;
    // The next item already lies entirely before the previous one.
    if (static_cast<double>(p.startMin) >= static_cast<double>(n.endMin) &&
        static_cast<double>(p.startMax) >= static_cast<double>(n.endMax)) {
      continue;
    }
    postPrecedence(previous, next);
  }
}

bool SSearchFromRelax::run() {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  const std::vector<SRelaxHintList>* hints = master != nullptr ? &master->relaxationHints : nullptr;
  listCount = hints != nullptr ? static_cast<std::uint32_t>(hints->size()) : 0;
  imposed = false;
  if (listCount == 0 || listIndex >= listCount) return false;
  SModel& m = *model;
  m.propagateFromScratch(true);
  // Copied: a dive never appends hints, but the list must not move under
  // the loop if one day something does.
  const SRelaxHintList list = (*hints)[listIndex];
  if (m.conflict == nullptr) {
    if (phase == 0) {
      for (const SRelaxHint& hint : list) {
        if (m.conflict != nullptr) break;
        if (hint.resource == nullptr) continue;
        auto* disjoint = dynamic_cast<SDisjointCt*>(hint.resource);
        if (disjoint != nullptr && disjoint->classCode() == ssearch_from_relax::kDisjointClassCode) {
          imposeSequence(hint);
        } else if (dynamic_cast<SFunctionPositiveIntervalCumulExpr*>(hint.resource) != nullptr) {
          imposePrecedences(hint);
        }
      }
    } else if (phase == 1) {
      for (const SRelaxHint& hint : list) {
        if (m.conflict != nullptr) break;
        imposeLooseOrder(hint);
      }
    } else {
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (m.conflict != nullptr) break;
        imposeLooseOrder(*it);
      }
    }
  }
  if (imposed) {
    const SDiveResult result = runDive(diveContext, *selector, *executor, solutionStore, false);
    if (result == SDiveResult::improved) {
      setStatus(kImprovedSolution | kHasSolution);
      gain = diveContext.gain;
    }
  }
  ++phase;
  if (phase < 3) return true;
  phase = 0;
  ++listIndex;
  return listIndex < listCount;
}

}  // namespace vorlan::scheduling
