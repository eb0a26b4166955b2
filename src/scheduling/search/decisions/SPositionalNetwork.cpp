// The nodes of the positional network and build: the orders of an
// incumbent read from the model's resource constraints.
#include "scheduling/search/decisions/SPositionalNetwork.h"

#include <algorithm>
#include <utility>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/disjunctive/SListTransitionCt.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/constraints/cumulative/SStateCt.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan::scheduling {

namespace positional_network {

// The stored index alone proves nothing, because an interval of another model can carry the same
// number. The slot it names must therefore hold this very pointer. The range test comes first, so
// an index past the end gives false instead of a read outside the vector.
bool registeredIn(const SModel& model, const SIntervalVar* interval) noexcept {
  if (interval == nullptr) return false;
  const std::uint32_t i = interval->intervalIndex;
  return i < model.intervalVars.size() && model.intervalVars[i] == interval;
}

// The interval's entry of the solution, or null when it has none.
const SIntervalDomain* entryOf(const SModel& model, const SSolution& solution, const SIntervalVar* interval) noexcept {
  // The solution's size is tested separately from the model's, since its vector can be shorter
  // than the model's list. The returned pointer aims into solution.intervals and holds only while
  // that vector is left alone.
  if (!registeredIn(model, interval) || interval->intervalIndex >= solution.intervals.size()) return nullptr;
  return &solution.intervals[interval->intervalIndex];
}

}  // namespace positional_network

// --- nodes ---------------------------------------------------------------------

void SPosNode::addArc(SPosNode* target, std::int64_t delay, bool sourceAtStart, bool targetAtEnd) {
  // With both arguments false the flags stay 0, which means from the end of the source to the
  // start of the target: the usual "finishes before the other begins". Arcs are neither merged nor
  // checked for duplicates, so two constraints can add the same one twice.
  std::uint8_t flags = 0;
  if (sourceAtStart) flags |= SPosArc::kSourceAtStart;
  if (targetAtEnd) flags |= SPosArc::kTargetAtEnd;
  arcs.push_back(SPosArc{target, delay, flags});
}

void SPosNodeIntervalVar::reset() {
  arcs.clear();  // keeps the storage for the next iteration's arcs
  // The free point and the decision node belong to the precedence network and the graph, so they
  // are only forgotten here, not deleted. The start and end decision nodes are kept, because they
  // are assigned when the nodes are created and not by build.
  emptyNode = nullptr;
  decisionNode = nullptr;
  presentInIncumbent = 0;
  released = 0;
}

SPrecNetNode* SPosNodeIntervalVar::endSide() const {
  // While the interval is released, both sides answer with the same free point, so arcs that
  // entered its start and arcs that left its end meet there and its neighbours stay ordered
  // through it. The casts only give the two branches one common type.
  return released != 0 ? static_cast<SPrecNetNode*>(emptyNode) : static_cast<SPrecNetNode*>(intervalVar->endNode);
}

SPrecNetNode* SPosNodeIntervalVar::startSide() const {
  return released != 0 ? static_cast<SPrecNetNode*>(emptyNode) : static_cast<SPrecNetNode*>(intervalVar->startNode);
}

void SPosNodeIntervalVar::recordPresence(const SSolution& solution) {
  const SIntervalDomain* d = positional_network::entryOf(*intervalVar->model, solution, intervalVar);
  // Without an entry the flag keeps its earlier value. In build that value is the 0 written by
  // reset, so such an interval counts as absent.
  if (d == nullptr) return;
  presentInIncumbent = d->absent == 0 ? 1 : 0;
}

void SPosNodeIntervalVar::applyPresence() {
  if (!positional_network::registeredIn(*intervalVar->model, intervalVar)) return;
  // The noted flag decides, not the solution, so recordPresence must have run for the current
  // incumbent before this call.
  if (presentInIncumbent != 0) {
    intervalVar->setPresent();
  } else {
    intervalVar->setAbsent();
  }
}

