// Dense vectors of the interior-point method that know the block structure
// of the primal-dual problem: n decisions; multipliers (and constraint
// residuals) in the blocks equalities, inequalities, lower bounds, upper
// bounds, in this order.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class IpmVector {
public:
  explicit IpmVector(std::uint64_t size = 0) : values_(size, 0.0) {}
  virtual ~IpmVector() = default;
  IpmVector(const IpmVector&) = default;
  IpmVector& operator=(const IpmVector&) = default;

  std::uint64_t size() const noexcept { return values_.size(); }
  double& operator[](std::uint64_t i) { return values_[i]; }
  double operator[](std::uint64_t i) const { return values_[i]; }
  double* data() noexcept { return values_.data(); }
  const double* data() const noexcept { return values_.data(); }
  const std::vector<double>& values() const noexcept { return values_; }

private:
  std::vector<double> values_;
};

class IpmDecisionsVector : public IpmVector {
public:
  explicit IpmDecisionsVector(std::uint64_t nbDecisions = 0)
      : IpmVector(nbDecisions), nbDecisions_(nbDecisions) {}

  std::uint64_t nbDecisions() const noexcept { return nbDecisions_; }

private:
  std::uint64_t nbDecisions_;
};

// Entry order y_E, y_I, z_L, z_U; the same layout carries the constraint
// values g, h, lower - x, x - upper of an interior-point model.
class IpmMultipliersVector : public IpmVector {
public:
  IpmMultipliersVector(std::uint64_t nbEqualities, std::uint64_t nbInequalities, std::uint64_t nbLowerBounds,
                       std::uint64_t nbUpperBounds)
      : IpmVector(nbEqualities + nbInequalities + nbLowerBounds + nbUpperBounds),
        nbEqualities_(nbEqualities),
        nbInequalities_(nbInequalities),
        nbLowerBounds_(nbLowerBounds),
        nbUpperBounds_(nbUpperBounds) {}

  std::uint64_t nbEqualities() const noexcept { return nbEqualities_; }
  std::uint64_t nbInequalities() const noexcept { return nbInequalities_; }
  std::uint64_t nbLowerBounds() const noexcept { return nbLowerBounds_; }
  std::uint64_t nbUpperBounds() const noexcept { return nbUpperBounds_; }
  // First entry of each block.
  std::uint64_t inequalityStart() const noexcept { return nbEqualities_; }
  std::uint64_t lowerStart() const noexcept { return nbEqualities_ + nbInequalities_; }
  std::uint64_t upperStart() const noexcept { return lowerStart() + nbLowerBounds_; }

private:
  std::uint64_t nbEqualities_;
  std::uint64_t nbInequalities_;
  std::uint64_t nbLowerBounds_;
  std::uint64_t nbUpperBounds_;
};

}  // namespace vorlan
