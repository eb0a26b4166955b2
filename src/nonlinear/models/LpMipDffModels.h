// The LP and MIP models of a linear light DFF: they load the graph into the
// LP/MIP facade and read the facade's answer back.
//
// Both read the graph once at the origin: the objective's constant and
// gradient and each row's constant and coefficients come from one
// evaluation, one reverse sweep and one refresh of the quadratic forms at
// x = 0, which is exact because the graph is linear. The LP model also turns
// the LP duals into a lower bound that is valid whatever the LP's accuracy
// (compensated sums over the bounds), or into a proof of infeasibility.
//
// The models do not own the solution they evaluate into (nor its graph) or
// the parameters; they must outlive the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nonlinear/models/DffModelMachinery.h"
#include "nonlinear/models/LPModel.h"
#include "nonlinear/models/MIPModel.h"

namespace vorlan {

// Mapping of the facade's status byte (mipsolver::SolveStatus) to a solver
// status: optimal to OPT; primal feasible, dual feasible and feasible to
// STOP; infeasible to INCONS; anything else (no result, unbounded) to FAIL.
std::uint16_t solverStatusOfFacade(std::uint8_t facadeStatus) noexcept;

// x clamped into [lower, upper] (NaN stays NaN).
double clampIntoBounds(double x, double lower, double upper) noexcept;
// floor(x + 0.5 + 1e-6) through a 64-bit integer; -2^63 when x + 0.5 is NaN
// or the floor lies outside [-2^63, 2^63).
double roundIntegerValue(double x) noexcept;

// Asked during a build whether the run must stop (the solve's stop or
// clock); a build it stops throws MipSolverException(kInterrupted) and
// leaves the facade half loaded.
using BuildPoll = std::function<bool()>;
// The coefficients loaded between two polls of a build.
inline constexpr std::size_t kBuildPollEntries = std::size_t{1} << 14;

class MIPDffModel final : public MIPModel {
public:
  // Binds the members, quadratizes the graph and copies the variables' node
  // bounds. Use makeMIPDffModel, which refuses graphs it cannot load.
  MIPDffModel(DffSolution& solution, const NlpParameters& parameters);

  bool isDff() const override { return true; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override;
  std::int32_t nbVariables() const override;
  std::int32_t nbEqualities() const override;
  std::int32_t nbInequalities() const override;
  std::int64_t constraintSize() const override;
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return false; }
  bool hasIntegers() const override { return true; }
  const std::vector<double>& lowerBounds() const override { return core_.lower; }
  const std::vector<double>& upperBounds() const override { return core_.upper; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }

  void build(mipsolver::MipSolver& facade) override;
  // The graph does not change between runs: nothing to do.
  void update(mipsolver::MipSolver&) override {}
  double objectiveValue(const std::vector<double>& values) override;
  void readSolution(mipsolver::MipSolver& facade, SolverSolution& solution) override;

  bool quadratizationValid() const noexcept { return core_.quadratizator.valid != 0; }
  const DffModelMachinery& machinery() const noexcept { return core_; }
  // Polled by build (see BuildPoll); none by default.
  void setBuildPoll(BuildPoll poll) { buildPoll_ = std::move(poll); }
  // With it on, build gives the library each continuous column's bounds
  // narrowed to what the exact rows imply (the graph's bounds, which the
  // presolve drew from the rows' tolerance windows, may let a vertex sit
  // past an exact row by more than the model accepts). lowerBounds and
  // upperBounds stay the graph's. Off by default.
  void setExactRowBounds(bool on) noexcept { exactRowBounds_ = on; }

private:
  DffModelMachinery core_;
  // The power of two each row went to the library by (libraryRowScale).
  std::vector<double> rowScales_;
  BuildPoll buildPoll_;
  bool exactRowBounds_ = false;
};

class LPDffModel final : public LPModel {
public:
  // As MIPDffModel; also copies lpDffTrustMipsolverInconsistencies. The
  // inconsistency counters of the parameter record count the verdicts and
  // proofs of dualBound.
  LPDffModel(DffSolution& solution, const NlpParameters& parameters);

  bool isDff() const override { return true; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override;
  std::int32_t nbVariables() const override;
  std::int32_t nbEqualities() const override;
  std::int32_t nbInequalities() const override;
  std::int64_t constraintSize() const override;
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return true; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return core_.lower; }
  const std::vector<double>& upperBounds() const override { return core_.upper; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }

  void build(mipsolver::MipSolver& facade) override;
  void update(mipsolver::MipSolver&) override {}
  // Safe bound from the facade's duals (or dual ray after an infeasible
  // verdict), less the rows' tolerance windows when those are on; +inf
  // when the duals prove infeasibility, -inf when a reduced
  // cost is not finite. While lpDffTrustMipsolverInconsistencies is set the
  // library is believed instead: +inf after an infeasible verdict (but with
  // the windows on, where the verdict is the exact rows' and only the ray
  // proof over the windows decides), the
  // objective of an optimal run (no more than the Lagrangian of its duals
  // over the box, where that is finite), -inf otherwise. The equality and inequality dual vectors are
  // rewritten with the duals used (the inequality vector gets the bound
  // multipliers after the row duals); the cut duals are not read.
  double dualBound(mipsolver::MipSolver& facade, std::vector<double>* equalityDuals,
                   std::vector<double>* inequalityDuals, std::vector<double>* cutDuals,
                   bool afterInfeasible) override;
  double objectiveValue(const SolverSolution& solution) override;
  void setStart(const SolverSolution& solution, mipsolver::MipSolver& facade) override;
  void readSolution(mipsolver::MipSolver& facade, SolverSolution& solution) override;

  bool quadratizationValid() const noexcept { return core_.quadratizator.valid != 0; }
  bool trustsInconsistencies() const noexcept { return trustMipsolverInconsistencies_; }
  const DffModelMachinery& machinery() const noexcept { return core_; }
  // With windows on, the bound and the infeasibility proof of dualBound
  // leave each row the reach of its comparison's tolerance
  // (comparisonReach) times its multiplier, so that they hold for every
  // point the model accepts, not only for the exact rows. Off by default.
  void setToleranceWindows(bool on) noexcept { toleranceWindows_ = on; }
  // As MIPDffModel::setExactRowBounds. The box of dualBound's Lagrangian is
  // then the narrowed one: every point of the exact rows lies in it, and
  // with the windows off the bound holds for the exact rows alone (the
  // vertex of `x + 1000 <= 1001.5` sits at the narrowed bound 1.5 with the
  // row's dual 0; over the graph's bound 1.502 the Lagrangian gave 1.502,
  // proving nothing of the vertex). Off by default.
  void setExactRowBounds(bool on) noexcept { exactRowBounds_ = on; }
  // Polled by build (see BuildPoll); none by default.
  void setBuildPoll(BuildPoll poll) { buildPoll_ = std::move(poll); }
  // Whether `columns` (one value per column, in the graph's variables
  // order) lies on every exact row, decided exactly: each row's terms and
  // constant summed without rounding (products split by a fused
  // multiply-add, the sum an ExactFold), an equality at 0, an inequality
  // at or below it, a strict one below it. False when a product or a sum
  // leaves the doubles' exact range: undecided. The simplex's vertex meets
  // its rows within the library's primal tolerance only; where the exact
  // rows have no point the vertex still misses one of them.
  bool meetsExactRows(const std::vector<double>& columns);
  // Where `columns` misses an exact row by its rounding only: the most the
  // objective differs between `columns` and a point of the exact rows
  // within the graph's bounds proven to lie next to it (nearPointOf, at
  // most `largestBasis` active rows); none when no such point is proven.
  // A vertex of values such as 1/3 is never on an equality of integer
  // coefficients, while the exact point of its basis is.
  std::optional<double> exactRowsPointShift(const std::vector<double>& columns, std::size_t largestBasis,
                                            const std::function<bool()>& stop);

private:
  void loadOrigin();
  // The reach of row i's comparison, 0 while the windows are off.
  double rowReach(std::size_t i) const noexcept;

  DffModelMachinery core_;
  // The power of two each row went to the library by (libraryRowScale):
  // its row values are divided and its duals multiplied back by it.
  std::vector<double> rowScales_;
  bool trustMipsolverInconsistencies_;
  bool toleranceWindows_ = false;
  bool exactRowBounds_ = false;
  // The columns' bounds build gave the library (the narrowed ones while
  // exactRowBounds_ is on).
  std::vector<double> columnLower_;
  std::vector<double> columnUpper_;
  BuildPoll buildPoll_;
};

// Null unless the graph has at most one objective and is flagged linear
// (isLp for the LP model, isLinear for the MIP model), or when the
// quadratization is not valid.
std::unique_ptr<LPDffModel> makeLPDffModel(DffSolution& solution, const NlpParameters& parameters);
std::unique_ptr<MIPDffModel> makeMIPDffModel(DffSolution& solution, const NlpParameters& parameters);

}  // namespace vorlan
