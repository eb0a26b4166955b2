/*
 * Chooses which intervals of the positional network are freed from their incumbent placement in
 * one step of a neighbourhood search. Each fragment draws its sizes from learners, selects
 * intervals by chance, time, slack, shared constraint, component or sequence block, and sends them
 * through releaseInterval() or releaseNode(), which release a node once at most. The block
 * fragments also keep the incumbent order inside each block by adding list orders and decision
 * graph edges. Several constructors return before creating their learners when the model offers
 * nothing to choose from, and relax() needs those learners. The draws come from a generator of the
 * engine, so their number and order affect later choices.
 */
#include "scheduling/search/decisions/SFragment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "core/RandomGenerator.h"
#include "presolve/Stn.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/disjunctive/SListTransitionCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/constraints/cumulative/SStateCt.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObject.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"
#include "scheduling/expressions/integer/SIntegerMatrixSumExpr.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"

namespace vorlan::scheduling {

namespace fragment_detail {

// A bound as a double, the engine's infinities read as infinite.
double boundAsDouble(std::int64_t v) {
  // The two lowest values both read as minus infinity, but only the highest reads as plus
  // infinity.
  if (v <= std::numeric_limits<std::int64_t>::min() + 1) return -std::numeric_limits<double>::infinity();
  if (v == std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<double>::infinity();
  return static_cast<double>(v);
}

// The width of a range; an empty range counts -2.
double rangeWidth(std::int64_t lo, std::int64_t hi) {
  // A fixed value has width 0, so an empty range sorts before it. The range 3 to 10 has width 7,
  // and one infinite bound makes the width infinite.
  if (hi < lo) return -2.0;
  return boundAsDouble(hi) - boundAsDouble(lo);
}

// start - end, saturated.
std::int64_t gapBetween(std::int64_t end, std::int64_t start) {
  std::int64_t r = 0;
  // The wrapped result is useless after an overflow, so the operands decide which limit is
  // returned. Without one, an end of 10 and a start of 14 give 4, and an overlap gives a negative
  // gap.
  if (__builtin_sub_overflow(start, end, &r)) {
    return start > end ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

}  // namespace fragment_detail

// --- base --------------------------------------------------------------------------

SFragment::SFragment(SPosNetwork& net, SModel& engine) : network(&net), model(&engine), rng(&engine.randomB) {}

SFragment::~SFragment() = default;

std::string SFragment::describe() const {
  std::string out = tag() + "[";
  for (std::size_t i = 0; i < learners.size(); ++i) {
    if (i > 0) out += ",";
    out += learners[i]->toString(false);
  }
  return out + "]";
}

SLearner<unsigned>* SFragment::createCountLearner(SLearnerList& owner, std::size_t units) {
  std::vector<unsigned> counts;
  // Never offers more units than exist, so that many distinct ones can be sampled: 2 units offer 1
  // and 2, 10 units offer 1, 2 and 3. Zero units would leave the learner without values, so
  // callers test for an empty list first.
  for (unsigned c = 1; c <= 3 && c <= units; ++c) counts.push_back(c);
  return createLearner<unsigned>(owner, std::move(counts));
}

void SFragment::releaseNode(SPosNodeIntervalVar* node) {
  // The flag makes a repeated release harmless, which matters because one interval may belong to
  // several selected constraints.
  if (node == nullptr || node->released != 0) return;
  node->released = 1;
  network->release(*node);
}

void SFragment::releaseInterval(const SIntervalVar* interval) {
  // Null and unregistered intervals are ignored, so callers can pass the result of
  // viewedInterval() unchecked.
  if (interval == nullptr || !network->isRegistered(interval)) return;
  releaseNode(network->nodeOf(interval));
}

const SIntervalVar* SFragment::viewedInterval(SVar* var) {
  if (var == nullptr) return nullptr;
  // Gives null when the variable behind the view is not an interval.
  return dynamic_cast<const SIntervalVar*>(SVar::proxiedVar(var));
}

double SFragment::drawUniform() {
  const std::uint64_t state = rng->next();
  // For a state below 2^32 the shifted product stays below 2147483647, so the result is in [0, 1).
  // A state of 2^31 gives 1073741823 / 2147483647, just under 0.5.
  return static_cast<double>((state * 2147483647ULL) >> 32) / 2147483647.0;
}

// Rounding to float can turn a draw just below 1 into exactly 1. Tests of the form p >= draw still
// succeed for p = 1.
double SFragment::drawSingle() { return static_cast<double>(static_cast<float>(drawUniform())); }

// --- random ------------------------------------------------------------------------

SRandomFragment::SRandomFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner) : SFragment(net, engine) {
  proportion = createLearner<double>(owner, {0.02, 0.05, 0.1, 0.15, 0.2, 0.5, 1.0});
}

void SRandomFragment::relax(const SSolution&) {
  const double p = proportion->choose();
  for (const auto& node : network->intervalNodes) {
    // Every node costs its draw, released already or not.
    const double u = drawUniform();
    // With p = 0.1 and 200 nodes, about 20 are selected; p = 1 selects all of them.
    if (p >= u) releaseNode(node.get());
  }
}

// --- time window -------------------------------------------------------------------

STimeWindowFragment::STimeWindowFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SFragment(net, engine), intervals(engine.intervalVars) {
  startLearner = createLearner<double>(owner, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9});
  widthLearner = createLearner<double>(owner, {0.02, 0.05, 0.1, 0.15, 0.2, 0.5});
}

void STimeWindowFragment::relax(const SSolution& incumbent) {
  const auto startOf = [&incumbent](const SIntervalVar* x) {
    // An interval the incumbent does not cover counts as starting at 0.
    return x->intervalIndex < incumbent.intervals.size() ? incumbent.intervals[x->intervalIndex].startMin : 0;
  };
  std::sort(intervals.begin(), intervals.end(), [&](const SIntervalVar* a, const SIntervalVar* b) {
    const std::int64_t sa = startOf(a);
    const std::int64_t sb = startOf(b);
    // The index breaks ties, so equal starts always give the same order and the window depends
    // only on the incumbent and the draws.
    return sa != sb ? sa < sb : a->intervalIndex < b->intervalIndex;
  });
  const auto n = static_cast<std::uint32_t>(intervals.size());
  const double a = startLearner->choose();
  const double b = widthLearner->choose();
  const double u = drawUniform();
  // The window is a stretch of positions in start order, not a span of time. With n = 50, a = 0.3,
  // u * jitter = 0.05 and b = 0.15, it begins at floor(17.5) = 17 and holds ceil(7.5) = 8
  // intervals, positions 17 to 24.
  const auto first = static_cast<std::uint32_t>(std::floor(n * (u * jitter + a)));
  const auto count = static_cast<std::uint32_t>(std::ceil(n * b));
  // A window that runs past the last interval is cut short, not wrapped around.
  const std::uint32_t last = std::min(first + count, n);
  for (std::uint32_t i = first; i < last; ++i) releaseInterval(intervals[i]);
}

// --- slack -------------------------------------------------------------------------

SSlackFragment::SSlackFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner) : SFragment(net, engine) {
  proportion = createLearner<double>(owner, {0.02, 0.05, 0.1, 0.15, 0.2, 0.5, 0.9});
  candidates.reserve(engine.intervalVars.size());
  for (SIntervalVar* x : engine.intervalVars) candidates.emplace_back(x, 0.0);
}

void SSlackFragment::relax(const SSolution&) {
  // The slacks are measured with every node at its incumbent position.
  network->fix();
  model->setFlag(SModel::kSuspended);
  // The precedence network runs first, under the suspended flag, and its failure is recorded only
  // if no earlier conflict is there to be overwritten.
  if (model->precNet != nullptr && !model->precNet->network.propagate() && model->conflict == nullptr)
    model->conflict = model->precNet;
  model->clearFlag(SModel::kSuspended);
  model->propagate();

  const double p = proportion->choose();
  std::size_t k = 0;
  for (auto& [x, key] : candidates) {
    // Absent intervals have no slack to measure, and infinity puts them behind every interval with
    // a finite key.
    double s = std::numeric_limits<double>::infinity();
    if (!x->isAbsent()) {
      const SIntervalDomain& d = x->domain;
      s = fragment_detail::rangeWidth(d.startMin, d.startMax) + fragment_detail::rangeWidth(d.endMin, d.endMax);
    }
    // Finite slacks are whole numbers, so a draw between 0 and 1 mainly shuffles equal ones. A
    // start in 10 to 14 and an end in 20 to 26 give 4 + 6 = 10 and a key from 10 to 11.
    key = s + drawSingle();
    // k becomes the number of successful draws, so it varies around p times the number of
    // candidates. Which candidate succeeded does not matter, as the keys alone decide who is
    // released.
    if (p >= drawSingle()) ++k;
  }
  const auto byKey = [](const std::pair<SIntervalVar*, double>& l, const std::pair<SIntervalVar*, double>& r) {
    return l.second < r.second;
  };
  // Only the k smallest keys must come first, in any order, so a partial selection is enough. With
  // k = 0 or k equal to the size there is nothing to separate, and k - 1 would be no valid
  // position for 0. The candidates stay rearranged, which is harmless because each call computes
  // all keys anew.
  if (k > 0 && k < candidates.size())
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(k - 1), candidates.end(),
                     byKey);
  for (std::size_t i = 0; i < k && i < candidates.size(); ++i) releaseInterval(candidates[i].first);
  model->propagateFromScratch(true);
}

