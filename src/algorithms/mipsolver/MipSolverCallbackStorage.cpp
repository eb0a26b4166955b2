/*
 * Sorts each registered object into the lists of the kinds it implements, then passes a solver
 * event to every entry of the matching list in registration order. The type tests run at
 * registration and removal, so firing an event is a plain loop. Those loops walk the vectors
 * themselves, so a callback that adds or removes callbacks during an event would invalidate the
 * iterators in use. Solutions travel the other way: callUserSolution lends the callbacks an adder
 * that writes into the caller's vector.
 */
#include "algorithms/mipsolver/MipSolverCallbackStorage.h"

#include <algorithm>

namespace vorlan::mipsolver {
namespace {

template <typename Kind>
void addIfKind(MipSolverCallback* callback, std::vector<Kind*>& list) {
  // The kinds share a virtual base, from which static_cast cannot go down; dynamic_cast can, and
  // gives null for a kind the object does not implement.
  if (auto* kind = dynamic_cast<Kind*>(callback)) list.push_back(kind);
}

template <typename Kind>
bool removeIfKind(MipSolverCallback* callback, std::vector<Kind*>& list) {
  auto* kind = dynamic_cast<Kind*>(callback);
  if (kind == nullptr) return false;
  const auto end = std::remove(list.begin(), list.end(), kind);
  // Must be read before the erase, which invalidates `end`.
  const bool found = end != list.end();
  list.erase(end, list.end());
  return found;
}

}  // namespace

void MipSolverCallbackStorage::add(MipSolverCallback* callback) {
  if (callback == nullptr) return;
  addIfKind(callback, ticks_);
  addIfKind(callback, dualBound_);
  addIfKind(callback, newSolution_);
  addIfKind(callback, logging_);
  addIfKind(callback, solutionAdd_);
  addIfKind(callback, info_);
}

bool MipSolverCallbackStorage::remove(MipSolverCallback* callback) {
  if (callback == nullptr) return false;
  // The results are joined with |=, which does not short-circuit, so every list is purged even
  // after a hit.
  bool found = removeIfKind(callback, ticks_);
  found |= removeIfKind(callback, dualBound_);
  found |= removeIfKind(callback, newSolution_);
  found |= removeIfKind(callback, logging_);
  found |= removeIfKind(callback, solutionAdd_);
  found |= removeIfKind(callback, info_);
  return found;
}

bool MipSolverCallbackStorage::empty() const noexcept {
  return ticks_.empty() && dualBound_.empty() && newSolution_.empty() && logging_.empty() &&
         solutionAdd_.empty() && info_.empty();
}

void MipSolverCallbackStorage::callTicks(MipSolver* solver) const {
  for (MipSolverCallbackTick* callback : ticks_) callback->tick(solver, kWhereTick);
}

void MipSolverCallbackStorage::callDualBound(MipSolver* solver, double bound) const {
  for (MipSolverCallbackNewDualBound* callback : dualBound_) callback->newDualBound(solver, kWhereMip, bound);
}

void MipSolverCallbackStorage::callNewSolution(MipSolver* solver, double objective,
                                               const double* columnValues) const {
  for (MipSolverCallbackNewSolution* callback : newSolution_) {
    callback->newSolution(solver, kWhereMip, objective, columnValues);
  }
}

void MipSolverCallbackStorage::callLogging(const char* text) const {
  for (MipSolverLoggingCallback* callback : logging_) callback->logMessage(text);
}

void MipSolverCallbackStorage::callInfo(MipSolver* solver, const MipSolverCounters& counters) const {
  for (MipSolverCallbackInfo* callback : info_) callback->info(solver, &counters);
}

bool MipSolverCallbackStorage::callUserSolution(MipSolver* solver, double objective,
                                                std::vector<double>& solution) const {
  // Bound to the caller's vector for this one event.
  class Adder final : public MipSolverSolutionAddCallback::SolutionAdder {
  public:
    explicit Adder(std::vector<double>& target) : target_(target) {}
    void add(std::int32_t count, const double values[]) override {
      // A negative count or missing values become an empty vector, which still counts as added.
      if (count < 0 || (count > 0 && values == nullptr)) count = 0;
      target_.assign(values, values + count);
      added_ = true;
    }
    bool added() const noexcept { return added_; }

  private:
    std::vector<double>& target_;
    bool added_ = false;
  };
  // One adder serves all callbacks, so a later callback's solution replaces an earlier one's. If
  // none adds, `solution` keeps its old content.
  Adder adder(solution);
  for (MipSolverSolutionAddCallback* callback : solutionAdd_) {
    callback->addSolution(solver, kWhereMip, objective, &adder);
  }
  return adder.added();
}

}  // namespace vorlan::mipsolver
