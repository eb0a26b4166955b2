// The ejection-chain moves over scalar decisions, for the boolean (bool),
// integer (long long) and float (double) sums.
//
// - MoveChainPath: k decisions along a path of sums, each absorbing in one
//   sum the disturbance of the previous one; the last one must not touch
//   another equality sum.
// - MoveChainCycle: two chains grown from one start decision through two
//   of its sums, closed by one decision common to both end sums.
// - MoveChainForkPath / MoveChainForkCycle: the chain (chain B of a cycle)
//   ends in m decisions of its last sum that share its compensation; each
//   of them passes its own share on through another of its sums, where a
//   closing decision absorbs it (a closing path, or a decision common with
//   chain A's last sum).
// - MoveChainBranchPath / MoveChainBranchCycle: the chain ends in one
//   compensator, which then passes its change on through m of its other
//   sums, each closed as above.
//
// Every attempt builds the links, computes one step from the bounds of the
// decisions and the comparisons on the linking sums (or, in unit-step
// mode, moves every decision by one unit), then plans the shifts and
// writes them only when no decision moves twice and every equality sum the
// chain links through keeps its value (see ChainState). apply never
// commits: the search evaluates and calls onOutcome.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "localsearch/moves/scalar/ChainState.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BasicMoveStructure;
class BasicMoveFixedFields;
class TargetingManager;

// The value type of the sums a chain move over T walks.
template <class T>
constexpr ChainValueType chainValueTypeOf() noexcept {
  if constexpr (std::is_same_v<T, bool>) return ChainValueType::Bool;
  else if constexpr (std::is_same_v<T, long long>) return ChainValueType::Int;
  else return ChainValueType::Float;
}

// The name suffix of the type: "Bool", "Int" or "Float".
template <class T>
const char* chainTypeSuffix() noexcept;

// The forking link of a fork, and per branch the decision sharing its
// compensation, its position in the hub sum, its coefficient there and its
// direction.
struct ForkHub {
  ChainLink link;
  std::vector<std::uint32_t> decisions;
  std::vector<std::uint32_t> positions;
  std::vector<double> coefficients;
  std::vector<ChainDirection> directions;

  void reset();
};

// What every chain move holds besides its shape's own fields.
template <class T>
class ChainMoveBase : public Move {
public:
  double bonus() const override { return k_ == 2 ? 4.0 : k_ == 3 ? 2.0 : 1.0; }
  std::uint32_t k() const noexcept { return k_; }
  std::uint32_t targetingRate() const noexcept { return rate_; }
  const ChainState& state() const noexcept { return state_; }
  // Appends the sum of every link of the last attempt (chains, then
  // branches) that is an equality link; meaningful after a true apply.
  virtual void equalityLinkSums(std::vector<NodeIndex>& out) const { appendEqualitySums(state_.chain, out); }

protected:
  // Throws KernelError "Targeting rate must be smaller than 100." above 100.
  ChainMoveBase(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                TargetingManager& targeting);
  // The targeting draw and request that open every attempt.
  void target() { state_.askTargeting(*targeting_, rate_); }
  // Step computation of one branch with first delta t (see the shapes).
  void branchStep(ChainLinks& branch, double t, bool narrowComparisons);
  // The step is usable: not NaN, not infinite, not 0.
  static bool isUsableStep(double step);
  static void appendEqualitySums(const ChainLinks& links, std::vector<NodeIndex>& out) {
    for (const ChainLink& link : links) {
      if (!link.inequality) out.push_back(link.sum);
    }
  }

  ChainState state_;
  TargetingManager* targeting_;
  std::uint32_t k_;
  std::uint32_t rate_;
};

