// Dense vectors of the interior-point method that know the block structure
// of the primal-dual problem: n decisions x; slacks s in the blocks s_I
// (inequality rows), s_L (finite lower bounds), s_U (finite upper bounds);
// multipliers (and constraint residuals) in the blocks equalities,
// inequalities, lower bounds, upper bounds; search directions holding all
// of them one after the other.
//
// Invariant of every type: size() is the length of the value array and the
// sum of the block counts.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class IpmSearchDirection;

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

  // Square root of the sum of squares (0 when empty).
  double euclideanNorm() const noexcept;
  // Largest absolute entry (0 when empty).
  double maxNorm() const noexcept;
  // Sum of absolute values.
  double oneNorm() const noexcept;
  // True as soon as one entry is NaN or infinite.
  bool hasNonFinite() const noexcept;
  // this_i = a * x_i + y_i for every i < size(); x and y must hold at least
  // size() entries (std::invalid_argument otherwise).
  void setAxpy(double a, const IpmVector& x, const IpmVector& y);

protected:
  void swapValues(IpmVector& other) noexcept { values_.swap(other.values_); }

private:
  std::vector<double> values_;
};

// True when lower_i - tol <= x_i <= upper_i + tol for every i < count; the
// first failing index ends the test.
bool withinBounds(std::uint64_t count, const double* lower, const double* upper, const double* x, double tol) noexcept;

class IpmDecisionsVector : public IpmVector {
public:
  explicit IpmDecisionsVector(std::uint64_t nbDecisions = 0)
      : IpmVector(nbDecisions), nbDecisions_(nbDecisions) {}

  std::uint64_t nbDecisions() const noexcept { return nbDecisions_; }

private:
  std::uint64_t nbDecisions_;
};

// Entry order s_I, s_L, s_U.
class IpmSlacksVector : public IpmVector {
public:
  IpmSlacksVector(std::uint64_t nbInequalitySlacks = 0, std::uint64_t nbLowerSlacks = 0,
                  std::uint64_t nbUpperSlacks = 0)
      : IpmVector(nbInequalitySlacks + nbLowerSlacks + nbUpperSlacks),
        nbInequalitySlacks_(nbInequalitySlacks),
        nbLowerSlacks_(nbLowerSlacks),
        nbUpperSlacks_(nbUpperSlacks) {}

  std::uint64_t nbInequalitySlacks() const noexcept { return nbInequalitySlacks_; }
  std::uint64_t nbLowerSlacks() const noexcept { return nbLowerSlacks_; }
  std::uint64_t nbUpperSlacks() const noexcept { return nbUpperSlacks_; }
  std::uint64_t lowerStart() const noexcept { return nbInequalitySlacks_; }
  std::uint64_t upperStart() const noexcept { return nbInequalitySlacks_ + nbLowerSlacks_; }

  // Fraction to the boundary: min(1, min |s_i / ds_i| over ds_i < 0), with
  // ds the slack part of d. A NaN or non-negative direction never limits.
  double maxStep(const IpmSearchDirection& d) const;

  void swap(IpmSlacksVector& other) noexcept;

private:
  std::uint64_t nbInequalitySlacks_;
  std::uint64_t nbLowerSlacks_;
  std::uint64_t nbUpperSlacks_;
};

// Entry order y_E, y_I, z_L, z_U; the same layout carries the constraint
// values g, h, lower - x, x - upper of an interior-point model.
class IpmMultipliersVector : public IpmVector {
public:
  IpmMultipliersVector(std::uint64_t nbEqualities = 0, std::uint64_t nbInequalities = 0,
                       std::uint64_t nbLowerBounds = 0, std::uint64_t nbUpperBounds = 0)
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

  // Fraction to the boundary over the sign-constrained entries (from the
  // inequality block on); the free equality multipliers never limit.
  double maxStep(const IpmSearchDirection& d) const;

  void swap(IpmMultipliersVector& other) noexcept;

private:
  std::uint64_t nbEqualities_;
  std::uint64_t nbInequalities_;
  std::uint64_t nbLowerBounds_;
  std::uint64_t nbUpperBounds_;
};

// Entry order dx, dy_E, dy_I, dz_L, dz_U, ds_I, ds_L, ds_U: the part from
// multipliersStart() has the multipliers layout, the part from slacksStart()
// the slacks layout. Zero-filled on construction.
class IpmSearchDirection : public IpmVector {
public:
  IpmSearchDirection(std::uint64_t nbDecisions = 0, std::uint64_t nbEqualities = 0,
                     std::uint64_t nbInequalities = 0, std::uint64_t nbLowerBounds = 0,
                     std::uint64_t nbUpperBounds = 0);

  std::uint64_t nbDecisions() const noexcept { return nbDecisions_; }
  std::uint64_t nbEqualities() const noexcept { return nbEqualities_; }
  std::uint64_t nbInequalities() const noexcept { return nbInequalities_; }
  std::uint64_t nbLowerBounds() const noexcept { return nbLowerBounds_; }
  std::uint64_t nbUpperBounds() const noexcept { return nbUpperBounds_; }

  std::uint64_t multipliersStart() const noexcept { return multipliersStart_; }
  std::uint64_t inequalityMultipliersStart() const noexcept { return inequalityMultipliersStart_; }
  std::uint64_t lowerMultipliersStart() const noexcept { return lowerMultipliersStart_; }
  std::uint64_t upperMultipliersStart() const noexcept { return upperMultipliersStart_; }
  std::uint64_t slacksStart() const noexcept { return slacksStart_; }
  std::uint64_t lowerSlacksStart() const noexcept { return lowerSlacksStart_; }
  std::uint64_t upperSlacksStart() const noexcept { return upperSlacksStart_; }

  void swap(IpmSearchDirection& other) noexcept;

private:
  std::uint64_t nbDecisions_;
  std::uint64_t nbEqualities_;
  std::uint64_t nbInequalities_;
  std::uint64_t nbLowerBounds_;
  std::uint64_t nbUpperBounds_;
  std::uint64_t multipliersStart_;
  std::uint64_t inequalityMultipliersStart_;
  std::uint64_t lowerMultipliersStart_;
  std::uint64_t upperMultipliersStart_;
  std::uint64_t slacksStart_;
  std::uint64_t lowerSlacksStart_;
  std::uint64_t upperSlacksStart_;
};

// One primal-dual point.
struct IpmIterate {
  IpmDecisionsVector x;
  IpmSlacksVector s;
  IpmMultipliersVector y;
};

}  // namespace vorlan
