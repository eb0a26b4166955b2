// The cutting planes of the mixed-integer nonlinear branch and bound and
// the RLT (reformulation-linearization) separator that finds them.
//
// The separator multiplies a linear row sum a_t x_t + c <= 0 of the factored
// model by a bound factor (x_i - l_i) >= 0 or (u_i - x_i) >= 0 of a variable
// x_i that takes part in products, replaces every product x_i x_t of the
// expansion by the model's product variable where there is one and by a
// linear underestimator otherwise, and keeps the inequalities the current
// relaxation solution violates. The factors use the bounds of the model's
// domain at the call, i.e. the box of the node being separated, so a cut is
// valid inside that box only: every cut carries the number of its node and
// a node receives only the cuts of itself and of its ancestors.
//
// Rigour: the coefficients of a cut are computed at round-to-nearest while
// a bound on the rounding error of every coefficient and of the constant is
// carried along (error-free transformations). When an operation was
// inexact, the constant is lowered by the error bound times the largest
// magnitude of each variable over the box, so that the cut still holds at
// every feasible point of the box; a cut whose inexact coefficient sits on
// a variable without finite bounds cannot be made safe and is not built.
//
// The separator reads the model's occurrence lists of the linear rows and
// its bilinear and square relations; the indexes must be current.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/hooks/Traceable.h"

namespace vorlan {

class FactoredModel;

// A linear cut sum a_t x_t + c <= 0 valid in the box of the node whose
// relaxation solution produced it. It behaves as a linear inequality row
// except that it never tightens bounds and never locks variables.
class Cut : public SparseLinearConstraint {
public:
  Cut() = default;
  // The terms and the constant of `function`, taken as given.
  Cut(const SparseLinearFunction& function, std::uint64_t nodeTag)
      : SparseLinearConstraint(function), nodeTag(nodeTag) {}

  void inferIntegrality(FactoredDomain&) override {}
  void tightenBounds(FactoredDomain&) override {}
  void propagateLocks(DirectionTracker&, std::uint8_t) override {}
  // "-c >= terms", as a linear inequality row.
  std::string toString() const override;

  // Fewer than two terms, or the largest coefficient magnitude divided by
  // the smallest below 10000 (a zero coefficient rejects the cut).
  bool hasModerateRange() const noexcept;

  std::uint64_t nodeTag = 0;  // number of the node the cut was found at
};

// Which bound factor multiplies a row: (x_i - l_i) or (u_i - x_i).
enum class FactorSide : std::uint8_t { Lower, Upper };

// A linear function p x + q y + r <= d x y over the box [lx, ux] x [ly, uy].
struct ProductUnderestimator {
  bool valid = false;
  double p = 0.0;  // on x
  double q = 0.0;  // on y
  double r = 0.0;
};

// The McCormick inequality of d x y on the box that suits the signs and the
// finite bounds (with a fixed factor folded into the constant); not valid
// when the needed bounds are infinite. Values computed at nearest; the
// separator keeps its own error bounds.
ProductUnderestimator boundedProductUnderestimator(double d, double lx, double ux, double ly, double uy) noexcept;

class RltSeparator {
public:
  // The kind of one term x_t of the row being multiplied by x_i's factor.
  enum TermKind : std::uint8_t {
    kProductVariable = 1,  // x_i x_t has a product variable
    kBinarySquare = 2,     // t == i and x_i is binary: x_i^2 = x_i
    kSquare = 3,           // t == i, no square variable, x_i not binary
    kMissingProduct = 5,   // no product variable
  };

  // The cuts of one round at the point x (one value per variable of the
  // model), tagged with nodeTag, in the order found.
  std::vector<Cut> separate(const std::vector<double>& x, std::uint64_t nodeTag);

  // map[i][j] = k for x_k = x_i x_j: bilinear relations in model order
  // (later ones win), then map[x][x] = y for the squares y = x^2.
  void buildProductMap();
  // Updates a row mark from the disagreement of c x_k with c x_i x_j (c
  // the row's coefficient of x_j): 2 when c x_k is greater, 1 when it is
  // smaller (either becomes 3 when the mark was already set).
  static void markRow(std::uint8_t& mark, double c, double xk, double xi, double xj) noexcept;
  // Classifies the row's terms for x_i and builds the candidate of `side`;
  // false when no candidate can be built.
  bool classifyTerms(const SparseLinearFunction& row, std::uint64_t i, FactorSide side, Cut& candidate);
  // The candidate s (x_i - b) (row) <= 0 linearised with the term kinds of
  // classifyTerms; false when it cannot be built.
  bool buildCut(const SparseLinearFunction& row, std::uint64_t i, FactorSide side, double b, Cut& candidate);

  FactoredModel* model = nullptr;  // not owned
  double eps = 1e-6;
  std::uint32_t maxMissing = 10;

  // Working structures of one separation.
  std::vector<std::map<std::uint64_t, std::uint64_t>> productMap;
  std::vector<std::uint8_t> ineqMarks;
  std::vector<std::uint8_t> eqMarks;
  std::vector<std::uint8_t> termKinds;
  std::vector<std::uint64_t> termProducts;

private:
  void tryCandidate(const SparseLinearFunction& row, std::uint64_t i, FactorSide side, const std::vector<double>& x,
                    std::uint64_t nodeTag, std::vector<Cut>& cuts);
};

// The pool of the cuts found so far and the selection for the node about to
// be solved. Enabled when minlpMaxSepaCuts is not 0 and the model has a
// bilinear relation; a disabled manager finds nothing.
class CutManager : public Traceable {
public:
  CutManager(const MinlpParameters& parameters, FactoredModel& model);

  // Separates at the node's relaxation solution x; appends the cuts to the
  // pool and returns their number (0 when disabled). Traces
  // "[SEPA] RLT found N new cuts." above trace level 7.
  std::uint64_t separate(const std::vector<double>& x, std::uint64_t nodeTag);
  // Selects, in pool order, the cuts whose tag is in `path` (the node and
  // its ancestors), at most minlpMaxSepaCuts of them.
  void selectCuts(const std::vector<std::uint64_t>& path);
  // Whether some cut of the pool was found at the node numbered `nodeTag`.
  bool hasCutsTagged(std::uint64_t nodeTag) const { return tags_.count(nodeTag) != 0; }
  // "[SEPA] Cutmanager stores P of which S are selected." above level 7.
  void traceCutPool();

  bool enabled() const noexcept { return enabled_; }
  const std::vector<Cut>& pool() const noexcept { return pool_; }
  const std::vector<Cut>& selectedCuts() const noexcept { return selectedCuts_; }
  const std::vector<std::uint64_t>& selectedIndices() const noexcept { return selectedIndices_; }
  RltSeparator& separator() noexcept { return separator_; }

private:
  const MinlpParameters* parameters_;  // not owned
  std::vector<Cut> pool_;              // in the order found; only grows
  std::vector<Cut> selectedCuts_;
  std::vector<std::uint64_t> selectedIndices_;  // pool index of each selected cut
  std::unordered_set<std::uint64_t> tags_;      // the tags of the pool's cuts
  RltSeparator separator_;
  bool enabled_ = false;
};

}  // namespace vorlan
