/*
 * Keeps one list per callback interface and sorts a registered object into those it implements.
 * Polling for stop, reporting a dual bound and logging each walk one of these lists; the other
 * four are filled and emptied here but read through the accessors. Registering and removing must
 * name the same seven lists, or a removed object would stay behind in one of them.
 */
#include "nonlinear/solvers/AbstractSolver.h"

#include <algorithm>

namespace vorlan {

const char* solverStatusName(std::uint16_t status) {
  switch (status) {
    case 0: return "FAIL";
    case 1: return "OPT";
    case 3: return "INCONS";
    case 4: return "STOP";
    case 5: return "PRESOLVE FAILURE";
    default: return "XXXXXXXXXXX";
  }
}

namespace {

template <class Interface>
void listIfImplemented(AbstractSolverCallback* callback, std::vector<Interface*>& list) {
  // The cast answers null for an interface the object lacks, so that list is skipped. The base is
  // virtual, which rules out a static_cast downwards.
  if (auto* entry = dynamic_cast<Interface*>(callback)) list.push_back(entry);
}

// Entries are compared through their common base, so an object listed under
// several interfaces is found in every list.
template <class Interface>
void unlist(const AbstractSolverCallback* callback, std::vector<Interface*>& list) {
  std::erase_if(list, [callback](Interface* entry) {
    // Converting to the virtual base reads the listed object, so every entry must still be alive
    // when any callback is removed.
    return static_cast<const AbstractSolverCallback*>(entry) == callback;
  });
}

}  // namespace

void AbstractSolver::addCallback(AbstractSolverCallback* callback) {
  listIfImplemented(callback, tickCallbacks_);
  listIfImplemented(callback, newDualBoundCallbacks_);
  listIfImplemented(callback, factoredSolutionCallbacks_);
  listIfImplemented(callback, dffSolutionCallbacks_);
  listIfImplemented(callback, incumbentCallbacks_);
  listIfImplemented(callback, loggingCallbacks_);
  listIfImplemented(callback, solutionRequestCallbacks_);
}

void AbstractSolver::removeCallback(AbstractSolverCallback* callback) {
  unlist(callback, tickCallbacks_);
  unlist(callback, newDualBoundCallbacks_);
  unlist(callback, factoredSolutionCallbacks_);
  unlist(callback, dffSolutionCallbacks_);
  unlist(callback, incumbentCallbacks_);
  unlist(callback, loggingCallbacks_);
  unlist(callback, solutionRequestCallbacks_);
}

bool AbstractSolver::shouldStop() {
  // The size is read again at each step, so a callback may register another during the walk. The
  // flag is read last, so a request made by a tick counts in the same poll.
  for (std::size_t k = 0; k < tickCallbacks_.size(); ++k) tickCallbacks_[k]->onTick();
  return stopRequested_;
}

void AbstractSolver::notifyDualBound(double bound) {
  for (std::size_t k = 0; k < newDualBoundCallbacks_.size(); ++k) newDualBoundCallbacks_[k]->onNewDualBound(bound);
}

void AbstractSolver::log(const char* line) {
  for (std::size_t k = 0; k < loggingCallbacks_.size(); ++k) loggingCallbacks_[k]->log(line);
}

}  // namespace vorlan
