/*
 * Hooks two watches into the model's propagation through callables placed in its observer lists.
 * The reduction watch collects popped variables and their earlier sizes between start and score,
 * and turns the shrinkage into a sum of logarithms; clear then resets the sizes for the next
 * measurement. The nogood watch processes the store's queue at the end of a fix-point and calls
 * propagate again from inside its own call, with the store's pass flag ending the recursion. Both
 * callables hold raw pointers, so a watch must leave its list before it dies, and the model must
 * outlive it.
 */
#include "scheduling/search/SKernelWatch.h"

#include <cmath>
#include <functional>
#include <limits>

#include "scheduling/constraints/networks/SNogood.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {

namespace kernel_watch {

// Infinity compares exactly, and rangeSize never returns it, so a plain equality test tells an
// unset entry from a measured one, even from the -1 of an empty range.
constexpr double kUnknown = -std::numeric_limits<double>::infinity();

// The pop list holds callables; this one is recognised again by its target
// when the watch leaves the list.
struct ReductionPopObserver {
  SReductionKernelWatch* watch;
  void operator()() const { watch->call(); }
};

struct NogoodFixpointObserver {
  SNogoodKernelWatch* watch;
  void operator()() const { watch->call(); }
};

// Removes the observer of type Observer whose watch is watch.
template <class Observer, class Watch>
void removeObserver(std::vector<std::function<void()>>& observers, const Watch* watch) {
  // target yields null for callables of another type, so foreign observers are passed over. One
  // match is enough because the start methods register a watch once; erasing invalidates iterators
  // into the list.
  for (auto it = observers.begin(); it != observers.end(); ++it) {
    const auto* observer = it->template target<Observer>();
    if (observer != nullptr && observer->watch == watch) {
      observers.erase(it);
      return;
    }
  }
}

// The size of v from its current domain (current) or from the domain of its
// last notification; false for variables that are not measured.
bool sizeOf(const SVar* v, bool current, double& size) {
  switch (v->type()) {
    case SVarType::Integer: {
      const auto* x = static_cast<const SIntegerVar*>(v);
      const SIntegerKind kind = x->kind();
      if (kind != SIntegerKind::Range && kind != SIntegerKind::Bool && kind != SIntegerKind::Enumerated) return false;
      // Absence counts as a single outcome, with logarithm 0: a variable going from 10 values to
      // absent contributes ln 10.
      if (current ? x->isAbsent() : x->wasAbsent()) {
        size = 1;
      } else {
        // Enumerated variables are measured by their bounds too, so holes don't count: {1, 5, 9}
        // has size 9.
        size = current ? SReductionKernelWatch::rangeSize(x->getMin(), x->getMax())
                       : SReductionKernelWatch::rangeSize(x->getLastMin(), x->getLastMax());
      }
      return true;
    }
    case SVarType::Float: {
      const auto* x = static_cast<const SFloatVar*>(v);
      if (x->kind() != SFloatKind::Range) return false;
      if (current ? x->isAbsent() : x->wasAbsent()) {
        size = 1;
      } else {
        // The added 1 gives a fixed float size 1 rather than 0, whose logarithm would be minus
        // infinity.
        size = current ? x->getMax() - x->getMin() + 1 : x->getLastMax() - x->getLastMin() + 1;
      }
      return true;
    }
    case SVarType::Interval: {
      const auto* a = static_cast<const SIntervalVar*>(v);
      const SIntervalDomain& d = current ? a->domain : a->lastDomain;
      if (d.absent != 0) {
        size = 1;
      } else {
        // The two ranges are added, not multiplied: starts 0..9 with a fixed length give 10 + 1 =
        // 11.
        size = SReductionKernelWatch::rangeSize(d.startMin, d.startMax) +
               SReductionKernelWatch::rangeSize(d.lengthMin, d.lengthMax);
      }
      return true;
    }
    default:
      return false;
  }
}

// The vectors keep the length they got at construction, so a variable indexed beyond it gets null
// and is not measured.
double* entryAt(std::vector<double>& sizes, std::uint32_t index) {
  return index < sizes.size() ? &sizes[index] : nullptr;
}

}  // namespace kernel_watch

SReductionKernelWatch::SReductionKernelWatch(SModel& m)
    : SKernelWatch(m),
      changed(std::make_unique<std::vector<SVar*>>()),
      integerSizes(m.integerVars.size(), kernel_watch::kUnknown),
      boolSizes(m.boolVars.size(), kernel_watch::kUnknown),
      enumSizes(m.enumVars.size(), kernel_watch::kUnknown),
      floatSizes(m.floatVars.size(), kernel_watch::kUnknown),
      intervalSizes(m.intervalVars.size(), kernel_watch::kUnknown) {}

SReductionKernelWatch::~SReductionKernelWatch() {
  detach();
  releaseChanged();
}

double SReductionKernelWatch::rangeSize(std::int64_t lo, std::int64_t hi) noexcept {
  if (hi < lo) return -1;
  // Unsigned subtraction avoids signed overflow: -3..4 gives span 7 and size 8. For the full
  // 64-bit range, span + 1 would wrap to 0, hence the cap below.
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  constexpr std::uint64_t kHuge = (std::uint64_t{1} << 63) - 2;
  if (span >= kHuge) return std::ldexp(1.0, 63);
  return static_cast<double>(span + 1);
}

