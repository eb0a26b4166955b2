// Presolve action "TRSQ": the linear equality between two squares of
// affine functions of one variable.
//
// For square relations y0 = w0^2 and yj = wj^2 whose arguments are affine
// in a common variable x (w = x itself, or w tied to x by a two-term linear
// equality), w0 = g x + l and wj = h x + m give
//
//   2 g h C x + h^2 y0 - g^2 yj + B = 0,  C = m g - l h,  B = g^2 m^2 - h^2 l^2,
//
// which the action adds (scaled up when every coefficient is below 1).
// When the arguments are proportional (C = 0), y0 = w0^2 follows from the
// other square and the new equality, and its relation is deleted. An
// equality already present over the same variables is not added again.
// The action adds no variable and pushes no postsolve record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class FactoredModel;

// Whether some live linear equality has no variable other than a and b;
// scans the equalities of whichever has fewer occurrences (a on a tie).
bool hasEqualityWithin(const FactoredModel& model, std::uint64_t a, std::uint64_t b);

class ImplicitSquareTranslationFinder final : public PresolveAction {
public:
  static constexpr double kTiny = 1e-12;

  ImplicitSquareTranslationFinder() : PresolveAction("TRSQ") {}
  std::unique_ptr<PresolveAction> clone() const override {
    return std::make_unique<ImplicitSquareTranslationFinder>(*this);
  }
  void apply(Presolver& presolver, int unused) override;

  // One candidate per live square relation whose argument is w, as
  // w = scale * current + offset.
  void collectSquares(const FactoredModel& model, std::uint64_t w, double scale, double offset);
  void combine(Presolver& presolver, std::size_t first, std::size_t other);

  std::uint64_t current = 0;
  std::vector<std::uint64_t> arguments;
  std::vector<double> scales;
  std::vector<double> offsets;
  std::vector<std::uint64_t> squares;
  std::vector<std::uint64_t> relations;
};

}  // namespace vorlan