void SPosNodeIntervalVar::fixToIncumbent(const SSolution& solution) {
  const SIntervalDomain* d = positional_network::entryOf(*intervalVar->model, solution, intervalVar);
  // Ranges that share no value are left untouched, since narrowing one to the other would leave
  // the variable without any possible date.
  if (d == nullptr || intervalVar->domain.isDisjoint(*d)) return;
  intervalVar->restrictRanges(*d);
}

void SPosNodeSynchro::reset() {
  arcs.clear();
  emptyNode = nullptr;
  decisionNode = nullptr;
}

// A synchro is a single time point, so its start and its end are the same free point. It is null
// after reset, until one is assigned.
SPrecNetNode* SPosNodeSynchro::endSide() const { return emptyNode; }
SPrecNetNode* SPosNodeSynchro::startSide() const { return emptyNode; }

// --- network -------------------------------------------------------------------

SPosNetwork::SPosNetwork(SModel& owner) : model(&owner) {
  createNodes();
  // The engine provides no alternative or synchronize constraint a group
  // could be read from, so groupsByInterval stays empty and a release never
  // spreads to other intervals.
}

SPosNetwork::~SPosNetwork() = default;

bool SPosNetwork::isRegistered(const SIntervalVar* interval) const noexcept {
  return positional_network::registeredIn(*model, interval);
}

SPosNodeIntervalVar* SPosNetwork::nodeOf(const SIntervalVar* interval) const noexcept {
  // The table is sized when the nodes are created, so an interval registered with the model
  // afterwards passes the first test but has no slot here. Callers must expect null for it, as for
  // a null, unregistered or then already fixed interval.
  if (!isRegistered(interval) || interval->intervalIndex >= nodeByIndex.size()) return nullptr;
  return nodeByIndex[interval->intervalIndex];
}

void SPosNetwork::createNodes() {
  // The table has a slot for every interval of the model, so it can be indexed directly; the slots
  // of intervals skipped below stay null.
  nodeByIndex.assign(model->intervalVars.size(), nullptr);
  for (SIntervalVar* interval : model->intervalVars) {
    if (interval->isFixed()) continue;
    auto node = std::make_unique<SPosNodeIntervalVar>(*interval);
    // The raw pointer is taken before the unique_ptr is moved away. It stays valid when
    // intervalNodes grows, because only the owning pointers are relocated, not the nodes.
    nodeByIndex[interval->intervalIndex] = node.get();
    intervalNodes.push_back(std::move(node));
  }
  // Without a decision graph the nodes are still usable for the precedence side; their start and
  // end decision nodes just stay null.
  if (model->decGraph == nullptr) return;
  for (const auto& decision : model->decGraph->decisions) {
    if (!decision->isInterval()) continue;
    SIntervalVar* interval = decision->intervalVar();
    if (interval == nullptr || interval->isFixed()) continue;
    SPosNodeIntervalVar* node = nodeOf(interval);
    if (node == nullptr) continue;
    if (decision->isStart()) {
      node->startDecisionNode = decision->node;
      if (node->endDecisionNode == nullptr) node->endDecisionNode = decision->node;
    } else if (decision->isEnd()) {
      node->endDecisionNode = decision->node;
    }
  }
}

SPosNodeSynchro* SPosNetwork::newSynchro() {
  // Synchros are held through unique_ptr because arcs and memberships keep raw pointers to them,
  // which must survive the growth of the vector. A new synchro has count 0 and so reads as
  // released until its first member is added.
  synchros.push_back(std::make_unique<SPosNodeSynchro>());
  return synchros.back().get();
}

void SPosNetwork::addMember(SPosNodeSynchro* synchro, SPosNode* node) {
  // The count and the membership list are changed together: count equals the number of entries
  // naming this synchro. Code that ends a membership has to lower the count once per entry, or
  // isReleased answers wrongly.
  ++synchro->count;
  memberships[node].push_back(synchro);
}

