/*
 * Builds ejection chains over sums: a decision moves, the sum it disturbs is rebalanced by another
 * decision, and so on until the chain closes, splits into branches or meets a second chain. Each
 * apply runs the same stages on one shared ChainState: target, grow, fork or branch if the shape
 * does, close, size the step, plan, then check and write. Sizing works on changes per unit of
 * step, narrows a common interval with them and picks the step last. A stage that fails ends the
 * attempt, and values are written only once the plan has passed the balance check. The stages
 * depend on what earlier ones left in the state and in the links, so their order matters.
 */
#include "localsearch/moves/scalar/ChainMoves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/MoveStructures.h"

namespace vorlan {

namespace {

constexpr double kStepInf = std::numeric_limits<double>::infinity();
// Room for the branches of the largest forks built by the factory.
constexpr std::size_t kReservedBranches = 3;

// Has to run before the narrowing calls of an attempt, which cut this interval down; otherwise the
// bounds of an earlier attempt would still apply.
void openChainInterval(ChainState& state) {
  state.lower = -kStepInf;
  state.upper = kStepInf;
}

// A new branch holding one link of `decision` at `position` of `sum`.
ChainLink makeBranchLink(const ChainState& state, NodeIndex decision, NodeIndex sum, std::uint32_t position,
                     ChainDirection direction, bool inequality) {
  ChainLink link;
  link.decision = decision;
  link.position = position;
  link.coefficient = state.coefficientAt(sum, position);
  link.direction = direction;
  // Derived from the direction and the coefficient, so both have to be set first.
  link.sumDirection = sumDirectionOf(direction, link.coefficient);
  link.sum = sum;
  link.inequality = inequality;
  return link;
}

// The start link and k - 2 growth links of a path-shaped chain.
bool growPathChain(ChainState& state, ChainLinks& chain, std::uint32_t k) {
  if (!state.startChain(chain)) return false;
  // Written as g + 2 < k because k - 2 would wrap around for an unsigned k below 2. For k = 4 it
  // grows twice, which gives three links with the start.
  for (std::uint32_t g = 0; g + 2 < k; ++g) {
    if (!state.growChain(chain)) return false;
  }
  return true;
}

// Both chains of a cycle grown to k decisions; chain B (b) is then the one
// whose last sum has the fewer compensation candidates, the fork or branch
// end.
bool growOrientedCycle(ChainState& state, ChainLinks& a, ChainLinks& b, std::uint32_t k) {
  if (!state.startCycle(a, b) || !state.growCycle(a, b, k)) return false;
  // The swap exchanges the contents, so the callers' names a and b keep their roles. With 3
  // candidates for a and 7 for b it swaps, and b then ends at the sum with 3; on a tie nothing
  // moves.
  if (state.compensationCount(a.back()) < state.compensationCount(b.back())) std::swap(a, b);
  return true;
}

// Stops at the first branch that cannot be closed. Branches closed before it stay as they are,
// which is harmless because the callers give up and clear the list at the next attempt.
bool closeBranchPaths(ChainState& state, std::vector<ChainLinks>& branches) {
  for (ChainLinks& branch : branches) {
    if (!state.closePath(branch.back())) return false;
  }
  return true;
}

// Path steps: the open interval narrowed by the chain from first delta 1
// and the comparisons on its first sum.
void pathChainStep(ChainState& state, ChainLinks& chain) {
  openChainInterval(state);
  // With a first delta of 1 the later deltas are changes per unit of step. They must be propagated
  // before narrowByLinks, which works on them.
  propagateChainDeltas(chain, 1.0);
  state.narrowByLinks(chain);
  state.narrowByComparisons(chain.front());
}

// Cycle steps: the open interval narrowed by both chains from first delta 1,
// each by its links.
void chainCycleStep(ChainState& state, ChainLinks& a, ChainLinks& b) {
  // The interval is opened once and not again between the chains, so the step found has to suit
  // both of them.
  openChainInterval(state);
  propagateChainDeltas(a, 1.0);
  state.narrowByLinks(a);
  propagateChainDeltas(b, 1.0);
  state.narrowByLinks(b);
}

// Chain A's decisions, then chain B's compensators: the start moves once
// (as A's first link), the closing decision once (with B's delta).
void planChainCycles(ChainState& state, const ChainLinks& a, const ChainLinks& b) {
  state.planLinkDecisions(a);
  for (const ChainLink& link : b) {
    // The link holds a delta per unit, so it is scaled here: step 3 with a delta of -0.5 plans a
    // shift of -1.5. Links without a compensator are passed over.
    if (link.hasCompensator()) state.planShift(link.compensator, link.compensatorDirection, state.step * link.compensatorDelta);
  }
}

// Plans the compensators of the branches, and their own decisions only when asked. Fork branches
// each start from a decision of their own and need it. Branches at a compensator all start from
// the same decision, which the trunk has already planned; planning it again here would shift it
// once more per branch.
void planChainBranches(ChainState& state, const std::vector<ChainLinks>& branches, bool decisions) {
  for (const ChainLinks& branch : branches) {
    if (decisions) state.planLinkDecisions(branch);
    for (const ChainLink& link : branch) {
      if (link.hasCompensator()) {
        state.planShift(link.compensator, link.compensatorDirection, state.step * link.compensatorDelta);
      }
    }
  }
}

// Writes the plan when it is balanced over the chains and branches given.
bool writeBalancedPlan(ChainState& state, const ChainLinks* a, const ChainLinks* b,
                       const std::vector<ChainLinks>* branches) {
  // Room for two chains and three branches. The fill below has no bound test and relies on
  // checkBranchCount having limited m in the constructor.
  std::array<const ChainLinks*, 2 + kReservedBranches> lists{};
  std::size_t n = 0;
  if (a != nullptr) lists[n++] = a;
  if (b != nullptr) lists[n++] = b;
  if (branches != nullptr) {
    for (const ChainLinks& branch : *branches) lists[n++] = &branch;
  }
  if (!state.isBalancedPlan(std::span<const ChainLinks* const>(lists.data(), n))) {
    // A refused plan is dropped at once, so that none of its shifts remain in the state.
    state.clearPlan();
    return false;
  }
  state.writePlan();
  return true;
}

// A rate of exactly 100 passes; 101 is the first one refused.
void checkChainRate(std::uint32_t rate) {
  if (rate > 100) throw KernelError("Targeting rate must be smaller than 100.");
}

// The fork and branch shapes split one change over m sums, and the plan
// check holds room for that many branches.
void checkBranchCount(std::uint32_t m) {
  // m = 0 is refused as well because branchSteps divides by m.
  if (m == 0 || m > kReservedBranches) throw KernelError("Chain moves fork or branch into 1 to 3 sums.");
}

// The type suffix keeps the moves of the three value types apart: "ChainPath" becomes
// "ChainPathInt" for long long. The overload below also puts m into the name, so that forks into 2
// and 3 sums differ.
template <class T>
std::string chainMoveName(std::uint32_t k, const char* base) {
  return makeMoveName(k, std::string(base) + chainTypeSuffix<T>());
}
template <class T>
std::string chainMoveName(std::uint32_t k, std::uint32_t m, const char* base) {
  return makeMoveNameWithParam(k, static_cast<double>(m), std::string(base) + chainTypeSuffix<T>());
}

std::uint32_t chainSumCount(ChainValueType type, const BasicMoveFixedFields& f) {
  switch (type) {
    case ChainValueType::Bool: return f.sumsOfBools().count();
    case ChainValueType::Int: return f.intSums().count();
    // Float leaves the switch for the return below, which gives the function a result on every
    // path.
    case ChainValueType::Float: break;
  }
  return f.floatSums().count();
}
// Sums that are not fixed, by value type. The path shapes need at least one.
std::uint32_t chainInequalitySumCount(ChainValueType type, const BasicMoveFixedFields& f) {
  switch (type) {
    case ChainValueType::Bool: return f.notFixedBoolSums().count();
    case ChainValueType::Int: return f.freeIntSums().count();
    case ChainValueType::Float: break;
  }
  return f.freeFloatSums().count();
}

}  // namespace

template <>
const char* chainTypeSuffix<bool>() noexcept {
  return "Bool";
}
template <>
const char* chainTypeSuffix<long long>() noexcept {
  return "Int";
}
template <>
const char* chainTypeSuffix<double>() noexcept {
  return "Float";
}

// Called before the trunk is grown, so an attempt that fails early does not leave the hub of the
// previous one behind. clear keeps the capacity of the vectors for the next attempt.
void ForkHub::reset() {
  link = ChainLink{};
  link.position = 0;
  link.inequality = true;
  decisions.clear();
  positions.clear();
  coefficients.clear();
  directions.clear();
}

// ---------------------------------------------------------------------------
// Fork and branch building blocks

bool forkAtHub(ChainState& state, std::uint32_t m, const ChainLinks& chain, std::vector<ChainLinks>& branches,
               ForkHub& hub) {
  hub.link = chain.back();
  hub.decisions.clear();
  hub.positions.clear();
  hub.coefficients.clear();
  hub.directions.clear();
  const NodeIndex sum = hub.link.sum;
  // The decisions picked have to push the hub sum against the change the chain made there: if the
  // last link raised the sum, candidates that lower it are wanted.
  const ChainDirection c = flipDirection(hub.link.sumDirection);
  const bool up = c == ChainDirection::Increase;
  const Dag& dag = state.dag();
  const Node& handler = dag.handler(sum);
  const std::uint32_t d = up ? handler.nbIncreaseCandidates(dag, sum) : handler.nbDecreaseCandidates(dag, sum);
  // m distinct candidates cannot be drawn from fewer than m.
  if (d < m) return false;
  std::vector<std::uint32_t>& picks = hub.positions;  // the draws, replaced by positions below
  picks.resize(m);
  state.random().sampleDistinct(d, m, picks);
  for (std::uint32_t& j : picks) {
    const std::uint32_t p = up ? handler.increaseCandidateAt(dag, sum, j) : handler.decreaseCandidateAt(dag, sum, j);
    const NodeIndex h = state.kernel().child(sum, p);
    // The hub decision itself, or any decision already moving, would move
    // twice.
    if (p == hub.link.position || state.isVisited(h)) return false;
    const double x = state.coefficientAt(sum, p);
    // A decision with a positive coefficient moves the way the sum should, another one the
    // opposite way: to raise the sum with coefficient -2, the decision must decrease.
    const ChainDirection l = x > 0 ? c : flipDirection(c);
    // Overwrites the draw with the child position, so the entries of positions, decisions,
    // coefficients and directions with the same index describe the same pick. branchSteps relies
    // on that match with the branches.
    j = p;
    hub.decisions.push_back(h);
    hub.coefficients.push_back(x);
    hub.directions.push_back(l);
    // Marked before the next pick and before the closing step, both of which refuse visited
    // decisions.
    state.markVisited(h);
    branches.emplace_back();
    // The share h takes in the hub sum disturbs another sum of h, which
    // its branch carries on.
    if (!state.extend(branches.back(), h, l, sum, hub.link.inequality)) return false;
  }
  return true;
}

// Lets the last link find its compensator b, then starts m branches from b, each in another sum
// that b disturbs. Fails when b has fewer than m other sums, or when a drawn sum cannot be used.
bool branchAtCompensator(ChainState& state, std::uint32_t m, ChainLinks& chain, std::vector<ChainLinks>& branches) {
  ChainLink& last = chain.back();
  if (!state.linkCompensator(last)) return false;
  const NodeIndex b = last.compensator;
  const ChainDecisionLinks links = state.linksOf(b);
  // The sum b was reached through is already balanced by b itself: a
  // branch through it would disturb it again.
  std::uint32_t otherEquality = 0;
  // The links list the inequality sums first and the equality sums from nbInequality on, so this
  // counts just the latter.
  for (std::uint32_t i = links.nbInequality; i < links.size(); ++i) {
    if (static_cast<NodeIndex>(links.sums[i]) != last.sum) ++otherEquality;
  }
  // Equality sums are preferred when there are enough of them. With m = 2, three inequality sums
  // and one other equality sum, otherEquality is 1, so the draw is made among all four.
  const bool equalityOnly = otherEquality >= m;
  std::vector<std::uint32_t> pool;  // indices into the links, at most their count
  pool.reserve(links.size());
  for (std::uint32_t i = equalityOnly ? links.nbInequality : 0; i < links.size(); ++i) {
    if (static_cast<NodeIndex>(links.sums[i]) != last.sum) pool.push_back(i);
  }
  if (pool.size() < m) return false;
  std::vector<std::uint32_t> picks(m);
  state.random().sampleDistinct(static_cast<std::uint32_t>(pool.size()), m, picks);
  for (std::uint32_t j : picks) {
    const std::uint32_t entry = pool[j];
    const auto sum = static_cast<NodeIndex>(links.sums[entry]);
    // A drawn sum above the optimized priority level ends the attempt; no other sum is drawn in
    // its place.
    if (state.kernel().priority[sum] > state.dag().optimizedPriority()) return false;
    ChainLink link = makeBranchLink(state, b, sum, links.positions[entry], last.compensatorDirection,
                                entry < links.nbInequality);
    // With a zero coefficient b does not change this sum, so the branch would have nothing to
    // balance.
    if (link.coefficient == 0) return false;
    branches.emplace_back();
    branches.back().push_back(link);
  }
  return true;
}

// Closes a cycle shape: for each branch it looks for one decision that lies in both chain A's last
// sum and the branch's last sum and can push both back.
bool closeBranchesAgainst(ChainState& state, const ChainLinks& a, std::vector<ChainLinks>& branches) {
  const ChainLink& la = a.back();
  const bool wantA = flipDirection(la.sumDirection) == ChainDirection::Increase;
  for (ChainLinks& branch : branches) {
    ChainLink& lr = branch.back();
    const ChainDirection needed = flipDirection(lr.sumDirection);
    // One move of the shared decision must serve two sums, so the direction wanted in each is
    // passed along. They can differ when its coefficients have opposite signs.
    const SharedChild shared =
        state.structure().findSharedChild(la.sum, lr.sum, wantA, needed == ChainDirection::Increase);
    if (!shared.found()) return false;
    const NodeIndex decision = state.kernel().child(la.sum, static_cast<std::uint32_t>(shared.positionA));
    // A decision that already moves in this attempt would be shifted twice.
    if (state.isVisited(decision)) return false;
    const auto pr = static_cast<std::uint32_t>(shared.positionB);
    const double x = state.coefficientAt(lr.sum, pr);
    // Recorded on the branch link alone, with its place and coefficient in the branch's sum. The
    // size of its move therefore follows from that sum, not from chain A's.
    lr.compensator = decision;
    lr.compensatorPosition = pr;
    lr.compensatorCoefficient = x;
    // If the sum must rise and the coefficient is -1, the decision has to decrease.
    lr.compensatorDirection = x <= 0 ? flipDirection(needed) : needed;
    // Keeps two branches from closing on the same decision.
    state.markVisited(decision);
  }
  return true;
}

template <class T>
bool isForkOrBranchPathApplicable(std::uint32_t k, std::uint32_t m, const BasicMoveFixedFields& fields) {
  constexpr ChainValueType type = chainValueTypeOf<T>();
  // The addition is done in 64 bits, so a large k cannot wrap around to a small requirement. k = 3
  // with m = 2 asks for 5 sums.
  return k >= 2 && chainSumCount(type, fields) >= std::uint64_t{k} + m && chainInequalitySumCount(type, fields) > 0;
}
// Both ends of a cycle meet again, so unlike the path shapes it does not ask for a sum that is not
// fixed.
template <class T>
bool isForkCycleApplicable(std::uint32_t k, std::uint32_t m, const BasicMoveFixedFields& fields) {
  return k >= 2 && chainSumCount(chainValueTypeOf<T>(), fields) >= std::uint64_t{k} + m;
}
// A branch cycle needs the same sums as a fork cycle.
template <class T>
bool isBranchCycleApplicable(std::uint32_t k, std::uint32_t m, const BasicMoveFixedFields& fields) {
  return isForkCycleApplicable<T>(k, m, fields);
}

// ---------------------------------------------------------------------------
// Common base

template <class T>
ChainMoveBase<T>::ChainMoveBase(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                                TargetingManager& targeting)
    : Move(copyCount, &structure.dag(), &structure.random(), true),
      state_(structure, chainValueTypeOf<T>()),
      targeting_(&targeting),
      k_(k),
      rate_(rate) {
  checkChainRate(rate);
}

template <class T>
bool ChainMoveBase<T>::isUsableStep(double step) {
  // An interval that nothing narrowed can give an infinite step, and a step of 0 would move
  // nothing. Either way the attempt is dropped before planning.
  return !std::isnan(step) && !std::isinf(step) && step != 0;
}

// Narrows the step interval for one branch whose first decision changes by t per unit of step. The
// deltas are propagated first because the narrowing below reads them, including that of the last
// compensator.
template <class T>
void ChainMoveBase<T>::branchStep(ChainLinks& branch, double t, bool narrowComparisons) {
  propagateChainDeltas(branch, t);
  for (const ChainLink& link : branch) state_.narrowByDecision(link.decision, link.delta);
  const ChainLink& last = branch.back();
  if (last.hasCompensator()) state_.narrowByDecision(last.compensator, last.compensatorDelta);
  if (narrowComparisons) state_.narrowByComparisons(last);
}

// ---------------------------------------------------------------------------
// Path

template <class T>
MoveChainPath<T>::MoveChainPath(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                                TargetingManager& targeting)
    : ChainMoveBase<T>(k, copyCount, rate, structure, targeting) {
  this->name_ = chainMoveName<T>(k, "ChainPath");
}

// Grows k - 1 links and closes the last one, so k decisions move: for k = 4, three link decisions
// and the final compensator.
template <class T>
bool MoveChainPath<T>::apply(HeuristicPulsar*) {
  ChainState& s = this->state_;
  ChainLinks& chain = s.chain;
  this->target();
  if (!growPathChain(s, chain, this->k_) || !s.closePath(chain.back())) return false;
  // With a unit step there is nothing to size, so the interval work is skipped.
  if (!s.unitStep) {
    pathChainStep(s, chain);
    // pathChainStep looks at the comparisons of the first sum only; a plain path also ends in a
    // sum whose comparisons may limit the step.
    s.narrowByComparisons(chain.back());
    if (!this->isUsableStep(s.finaliseStep(chain))) return false;
  }
  s.clearPlan();
  s.planLinkDecisions(chain);
  // The last compensator is not the decision of any link, so it needs a call of its own.
  s.planLastCompensator(chain);
  return writeBalancedPlan(s, &chain, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Cycle

template <class T>
MoveChainCycle<T>::MoveChainCycle(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                                  TargetingManager& targeting)
    : ChainMoveBase<T>(k, copyCount, rate, structure, targeting) {
  this->name_ = chainMoveName<T>(k, "ChainCycle");
}

template <class T>
bool MoveChainCycle<T>::apply(HeuristicPulsar*) {
  ChainState& s = this->state_;
  ChainLinks& a = s.chain;
  this->target();
  // Two chains grow from one start and are closed on each other. The order is fixed, as closing
  // works on the last links that growing leaves.
  if (!s.startCycle(a, second_) || !s.growCycle(a, second_, this->k_) || !s.closeCycle(a, second_)) return false;
  if (!s.unitStep) {
    chainCycleStep(s, a, second_);
    if (!this->isUsableStep(s.finaliseStep(second_))) return false;
  }
  s.clearPlan();
  planChainCycles(s, a, second_);
  return writeBalancedPlan(s, &a, &second_, nullptr);
}

// ---------------------------------------------------------------------------
// Fork and branch shapes

template <class T>
ChainBranchingMoveBase<T>::ChainBranchingMoveBase(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                                                  BasicMoveStructure& structure, TargetingManager& targeting,
                                                  const char* base)
    : ChainMoveBase<T>(k, copyCount, rate, structure, targeting), m_(m) {
  checkBranchCount(m);
  this->name_ = chainMoveName<T>(k, m, base);
  branches_.reserve(kReservedBranches);
}

// Sizes the branches from the trunk's last change t. With a hub, t is the change of the hub sum
// and each pick takes an equal share of the opposite: t = 6, m = 2 and coefficient 3 give -6 / (2
// * 3) = -1, so two such picks take 6 off the sum. Without a hub, t is the change of the shared
// decision, which every branch receives whole.
template <class T>
void ChainBranchingMoveBase<T>::branchSteps(double t, const ForkHub* hub, bool cycle) {
  for (std::size_t i = 0; i < branches_.size(); ++i) {
    ChainLinks& branch = branches_[i];
    const double first = hub != nullptr ? -t / (m_ * hub->coefficients[i]) : t;
    // In a cycle shape a branch closed by a shared decision skips the comparisons on its last sum;
    // path shapes look at them for each branch.
    this->branchStep(branch, first, !cycle || !branch.back().hasCompensator());
  }
}

template <class T>
MoveChainForkPath<T>::MoveChainForkPath(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                                        BasicMoveStructure& structure, TargetingManager& targeting)
    : ChainBranchingMoveBase<T>(k, m, copyCount, rate, structure, targeting, "ChainForkPath") {}

template <class T>
bool MoveChainForkPath<T>::apply(HeuristicPulsar*) {
  ChainState& s = this->state_;
  ChainLinks& chain = s.chain;
  this->target();
  this->branches_.clear();
  hub_.reset();
  // The trunk must be complete before the fork, which starts from its last link, and the branches
  // must exist before they are closed.
  if (!growPathChain(s, chain, this->k_) || !forkAtHub(s, this->m_, chain, this->branches_, hub_) ||
      !closeBranchPaths(s, this->branches_)) {
    return false;
  }
  if (!s.unitStep) {
    pathChainStep(s, chain);
    // sumChange is filled in by pathChainStep, so this call has to follow it, and finaliseStep has
    // to wait until the branches have narrowed the interval too.
    this->branchSteps(chain.back().sumChange, &hub_, false);
    if (!this->isUsableStep(s.finaliseStep(chain))) return false;
  }
  s.clearPlan();
  s.planLinkDecisions(chain);
  // The hub sum is balanced by the m picks rather than by one compensator, so there is no
  // planLastCompensator here and the branch decisions are planned instead.
  planChainBranches(s, this->branches_, true);
  return writeBalancedPlan(s, &chain, nullptr, &this->branches_);
}

template <class T>
MoveChainForkCycle<T>::MoveChainForkCycle(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                                          BasicMoveStructure& structure, TargetingManager& targeting)
    : ChainBranchingMoveBase<T>(k, m, copyCount, rate, structure, targeting, "ChainForkCycle") {}

template <class T>
bool MoveChainForkCycle<T>::apply(HeuristicPulsar*) {
  ChainState& s = this->state_;
  ChainLinks& a = s.chain;
  this->target();
  this->branches_.clear();
  hub_.reset();
  // growOrientedCycle leaves the end with fewer candidates in second_. That end is forked, and the
  // branches are then closed against the last sum of a.
  if (!growOrientedCycle(s, a, second_, this->k_) || !forkAtHub(s, this->m_, second_, this->branches_, hub_) ||
      !closeBranchesAgainst(s, a, this->branches_)) {
    return false;
  }
  if (!s.unitStep) {
    chainCycleStep(s, a, second_);
    this->branchSteps(second_.back().sumChange, &hub_, true);
    if (!this->isUsableStep(s.finaliseStep(second_))) return false;
  }
  s.clearPlan();
  planChainCycles(s, a, second_);
  planChainBranches(s, this->branches_, true);
  // The closing decisions were sized from the branch sums, so only this check tells whether chain
  // A's last sum comes out even as well.
  return writeBalancedPlan(s, &a, &second_, &this->branches_);
}

template <class T>
MoveChainBranchPath<T>::MoveChainBranchPath(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                                            BasicMoveStructure& structure, TargetingManager& targeting)
    : ChainBranchingMoveBase<T>(k, m, copyCount, rate, structure, targeting, "ChainBranchPath") {}

template <class T>
bool MoveChainBranchPath<T>::apply(HeuristicPulsar*) {
  ChainState& s = this->state_;
  ChainLinks& chain = s.chain;
  this->target();
  this->branches_.clear();
  if (!growPathChain(s, chain, this->k_) || !branchAtCompensator(s, this->m_, chain, this->branches_) ||
      !closeBranchPaths(s, this->branches_)) {
    return false;
  }
  if (!s.unitStep) {
    pathChainStep(s, chain);
    // The branches share the trunk's last compensator, so its delta is the first delta of each of
    // them.
    this->branchSteps(chain.back().compensatorDelta, nullptr, false);
    if (!this->isUsableStep(s.finaliseStep(chain))) return false;
  }
  s.clearPlan();
  s.planLinkDecisions(chain);
  // Plans the shared decision once for all branches; the flag false below keeps them from planning
  // it again.
  s.planLastCompensator(chain);
  planChainBranches(s, this->branches_, false);
  return writeBalancedPlan(s, &chain, nullptr, &this->branches_);
}

template <class T>
MoveChainBranchCycle<T>::MoveChainBranchCycle(std::uint32_t k, std::uint32_t m, int copyCount, std::uint32_t rate,
                                              BasicMoveStructure& structure, TargetingManager& targeting)
    : ChainBranchingMoveBase<T>(k, m, copyCount, rate, structure, targeting, "ChainBranchCycle") {}

template <class T>
bool MoveChainBranchCycle<T>::apply(HeuristicPulsar*) {
  ChainState& s = this->state_;
  ChainLinks& a = s.chain;
  this->target();
  this->branches_.clear();
  // The branching happens at the last compensator of second_, the chain with fewer candidates at
  // its end.
  if (!growOrientedCycle(s, a, second_, this->k_) || !branchAtCompensator(s, this->m_, second_, this->branches_) ||
      !closeBranchesAgainst(s, a, this->branches_)) {
    return false;
  }
  if (!s.unitStep) {
    chainCycleStep(s, a, second_);
    this->branchSteps(second_.back().compensatorDelta, nullptr, true);
    if (!this->isUsableStep(s.finaliseStep(second_))) return false;
  }
  s.clearPlan();
  // Covers the shared decision too, since it is the compensator of the last link of second_. The
  // branches then add only their closing decisions.
  planChainCycles(s, a, second_);
  planChainBranches(s, this->branches_, false);
  return writeBalancedPlan(s, &a, &second_, &this->branches_);
}

// Instantiates the classes and the applicability tests for one value type. Their bodies are in
// this source file, so a new template that other files use has to be listed here.
#define VN_CHAIN_MOVES(T)                                                                                  \
  template class ChainMoveBase<T>;                                                                         \
  template class MoveChainPath<T>;                                                                         \
  template class MoveChainCycle<T>;                                                                        \
  template class ChainBranchingMoveBase<T>;                                                                \
  template class MoveChainForkPath<T>;                                                                     \
  template class MoveChainForkCycle<T>;                                                                    \
  template class MoveChainBranchPath<T>;                                                                   \
  template class MoveChainBranchCycle<T>;                                                                  \
  template bool isForkOrBranchPathApplicable<T>(std::uint32_t, std::uint32_t, const BasicMoveFixedFields&); \
  template bool isForkCycleApplicable<T>(std::uint32_t, std::uint32_t, const BasicMoveFixedFields&);        \
  template bool isBranchCycleApplicable<T>(std::uint32_t, std::uint32_t, const BasicMoveFixedFields&);

// These are the same three value types for which the factory instantiates addChainMoves; a type
// added there needs a line here.
VN_CHAIN_MOVES(bool)
VN_CHAIN_MOVES(long long)
VN_CHAIN_MOVES(double)

#undef VN_CHAIN_MOVES

}  // namespace vorlan