// --- groups ------------------------------------------------------------------------

SGroupFragment::SGroupFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner,
                               const std::vector<SConstraint*>& list)
    : SFragment(net, engine), elements(&list) {
  // elements points to the engine's own list, so that list must outlive the fragment. An empty
  // list leaves countLearner null.
  if (list.empty()) return;
  countLearner = createCountLearner(owner, list.size());
  chosen.resize(list.size());
}

void SGroupFragment::relax(const SSolution&) {
  const unsigned k = countLearner->choose();
  chosen.resize(k);
  // Draws k different constraints and hands each to releaseElement(), where the derived class
  // knows which intervals belong to it. The cast there is unchecked, so a list must hold only
  // constraints of the expected class.
  rng->sampleDistinct(static_cast<std::uint32_t>(elements->size()), k, chosen);
  for (const std::uint32_t i : chosen) releaseElement((*elements)[i]);
}

SDisjointFragment::SDisjointFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SGroupFragment(net, engine, owner, engine.disjoints) {}

void SDisjointFragment::releaseElement(SConstraint* element) {
  for (const SIntervalVar* x : static_cast<SDisjointBaseCt*>(element)->intervals) releaseInterval(x);
}

SDisjointGroupFragment::SDisjointGroupFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SGroupFragment(net, engine, owner, engine.disjointGroups) {}