void SPosNetwork::placeBetween(SPosNodeSynchro* before, SIntervalVar* interval, SPosNodeSynchro* after) {
  SPosNodeIntervalVar* node = nodeOf(interval);
  // An interval without a node leaves no arc and no membership. A synchro around such intervals
  // only can thus keep count 0, although it may still link the layers on either side of it.
  if (node == nullptr) return;
  // Because a synchro is one point, the two arcs mean: before <= start of the interval, and end of
  // the interval <= after. Two successive layers sharing a synchro are therefore ordered without
  // an arc for each pair of intervals.
  before->addArc(node, 0, false, false);
  node->addArc(after, 0, false, false);
  addMember(before, node);
  addMember(after, node);
}

bool SPosNetwork::absentIn(const SSolution& solution, const SIntervalVar* interval) const noexcept {
  const SIntervalDomain* d = positional_network::entryOf(*model, solution, interval);
  // An interval without an entry counts as absent, which lets callers skip unregistered intervals
  // and absent ones with a single test.
  return d == nullptr || d->absent != 0;
}

std::int64_t SPosNetwork::startIn(const SSolution& solution, const SIntervalVar* interval) const noexcept {
  const SIntervalDomain* d = positional_network::entryOf(*model, solution, interval);
  // The minimum is the date itself, since the incumbent's intervals are fixed. The 0 for a missing
  // entry cannot be told from a real start at 0, so callers ask absentIn first.
  return d == nullptr ? 0 : d->startMin;
}

std::int64_t SPosNetwork::endIn(const SSolution& solution, const SIntervalVar* interval) const noexcept {
  const SIntervalDomain* d = positional_network::entryOf(*model, solution, interval);
  return d == nullptr ? 0 : d->endMin;
}

void SPosNetwork::build(const SSolution& solution) {
  // Old arcs still point at the destroyed synchros until the node resets below clear them, so
  // nothing may follow an arc between these steps. All of this precedes the add calls, which
  // append to the arcs and memberships.
  synchros.clear();
  memberships.clear();
  for (const auto& node : intervalNodes) node->reset();
  addDisjunctionPairs(solution);
  for (SConstraint* c : model->disjoints) {
    if (const auto* d = dynamic_cast<const SDisjointBaseCt*>(c)) addDisjoint(*d, solution);
  }
  for (SConstraint* c : model->disjointGroups) {
    if (const auto* d = dynamic_cast<const SDisjointBaseCt*>(c)) addDisjointGroup(*d, solution);
  }
  addListTransitions(solution);
  addStates(solution);
  for (SConstraint* c : model->intervalCumuls) {
    if (const auto* f = dynamic_cast<const SFunctionPositiveIntervalCumulExpr*>(c)) addCumul(*f, solution);
  }
  for (SConstraint* c : model->integerCumuls) {
    if (const auto* r = dynamic_cast<const SFunctionIntegerCumulExpr*>(c)) addReservoir(*r, solution);
  }
  addCouplings(solution);
  // Presence is noted after the resets, which set it back to 0; the arcs themselves do not depend
  // on it, as the add methods read the solution directly.
  for (const auto& node : intervalNodes) node->recordPresence(solution);
}

// Only unconditional pairs: a reified pair may be switched off, so the
// incumbent's order between its intervals binds nothing.
void SPosNetwork::addDisjunctionPairs(const SSolution& solution) {
  if (model->disjNet == nullptr) return;
  for (const SDisjNetPair& pair : model->disjNet->pairs) {
    if (pair.orderVar != nullptr) continue;
    SPosNodeIntervalVar* a = nodeOf(pair.first);
    SPosNodeIntervalVar* b = nodeOf(pair.second);
    if (a == nullptr || b == nullptr || absentIn(solution, pair.first) || absentIn(solution, pair.second)) continue;
    // Touching intervals count as ordered: [0,4) and [4,7) give an arc from the first to the
    // second. Overlapping ones give none. For two zero-length intervals at one date both tests
    // hold, and the else keeps it to a single arc, so the pair forms no cycle.
    if (endIn(solution, pair.first) <= startIn(solution, pair.second)) {
      a->addArc(b, 0, false, false);
    } else if (endIn(solution, pair.second) <= startIn(solution, pair.first)) {
      b->addArc(a, 0, false, false);
    }
  }
}

