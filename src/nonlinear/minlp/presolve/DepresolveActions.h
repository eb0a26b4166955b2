// The postsolve records of the mixed-integer nonlinear presolve, one class
// per kind of change. Each stores what its postsolve step needs to recompute
// the values the change removed or renamed, and, where a start point must be
// carried into the presolved model, its forward step.
//
// Variable fields are 64-bit indices into the value vector, in the
// numbering of the model at the time the record was pushed. The records
// that copy a function or relation keep a private copy: later presolve
// changes of the model never reach them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

namespace vorlan {

// The marker of a removed variable in a kept list.
inline constexpr std::uint64_t kRemovedVariable = 2147483647;

// A variable was appended to a model that had `oldCount` variables.
class NewVariableCleaner final : public DepresolveAction {
public:
  explicit NewVariableCleaner(std::uint64_t oldCount) : oldCount(oldCount) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // Drops the last value.
  void postsolve(std::vector<double>& values) const override;
  // Appends NaN, to be completed.
  void presolve(std::vector<double>& values) const override;
  bool needsCompletion() const override { return true; }
  std::string describe() const override;

  std::uint64_t oldCount;
};

// Removed variables that nothing else computes, with the value each takes.
class VariablesFixer final : public DepresolveAction {
public:
  VariablesFixer(std::vector<std::uint64_t> variables, std::vector<double> values)
      : variables(std::move(variables)), values(std::move(values)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::vector<std::uint64_t> variables;
  std::vector<double> values;
};

// A dense renumbering: new variable i was old variable kept[i] (kept
// increasing); with `identity` only trailing variables were removed and
// kept is empty.
class VariablesReorderer final : public DepresolveAction {
public:
  VariablesReorderer(std::vector<std::uint64_t> kept, bool identity, std::uint64_t oldCount,
                     std::uint64_t newCount)
      : kept(std::move(kept)), identity(identity), oldCount(oldCount), newCount(newCount) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // Back to oldCount entries, NaN at the removed positions.
  void postsolve(std::vector<double>& values) const override;
  // The kept values, in the new order.
  void presolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::vector<std::uint64_t> kept;
  bool identity;
  std::uint64_t oldCount;
  std::uint64_t newCount;
};

// Variables permuted: new position i holds old variable p[i].
class VariablesPermuter final : public DepresolveAction {
public:
  explicit VariablesPermuter(std::vector<std::uint64_t> permutation) : permutation(std::move(permutation)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // v[i] = old v[p[i]].
  void postsolve(std::vector<double>& values) const override;
  // v[p[i]] = old v[i].
  void presolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::vector<std::uint64_t> permutation;
};

// Variables replaced by duplicates of theirs.
class DuplicatesHandler final : public DepresolveAction {
public:
  DuplicatesHandler(std::vector<std::uint64_t> variables, std::vector<std::uint64_t> replacements)
      : variables(std::move(variables)), replacements(std::move(replacements)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // v[variable k] = v[replacement k], in list order.
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::vector<std::uint64_t> variables;
  std::vector<std::uint64_t> replacements;
};

// y stands for sum r_k x_k of members within their bounds.
class SubSumDesaggregator final : public DepresolveAction {
public:
  SubSumDesaggregator(std::uint64_t y, double lower, double upper, std::vector<std::uint64_t> members,
                      std::vector<double> ratios, std::vector<double> memberLowers,
                      std::vector<double> memberUppers)
      : y(y), lower(lower), upper(upper), members(std::move(members)), ratios(std::move(ratios)),
        memberLowers(std::move(memberLowers)), memberUppers(std::move(memberUppers)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // Distributes v[y] over the members: each starts at its bound value
  // nearest to 0, then the members move to their goal bounds in order of
  // increasing capacity until the rest fits into one of them.
  void postsolve(std::vector<double>& values) const override;
  // v[y] = sum r_k v[x_k].
  void presolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::uint64_t y;
  double lower;
  double upper;
  std::vector<std::uint64_t> members;
  std::vector<double> ratios;
  std::vector<double> memberLowers;
  std::vector<double> memberUppers;
};

// A change of the start point only: the forward step calls `modifier`.
class SolutionModifier final : public DepresolveAction {
public:
  explicit SolutionModifier(std::function<void(std::vector<double>&)> modifier) : modifier(std::move(modifier)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  void postsolve(std::vector<double>&) const override {}
  void presolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::function<void(std::vector<double>&)> modifier;
};

// Variable j was solved from f = 0, f linear in j.
class PivotQuadratic final : public DepresolveAction {
public:
  PivotQuadratic(SparseQuadraticFunction function, std::uint64_t pivot, double lower, double upper, bool integer)
      : function(std::move(function)), pivot(pivot), lower(lower), upper(upper), integer(integer) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // v[j] = -rest / b clamped into [lower, upper], rounded when integer.
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  SparseQuadraticFunction function;
  std::uint64_t pivot;
  double lower;
  double upper;
  bool integer;
};

// y = f(x) for the unary kinds 0 exp, 1 log, 2 sqrt, 3 square, 4 power.
class PivotUnary final : public DepresolveAction {
public:
  PivotUnary(std::uint64_t x, std::uint64_t y, bool inverted, std::int16_t kind, double lower, double upper,
             double exponent, bool integer)
      : x(x), y(y), inverted(inverted), kind(kind), lower(lower), upper(upper), exponent(exponent),
        integer(integer) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // Not inverted: v[y] = f(v[x]) (lower for -infinity); inverted: v[x]
  // from v[y] by the inverse of f within [lower, upper].
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::uint64_t x;
  std::uint64_t y;
  bool inverted;
  std::int16_t kind;
  double lower;  // bounds of the pivoted variable
  double upper;
  double exponent;
  bool integer;
};

// y = cos, sin or tan of x (kinds 0, 1, 2).
class PivotTrigo final : public DepresolveAction {
public:
  PivotTrigo(std::uint64_t x, std::uint64_t y, bool inverted, std::int16_t kind, double lower, double upper)
      : x(x), y(y), inverted(inverted), kind(kind), lower(lower), upper(upper) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::uint64_t x;
  std::uint64_t y;
  bool inverted;
  std::int16_t kind;
  double lower;
  double upper;
};

// y = x^(2k + 1).
class PivotPower final : public DepresolveAction {
public:
  PivotPower(std::uint64_t x, std::uint64_t y, std::uint64_t k, bool inverted) : x(x), y(y), k(k), inverted(inverted) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::uint64_t x;
  std::uint64_t y;
  std::uint64_t k;
  bool inverted;
};

// x y = c, y pivoted.
class PivotProduct final : public DepresolveAction {
public:
  PivotProduct(std::uint64_t x, std::uint64_t y, double c, double lower, double upper)
      : x(x), y(y), c(c), lower(lower), upper(upper) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // v[y] = c / v[x]; the midpoint of y's bounds when v[x] is 0.
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::uint64_t x;
  std::uint64_t y;
  double c;
  double lower;
  double upper;
};

// z = x y, or z = x / y with `division`.
class PivotBilinear final : public DepresolveAction {
public:
  PivotBilinear(std::uint64_t z, std::uint64_t x, std::uint64_t y, bool division)
      : z(z), x(x), y(y), division(division) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::uint64_t z;
  std::uint64_t x;
  std::uint64_t y;
  bool division;
};

// y = |x|.
class PivotAbs final : public DepresolveAction {
public:
  PivotAbs(std::uint64_t x, std::uint64_t y, bool inverted, double lower, double upper, bool integer)
      : x(x), y(y), inverted(inverted), lower(lower), upper(upper), integer(integer) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // Inverted: v[x] = v[y] when it lies in [lower, upper] (relative 1e-12),
  // else -v[y].
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::uint64_t x;
  std::uint64_t y;
  bool inverted;
  double lower;
  double upper;
  bool integer;
};

// z = (x op value), op by kind: 0 >=, 1 <=, 2 ==.
class PivotComparison final : public DepresolveAction {
public:
  PivotComparison(std::uint64_t x, std::uint64_t z, std::uint16_t kind, double value, bool inverted, double lower,
                  double upper)
      : x(x), z(z), kind(kind), value(value), inverted(inverted), lower(lower), upper(upper) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // Inverted: z = 1 gives x = value; z = 0 a bound of x on which the
  // comparison is false; any other z NaN.
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::uint64_t x;
  std::uint64_t z;
  std::uint16_t kind;
  double value;
  bool inverted;
  double lower;  // bounds of x
  double upper;
};

// The result of a min relation recomputed from its operands.
class PivotMin final : public DepresolveAction {
public:
  explicit PivotMin(MinRelation relation) : relation(std::move(relation)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  MinRelation relation;
};

class PivotMax final : public DepresolveAction {
public:
  explicit PivotMax(MaxRelation relation) : relation(std::move(relation)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  MaxRelation relation;
};

// The result of a piecewise-linear relation recomputed from its argument.
class PivotPiecewise final : public DepresolveAction {
public:
  explicit PivotPiecewise(PiecewiseRelation relation) : relation(std::move(relation)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  PiecewiseRelation relation;
};

// Affine changes v[target] = a v[source] + b, clamped to [lower, upper].
class PivotTwoVars final : public DepresolveAction {
public:
  struct Entry {
    std::uint32_t target = 0;
    std::uint32_t source = 0;
    double a = 1.0;
    double b = 0.0;
    double lower = 0.0;
    double upper = 0.0;
  };

  explicit PivotTwoVars(std::vector<Entry> entries) : entries(std::move(entries)) {}
  std::unique_ptr<DepresolveAction> clone() const override;
  // Entries in order: v[target] = max(lower, min(upper, fma(a, v[source], b))).
  void postsolve(std::vector<double>& values) const override;
  std::string describe() const override;

  std::vector<Entry> entries;
};

}  // namespace vorlan
