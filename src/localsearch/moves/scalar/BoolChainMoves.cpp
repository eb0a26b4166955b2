/*
 * Builds compound changes of boolean decisions by walking from one sum to another through the
 * decisions they share. A move picks its starting sums, either a window of unit sums or a used "at
 * least one" sum, takes a candidate out of a sum, looks up a partner sum that holds the same
 * decision, and flips another decision to make up for the loss. The flips all go through
 * flipDecision, which refuses dirty decisions and keeps flipCount_; each apply resets that count
 * before its first flip. A failed step returns false with the earlier flips still set, as nothing
 * is undone here.
 */
#include "localsearch/moves/scalar/BoolChainMoves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// A try is used up only when the linked sum turns out not to be an "at least one" sum; the other
// failures end the targeting at once.
constexpr std::uint32_t kMaxTargetedTries = 5;

// The coefficient of a weighted sum's operand as a 64-bit integer,
// truncated toward zero; NaN gives the smallest value and values beyond
// the range saturate.
std::int64_t truncatedCoefficient(double coefficient) {
  // NaN has to go first: it compares false with both limits below and would reach the cast, whose
  // result is then undefined.
  if (std::isnan(coefficient)) return std::numeric_limits<std::int64_t>::min();
  // The literal is 2^63 as a double, one more than the largest 64-bit integer, so equality must
  // saturate too.
  if (coefficient >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (coefficient <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(coefficient);
}

}  // namespace

// ---------------------------------------------------------------------------
// MoveChain

MoveChain::MoveChain(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
                     TargetingManager& targeting)
    : Move(copies, &structure.dag(), &structure.random(), true),
      k_(k),
      targetingRate_(targetingRate),
      structure_(&structure),
      targeting_(&targeting) {
  if (k == 0) throw KernelError("Invalid k-chain. k must be >= 1");
  name_ = makeMoveName(k, "Path");
}

double MoveChain::bonus() const {
  if (k_ == 2) return 4.0;
  if (k_ == 3) return 2.0;
  return 1.0;
}

const BasicMoveFixedFields& MoveChain::fixedFields() const noexcept { return structure_->fixedFields(); }

// Levels count from the most important down, so a node passes when its level number is not above
// the one being optimized.
bool MoveChain::isAdmissible(NodeIndex node) const {
  return dag().kernel().priority[node] <= dag().optimizedPriority();
}

NodeIndex MoveChain::unitSumAt(std::uint32_t position) const { return fixedFields().unitBoolSums().at(position); }

std::uint32_t MoveChain::unitSumCount() const {
  return fixedFields().unitBoolSums().countAt(dag().optimizedPriority());
}

std::uint32_t MoveChain::usageSumCount() const {
  return fixedFields().atLeastOneBoolSums().countAt(dag().optimizedPriority());
}

std::uint32_t MoveChain::randomCandidate(NodeIndex node, bool decrease) {
  return randomChildCandidate(dag(), random(), node, decrease);
}

// Walks from the start towards the end position and stops before the first sum that breaks a rule,
// so the window is often shorter than asked. Callers detect a missing window by first == second,
// not by comparing with (0, 0).
ChainWindow MoveChain::pickChainWindow(std::uint32_t size) {
  const std::uint32_t n = unitSumCount();
  if (n <= 1) return {0, 0};
  const std::uint32_t start = random().below(n);
  const std::int64_t dir = random().below(2) == 0 ? -1 : 1;
  // A size of 0 is read as 1: no window either way.
  const std::int64_t reach = static_cast<std::int64_t>(std::max(std::min(size, n), 1u)) - 1;
  // The range is cut at the category's ends rather than wrapped. With n = 10, size = 4 and start =
  // 8, going up gives min(11, 9) = 9 and a window of two, while going down gives 5 and a window of
  // four.
  const std::int64_t end = std::clamp<std::int64_t>(start + dir * reach, 0, std::int64_t{n} - 1);
  if (end == start) return {0, 0};

  const KernelDag& kernel = dag().kernel();
  std::int64_t last = -1;
  NodeIndex previous = 0;
  for (std::int64_t p = start;; p += dir) {
    const NodeIndex sum = unitSumAt(static_cast<std::uint32_t>(p));
    // The moves take a single 1 out of each sum and put a single 1 back, so a sum with no operand
    // at 1, or with several, ends the run.
    if (dag().handler(sum).nbDecreaseCandidates(dag(), sum) != 1) break;
    if (last >= 0) {
      const std::span<const NodeIndex> a = kernel.childrenOf(previous);
      const std::span<const NodeIndex> b = kernel.childrenOf(sum);
      if (!a.empty() && !b.empty()) {
        // The break comes before `last` is updated, so the sum that shares an end operand with its
        // neighbour stays outside the window.
        if (a.front() == b.front() || a.front() == b.back() || b.front() == a.back() || a.back() == b.back()) break;
      }
    }
    last = p;
    previous = sum;
    if (p == end) break;
  }
  // `last` is still -1 when the start itself fails, and equals the start when only the start
  // qualifies; neither leaves two sums to exchange.
  if (last < 0 || last == start) return {0, 0};
  // The pair keeps the walking direction: first is greater than last for a run that went down.
  // MoveKRoll turns that into the direction of its rotation.
  return {start, static_cast<std::uint32_t>(last)};
}

// The permutation holds the zero sums in its slots before top() and the used ones from top() on.
// With size 6 and top 2, the draw is among slots 2 to 5.
SumChoice MoveChain::pickNonZeroUsageSum() {
  const IndexedPermutation& zero = structure_->zeroSums();
  const std::uint32_t used = zero.size() - zero.top();
  if (used == 0) return {};
  const std::uint32_t position = zero.item(zero.top() + random().below(used));
  const NodeIndex sum = fixedFields().atLeastOneBoolSums().at(position);
  // The slots cover sums of every level, so the level is tested after the draw. A rejected sum is
  // not redrawn.
  if (!isAdmissible(sum)) return {};
  return {sum, 0};
}

// Looks only at links [0, free), where the sums that are not fixed are stored; pickPartnerSum
// relies on the same layout. The count is signed, and the clamp to 0 keeps a negative one from
// becoming a huge unsigned range.
bool MoveChain::linkedUsageSum(NodeIndex decision, SumChoice& out) {
  const DecisionSumRecord& record = fixedFields().recordOf(decision);
  const auto free = static_cast<std::uint32_t>(std::max(record.nbFreeBoolSums, 0));
  const std::int32_t link = dag().pickAdmissibleLink(random(), record.boolSums, 0, free, -1);
  if (link < 0) return false;
  const auto sum = static_cast<NodeIndex>(record.boolSums[static_cast<std::size_t>(link)]);
  const std::uint32_t position = record.boolSumPositions[static_cast<std::size_t>(link)];
  out.sum = sum;
  out.flag = dag().handler(sum).isIncreaseCandidate(dag(), sum, position) ? 1 : 0;
  return true;
}

// Gives up at once when targeting yields nothing, yields a decision that is not boolean, or yields
// one without a usable link. It tests only the category of the sum, not whether the sum is used,
// so callers must cope with a source that has no operand to give.
bool MoveChain::pickTargetedSourceSum(SumChoice& out) {
  const KernelDag& kernel = dag().kernel();
  const NodeCategory& usage = fixedFields().atLeastOneBoolSums();
  for (std::uint32_t attempt = 0; attempt < kMaxTargetedTries; ++attempt) {
    NodeIndex decision = 0;
    if (!targeting_->targetDecision(decision)) return false;
    // Only a boolean decision has boolean sum links.
    if (decision >= kernel.nbNodes || kernel.kind[decision] != kind::kBoolean) return false;
    SumChoice linked;
    if (!linkedUsageSum(decision, linked)) return false;
    if (usage.containsNode(linked.sum)) {
      out = linked;
      return true;
    }
  }
  return false;
}

bool MoveChain::pickSourceSum(SumChoice& out) {
  if (usageSumCount() == 0) return false;
  // The tests are ordered so that a rate of 0 draws no random number, and a targeted pick that
  // fails falls through to the uniform draw below.
  if (targetingRate_ > 0 && random().below(100) < targetingRate_ && pickTargetedSourceSum(out)) return true;
  out = pickNonZeroUsageSum();
  return out.found();
}

// Both searches exclude `sum` itself, since giving the decision back to the sum it leaves would
// change nothing.
bool MoveChain::pickPartnerSum(NodeIndex sum, std::uint32_t position, SumChoice& out) {
  const NodeIndex decision = dag().kernel().child(sum, position);
  const DecisionSumRecord& record = fixedFields().recordOf(decision);
  const auto free = static_cast<std::uint32_t>(std::max(record.nbFreeBoolSums, 0));
  const auto all = static_cast<std::uint32_t>(record.boolSums.size());
  const auto excluded = static_cast<std::int32_t>(sum);
  // Links [free, all) are the fixed sums. They are tried first because they cannot absorb a change
  // of value, so they are the ones that need the compensation.
  std::int32_t link = dag().pickAdmissibleLink(random(), record.boolSums, free, all, excluded);
  if (link < 0) link = dag().pickAdmissibleLink(random(), record.boolSums, 0, free, excluded);
  if (link < 0) return false;
  const auto partner = static_cast<NodeIndex>(record.boolSums[static_cast<std::size_t>(link)]);
  if (!isAdmissible(partner)) return false;
  const std::uint32_t partnerPosition = record.boolSumPositions[static_cast<std::size_t>(link)];
  out.sum = partner;
  // The candidate sets describe committed values, so the flag is right even though callers have
  // already flipped the decision: 1 means the partner has just lost a 1 and needs another.
  out.flag = dag().handler(partner).isDecreaseCandidate(dag(), partner, partnerPosition) ? 1 : 0;
  return true;
}

// A second flip would bring back the old value and silently cancel an earlier step, so a dirty
// decision is refused and the caller chooses whether to skip it or to fail.
bool MoveChain::flipDecision(NodeIndex decision) {
  if (dag().isDirty(decision)) return false;
  flipBoolean(decision);
  ++flipCount_;
  return true;
}

bool MoveChain::flipOperand(NodeIndex sum, std::uint32_t position) {
  const NodeIndex decision = dag().kernel().child(sum, position);
  if (!isAdmissible(decision)) return false;
  return flipDecision(decision);
}

// On an assignment, with the 1 of row r in column P, this clears (r, P) and sets (t, P), so column
// P still sums to one. Row t now holds two 1s until its own is moved on: callers have to chain
// these calls into closed cycles, or the unit sums do not balance.
bool MoveChain::reassign(NodeIndex from, NodeIndex to) {
  const std::uint32_t out = randomCandidate(from, true);
  if (out == Node::kNoCandidate) return false;
  // A 1 that cannot leave would leave `from` with two operands at 1.
  if (!flipOperand(from, out)) return false;
  SumChoice partner;
  if (!pickPartnerSum(from, out, partner)) return false;
  // The third argument is the direction wanted in the partner: a partner that lost a 1 needs a
  // decision it can raise. The last one asks for a decision that can be raised in `to`, as a unit
  // sum must gain there.
  const SharedChild shared = structure_->findSharedChild(partner.sum, to, partner.flag != 0, true);
  if (!shared.found() || shared.positionB < 0) return false;
  return flipDecision(dag().kernel().child(to, static_cast<std::uint32_t>(shared.positionB)));
}

// ---------------------------------------------------------------------------
// MoveKScramble

MoveKScramble::MoveKScramble(std::uint32_t k, int copies, std::uint32_t targetingRate,
                             BasicMoveStructure& structure, TargetingManager& targeting)
    : MoveChain(k, copies, targetingRate, structure, targeting) {
  name_ = makeMoveName(k, "Scramble");
  remainingTargets_.reset(k);
}

MoveKScramble::~MoveKScramble() { remainingTargets_.release(); }

// Sends the 1 of each sum i in the window to a target j drawn without replacement. Drawing 1, 2, 0
// for a window of three moves the 1s 0 to 1, 1 to 2 and 2 to 0, so each sum gives one and receives
// one.
bool MoveKScramble::apply(HeuristicPulsar*) {
  const ChainWindow window = pickChainWindow(k_);
  if (window.first == window.second) return false;
  const std::uint32_t lo = std::min(window.first, window.second);
  const std::uint32_t m = std::max(window.first, window.second) - lo + 1;
  flipCount_ = 0;
  // An attempt that failed halfway leaves undrawn targets in the set, so it is emptied before
  // being filled for this window.
  remainingTargets_.setTop(0);
  for (std::uint32_t i = 0; i < m; ++i) remainingTargets_.insert(i);
  for (std::uint32_t i = 0; i < m; ++i) {
    if (remainingTargets_.top() == 0) break;
    const std::uint32_t j = remainingTargets_.item(random().below(remainingTargets_.top()));
    // A sum drawn as its own target keeps its 1. When that happens for the whole window no flip is
    // counted, and the attempt ends as false.
    if (j != i && !reassign(unitSumAt(lo + i), unitSumAt(lo + j))) return false;
    remainingTargets_.remove(j);
  }
  return flipCount_ > 0;
}

// ---------------------------------------------------------------------------
// MoveKRoll and MoveKMirror

namespace {

// k when minSize >= k, else a size drawn uniformly in [minSize, k].
std::uint32_t drawWindowSize(RandomGenerator& random, std::uint32_t minSize, std::uint32_t k) {
  if (minSize >= k) return k;
  // Both ends are included: minSize 3 and k 8 give 3 + [0, 5], so 3 to 8.
  return minSize + random.below(k - minSize + 1);
}

double largeWindowRatio(std::uint32_t k) { return k >= 8 ? 8.0 / k : 1.0; }

}  // namespace

MoveKRoll::MoveKRoll(std::uint32_t minSize, std::uint32_t k, std::uint32_t step, int copies,
                     std::uint32_t targetingRate, BasicMoveStructure& structure, TargetingManager& targeting)
    : MoveChain(k, copies, targetingRate, structure, targeting), step_(step), minSize_(minSize) {
  // Prefixes are added from the inside out: step 1, k 8 and minSize 3 give 1-Roll, then 8-1-Roll,
  // then 3-8-1-Roll.
  name_ = makeMoveName(k, makeMoveName(step, "Roll"));
  if (minSize != k) name_ = makeMoveName(minSize, name_);
}

double MoveKRoll::ratio() const { return largeWindowRatio(k_); }

// Rotates the window by `shift` positions in the direction the window was walked. Each rollCycle
// call handles the sums lying a multiple of `shift` apart, so `shift` calls with consecutive
// starts cover each sum once.
bool MoveKRoll::apply(HeuristicPulsar*) {
  const std::uint32_t size = drawWindowSize(random(), minSize_, k_);
  const ChainWindow window = pickChainWindow(size);
  if (window.first == window.second) return false;
  flipCount_ = 0;
  const std::int64_t s = window.first;
  const std::int64_t e = window.second;
  const std::int64_t dir = s <= e ? 1 : -1;
  const std::int64_t m = std::llabs(e - s) + 1;
  // The cap uses the length m actually obtained, not the size asked for. As m is at least 2, m / 2
  // is at least 1.
  const std::int64_t half = std::min<std::int64_t>(m / 2, step_);
  std::int64_t shift = half;
  // Steps up to 3 are applied in full when the window allows; larger ones are only an upper limit,
  // and the shift is drawn from 1 to half.
  if (step_ > 3) shift = 1 + random().below(static_cast<std::uint32_t>(half));
  for (std::int64_t i = 0; i < shift; ++i) {
    if (!rollCycle(s, e, s + i * dir, shift * dir)) return false;
  }
  return flipCount_ > 0;
}

// Passes 1s along from l in strides of h and stops after the first move that wraps around the
// window. For positions 0 to 4 and h = 2, l = 0 does 0 to 2, 2 to 4 and 4 to 1, then l = 1 does 1
// to 3 and 3 to 0. Together the two calls form the full rotation.
bool MoveKRoll::rollCycle(std::int64_t s, std::int64_t e, std::int64_t l, std::int64_t h) {
  const std::int64_t m = std::llabs(e - s) + 1;
  const std::int64_t first = l + h;
  std::int64_t g = first;
  NodeIndex from = unitSumAt(static_cast<std::uint32_t>(l));
  while (true) {
    // The first step never wraps: shift <= m / 2 keeps l + h inside.
    const NodeIndex to = unitSumAt(static_cast<std::uint32_t>(g));
    if (!reassign(from, to)) return false;
    // Targets move away from `first` until they wrap, so one lying before it, in the direction of
    // h, marks the wrap. The test follows reassign because the wrapping move belongs to this pass.
    if (h > 0 ? g < first : g > first) return true;
    g += h;
    if (h > 0 && g > e) g -= m;
    if (h < 0 && g < e) g += m;
    from = to;
  }
}

MoveKMirror::MoveKMirror(std::uint32_t minSize, std::uint32_t k, int copies, std::uint32_t targetingRate,
                         BasicMoveStructure& structure, TargetingManager& targeting)
    : MoveChain(k, copies, targetingRate, structure, targeting), minSize_(minSize) {
  name_ = makeMoveName(k, "Mirror");
  if (minSize != k) name_ = makeMoveName(minSize, name_);
}

double MoveKMirror::ratio() const { return largeWindowRatio(k_); }

// Exchanges the 1s of the two outermost sums, then works inwards. The direction of the window does
// not matter for a reversal, so its ends are simply sorted.
bool MoveKMirror::apply(HeuristicPulsar*) {
  const std::uint32_t size = drawWindowSize(random(), minSize_, k_);
  const ChainWindow window = pickChainWindow(size);
  if (window.first == window.second) return false;
  flipCount_ = 0;
  std::uint32_t i = std::min(window.first, window.second);
  std::uint32_t j = std::max(window.first, window.second);
  const KernelDag& kernel = dag().kernel();
  // An odd window leaves its middle sum alone: positions 0 to 4 pair up as (0, 4) and (1, 3), and
  // 2 keeps its 1.
  while (i < j) {
    const NodeIndex a = unitSumAt(i);
    const NodeIndex b = unitSumAt(j);
    const std::uint32_t outA = randomCandidate(a, true);
    if (outA == Node::kNoCandidate || !flipOperand(a, outA)) return false;
    const std::uint32_t outB = randomCandidate(b, true);
    if (outB == Node::kNoCandidate || !flipOperand(b, outB)) return false;
    SumChoice partnerA;
    SumChoice partnerB;
    if (!pickPartnerSum(a, outA, partnerA) || !pickPartnerSum(b, outB, partnerB)) return false;
    // The lookups are crossed: a takes a decision held by b's partner and the reverse. If row a
    // had its 1 in column 3 and row b in column 7, a ends in column 7 and b in column 3, with both
    // columns balanced.
    const SharedChild intoA = structure_->findSharedChild(a, partnerB.sum, true, partnerB.flag != 0);
    if (!intoA.found()) return false;
    const SharedChild intoB = structure_->findSharedChild(b, partnerA.sum, true, partnerA.flag != 0);
    if (!intoB.found()) return false;
    if (!flipDecision(kernel.child(a, static_cast<std::uint32_t>(intoA.positionA)))) return false;
    if (!flipDecision(kernel.child(b, static_cast<std::uint32_t>(intoB.positionA)))) return false;
    ++i;
    --j;
  }
  return flipCount_ > 0;
}

// ---------------------------------------------------------------------------
// MoveTransfer and MoveClear

MoveTransfer::MoveTransfer(int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
                           TargetingManager& targeting)
    : MoveChain(1, copies, targetingRate, structure, targeting) {
  name_ = "Transfer";
}

// Also returns false while no target has been chosen, which is how the first operand of an attempt
// makes apply draw one.
bool MoveTransfer::transferTo(const SumChoice& partner) {
  if (!target_.found() || remainingSlack_ == 0) return false;
  const SharedChild shared = structure_->findSharedChild(partner.sum, target_.sum, partner.flag != 0, true);
  if (!shared.found() || shared.positionB < 0) return false;
  const KernelDag& kernel = dag().kernel();
  const auto position = static_cast<std::uint32_t>(shared.positionB);
  if (!flipDecision(kernel.child(target_.sum, position))) return false;
  double coefficient = 1;
  if (kernel.kind[target_.sum] == kind::kScalarSum) {
    // Room is used up in whole units: a coefficient of 2.7 counts as 2. An operand of a plain sum
    // counts as 1.
    coefficient = static_cast<double>(truncatedCoefficient(kernel.coefficientsOf(target_.sum)[position]));
  }
  remainingSlack_ -= coefficient;
  return true;
}

SumChoice MoveTransfer::pickOtherUsedSum() {
  const IndexedPermutation& zero = structure_->zeroSums();
  const std::uint32_t used = zero.size() - zero.top();
  const std::uint32_t sourcePosition = fixedFields().atLeastOneBoolSums().indexOf(source_.sum);
  // A targeted source is not checked for being used, so it may lie among the zero sums. Only a
  // used source has a slot that must be left out of the draw.
  const bool sourceUsed = sourcePosition < zero.size() && !zero.contains(sourcePosition);
  if (used == 0 || (sourceUsed && used == 1)) return {};
  // The excluded value is an offset within the used slots. With size 6, top 2 and the source in
  // slot 3, offset 1 is left out and slots 2, 4 and 5 remain.
  const std::uint32_t offset = sourceUsed ? random().other(used, zero.position(sourcePosition) - zero.top())
                                          : random().below(used);
  const NodeIndex sum = fixedFields().atLeastOneBoolSums().at(zero.item(zero.top() + offset));
  if (!isAdmissible(sum)) return {};
  return {sum, 1};
}

// Takes out the source's operands one by one and places each in the current target, drawing a new
// target when that fails. The second transferTo decides: if the fresh target cannot take the
// operand either, the whole attempt fails.
bool MoveTransfer::apply(HeuristicPulsar*) {
  if (!pickSourceSum(source_)) return false;
  source_.flag = 0;
  const NodeIndex source = source_.sum;
  const Node& handler = dag().handler(source);
  const std::uint32_t q = handler.nbDecreaseCandidates(dag(), source);
  if (q == 0) return false;
  flipCount_ = 0;
  target_ = {};
  remainingSlack_ = 0;
  // q and the candidate indices stay valid during the loop because flips are tentative and the
  // candidate sets follow committed values.
  for (std::uint32_t i = 0; i < q; ++i) {
    const std::uint32_t position = handler.decreaseCandidateAt(dag(), source, i);
    SumChoice partner;
    if (!flipOperand(source, position) || !pickPartnerSum(source, position, partner)) continue;
    if (transferTo(partner)) continue;
    // The current target is full or missing: move on to another used sum.
    // An operand that finds no place leaves its partner short, so the
    // attempt fails.
    target_ = pickOtherUsedSum();
    if (!target_.found()) return false;
    remainingSlack_ = dag().kernel().maxBound[target_.sum] - dag().value(target_.sum);
    // Written as a negated comparison so that a NaN slack is rejected along with zero and negative
    // ones.
    if (!(remainingSlack_ > 0)) return false;
    if (!transferTo(partner)) return false;
  }
  return flipCount_ > 0;
}

MoveClear::MoveClear(int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
                     TargetingManager& targeting)
    : MoveChain(1, copies, targetingRate, structure, targeting) {
  name_ = "Clear";
}

// Unlike MoveTransfer, it looks for no receiving sum: each partner is repaired on its own with any
// of its operands that can move the other way. An operand that cannot be flipped stays in the sum,
// so the sum may be emptied only in part.
bool MoveClear::apply(HeuristicPulsar*) {
  SumChoice source;
  if (!pickSourceSum(source)) return false;
  const NodeIndex sum = source.sum;
  const Node& handler = dag().handler(sum);
  const std::uint32_t q = handler.nbDecreaseCandidates(dag(), sum);
  if (q == 0) return false;
  flipCount_ = 0;
  for (std::uint32_t i = 0; i < q; ++i) {
    const std::uint32_t position = handler.decreaseCandidateAt(dag(), sum, i);
    if (!flipOperand(sum, position)) continue;
    SumChoice partner;
    if (!pickPartnerSum(sum, position, partner)) continue;
    // The partner held the decision at 1 (flag set) or at 0: another of
    // its operands takes the opposite change.
    const std::uint32_t replacement = randomCandidate(partner.sum, partner.flag == 0);
    // A partner left unbalanced fails the attempt.
    if (replacement == Node::kNoCandidate || !flipOperand(partner.sum, replacement)) return false;
  }
  return flipCount_ > 0;
}

// The step limit matches the cap of half the window in MoveKRoll::apply: size 9 allows steps up to
// 4. The count covers all levels, while a window uses only admissible ones, so a roll accepted
// here can still get a shorter window or none.
bool largeRollApplicable(std::uint32_t size, std::uint32_t step, const BasicMoveFixedFields& fixedFields) {
  return size >= 2 && step <= size / 2 && fixedFields.unitBoolSums().count() >= size;
}

}  // namespace vorlan