// A sequence list of the model gives the order as it is, even where it
// disagrees with the starts; otherwise the present intervals by start, ties
// by position.
void SPosNetwork::incumbentOrder(const SDisjointBaseCt& c, const SSolution& solution,
                                 std::vector<OrderItem>& out) const {
  out.clear();
  const SListVar* list = c.list;
  // The list is used only when the model holds this very object at its index and the solution has
  // an entry for it; otherwise the order is derived from the starts.
  const bool listRegistered = list != nullptr && list->listIndex < model->listVars.size() &&
                              model->listVars[list->listIndex] == list && list->listIndex < solution.lists.size();
  if (listRegistered) {
    const SListDomain& d = solution.lists[list->listIndex].domain;
    for (std::uint32_t p = 0; p < d.headSize(); ++p) {
      const std::uint32_t e = d.elementAt(p);
      // A list element is a position in c.intervals, and elements beyond it name no interval of
      // this constraint. They are dropped, so their neighbours become consecutive in the result.
      if (e >= c.intervals.size()) continue;
      SIntervalVar* interval = c.intervals[e];
      // A listed interval that is absent keeps its place in the order, with key 0 instead of a
      // date. Callers compare keys for equality but must not assume they increase along a list.
      const std::int64_t key = absentIn(solution, interval) ? 0 : startIn(solution, interval);
      out.push_back(OrderItem{interval, key, e});
    }
    return;
  }
  for (std::uint32_t i = 0; i < c.intervals.size(); ++i) {
    SIntervalVar* interval = c.intervals[i];
    if (!isRegistered(interval) || absentIn(solution, interval)) continue;
    out.push_back(OrderItem{interval, startIn(solution, interval), i});
  }
  // The position breaks ties so that the order is total: std::sort does not keep equal items in
  // sequence, and the arcs would otherwise depend on the library.
  std::sort(out.begin(), out.end(), [](const OrderItem& x, const OrderItem& y) {
    return x.key != y.key ? x.key < y.key : x.index < y.index;
  });
}

void SPosNetwork::addDisjoint(const SDisjointBaseCt& c, const SSolution& solution) {
  std::vector<OrderItem> items;
  incumbentOrder(c, solution, items);
  // Writing k + 1 < size rather than k < size - 1 matters for an empty order, where the unsigned
  // subtraction would wrap around. Only neighbours are linked; when one of them has no node, no
  // arc is drawn across it.
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    SPosNodeIntervalVar* p = nodeOf(items[k].interval);
    SPosNodeIntervalVar* q = nodeOf(items[k + 1].interval);
    if (p == nullptr || q == nullptr) continue;
    // The closure when the constraint propagates with it, else the raw
    // matrix (both 0 without a matrix).
    const std::int64_t delay = c.transition(items[k].index, items[k + 1].index, c.useEffectiveMatrix != 0);
    p->addArc(q, delay, false, false);
  }
}

// Intervals with one incumbent start form a layer between two synchros;
// consecutive layers share a synchro, or are joined through one more
// synchro and a delayed arc when a transition separates them.
void SPosNetwork::addDisjointGroup(const SDisjointBaseCt& c, const SSolution& solution) {
  std::vector<OrderItem> items;
  incumbentOrder(c, solution, items);
  // The last item is placed after the loop through items.back(), which needs at least one item.
  if (items.empty()) return;
  SPosNodeSynchro* before = newSynchro();
  SPosNodeSynchro* after = newSynchro();
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    placeBetween(before, items[k].interval, after);
    // Equal keys keep both synchros, so the next interval joins the same layer. Starts 0, 0, 5
    // without transition give synchros S0, S1, S2: the first two intervals lie between S0 and S1,
    // the third between S1 and S2.
    if (items[k].key == items[k + 1].key) continue;
    // The delay between two layers is read from the last item of one and the first item of the
    // next, not from every pair across them. With a transition of 3 in the example above, S1 leads
    // to an extra synchro 3 units later, and the third interval starts after that one.
    const std::int64_t t = c.rawTransition(items[k].index, items[k + 1].index);
    if (c.matrix != nullptr && t != 0) {
      SPosNodeSynchro* s = newSynchro();
      after->addArc(s, t, false, false);
      before = s;
    } else {
      before = after;
    }
    after = newSynchro();
  }
  // The loop places each item but the last, having already prepared the synchros for its
  // successor, so the final item goes between whatever pair is current.
  placeBetween(before, items.back().interval, after);
}

