/*
 * Keeps, for integer variables and for interval starts and lengths, a tree of half-open windows of
 * values still allowed, and pulls the variables' bounds onto those windows. A reset fills the tree
 * from the current domain, restraints then cut ranges out of it, and a watch reapplies the windows
 * when a listened event fires. The set builds the gaps objects in the order of the model's
 * variable lists, which lets a restraint find its entry by the variable's index. Cutting a range
 * changes the windows alone; the bounds follow at the next apply.
 */
#include "scheduling/search/decisions/SVarGaps.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/decisions/SRestraint.h"

namespace vorlan::scheduling {

namespace var_gaps {

// The callers query the one-unit window [t, t + 1), so the upper limit keeps t + 1 from
// overflowing.
std::int64_t clampQuery(std::int64_t v) {
  return std::clamp(v, std::numeric_limits<std::int64_t>::min() + 2, std::numeric_limits<std::int64_t>::max() - 1);
}

}  // namespace var_gaps

// Ownership of a watch passes to the model through addListener, so it is detached here and not
// deleted. Left attached, it would call apply through a pointer to a destroyed object.
SVarGaps::~SVarGaps() {
  for (SGapsWatch* watch : watches) watch->detach();
}

std::int64_t SVarGaps::nextAllowed(std::int64_t v) const {
  const std::int64_t t = var_gaps::clampQuery(v);
  std::int64_t windowEnd = 0;
  return windows.findEarliest(windows.root, t, t + 1, 1, windowEnd);
}

// Counterpart of nextAllowed that searches downward from v.
std::int64_t SVarGaps::prevAllowed(std::int64_t v) const {
  const std::int64_t t = var_gaps::clampQuery(v);
  std::int64_t windowEnd = 0;
  return windows.findLatest(windows.root, t, t + 1, windowEnd);
}

// Removes the closed range lo to hi from the allowed values. With the window [0, 10), excluding 3
// to 5 leaves [0, 3) and [6, 10), excluding 5 to 12 leaves [0, 5), and excluding -2 to 3 leaves
// [4, 10). An empty range does nothing.
void SVarGaps::exclude(std::int64_t lo, std::int64_t hi) {
  // Windows are half-open: [lo, hi] is the window [lo, end).
  const std::int64_t end = hi >= SGapTree::kPlusInfinity ? SGapTree::kPlusInfinity : hi + 1;
  if (end <= lo) return;
  std::vector<std::uint32_t> hits;
  // The overlapping windows are gathered before any edit, because the loop below reshapes the
  // tree.
  windows.collectOverlapping(windows.root, lo, end, hits);
  for (const std::uint32_t n : hits) {
    const std::int64_t start = windows.nodes[n].start;
    const std::int64_t stop = windows.nodes[n].end;
    if (stop <= start) continue;
    if (start < lo && end < stop) {
      // Inside one window: it splits around the range.
      windows.removeRange(lo, end);
    } else if (start < lo) {
      windows.setEnd(n, lo);
    } else if (end < stop) {
      windows.setStart(n, end);
    } else {
      windows.erase(n);
    }
  }
}

// Replaces the windows by the single one covering lo to hi: 0 to 9 becomes [0, 10). An empty range
// returns false and leaves the old windows in place, so the caller has to deal with that case.
bool SVarGaps::resetTo(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return false;
  const std::int64_t start = std::max(lo, SGapTree::kMinusInfinity + 1);
  // The limit is tested before hi + 1 is formed, so the addition cannot overflow. Both ends are
  // kept strictly inside the tree's infinity values.
  const std::int64_t end = hi >= SGapTree::kPlusInfinity - 1 ? SGapTree::kPlusInfinity - 1 : std::min(hi + 1, SGapTree::kPlusInfinity - 1);
  windows.clear();
  windows.insert(SGapTree::kNone, start, end);
  return true;
}

SGapsWatch* SVarGaps::makeWatch() { return model->addListener(std::make_unique<SGapsWatch>(this)); }

bool SVarGaps::propagatingFromScratch() const { return (model->flags & SModel::kPropagatingFromScratch) != 0; }

void SIntegerGaps::apply() {
  if (propagatingFromScratch()) return;
  // Both queries run before either bound is set, so they see the same domain.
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
  // The listener lists are members of the concrete classes, so the kind selects the cast. Any
  // other kind returns before the null pointers are used.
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

void SIntegerGaps::reset() {
  model->tick();
  // An empty domain is a failure only for a variable known to be present; an optional one may
  // still become absent.
  if (!resetTo(var->getMin(), var->getMax()) && var->isPresent()) var->fail();
}

void SIntervalGaps::reset() {
  model->tick();
  if (var->isAbsent()) return;
  const SIntervalDomain& d = var->domain;
  bool nonEmpty = false;
  if (part == kStart) {
    nonEmpty = resetTo(d.startMin, d.startMax);
  } else if (part == kLength) {
    nonEmpty = resetTo(d.lengthMin, d.lengthMax);
  } else {
    nonEmpty = resetTo(d.endMin, d.endMax);
  }
  if (!nonEmpty && var->isPresent()) var->fail();
}

void SIntervalGaps::apply() {
  if (propagatingFromScratch()) return;
  // d refers to the live domain, which the setters may change. Each branch therefore computes lo
  // and hi before its first set.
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
  watch->attach(var->fixedListeners);
  watch->attach(var->lazyList);
  watches.push_back(watch);
}

// Attaching waits until the containers are filled, because each watch stores the address of its
// gaps object and growing a container may move its elements.
SVarGapsSet::SVarGapsSet(SModel& model) {
  for (SIntegerRangeVar* var : model.integerVars) integers.emplace_back(model, var);
  for (SIntervalVar* var : model.intervalVars) starts.emplace_back(model, var, SIntervalGaps::kStart);
  for (SIntervalVar* var : model.intervalVars) lengths.emplace_back(model, var, SIntervalGaps::kLength);
  for (SIntegerGaps& gaps : integers) gaps.attach();
  for (SIntervalGaps& gaps : starts) gaps.attach();
  for (SIntervalGaps& gaps : lengths) gaps.attach();
}

// Takes the domains as they are now, so exclusions recorded earlier are lost wherever the domain
// is not empty.
void SVarGapsSet::resetAll() {
  for (SIntegerGaps& gaps : integers) gaps.reset();
  for (SIntervalGaps& gaps : starts) gaps.reset();
  for (SIntervalGaps& gaps : lengths) gaps.reset();
}

void SVarGapsSet::allowAll() {
  for (SIntegerGaps& gaps : integers) gaps.allowAll();
  for (SIntervalGaps& gaps : starts) gaps.allowAll();
  for (SIntervalGaps& gaps : lengths) gaps.allowAll();
}

// Cuts the restraint's range out of the matching windows while recording is on. Restraints of
// other categories, variable types or interval bounds are ignored, as is an index beyond the
// entries built by the constructor.
void SVarGapsSet::excludeRestraint(const SRestraint& restraint) {
  SVar* var = restraint.var();
  if (var == nullptr || !recording) return;
  const std::uint8_t category = restraint.category();
  if (category == 6) {
    if (var->type() != SVarType::Integer) return;
    auto* integer = static_cast<SIntegerVar*>(var);
    if (integer->kind() != SIntegerKind::Range) return;
    const auto* range = dynamic_cast<const SIntegerRangeRestraint*>(&restraint);
    const auto* rangeVar = static_cast<SIntegerRangeVar*>(integer);
    if (range == nullptr || rangeVar->integerIndex >= integers.size()) return;
    integers[rangeVar->integerIndex].exclude(range->lo, range->hi);
    return;
  }
  if (category != 9 && category != 10) return;
  if (var->type() != SVarType::Interval) return;
  const auto* bound = dynamic_cast<const SIntervalRangeRestraint*>(&restraint);
  const auto* interval = static_cast<SIntervalVar*>(var);
  // starts and lengths are filled from the same list and have equal sizes, so this test covers
  // both lookups.
  if (bound == nullptr || interval->intervalIndex >= starts.size()) return;
  if (bound->bound == SIntervalBound::Start) {
    starts[interval->intervalIndex].exclude(bound->lo, bound->hi);
  } else if (bound->bound == SIntervalBound::Length) {
    lengths[interval->intervalIndex].exclude(bound->lo, bound->hi);
  }
}

bool SGapsWatch::call() {
  gaps->apply();
  return false;
}

}  // namespace vorlan::scheduling