void SDisjointGroupFragment::releaseElement(SConstraint* element) {
  for (const SIntervalVar* x : static_cast<SDisjointBaseCt*>(element)->intervals) releaseInterval(x);
}

SIntervalCumulFragment::SIntervalCumulFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SGroupFragment(net, engine, owner, engine.intervalCumuls) {}

void SIntervalCumulFragment::releaseElement(SConstraint* element) {
  for (const SIntervalVar* x : static_cast<SFunctionPositiveIntervalCumulExpr*>(element)->intervals) releaseInterval(x);
}

SIntegerCumulFragment::SIntegerCumulFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SGroupFragment(net, engine, owner, engine.integerCumuls) {}

void SIntegerCumulFragment::releaseElement(SConstraint* element) {
  // The positions are integer variables; those that are not views of an interval give null and
  // release nothing.
  for (SIntegerVar* position : static_cast<SFunctionIntegerCumulExpr*>(element)->positions)
    releaseInterval(viewedInterval(position));
}

SCouplingFragment::SCouplingFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SGroupFragment(net, engine, owner, engine.couplings) {}

void SCouplingFragment::releaseElement(SConstraint* element) {
  const auto* coupling = static_cast<SIntervalCouplingExpr*>(element);
  // Both sides of the coupling are released, the candidates and the results.
  for (const SIntervalVar* x : coupling->candidates) releaseInterval(x);
  for (const SIntervalVar* r : coupling->results) releaseInterval(r);
}

SStateFragment::SStateFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SGroupFragment(net, engine, owner, engine.states) {}

void SStateFragment::releaseElement(SConstraint* element) {
  for (const SStateCt::Entry& entry : static_cast<SStateCt*>(element)->entries) releaseInterval(entry.interval);
}

// --- pseudo-preemptive -------------------------------------------------------------

SPseudoPreemtiveFragment::SPseudoPreemtiveFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SFragment(net, engine) {
  if (!engine.lengthSums.empty()) proportion = createLearner<double>(owner, {0.02, 0.05, 0.1, 0.15, 0.2, 0.5, 1.0});
}

void SPseudoPreemtiveFragment::releaseSum(SConstraint* sum) {
  const auto* s = dynamic_cast<const SIntegerSetSumExpr*>(sum);
  // Length sums of another class are passed over.
  if (s == nullptr) return;
  for (SIntegerVar* term : s->members) releaseInterval(viewedInterval(term));
}