void SPosNetwork::addListTransitions(const SSolution& solution) {
  for (SConstraint* ct : model->listTransitions) {
    const auto* c = dynamic_cast<const SListTransitionCt*>(ct);
    if (c == nullptr || c->list == nullptr) continue;
    const SListVar* list = c->list;
    if (list->listIndex >= model->listVars.size() || model->listVars[list->listIndex] != list ||
        list->listIndex >= solution.lists.size())
      continue;
    const SListDomain& d = solution.lists[list->listIndex].domain;
    // The marker says that no element came before, so the first one of the list forms no pair.
    std::uint32_t previous = kSListNoElement;
    for (std::uint32_t p = 0; p < d.headSize(); ++p) {
      const std::uint32_t e = d.elementAt(p);
      if (previous != kSListNoElement && previous < c->intervals.size() && e < c->intervals.size()) {
        const SIntervalVar* before = c->prevOf(previous);
        const SIntervalVar* next = c->nextOf(e);
        SPosNodeIntervalVar* from = nodeOf(before);
        SPosNodeIntervalVar* to = nodeOf(next);
        if (from != nullptr && to != nullptr) {
          const bool beforeAbsent = absentIn(solution, before);
          const bool nextAbsent = absentIn(solution, next);
          // Absent intervals are not skipped here: they take part as if they lay at [0,0), and can
          // still receive or send an arc.
          const std::int64_t sP = beforeAbsent ? 0 : startIn(solution, before);
          const std::int64_t eP = beforeAbsent ? 0 : endIn(solution, before);
          const std::int64_t sN = nextAbsent ? 0 : startIn(solution, next);
          const std::int64_t eN = nextAbsent ? 0 : endIn(solution, next);
          // The tests run from the strongest order to the weakest, and only the first that holds
          // is kept. Previous [0,6) and next [4,9) fail on 6 <= 4 but pass 0 <= 4, giving start to
          // start. Previous [5,8) and the same next give end to end, and previous [5,10) gives
          // start to end. If even that fails, no arc is added.
          if (eP <= sN) {
            from->addArc(to, 0, false, false);
          } else if (sP <= sN) {
            from->addArc(to, 0, true, false);
          } else if (eP <= eN) {
            from->addArc(to, 0, false, true);
          } else if (sP <= eN) {
            from->addArc(to, 0, true, true);
          }
        }
      }
      // This is set for every element, even one outside c->intervals, so a pair is never formed
      // across such an element.
      previous = e;
    }
  }
}