void SReductionKernelWatch::releaseChanged() noexcept {
  if (!changed) return;
  for (SVar* v : *changed) v->clearFlag(sflag::kMark);
  changed->clear();
}

void SReductionKernelWatch::start() {
  if (!inPopList_) {
    model->popObservers.emplace_back(kernel_watch::ReductionPopObserver{this});
    inPopList_ = true;
  }
  // The marks must be cleared while the old list still names its variables. Recorded sizes stay as
  // they are here; clear is what resets them.
  releaseChanged();
  changed = std::make_unique<std::vector<SVar*>>();
}

// Each kind has its own index space, so the kind must pick the vector before the index is used.
// The kinds handled here have to match those of sizeOf.
double* SReductionKernelWatch::entryOf(const SVar* v) {
  switch (v->type()) {
    case SVarType::Integer: {
      const auto* x = static_cast<const SIntegerVar*>(v);
      if (x->kind() == SIntegerKind::Range) {
        return kernel_watch::entryAt(integerSizes, static_cast<const SIntegerRangeVar*>(x)->integerIndex);
      }
      if (x->kind() == SIntegerKind::Bool) {
        return kernel_watch::entryAt(boolSizes, static_cast<const SIntegerBoolVar*>(x)->boolIndex);
      }
      if (x->kind() == SIntegerKind::Enumerated) {
        const auto* e = dynamic_cast<const SIntegerEnumVar*>(x);
        return e == nullptr ? nullptr : kernel_watch::entryAt(enumSizes, e->enumIndex);
      }
      return nullptr;
    }
    case SVarType::Float: {
      const auto* x = dynamic_cast<const SFloatRangeVar*>(v);
      return x == nullptr ? nullptr : kernel_watch::entryAt(floatSizes, x->floatIndex);
    }
    case SVarType::Interval:
      return kernel_watch::entryAt(intervalSizes, static_cast<const SIntervalVar*>(v)->intervalIndex);
    default:
      return nullptr;
  }
}

bool SReductionKernelWatch::call() {
  SVar* v = model->poppedVar;
  if (v == nullptr) return false;
  if (!v->hasFlag(sflag::kMark)) {
    v->setFlag(sflag::kMark);
    changed->push_back(v);
  }
  double* entry = entryOf(v);
  double size = 0;
  // The first pop wins: if a variable shrinks from 10 to 6 and then to 3, the entry stays 10.
  if (entry != nullptr && *entry == kernel_watch::kUnknown && kernel_watch::sizeOf(v, false, size)) *entry = size;
  return false;
}

double SReductionKernelWatch::score() const {
  double total = 0;
  auto* self = const_cast<SReductionKernelWatch*>(this);
  for (const SVar* v : *changed) {
    const double* entry = self->entryOf(v);
    double now = 0;
    if (entry == nullptr || !kernel_watch::sizeOf(v, true, now)) continue;
    // Shrinking from 10 values to 5 adds ln 2, about 0.69. An empty range gives the logarithm of
    // -1, a NaN, which fails the test below and adds nothing.
    const double gain = std::log(*entry) - std::log(now);
    if (gain > 0) total += gain;
  }
  return total;
}

void SReductionKernelWatch::clear() {
  // Entries are found through the noted variables, so this must run before the list is emptied.
  for (const SVar* v : *changed) {
    if (double* entry = entryOf(v)) *entry = kernel_watch::kUnknown;
  }
  releaseChanged();
}

void SReductionKernelWatch::detach() {
  if (inPopList_) {
    kernel_watch::removeObserver<kernel_watch::ReductionPopObserver>(model->popObservers, this);
    inPopList_ = false;
  }
  SWatch::detach();
}

SNogoodKernelWatch::~SNogoodKernelWatch() { detach(); }

void SNogoodKernelWatch::start() {
  if (inFixpointList_) return;
  model->fixpointObservers.emplace_back(kernel_watch::NogoodFixpointObserver{this});
  inFixpointList_ = true;
}

void SNogoodKernelWatch::detach() {
  if (inFixpointList_) {
    kernel_watch::removeObserver<kernel_watch::NogoodFixpointObserver>(model->fixpointObservers, this);
    inFixpointList_ = false;
  }
  SWatch::detach();
}

bool SNogoodKernelWatch::call() {
  if (store->nogoodPass == 0) return false;
  // While the queue is processed, refutations only queue their variables:
  // the fix-point runs once afterwards.
  const bool wasPropagating = model->isPropagating();
  model->setFlag(SModel::kPropagating);
  // Read before processQueue, which may change the queue.
  const bool hadWork = !store->queue.empty();
  bool changed = false;
  try {
    changed = store->processQueue();
  } catch (...) {
    if (!wasPropagating) model->clearFlag(SModel::kPropagating);
    throw;
  }
  // With the flag at 0, the call made at the end of the nested propagate returns at once, which
  // stops the recursion.
  if (!changed || model->conflict != nullptr || !hadWork) store->nogoodPass = 0;
  if (!wasPropagating) model->clearFlag(SModel::kPropagating);
  // A pass that changed something leaves the flag set: the nested
  // fix-point ends with this pass again, on what was queued meanwhile.
  model->propagate();
  // Rearms the pass for the next fix-point, whichever nested level cleared the flag.
  store->nogoodPass = 1;
  return false;
}

}  // namespace vorlan::scheduling
