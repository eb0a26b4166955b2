// The mixed-integer search's receiver of candidate points: it evaluates a
// point of the factored model on the operator graph and records it when it
// improves the incumbent. It also lists the providers that can hand the
// search a solution when a solver asks for one.
#pragma once

#include <vector>

namespace vorlan {

class AbstractSolverSolutionRequestCallback;

class FactoredPointChecker {
public:
  FactoredPointChecker() = default;
  FactoredPointChecker(const FactoredPointChecker&) = delete;
  FactoredPointChecker& operator=(const FactoredPointChecker&) = delete;
  virtual ~FactoredPointChecker() = default;

  // One value per variable of the factored model.
  virtual void tryPoint(const std::vector<double>& point) = 0;

  // Providers in list order; not owned.
  const std::vector<AbstractSolverSolutionRequestCallback*>& solutionProviders() const noexcept {
    return solutionProviders_;
  }
  void addSolutionProvider(AbstractSolverSolutionRequestCallback* provider) { solutionProviders_.push_back(provider); }
  void removeSolutionProvider(AbstractSolverSolutionRequestCallback* provider) {
    std::erase(solutionProviders_, provider);
  }

private:
  std::vector<AbstractSolverSolutionRequestCallback*> solutionProviders_;
};

}  // namespace vorlan