void SPseudoPreemtiveFragment::relax(const SSolution&) {
  const double p = proportion->choose();
  std::size_t m = 0;
  for (SConstraint* sum : model->lengthSums) {
    if (p >= drawUniform()) {
      releaseSum(sum);
      ++m;
    }
  }
  // A small proportion may select no sum at all, so one is then picked at random. With 10 sums and
  // p = 0.02 that happens in about 0.98^10, or 82 percent, of the calls.
  if (m != 0) return;
  const auto n = static_cast<std::uint32_t>(model->lengthSums.size());
  // A single sum is taken without using up a random number.
  releaseSum(model->lengthSums[n == 1 ? 0 : rng->below(n)]);
}

// --- components --------------------------------------------------------------------

SComponentFragment::SComponentFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SFragment(net, engine) {
  for (const auto& node : net.intervalNodes) {
    // The component is read from the start side of the node when the fragment is built, and the
    // grouping is not refreshed afterwards.
    const auto* point = static_cast<const Stn<std::int64_t>::Node*>(node->startSide());
    const std::uint32_t c = point->component();
    // The component number serves as the index, so the table grows to the highest number seen;
    // numbers without an interval keep an empty entry.
    if (c >= components.size()) components.resize(static_cast<std::size_t>(c) + 1);
    components[c].push_back(node.get());
  }
  const std::size_t count = components.size();
  // A single component would mean releasing everything. As many components as nodes normally means
  // that each node is alone, so grouping adds nothing.
  if (count <= 1 || count == net.intervalNodes.size()) return;
  countLearner = createCountLearner(owner, count);
}

void SComponentFragment::relax(const SSolution&) {
  const unsigned k = countLearner->choose();
  chosen.resize(k);
  rng->sampleDistinct(static_cast<std::uint32_t>(components.size()), k, chosen);
  for (const std::uint32_t c : chosen)
    for (SPosNodeIntervalVar* node : components[c]) releaseNode(node);
}

// --- blocks of disjunctive sequences -------------------------------------------------

SDisjointBlockFragment::SDisjointBlockFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SFragment(net, engine) {
  if (engine.disjoints.empty()) return;
  // The matrix sums of the model, in the order of its constraint list.
  std::vector<const SIntegerMatrixSumExpr*> sums;
  for (SConstraint* c : engine.constraints) {
    if (c->classCode() != 0) continue;
    if (const auto* sum = dynamic_cast<const SIntegerMatrixSumExpr*>(c)) sums.push_back(sum);
  }
  if (sums.empty()) return;
  std::unordered_map<const SListVar*, std::vector<SDisjointBaseCt*>> byList;
  for (SConstraint* c : engine.disjoints) {
    auto* d = static_cast<SDisjointBaseCt*>(c);
    if (d->list != nullptr) byList[d->list].push_back(d);
  }
  for (const SIntegerMatrixSumExpr* sum : sums) {
    // A sum whose result is already fixed, or that has no matrix, gives no cost to guide the cuts.
    if (sum->result->isFixed() || sum->matrix == nullptr) continue;
    auto it = byList.find(sum->list);
    if (it == byList.end()) continue;
    for (SDisjointBaseCt* d : it->second) {
      // The two lists run in parallel: position j names a sequence and the matrix that measures
      // it. A sequence whose list occurs in two sums is entered twice, once with each matrix.
      disjoints.push_back(d);
      matrices.push_back(sum->matrix);
    }
  }
  if (disjoints.empty()) return;
  chosen.resize(disjoints.size());
  countLearner = createCountLearner(owner, disjoints.size());
  proportion = createLearner<double>(owner, {0.0, 0.2, 0.5, 0.9, 1.0});
}

std::vector<std::uint32_t> SDisjointBlockFragment::incumbentSequence(const SDisjointBaseCt& d,
                                                                     const SSolution& incumbent) {
  return SFragment::incumbentSequence(d.list, d.intervals, incumbent);
}

