/*
 * Keeps an integer variable, or one part of an interval, within its allowed values by moving each
 * bound inward to the next allowed one. attach() registers a watch in the variable's listener
 * lists, and a call of that watch runs apply(), which looks up both bounds in windows and then
 * sets them. The watches are remembered so that destruction can unhook them.
 */
#include "scheduling/search/SVarGaps.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan::scheduling {

namespace var_gaps {

// Leaves room for the t + 1 that the callers form: a query of INT64_MAX becomes INT64_MAX - 1, so
// t + 1 is INT64_MAX and does not overflow.
std::int64_t clampQuery(std::int64_t v) {
  return std::clamp(v, std::numeric_limits<std::int64_t>::min() + 2, std::numeric_limits<std::int64_t>::max() - 1);
}

}  // namespace var_gaps

SVarGaps::~SVarGaps() {
  // makeWatch() gave ownership to the model, so the watches are only unhooked here, not deleted;
  // the listener lists must still exist.
  for (SGapsWatch* watch : watches) watch->detach();
}

std::int64_t SVarGaps::nextAllowed(std::int64_t v) const {
  const std::int64_t t = var_gaps::clampQuery(v);
  std::int64_t windowEnd = 0;
  return windows.findEarliest(windows.root, t, t + 1, 1, windowEnd);
}

std::int64_t SVarGaps::prevAllowed(std::int64_t v) const {
  const std::int64_t t = var_gaps::clampQuery(v);
  std::int64_t windowEnd = 0;
  return windows.findLatest(windows.root, t, t + 1, windowEnd);
}

SGapsWatch* SVarGaps::makeWatch() { return model->addListener(std::make_unique<SGapsWatch>(this)); }

bool SVarGaps::propagatingFromScratch() const { return (model->flags & SModel::kPropagatingFromScratch) != 0; }

void SIntegerGaps::apply() {
  if (propagatingFromScratch()) return;
  // Both targets are computed before either setter runs, so hi rests on the maximum as it stood
  // before setMin.
  const std::int64_t lo = nextAllowed(var->getMin());
  const std::int64_t hi = prevAllowed(var->getMax());
  var->setMin(lo);
  var->setMax(hi);
}

void SIntegerGaps::attach() {
  SGapsWatch* watch = makeWatch();
  SListenerList* bounds = nullptr;
  SListenerList* fixed = nullptr;
  SListenerList* lazy = nullptr;
  if (var->kind() == SIntegerKind::Range) {
    auto* range = static_cast<SIntegerRangeVar*>(var);
    bounds = &range->boundsListeners;
    fixed = &range->fixedListeners;
    lazy = &range->lazyList;
  } else if (var->kind() == SIntegerKind::Bool) {
    auto* boolVar = static_cast<SIntegerBoolVar*>(var);
    bounds = &boolVar->boundsListeners;
    fixed = &boolVar->fixedListeners;
    lazy = &boolVar->lazyList;
  } else {
    return;
  }
  watch->attach(*bounds);
  watch->attach(*fixed);
  watch->attach(*lazy);
  watches.push_back(watch);
}

void SIntervalGaps::apply() {
  if (propagatingFromScratch()) return;
  const SIntervalDomain& d = var->domain;
  if (part == kStart) {
    const std::int64_t lo = nextAllowed(d.startMin);
    const std::int64_t hi = prevAllowed(d.startMax);
    var->setStartMin(lo);
    var->setStartMax(hi);
  } else if (part == kLength) {
    const std::int64_t lo = nextAllowed(d.lengthMin);
    const std::int64_t hi = prevAllowed(d.lengthMax);
    var->setLengthMin(lo);
    var->setLengthMax(hi);
  } else {
    const std::int64_t lo = nextAllowed(d.endMin);
    const std::int64_t hi = prevAllowed(d.endMax);
    var->setEndMin(lo);
    var->setEndMax(hi);
  }
}

void SIntervalGaps::attach() {
  SGapsWatch* watch = makeWatch();
  if (part == kStart) {
    watch->attach(var->startListeners);
  } else if (part == kEnd) {
    watch->attach(var->endListeners);
  } else if (part == kLength) {
    watch->attach(var->lengthListeners);
  }
  // These two lists are joined whatever the part, unlike the one chosen above.
  watch->attach(var->fixedListeners);
  watch->attach(var->lazyList);
  watches.push_back(watch);
}

bool SGapsWatch::call() {
  gaps->apply();
  return false;
}

}  // namespace vorlan::scheduling