template <class T>
class MoveChainPath final : public ChainMoveBase<T> {
public:
  MoveChainPath(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
};

template <class T>
class MoveChainCycle final : public ChainMoveBase<T> {
public:
  MoveChainCycle(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                 TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
  void equalityLinkSums(std::vector<NodeIndex>& out) const override {
    this->appendEqualitySums(this->state_.chain, out);
    this->appendEqualitySums(second_, out);
  }

private:
  ChainLinks second_;
};

// What the fork and branch shapes hold besides the chain: m and the
// branches of the last attempt.
template <class T>
class ChainBranchingMoveBase : public ChainMoveBase<T> {
protected:
  // Throws KernelError (see ChainMoveBase) for the rate, and "Chain moves
  // fork or branch into 1 to 3 sums." for m outside 1..3; the name is base
  // with the type suffix, k and m.
  ChainBranchingMoveBase(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                         BasicMoveStructure& structure, TargetingManager& targeting, const char* base);
  // The equality sums of the chain, of the second chain when there is one,
  // then of the branches.
  // Step computation of every branch from the chain's change t: fork
  // branch i (hub given) from first delta -t / (m x_i) with x_i its hub
  // coefficient, a compensator's branch from t. On a cycle a branch closed
  // by a decision common with chain A does not narrow by its comparisons.
  void branchSteps(double t, const ForkHub* hub, bool cycle);
  void appendAllEqualitySums(const ChainLinks* second, std::vector<NodeIndex>& out) const {
    this->appendEqualitySums(this->state_.chain, out);
    if (second != nullptr) this->appendEqualitySums(*second, out);
    for (const ChainLinks& branch : branches_) this->appendEqualitySums(branch, out);
  }

  std::vector<ChainLinks> branches_;
  std::uint32_t m_;
};

template <class T>
class MoveChainForkPath final : public ChainBranchingMoveBase<T> {
public:
  MoveChainForkPath(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                    BasicMoveStructure& structure, TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
  void equalityLinkSums(std::vector<NodeIndex>& out) const override { this->appendAllEqualitySums(nullptr, out); }

private:
  ForkHub hub_;
};

template <class T>
class MoveChainForkCycle final : public ChainBranchingMoveBase<T> {
public:
  MoveChainForkCycle(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                     BasicMoveStructure& structure, TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
  void equalityLinkSums(std::vector<NodeIndex>& out) const override { this->appendAllEqualitySums(&second_, out); }

private:
  ChainLinks second_;
  ForkHub hub_;
};

template <class T>
class MoveChainBranchPath final : public ChainBranchingMoveBase<T> {
public:
  MoveChainBranchPath(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                      BasicMoveStructure& structure, TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
  void equalityLinkSums(std::vector<NodeIndex>& out) const override { this->appendAllEqualitySums(nullptr, out); }
};

template <class T>
class MoveChainBranchCycle final : public ChainBranchingMoveBase<T> {
public:
  MoveChainBranchCycle(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                       BasicMoveStructure& structure, TargetingManager& targeting);
  bool apply(HeuristicPulsar* pulsar) override;
  void equalityLinkSums(std::vector<NodeIndex>& out) const override { this->appendAllEqualitySums(&second_, out); }

private:
  ChainLinks second_;
};

// Fork and branch building blocks, shared by the path and cycle shapes.
//
// Copies the chain's last link into the hub and gives each of m distinct
// compensation candidates of the hub sum (no decision already in the
// attempt) a branch: its link through another of its sums (as
// ChainState::extend), moving in the hub's compensating direction.
bool forkAtHub(ChainState& state, std::uint32_t m, const ChainLinks& chain, std::vector<ChainLinks>& branches,
               ForkHub& hub);
// Links a compensator to the chain's last link, then gives that decision m
// branches through m distinct other sums of its own (its equality sums when
// it has at least m of them besides the one it was reached through).
bool branchAtCompensator(ChainState& state, std::uint32_t m, ChainLinks& chain, std::vector<ChainLinks>& branches);
// Closes every branch by a decision common to chain A's last sum and the
// branch's last sum.
bool closeBranchesAgainst(ChainState& state, const ChainLinks& a, std::vector<ChainLinks>& branches);

// Static applicability of the fork and branch shapes over T's sums: k >= 2,
// at least k + m sums of the type, and for the path shapes an inequality
// sum.
template <class T>
bool isForkOrBranchPathApplicable(std::uint32_t k, std::uint32_t m, const BasicMoveFixedFields& fields);
template <class T>
bool isForkCycleApplicable(std::uint32_t k, std::uint32_t m, const BasicMoveFixedFields& fields);
template <class T>
bool isBranchCycleApplicable(std::uint32_t k, std::uint32_t m, const BasicMoveFixedFields& fields);

}  // namespace vorlan