void SDisjointBlockFragment::relax(const SSolution& incumbent) {
  const unsigned k = countLearner->choose();
  chosen.resize(k);
  rng->sampleDistinct(static_cast<std::uint32_t>(disjoints.size()), k, chosen);
  const double x = proportion->choose();
  for (const std::uint32_t j : chosen) {
    SDisjointBaseCt& d = *disjoints[j];
    const SConstantMatrix& m = *matrices[j];
    const std::vector<std::uint32_t> sequence = incumbentSequence(d, incumbent);
    // relaxBlocks() measures neighbouring pairs, so it needs at least two elements.
    if (sequence.size() < 2) continue;
    const auto interval = [&d](std::uint32_t e) -> const SIntervalVar* { return d.intervals[e]; };
    // The matrix entry from one element to the next is the measure, so blocks end at transitions
    // costlier than the threshold. Each element has one interval here, so first and second are the
    // same function and a second release is not needed.
    relaxBlocks(
        d.list, sequence, x,
        [&](std::uint32_t i) {
          return m.at(static_cast<std::int32_t>(sequence[i - 1]), static_cast<std::int32_t>(sequence[i]));
        },
        false, interval, interval, false);
  }
}

std::vector<std::uint32_t> SFragment::incumbentSequence(const SListVar* list, const std::vector<SIntervalVar*>& intervals,
                                                        const SSolution& incumbent) {
  std::vector<std::uint32_t> sequence;
  // The list's own order is used when the incumbent holds one; otherwise the order is rebuilt from
  // the times of the present intervals. Either way the result holds positions in intervals, not
  // interval indexes.
  if (list != nullptr && list->listIndex < incumbent.lists.size() && incumbent.lists[list->listIndex].requiredCount >= 0) {
    const SListDomain& kept = incumbent.lists[list->listIndex].domain;
    for (std::uint32_t p = 0; p < kept.headSize(); ++p) {
      const std::uint32_t e = kept.elementAt(p);
      // Elements without an interval at their position are left out, because callers index
      // intervals with the result.
      if (e < intervals.size()) sequence.push_back(e);
    }
    return sequence;
  }
  struct Placed {
    std::int64_t start, end;
    std::uint32_t element;
  };
  std::vector<Placed> placed;
  for (std::uint32_t e = 0; e < intervals.size(); ++e) {
    const std::uint32_t k = intervals[e]->intervalIndex;
    if (k >= incumbent.intervals.size() || incumbent.intervals[k].absent != 0) continue;
    placed.push_back({incumbent.intervals[k].startMin, incumbent.intervals[k].endMin, e});
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.start != b.start) return a.start < b.start;
    // With equal starts the shorter interval goes first, so one of zero length at 5 precedes one
    // from 5 to 9. The element number settles full ties.
    if (a.end != b.end) return a.end < b.end;
    return a.element < b.element;
  });
  for (const Placed& p : placed) sequence.push_back(p.element);
  return sequence;
}

void SFragment::relaxBlocks(SListVar* list, const std::vector<std::uint32_t>& sequence, double x,
                            const std::function<std::int64_t(std::uint32_t)>& measure, bool cutOnEqual,
                            const std::function<const SIntervalVar*(std::uint32_t)>& first,
                            const std::function<const SIntervalVar*(std::uint32_t)>& second, bool releaseSecond) {
  const auto n = static_cast<std::uint32_t>(sequence.size());
  // The threshold: the value at a pair picked at random.
  const std::uint32_t r = n <= 3 ? 0 : rng->below(n - 2);
  const std::int64_t threshold = measure(r + 1);
  // Blocks [starts[b], starts[b + 1]).
  std::vector<std::uint32_t> starts{0};
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::int64_t v = measure(i);
    // With measures 2, 7, 3, 7 between five elements and a threshold of 3, the cuts fall at 2 and
    // 4, giving blocks {0, 1}, {2, 3} and {4}. cutOnEqual adds a cut at 3. It also guarantees at
    // least two blocks, since the threshold pair itself is cut; without it, a threshold equal to
    // the largest measure leaves one block.
    if (v > threshold || (cutOnEqual && v == threshold)) starts.push_back(i);
  }
  starts.push_back(n);
  const std::size_t blockCount = starts.size() - 1;

  // The orders, edges and releases are all made under the suspended flag, and the model is
  // propagated once at the end.
  model->setFlag(SModel::kSuspended);
  for (std::size_t b = 0; b < blockCount; ++b) {
    for (std::uint32_t i = starts[b]; i + 1 < starts[b + 1]; ++i) {
      // Only neighbours inside a block are ordered. No order is added across a cut, so blocks can
      // move against each other while each keeps its inner sequence.
      if (list != nullptr) (void)list->requireOrder(sequence[i], sequence[i + 1]);
      const SIntervalVar* a = first(sequence[i]);
      const SIntervalVar* c = second(sequence[i + 1]);
      if (!network->isRegistered(a) || !network->isRegistered(c)) continue;
      const SPosNodeIntervalVar* from = network->nodeOf(a);
      const SPosNodeIntervalVar* to = network->nodeOf(c);
      // The graph edge needs a decision at both ends; without one, the list order above still
      // stands.
      if (from == nullptr || to == nullptr || from->endDecisionNode == nullptr || to->startDecisionNode == nullptr ||
          model->decGraph == nullptr)
        continue;
      // Makes the end decision of one interval precede the start decision of the next in the
      // block.
      model->decGraph->addEdge(from->endDecisionNode, to->startDecisionNode);
    }
  }
  const auto releaseBlock = [&](std::size_t b) {
    for (std::uint32_t i = starts[b]; i < starts[b + 1]; ++i) {
      releaseInterval(first(sequence[i]));
      if (releaseSecond) releaseInterval(second(sequence[i]));
    }
  };
  // One block is released whatever x is, so the step frees something even at x = 0. The other
  // blocks each get their own draw.
  const std::size_t picked = blockCount == 1 ? 0 : rng->below(static_cast<std::uint32_t>(blockCount));
  releaseBlock(picked);
  for (std::size_t b = 0; b < blockCount; ++b) {
    if (b == picked) continue;
    if (x >= drawSingle()) releaseBlock(b);
  }
  model->clearFlag(SModel::kSuspended);
  model->propagate();
}

