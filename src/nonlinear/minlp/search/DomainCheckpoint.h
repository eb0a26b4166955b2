// A committed state of a factored model's domain that trial fixings go back
// to: the bounds of every variable, the objective bounds and the
// consistency flag.
//
// While the checkpoint lives it observes the domain and lists the
// variables whose bounds change, so that commit and undo touch only those
// variables, not the whole domain. Changes that bypass the observers
// (FactoredDomain::restrictBounds) are not seen; reset() takes them in.
//
// Invariants: `changed` holds each listed variable once and `isChanged`
// marks exactly the listed ones; after reset, commit or undo the list is
// empty.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"

namespace vorlan {

class DomainCheckpoint {
public:
  // Registers the change recorder on `domain`, which must outlive the
  // checkpoint; the saved state is the domain's current state.
  explicit DomainCheckpoint(FactoredDomain& domain);
  DomainCheckpoint(const DomainCheckpoint&) = delete;
  DomainCheckpoint& operator=(const DomainCheckpoint&) = delete;

  // Saves the whole domain and empties the change list.
  void reset();
  // Saves the listed variables' bounds and the domain's scalars.
  void commit();
  // Puts the saved bounds of the listed variables and the saved scalars
  // back into the domain (without observers).
  void undo();

  const std::vector<std::uint64_t>& changedVariables() const noexcept { return changed_; }

  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;
  double objectiveLowerBound = -std::numeric_limits<double>::infinity();
  double objectiveUpperBound = std::numeric_limits<double>::infinity();
  bool consistent = true;

private:
  class Recorder final : public FactoredDomain::BoundTighteningCallback {
  public:
    Recorder(FactoredDomain& domain, DomainCheckpoint& owner)
        : FactoredDomain::BoundTighteningCallback(domain), owner_(&owner) {}
    void onTighten(std::uint64_t v, double lo, double hi) override;

  private:
    DomainCheckpoint* owner_;
  };

  void clearList() noexcept;

  FactoredDomain* domain_;
  std::vector<std::uint64_t> changed_;
  std::vector<bool> isChanged_;
  Recorder recorder_;
};

}  // namespace vorlan