void SPosNetwork::addStates(const SSolution& solution) {
  struct Item {
    SIntervalVar* interval;
    std::int64_t start;
    std::int64_t value;
  };
  std::vector<Item> items;
  for (SConstraint* ct : model->states) {
    const auto* c = dynamic_cast<const SStateCt*>(ct);
    if (c == nullptr) continue;
    items.clear();
    for (const SStateCt::Entry& entry : c->entries) {
      std::int64_t value = 0;
      // An entry without a known state value cannot be assigned to a layer, so it is left out
      // together with the absent intervals.
      if (absentIn(solution, entry.interval) || !solution.integerValue(*entry.state, value)) continue;
      items.push_back(Item{entry.interval, startIn(solution, entry.interval), value});
    }
    if (items.empty()) continue;
    // At equal starts, equal values are brought together so that they fall into one layer instead
    // of alternating. The id settles the rest, which keeps the result independent of how std::sort
    // treats ties.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.value != b.value) return a.value < b.value;
      return a.interval->id < b.interval->id;
    });
    // The transition between two state values; a value outside the
    // matrix has none.
    const auto transition = [c](std::int64_t from, std::int64_t to) -> std::int64_t {
      const SConstantMatrix* m = c->matrix;
      if (m == nullptr || from < 0 || to < 0 || from >= m->size() || to >= m->size()) return 0;
      return m->at(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
    };
    // The null is never used: the first item always enters the branch for a new layer, which sets
    // before from after.
    SPosNodeSynchro* before = nullptr;
    SPosNodeSynchro* after = newSynchro();
    std::int64_t previous = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      // Layers follow the state value, not the start. Intervals at 0 and 7 with the same value and
      // no other value between them share a layer and get no order between each other.
      if (k == 0 || items[k].value != previous) {
        const std::int64_t t = k == 0 ? 0 : transition(previous, items[k].value);
        previous = items[k].value;
        // With values 2, 2, 5 and a transition of 3 from 2 to 5, the first two lie between S0 and
        // S1, S1 leads to s after 3 units, and the third lies between s and a new synchro. With
        // transition 0 the third would start directly after S1.
        if (t == 0) {
          before = after;
        } else {
          SPosNodeSynchro* s = newSynchro();
          after->addArc(s, t, false, false);
          before = s;
        }
        after = newSynchro();
      }
      placeBetween(before, items[k].interval, after);
    }
  }
}

void SPosNetwork::addCouplings(const SSolution& solution) {
  struct Item {
    SIntervalVar* interval;
    std::int64_t start;
  };
  std::vector<Item> items;
  for (SConstraint* ct : model->couplings) {
    const auto* c = dynamic_cast<const SIntervalCouplingExpr*>(ct);
    if (c == nullptr) continue;
    items.clear();
    for (SIntervalVar* x : c->candidates) {
      if (!absentIn(solution, x)) items.push_back(Item{x, startIn(solution, x)});
    }
    if (items.empty()) continue;
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.start != b.start) return a.start < b.start;
      return a.interval->id < b.interval->id;
    });
    SPosNodeSynchro* before = newSynchro();
    SPosNodeSynchro* after = newSynchro();
    for (std::size_t k = 0; k + 1 < items.size(); ++k) {
      placeBetween(before, items[k].interval, after);
      // The pair of synchros moves on only when the start changes, so candidates starting together
      // stay unordered among themselves. The old after becomes the new before, which places each
      // layer behind the whole previous one.
      if (items[k].start != items[k + 1].start) {
        before = after;
        after = newSynchro();
      }
    }
    placeBetween(before, items.back().interval, after);
  }
}

// Pulses absent from the incumbent, without a height there or of height 0
// take nothing. A pulse whose interval has no node still takes its units,
// so that the others are matched as the incumbent shares the resource.
void SPosNetwork::addCumul(const SFunctionPositiveIntervalCumulExpr& c, const SSolution& solution) {
  const SFunctionVar* f = c.result;
  // Without an upper bound pulses do not compete for anything, so there is no flow to derive.
  if (f == nullptr || !f->hasUpperBound()) return;
  std::vector<SPosFlowEvent> starts;
  std::vector<SPosFlowEvent> ends;
  // The span starts inverted, so the first pulse kept sets both ends without a special case.
  std::int64_t lo = kSPlusInf;
  std::int64_t hi = kSMinusInf;
  for (std::size_t i = 0; i < c.intervals.size() && i < c.heights.size(); ++i) {
    const SIntervalVar* x = c.intervals[i];
    std::int64_t h = 0;
    if (absentIn(solution, x) || !solution.integerValue(*c.heights[i], h) || h == 0) continue;
    SPosNodeIntervalVar* node = nodeOf(x);
    const std::int64_t s = startIn(solution, x);
    const std::int64_t e = endIn(solution, x);
    // Each pulse appears twice: its start will demand h units and its end will supply them again.
    // Both events carry the same node, possibly null.
    starts.push_back(SPosFlowEvent{s, h, node, true});
    ends.push_back(SPosFlowEvent{e, h, node, false});
    lo = std::min(lo, s);
    hi = std::max(hi, e);
  }
  if (starts.empty() || lo == kSUndefined || hi == kSUndefined || lo == kSPlusInf) return;
  // A span without length, as when all pulses are empty at one date, gives no range over which to
  // read the upper level.
  if ((lo == kSMinusInf && hi == kSMinusInf) || lo == hi) return;
  // One constant capacity stands for the whole span, the highest level found in it, so a lower
  // limit over part of the span is not reflected in the flow.
  addPulseFlows(starts, std::move(ends), f->upper.maxOver(lo, hi));
}