// --- blocks of list-transition sequences ---------------------------------------------

SListTransitionFragment::SListTransitionFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner)
    : SFragment(net, engine) {
  const std::size_t count = engine.listTransitions.size();
  if (count == 0) return;
  countLearner = createCountLearner(owner, count);
  chosen.resize(count);
  proportion = createLearner<double>(owner, {0.0, 0.2, 0.5, 0.9, 1.0});
}

void SListTransitionFragment::relax(const SSolution& incumbent) {
  const unsigned k = countLearner->choose();
  chosen.resize(k);
  rng->sampleDistinct(static_cast<std::uint32_t>(model->listTransitions.size()), k, chosen);
  const double x = proportion->choose();
  for (const std::uint32_t j : chosen) {
    auto* c = static_cast<SListTransitionCt*>(model->listTransitions[j]);
    const std::vector<std::uint32_t> sequence = incumbentSequence(c->list, c->intervals, incumbent);
    const auto prev = [c](std::uint32_t e) -> const SIntervalVar* { return c->prevOf(e); };
    const auto next = [c](std::uint32_t e) -> const SIntervalVar* { return c->nextOf(e); };
    // An element may have one interval that ends the transition before it and another that starts
    // the one after. Without separate next intervals, the second release is skipped.
    const bool second = !c->nextIntervals.empty();
    if (sequence.size() == 1) {
      // One element has no neighbour to measure against, so it is released by a single draw
      // without forming blocks.
      if (x >= drawSingle()) releaseInterval(prev(sequence[0]));
      continue;
    }
    if (sequence.size() < 2) continue;
    // An absent interval reads 0 for its start and its end.
    const auto startOf = [&incumbent](const SIntervalVar* v) -> std::int64_t {
      const std::uint32_t i = v->intervalIndex;
      if (i >= incumbent.intervals.size() || incumbent.intervals[i].absent != 0) return 0;
      return incumbent.intervals[i].startMin;
    };
    const auto endOf = [&incumbent](const SIntervalVar* v) -> std::int64_t {
      const std::uint32_t i = v->intervalIndex;
      if (i >= incumbent.intervals.size() || incumbent.intervals[i].absent != 0) return 0;
      return incumbent.intervals[i].endMin;
    };
    // The measure is the incumbent's idle time between neighbours, the start of the later one
    // minus the end of the earlier one. Equal gaps cut too: with gaps 0, 0 and 5 and a threshold
    // of 0, all four elements become blocks of their own instead of a block of three and a single
    // one.
    relaxBlocks(
        c->list, sequence, x,
        [&](std::uint32_t i) {
          return fragment_detail::gapBetween(endOf(prev(sequence[i - 1])), startOf(next(sequence[i])));
        },
        true, prev, next, second);
  }
}

}  // namespace vorlan::scheduling
