// The two-variable rows of the convex relaxation, on the argument x and the
// result y of a relation (BinaryConstraint's `argument` and `result`):
//
// - OddPowerOver: y <= over(x) for y = x^n, n = 2k + 1, over(x) being x^n
//   for x < threshold and slope x + intercept from the threshold on (the
//   concave envelope of the curve over a box);
// - OddPowerUnder: y >= under(x), under(x) being slope x + intercept up to
//   the threshold and x^n beyond it (the convex envelope);
// - ProductRelaxation: the rotated second-order cone
//   sqrt((ex x - ey y)^2 + 4 |k|) - (ex x + ey y) <= 0 of x * y = k on a box
//   where neither factor changes sign, ex and ey the signs of x and y; it
//   holds exactly when ex ey x y >= |k| and ex x + ey y >= 0.
//
// The owner of a row writes its parameters for the current bounds (the
// envelopes of the power relation through setEnvelope, the signs of the
// factors) and rewrites them at every bound change. A NaN threshold, resp. a NaN `signX`,
// switches the row off: it evaluates to 0 with zero derivatives and is not
// valid. A new row is switched off until its owner writes its parameters.
//
// The values and derivatives follow the shared calling order: evaluate,
// computeDerivatives, then the derivative operations at the same point
// (the power rows' derivatives read the power that evaluate cached, the
// product row's its cached root). The gradient, Hessian and counting
// operations are BinaryConstraint's.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BinaryRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/minlp/relaxations/RelaxationConstraint.h"

namespace vorlan {

// The parameters and scaling shared by the two power rows.
class OddPowerRelaxation : public RelaxationConstraint, public BinaryConstraint {
public:
  // The exponent 2k + 1 as a double.
  double exponent() const noexcept { return 2.0 * static_cast<double>(halfExponent) + 1.0; }

  // Takes the threshold, slope and intercept of one envelope of the power
  // relation computed for x in [lowerX, upperX], the intercept moved outward
  // (up for the over-row, down for the under-row) by a bound on the
  // rounding errors of the envelope's coefficients and of the curve over
  // the part of the range where the line is used, so that the row holds at
  // every point of the curve in the range. A margin that is not finite (an
  // infinite end in that part, an overflowing power) switches the row off.
  void setEnvelope(const OddPowerEnvelope& envelope, double lowerX, double upperX) noexcept;

  bool isValid() const override { return threshold == threshold; }
  // By relaxationScaling, from the linear piece's coefficients (slope, 1):
  // 1 and 2: 1 / max(1, |slope|); 3: 1 / sqrt|slope| (1 for a zero slope);
  // 4: 1 / sqrt(slope^2 + 1); any other: 1.
  double scalingFactor(const NlpParameters& parameters, const std::vector<double>& lowerBounds,
                       const std::vector<double>& upperBounds, std::vector<double>& work) const override;

  std::uint64_t halfExponent = 1;  // k
  double threshold = std::numeric_limits<double>::quiet_NaN();
  double slope = 0.0;
  double intercept = 0.0;

  OddPowerRelaxation(const OddPowerRelaxation&) = default;
  OddPowerRelaxation(OddPowerRelaxation&&) = default;
  OddPowerRelaxation& operator=(const OddPowerRelaxation&) = default;
  // A copy: the constraint interface is reached through both bases, and a
  // defaulted move would move it twice. Every field is a number.
  OddPowerRelaxation& operator=(OddPowerRelaxation&& other) noexcept {
    return *this = static_cast<const OddPowerRelaxation&>(other);
  }

protected:
  OddPowerRelaxation(std::uint64_t x, std::uint64_t y, std::uint64_t k) noexcept
      : BinaryConstraint(x, y), halfExponent(k) {}

  // x^n by k products x * x * c from c = x.
  double power(double x) const noexcept;
  // +1 when the line bounds the curve from above, -1 from below.
  virtual double lineSide() const noexcept = 0;
};

// y - over(x) <= 0.
class OddPowerOver final : public OddPowerRelaxation {
public:
  OddPowerOver(std::uint64_t x, std::uint64_t y, std::uint64_t k) noexcept : OddPowerRelaxation(x, y, k) {}

  // y - x^n (x^n cached) for x < threshold, else y - slope x - intercept
  // summed without rounding loss (+infinity when not finite); 0 when off.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>& point) override;
  // "x<y> <= x<x>^<n>, x<x> below <t>" and, on a second line,
  // "x<y> <= <slope> * x<x> + <intercept>, x<x> above <t>".
  std::string toString() const override;

private:
  double lineSide() const noexcept override { return 1.0; }
};

// under(x) - y <= 0.
class OddPowerUnder final : public OddPowerRelaxation {
public:
  OddPowerUnder(std::uint64_t x, std::uint64_t y, std::uint64_t k) noexcept : OddPowerRelaxation(x, y, k) {}

  // x^n - y (x^n cached) for x > threshold, else slope x + intercept - y
  // summed without rounding loss (+infinity when not finite); 0 when off.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>& point) override;
  // "x<y> >= x<x>^<n>, x<x> above <t>" and, on a second line,
  // "x<y> >= <slope> * x<x> + <intercept>, x<x> below <t>".
  std::string toString() const override;

private:
  double lineSide() const noexcept override { return -1.0; }
};

class ProductRelaxation final : public RelaxationConstraint, public BinaryConstraint {
public:
  // x * y = k.
  ProductRelaxation(std::uint64_t x, std::uint64_t y, double k) noexcept : BinaryConstraint(x, y), constant(k) {}
  ProductRelaxation(const ProductRelaxation&) = default;
  ProductRelaxation(ProductRelaxation&&) = default;
  ProductRelaxation& operator=(const ProductRelaxation&) = default;
  // A copy, as for the power rows.
  ProductRelaxation& operator=(ProductRelaxation&& other) noexcept {
    return *this = static_cast<const ProductRelaxation&>(other);
  }

  // S - (ex x + ey y) with S = sqrt((ex x - ey y)^2 + 4 |k|); S and the value
  // cached. 0 when off.
  double evaluate(const std::vector<double>& point) override;
  // From the cached root.
  void computeDerivatives(const std::vector<double>& point) override;

  bool isValid() const override { return signX == signX; }
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // "sqrt((epsx x<x>-epsy x<y>) + 4) - (x<x>+x<y>) <= 0,epsx = <ex>, epsy = <ey>".
  std::string toString() const override;

  double constant;  // k
  double root = 0.0;  // S at the last evaluation
  double signX = std::numeric_limits<double>::quiet_NaN();
  double signY = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace vorlan