// A step at the start or end view of an interval with a node is that
// point of the node; any other step (a plain integer position, or an
// interval without a node) still takes part in the balance without arcs.
void SPosNetwork::addReservoir(const SFunctionIntegerCumulExpr& r, const SSolution& solution) {
  const SFunctionVar* f = r.result;
  if (f == nullptr || (!f->hasLowerBound() && !f->hasUpperBound())) return;
  std::vector<SPosFlowEvent> producers;
  std::vector<SPosFlowEvent> consumers;
  std::int64_t lo = kSPlusInf;
  std::int64_t hi = kSMinusInf;
  for (std::size_t i = 0; i < r.positions.size() && i < r.heights.size(); ++i) {
    SIntegerVar* position = r.positions[i];
    std::int64_t t = 0;
    std::int64_t h = 0;
    // Steps of height 0 must stay out, not only to save work: matchFlows would draw an arc from a
    // supplier with no units when it comes to it.
    if (!solution.integerValue(*position, t) || !solution.integerValue(*r.heights[i], h) || h == 0) continue;
    const auto* startView = dynamic_cast<const SIntegerVarProxyIntervalStart*>(position);
    const auto* endView = dynamic_cast<const SIntegerVarProxyIntervalEnd*>(position);
    // A position that is neither view leaves the interval null, and nodeOf turns that into a null
    // node; isStart is then false but no longer matters.
    const SIntervalVar* interval =
        startView != nullptr ? &startView->interval() : (endView != nullptr ? &endView->interval() : nullptr);
    SPosNodeIntervalVar* node = nodeOf(interval);
    const bool isStart = startView != nullptr;
    if (h > 0) {
      producers.push_back(SPosFlowEvent{t, h, node, isStart});
    } else {
      // h is a value of the solution, never the undefined value, so -h fits.
      consumers.push_back(SPosFlowEvent{t, -h, node, isStart});
    }
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  // This also guards the level queries below, since without any step lo and hi are still inverted.
  if (producers.empty() && consumers.empty()) return;
  // The span reaches one past the last step, so a reservoir with a single step still has a range
  // of length 1. An hi already at kSPlusInf is left as it is, so that adding 1 cannot go beyond
  // infinity.
  const std::int64_t past = hi < kSPlusInf ? hi + 1 : hi;
  const bool hasLower = f->hasLowerBound();
  const bool hasUpper = f->hasUpperBound();
  const std::int64_t lowest = hasLower ? f->lower.minOver(lo, past) : kSMinusInf;
  const std::int64_t highest = hasUpper ? f->upper.maxOver(lo, past) : kSPlusInf;
  addReservoirFlows(producers, consumers, lo, hasLower, lowest, hasUpper, highest);
}

// --- resource flows --------------------------------------------------------------

void SPosNetwork::matchFlows(std::vector<SPosFlowEvent> suppliers, std::vector<SPosFlowEvent> demanders) {
  // Times are used for sorting only. A supplier later than its demander is not rejected, so the
  // arcs follow real precedence only as far as the events come from a solution that respects the
  // level.
  const auto byTime = [](const SPosFlowEvent& x, const SPosFlowEvent& y) {
    return x.time != y.time ? x.time < y.time : x.amount > y.amount;
  };
  std::stable_sort(suppliers.begin(), suppliers.end(), byTime);
  std::stable_sort(demanders.begin(), demanders.end(), byTime);
  // The index is shared by all demanders, so a supplier left with units goes on to the next one.
  // Suppliers of 3 and 2 with demands of 4 and 1: the first demand takes 3 and 1, the second takes
  // the remaining 1, which gives three arcs if all have nodes.
  std::size_t i = 0;
  for (const SPosFlowEvent& d : demanders) {
    std::int64_t need = d.amount;
    // When the suppliers run out, the rest of the need is dropped silently and later demanders get
    // no arcs.
    while (i < suppliers.size() && need > 0) {
      SPosFlowEvent& s = suppliers[i];
      const std::int64_t x = std::min(need, s.amount);
      // A null node still gives or takes its units, it just leaves no arc. The last argument is
      // inverted because the flag asks for the target's end, while the event records whether it is
      // a start.
      if (s.node != nullptr && d.node != nullptr) s.node->addArc(d.node, 0, s.isStart, !d.isStart);
      need -= x;
      s.amount -= x;
      if (s.amount == 0) ++i;
    }
  }
}

void SPosNetwork::addPulseFlows(const std::vector<SPosFlowEvent>& starts, std::vector<SPosFlowEvent> ends,
                                std::int64_t capacity) {
  if (capacity == kSPlusInf) return;
  // The capacity is an extra supplier before all dates. With capacity 2 and unit pulses A [0,4), B
  // [0,6) and C [4,8), A and B use it up, and C takes the unit freed by A, which gives an arc from
  // the end of A to the start of C.
  ends.push_back(SPosFlowEvent{kSMinusInf, capacity, nullptr, false});
  matchFlows(std::move(ends), starts);
}

void SPosNetwork::addReservoirFlows(const std::vector<SPosFlowEvent>& producers,
                                    const std::vector<SPosFlowEvent>& consumers, std::int64_t lo,
                                    bool hasLowerLevel, std::int64_t lowerLevel, bool hasUpperLevel,
                                    std::int64_t upperLevel) {
  if (producers.empty() && consumers.empty()) return;
  if (hasLowerLevel && lowerLevel != kSMinusInf) {
    // Copies are taken because the same events are needed again for the upper level, with the
    // roles swapped, and a matching uses up the amounts of its suppliers.
    std::vector<SPosFlowEvent> supply = producers;
    std::vector<SPosFlowEvent> demand = consumers;
    // A lower level of -2 lets two units be consumed before any production, so it joins the supply
    // as a credit without a node. A level of +2 is instead a demand at lo that uses up two units
    // of production. At 0 neither entry is needed.
    if (lowerLevel < 0) supply.push_back(SPosFlowEvent{lo, -lowerLevel, nullptr, false});
    if (lowerLevel > 0) demand.push_back(SPosFlowEvent{lo, lowerLevel, nullptr, false});
    matchFlows(std::move(supply), std::move(demand));
  }
  if (hasUpperLevel && upperLevel != kSPlusInf) {
    std::vector<SPosFlowEvent> room = consumers;
    std::vector<SPosFlowEvent> demand = producers;
    // An upper level of 5 is room for the first five units produced; further production must wait
    // for a consumption, which gives an arc from that consumer to the producer. A negative level
    // turns into a demand that takes up room from the consumers.
    if (upperLevel > 0) room.push_back(SPosFlowEvent{lo, upperLevel, nullptr, false});
    if (upperLevel < 0) demand.push_back(SPosFlowEvent{lo, -upperLevel, nullptr, false});
    matchFlows(std::move(room), std::move(demand));
  }
}

}  // namespace vorlan::scheduling
