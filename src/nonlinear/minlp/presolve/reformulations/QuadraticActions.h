// Presolve actions on the quadratic functions of a factored model.
//
// QuadraticSimplifier ("QUAD") replaces every isolated bilinear term t x y
// of a function (neither x nor y in another quadratic term of it) by t z
// with z = x y a product variable defined through a bilinear relation. In
// the objective, a product with a wide factor range and linear terms on its
// factors is first translated so that those linear terms go into the
// product: t x y + c_x x + c_y y = t (x + c_y / t)(y + c_x / t) - c_x c_y / t.
// A function is rewritten only when it has such a term; then the squares of
// binaries among its non-isolated terms become linear terms as well.
//
// QuadraticLinearizer ("QLIN") turns every quadratic function into a linear
// one over auxiliary variables: a square with the variable's own linear
// term completed, c v^2 + b v = c (v + b / 2c)^2 - b^2 / 4c, becomes c s with
// s = (v + b / 2c)^2 a square relation; a product x y becomes a product
// variable; the square of a binary becomes the binary itself. Products and
// squares already defined by relations of the model are reused. It works on
// models whose quadratic-model flag (keepQuadratic) is clear.
//
// Both push only the records of the variables they create: the new
// variables are functions of the old ones and their values are dropped by
// the postsolve.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class SparseQuadraticFunction;

class QuadraticSimplifier final : public PresolveAction {
public:
  // Ranges wider than the inverse of this make an objective product wide.
  static constexpr double kWideRangeInverse = 1.5e-8;
  static constexpr double kDropThreshold = 1e-12;

  QuadraticSimplifier() : PresolveAction("QUAD") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<QuadraticSimplifier>(*this); }
  void apply(Presolver& presolver, int unused) override;

  // Rewrites the isolated products of f; returns whether f changed.
  bool simplifyFunction(Presolver& presolver, SparseQuadraticFunction& f, bool isObjective, bool isEquality);

  // Working storage, rebuilt at every execution.
  std::unordered_map<std::uint64_t, std::uint64_t> products;  // key (min << 32) | max
  std::uint64_t variableCount = 0;
  std::vector<std::uint64_t> offDiagonalCount;
  std::vector<std::uint64_t> squareCount;
  std::vector<std::int64_t> linearPosition;

private:
  struct Candidate {
    std::uint64_t i;
    std::uint64_t j;
    double ci;
    double cj;
    double t;
  };
  std::uint64_t productOf(Presolver& presolver, std::uint64_t a, std::uint64_t b);
  void resetCounters(const SparseQuadraticFunction& f);
};

class QuadraticLinearizer final : public PresolveAction {
public:
  static constexpr double kConstantThreshold = 1e-12;

  QuadraticLinearizer() : PresolveAction("QLIN") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<QuadraticLinearizer>(*this); }
  void apply(Presolver& presolver, int unused) override;

  // The variable s with s = (x + shift)^2, created when unknown.
  std::uint64_t squareOf(Presolver& presolver, std::uint64_t x, double shift);
  // Rewrites f without quadratic terms.
  void linearizeFunction(Presolver& presolver, SparseQuadraticFunction& f);

  // Working storage, rebuilt at every execution.
  std::unordered_map<std::uint64_t, std::uint64_t> products;  // key (first << 32) | second
  std::map<std::pair<std::uint64_t, double>, std::uint64_t> squares;
  std::vector<std::int64_t> completed;
  std::vector<std::pair<std::uint64_t, double>> binarySquares;
  std::uint64_t variableCount = 0;
};

}  // namespace vorlan
