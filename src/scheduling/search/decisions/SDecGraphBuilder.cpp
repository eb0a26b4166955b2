#include "scheduling/search/decisions/SDecGraphBuilder.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/TraceContext.h"
#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPairConstraints.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolListPositionExprs.h"
#include "scheduling/expressions/interval/SIntervalCouplingExpr.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan::scheduling {

void SDecGraphBuilder::build(SModel& model, SDecGraph& graph, const SDecGraphSwitches& switches) {
  SDecGraphBuilder builder(model, switches);
  builder.createGroups();
  builder.contract();
  builder.transfer(graph);
}

SDecGraphBuilder::SDecGraphBuilder(SModel& m, const SDecGraphSwitches& s) : model(m), switches(s) {}

SDecGraphBuilder::~SDecGraphBuilder() = default;

SDecGroup* SDecGraphBuilder::newGroup() {
  ownedGroups.push_back(std::make_unique<SDecGroup>());
  SDecGroup* group = ownedGroups.back().get();
  groups.push_back(group);
  return group;
}

SDecLink* SDecGraphBuilder::addLink(SDecGroup* from, SDecGroup* to, std::int32_t kind, std::int32_t strict) {
  ownedLinks.push_back(std::make_unique<SDecLink>());
  SDecLink* link = ownedLinks.back().get();
  link->from = from;
  link->to = to;
  link->kind = kind;
  link->strict = strict;
  from->outLinks.push_back(link);
  to->inLinks.push_back(link);
  maxKind = std::max(maxKind, kind);
  return link;
}

SDec* SDecGraphBuilder::addDecision(std::unique_ptr<SDec> decision, SDecGroup* group) {
  decision->index = static_cast<std::uint32_t>(decisions.size());
  SDec* d = decision.get();
  decisions.push_back(std::move(decision));
  group->decisions.push_back(d);
  return d;
}

SDecGroup* SDecGraphBuilder::integerValueGroup(const SVar* var) const {
  auto it = integerGroups.find(var);
  return it == integerGroups.end() ? nullptr : it->second.valueGroup;
}

SDecGroup* SDecGraphBuilder::presenceGroupOf(const SVar* var) const {
  if (var->type() == SVarType::Interval) {
    const auto* interval = static_cast<const SIntervalVar*>(var);
    if (interval->intervalIndex < intervalGroups.size()) return intervalGroups[interval->intervalIndex].presenceGroup;
    return nullptr;
  }
  const auto& map = var->type() == SVarType::Float ? floatGroups : integerGroups;
  auto it = map.find(var);
  return it == map.end() ? nullptr : it->second.presenceGroup;
}

void SDecGraphBuilder::createGroups() {
  createIntervalGroups();
  createCouplingGroups();
  createIntegerGroups();
  createBoolEnumGroups();
  createFloatGroups();
  scanConstraints();
  createListGroups();
  createSequenceGroups();
  if (!switches.noPresence) linkPresenceClasses();
  linkAlternatives();
  linkEqualities();
  linkSequenceOrders();
  linkPrecedences();
  addDecision(std::make_unique<SFixSoftDec>(), &finalGroup);
}

// Every interval gets its four groups in the order presence, order, start,
// end; a decision variable that is not fixed gets a start decision unless
// the start and the presence are both settled, and an end decision when
// neither its end nor its length is fixed (a fixed length makes the end
// follow from the start).
void SDecGraphBuilder::createIntervalGroups() {
  intervalGroups.assign(model.intervalVars.size(), SDecIntervalGroups{});
  for (SIntervalVar* x : model.intervalVars) {
    SDecIntervalGroups g;
    g.presenceGroup = newGroup();
    g.orderGroup = newGroup();
    g.startGroup = newGroup();
    g.endGroup = newGroup();
    addLink(g.presenceGroup, g.orderGroup, 0, 1);
    addLink(g.orderGroup, g.startGroup, 0, 1);
    addLink(g.startGroup, g.endGroup, 0, x->domain.lengthMin > 0 ? 1 : 0);
    if (x->hasFlag(sflag::kDecision) && !x->isFixed()) {
      const SIntervalDomain& d = x->domain;
      if (!(d.startMin == d.startMax && x->isPresenceFixed())) {
        addDecision(std::make_unique<SIntervalSDec>(x), g.startGroup);
      }
      if (!switches.noEnds && d.endMin != d.endMax && d.lengthMin != d.lengthMax) {
        addDecision(std::make_unique<SIntervalEDec>(x), g.endGroup);
      }
    }
    if (x->intervalIndex < intervalGroups.size()) {
      intervalGroups[x->intervalIndex] = g;
    }
  }
}

// Every result of a coupling that is not absent gets a coupling decision
// while its start or its slot is open, and an end decision by the rule of
// plain intervals. One group per coupling follows the ends of its results
// and precedes the presences of its candidates.
void SDecGraphBuilder::createCouplingGroups() {
  for (SConstraint* c : model.couplings) {
    auto* coupling = dynamic_cast<SIntervalCouplingExpr*>(c);
    if (coupling == nullptr) continue;
    const std::uint32_t n = coupling->slotCount();
    for (std::uint32_t i = 0; i < n; ++i) {
      SIntervalVar* r = coupling->results[i];
      if (r->isAbsent() || r->intervalIndex >= intervalGroups.size()) continue;
      const SDecIntervalGroups& g = intervalGroups[r->intervalIndex];
      const SIntervalDomain& d = r->domain;
      if (d.startMin != d.startMax || coupling->openCandidateCount(i) > 0) {
        addDecision(std::make_unique<SIntervalCouplingDec>(coupling, i), g.startGroup);
      }
      if (!switches.noEnds && d.endMin != d.endMax && d.lengthMin != d.lengthMax) {
        addDecision(std::make_unique<SIntervalEDec>(r), g.endGroup);
      }
    }
    SDecGroup* group = newGroup();
    for (SIntervalVar* r : coupling->results) {
      if (r->intervalIndex < intervalGroups.size()) addLink(intervalGroups[r->intervalIndex].endGroup, group, 2, 0);
    }
    for (SIntervalVar* x : coupling->candidates) {
      if (x->intervalIndex < intervalGroups.size()) {
        addLink(group, intervalGroups[x->intervalIndex].presenceGroup, 2, 0);
      }
    }
  }
}

// Integer range variables that are decisions or time points of the
// precedence network.
void SDecGraphBuilder::createIntegerGroups() {
  for (SIntegerRangeVar* x : model.integerVars) {
    const bool decision = x->hasFlag(sflag::kDecision);
    if (!decision && x->precNetNode() == nullptr) continue;
    SDecValueGroups g;
    g.presenceGroup = newGroup();
    g.valueGroup = newGroup();
    addLink(g.presenceGroup, g.valueGroup, 0, 1);
    if (decision && !x->isFixed() && !(x->getMin() == x->getMax() && x->isPresenceFixed())) {
      addDecision(std::make_unique<SIntegerVDec>(x), g.valueGroup);
    }
    integerGroups[x] = g;
  }
}

void SDecGraphBuilder::createBoolEnumGroups() {
  auto add = [this](SIntegerVar* x) {
    if (!x->hasFlag(sflag::kDecision) || x->isFixed()) return;
    SDecValueGroups g;
    if (!x->isPresent()) g.presenceGroup = newGroup();
    if (!(x->getMin() == x->getMax() && x->isPresenceFixed())) {
      g.valueGroup = newGroup();
      addDecision(std::make_unique<SIntegerVDec>(x), g.valueGroup);
    }
    if (g.presenceGroup != nullptr && g.valueGroup != nullptr) addLink(g.presenceGroup, g.valueGroup, 0, 1);
    integerGroups[x] = g;
  };
  for (SIntegerBoolVar* x : model.boolVars) add(x);
  for (SIntegerEnumVar* x : model.enumVars) add(x);
}

void SDecGraphBuilder::createFloatGroups() {
  for (SFloatRangeVar* x : model.floatVars) {
    if (!x->hasFlag(sflag::kDecision) || x->isFixed()) continue;
    SDecValueGroups g;
    if (!x->isPresent()) g.presenceGroup = newGroup();
    if (x->getMin() != x->getMax()) {
      g.valueGroup = newGroup();
      addDecision(std::make_unique<SFloatVDec>(x), g.valueGroup);
    }
    if (g.presenceGroup != nullptr && g.valueGroup != nullptr) addLink(g.presenceGroup, g.valueGroup, 0, 1);
    floatGroups[x] = g;
  }
}

// A list relation counts once its result is known true (an optional
// result that is still undecided in presence counts too: it holds whenever
// its elements are members).
static bool sdecBuilderRelationTrue(const SIntegerBoolExpr& e) {
  return !e.result->isAbsent() && e.result->getMin() >= 1;
}

void SDecGraphBuilder::scanConstraints() {
  for (SConstraint* c : model.constraints) {
    if (c->classCode() == 0) {
      if (auto* n = dynamic_cast<SBoolNextListExpr*>(c)) {
        if (sdecBuilderRelationTrue(*n)) listRelations[n->list].next.emplace_back(n->a, n->b2);
      } else if (auto* f = dynamic_cast<SBoolFirstListExpr*>(c)) {
        if (sdecBuilderRelationTrue(*f)) listRelations[f->list].first.push_back(f->e);
      } else if (auto* l = dynamic_cast<SBoolLastListExpr*>(c)) {
        if (sdecBuilderRelationTrue(*l)) listRelations[l->list].last.push_back(l->e);
      }
      continue;
    }
    if (c->classCode() != 36) continue;
    if (auto* eq = dynamic_cast<SIntervalPairEqCt*>(c)) equalities.push_back(eq);
  }
}

// The links of the true relations of one list over its elements 0 .. size-1,
// all of kind 3 and strict: next(a) = c puts a before c; first(c) puts c
// before every element that is not first; last(a) puts every element that
// is not last before a. groupOf(e, asSource) gives the group an element
// takes as a link's source (asSource) or target, null for an element
// without one.
void SDecGraphBuilder::linkListRelations(const SListVar* list, std::uint32_t size,
                                         const std::function<SDecGroup*(std::uint32_t, bool)>& groupOf) {
  auto it = listRelations.find(list);
  if (it == listRelations.end()) return;
  const ListRelations& r = it->second;
  std::vector<std::uint8_t> firstTarget(size, 0);
  std::vector<std::uint8_t> lastTarget(size, 0);
  for (std::uint32_t e : r.first) {
    if (e < size) firstTarget[e] = 1;
  }
  for (std::uint32_t e : r.last) {
    if (e < size) lastTarget[e] = 1;
  }
  for (const auto& [a, c] : r.next) {
    if (a >= size || c >= size) continue;
    SDecGroup* from = groupOf(a, true);
    SDecGroup* to = groupOf(c, false);
    if (from != nullptr && to != nullptr) addLink(from, to, 3, 1);
  }
  for (std::uint32_t c : r.first) {
    if (c >= size) continue;
    SDecGroup* from = groupOf(c, true);
    if (from == nullptr) continue;
    for (std::uint32_t j = 0; j < size; ++j) {
      if (firstTarget[j] != 0) continue;
      if (SDecGroup* to = groupOf(j, false)) addLink(from, to, 3, 1);
    }
  }
  for (std::uint32_t a : r.last) {
    if (a >= size) continue;
    SDecGroup* to = groupOf(a, false);
    if (to == nullptr) continue;
    for (std::uint32_t j = 0; j < size; ++j) {
      if (lastTarget[j] != 0) continue;
      if (SDecGroup* from = groupOf(j, true)) addLink(from, to, 3, 1);
    }
  }
}

// One group per open element of every list variable of the model.
void SDecGraphBuilder::createListGroups() {
  for (SListVar* list : model.listVars) {
    auto& elements = elementGroups[list];
    const std::uint32_t n = list->domain.size();
    for (std::uint32_t e = 0; e < n; ++e) {
      if (list->domain.isExcluded(e) || list->isRanked(e)) continue;
      SDecGroup* group = newGroup();
      elements[e] = group;
      if (!switches.noListHeads) addDecision(std::make_unique<SListHDec>(list, e), group);
    }
    if (!switches.noListHeads) {
      linkListRelations(list, n, [&elements](std::uint32_t e, bool) -> SDecGroup* {
        auto g = elements.find(e);
        return g == elements.end() ? nullptr : g->second;
      });
    }
  }
}

// The disjunctive constraints of the model that carry a sequence list,
// single ones first, then groups.
static std::vector<SDisjointBaseCt*> sdecBuilderSequences(const SModel& model) {
  std::vector<SDisjointBaseCt*> all;
  for (SConstraint* c : model.disjoints) {
    auto* d = static_cast<SDisjointBaseCt*>(c);
    if (d->list != nullptr) all.push_back(d);
  }
  for (SConstraint* c : model.disjointGroups) {
    auto* d = static_cast<SDisjointBaseCt*>(c);
    if (d->list != nullptr) all.push_back(d);
  }
  return all;
}

// The lists that the disjunctive constraints made for themselves; those of
// the model were given their groups with the other list variables.
void SDecGraphBuilder::createSequenceGroups() {
  const std::unordered_set<const SListVar*> own(model.listVars.begin(), model.listVars.end());
  for (SDisjointBaseCt* d : sdecBuilderSequences(model)) {
    SListVar* list = d->list;
    if (own.count(list) != 0) continue;
    auto& elements = elementGroups[list];
    const auto n = static_cast<std::uint32_t>(d->intervals.size());
    for (std::uint32_t e = 0; e < n && e < list->domain.size(); ++e) {
      if (list->domain.isExcluded(e) || list->isRanked(e)) continue;
      if (elements.count(e) != 0) continue;
      SDecGroup* group = newGroup();
      elements[e] = group;
      if (!switches.noListHeads) addDecision(std::make_unique<SListHDec>(list, e), group);
    }
  }
}

// The variable whose presence a literal's node stands for, or null.
static SVar* sdecBuilderLiteralVar(const Sat2::Lit* lit) {
  const auto* node = static_cast<const SLogNetNode*>(lit->node);
  if (node == nullptr) return nullptr;
  if (node->isInterval()) return static_cast<const SLogNetIntervalNode*>(node)->var;
  if (node->isInteger()) return static_cast<const SLogNetIntegerNode*>(node)->var;
  if (node->isFloat()) return static_cast<const SLogNetFloatNode*>(node)->var;
  return nullptr;
}

// One presence decision per class of equivalent presences, in the first
// group of the class; the other groups of the class are tied to it.
void SDecGraphBuilder::linkPresenceClasses() {
  const Sat2& graph = model.logNet->graph;
  if (!graph.solved()) return;
  for (const Sat2::EqClass* cls : graph.classes()) {
    if (cls == nullptr || cls->representative == nullptr || cls->representative->negated) continue;
    SDecGroup* first = nullptr;
    for (const Sat2::Lit* lit : cls->literals) {
      SVar* var = sdecBuilderLiteralVar(lit);
      if (var == nullptr || !var->hasFlag(sflag::kDecision)) continue;
      SDecGroup* group = presenceGroupOf(var);
      if (group == nullptr) {
        // A decision variable of the class without a presence group gets no
        // decision and no link here.
        if (skippedPresenceLiterals++ == 0) {
          if (auto* os = trace(TraceChannel::Scheduling, 4)) {
            *os << "Decision graph: presence of " << var->print(false) << " has no group, not linked" << std::endl;
          }
        }
        continue;
      }
      if (first == nullptr) {
        first = group;
        switch (var->type()) {
          case SVarType::Interval:
            addDecision(std::make_unique<SIntervalPDec>(static_cast<SIntervalVar*>(var)), group);
            break;
          case SVarType::Float:
            addDecision(std::make_unique<SFloatPDec>(static_cast<SFloatVar*>(var)), group);
            break;
          default: addDecision(std::make_unique<SIntegerPDec>(static_cast<SIntegerVar*>(var)), group); break;
        }
        continue;
      }
      addLink(group, first, 0, 0);
      addLink(first, group, 0, 0);
    }
  }
}

// A master and each of its members are placed together: their presence,
// start and end groups are linked both ways.
void SDecGraphBuilder::linkAlternatives() {
  const auto groupsOf = [this](const SIntervalVar* x) -> const SDecIntervalGroups* {
    return x->intervalIndex < intervalGroups.size() ? &intervalGroups[x->intervalIndex] : nullptr;
  };
  const auto both = [this](SDecGroup* u, SDecGroup* v) {
    addLink(u, v, 2, 0);
    addLink(v, u, 2, 0);
  };
  for (SConstraint* c : model.alternatives) {
    const auto* alternative = dynamic_cast<const SAlternativeCt*>(c);
    if (alternative == nullptr) continue;
    const SDecIntervalGroups* master = groupsOf(alternative->master);
    if (master == nullptr) continue;
    for (const SIntervalVar* member : alternative->members) {
      const SDecIntervalGroups* b = groupsOf(member);
      if (b == nullptr) continue;
      both(master->presenceGroup, b->presenceGroup);
      both(master->startGroup, b->startGroup);
      both(master->endGroup, b->endGroup);
    }
  }
}

void SDecGraphBuilder::linkEqualities() {
  for (SIntervalPairEqCt* eq : equalities) {
    if (eq->x->intervalIndex >= intervalGroups.size() || eq->y->intervalIndex >= intervalGroups.size()) continue;
    const SDecIntervalGroups& a = intervalGroups[eq->x->intervalIndex];
    const SDecIntervalGroups& b = intervalGroups[eq->y->intervalIndex];
    addLink(a.startGroup, b.startGroup, 2, 0);
    addLink(b.startGroup, a.startGroup, 2, 0);
    addLink(a.endGroup, b.endGroup, 2, 0);
    addLink(b.endGroup, a.endGroup, 2, 0);
  }
}

// Each element group of a sequence and its interval's order group are tied
// both ways (unless list heads are left out); the true relations of the
// sequence's list order the intervals themselves: an interval's end group
// before the following interval's start group. Absent intervals take no
// part.
void SDecGraphBuilder::linkSequenceOrders() {
  for (SDisjointBaseCt* d : sdecBuilderSequences(model)) {
    if (!switches.noListHeads) {
      auto it = elementGroups.find(d->list);
      if (it != elementGroups.end()) {
        for (std::uint32_t e = 0; e < d->intervals.size(); ++e) {
          auto g = it->second.find(e);
          if (g == it->second.end()) continue;
          const std::uint32_t k = d->intervals[e]->intervalIndex;
          if (k >= intervalGroups.size()) continue;
          SDecGroup* order = intervalGroups[k].orderGroup;
          addLink(g->second, order, 1, 0);
          addLink(order, g->second, 1, 0);
        }
      }
    }
    linkListRelations(d->list, static_cast<std::uint32_t>(d->intervals.size()),
                      [this, d](std::uint32_t e, bool asSource) -> SDecGroup* {
                        const SIntervalVar* x = d->intervals[e];
                        if (x->isAbsent() || x->intervalIndex >= intervalGroups.size()) return nullptr;
                        const SDecIntervalGroups& g = intervalGroups[x->intervalIndex];
                        return asSource ? g.endGroup : g.startGroup;
                      });
  }
}

// The presence state of one end of a precedence arc.
struct SDecArcEnd {
  SVar* var = nullptr;
  bool present = false;
  bool absent = false;
  const SLogNetNode* node = nullptr;
  SDecGroup* group = nullptr;
  SDecGroup* orderGroup = nullptr;
};

// The constant delay of an arc; 0 for the arcs without one.
static std::int64_t sdecBuilderArcDelay(const SPrecNetArc& arc) {
  if (auto* a = dynamic_cast<const SPrecNetFullCstArc<false, false>*>(&arc)) return a->delay;
  if (auto* a = dynamic_cast<const SPrecNetFullCstArc<false, true>*>(&arc)) return a->delay;
  if (auto* a = dynamic_cast<const SPrecNetGeneralCstArc<false, true>*>(&arc)) return a->delay;
  if (auto* a = dynamic_cast<const SPrecNetOnTargetCstArc<false, false>*>(&arc)) return a->delay;
  if (auto* a = dynamic_cast<const SPrecNetOnSourceCstArc<false, false>*>(&arc)) return a->delay;
  if (auto* a = dynamic_cast<const SPrecNetPosCstArc*>(&arc)) return a->delay;
  return 0;
}

// The interval's own length arcs and the arcs tying an interval to its
// own parts: they are the inner order of the interval, not a precedence.
static bool sdecBuilderIsInnerArc(const SPrecNetArc& arc) { return arc.isEqualityLink() && !arc.isListed(); }

static bool sdecBuilderEquivalent(const SLogNet& net, const SDecArcEnd& x, const SDecArcEnd& y) {
  if (y.present) return x.present;
  if (y.absent) return x.absent;
  if (x.present || x.absent) return false;
  return net.nodesEquivalent(x.node, y.node);
}

static bool sdecBuilderImplies(const SLogNet& net, const SDecArcEnd& x, const SDecArcEnd& y) {
  return net.presenceImplies(x.present, x.absent, x.node, y.present, y.absent, y.node);
}

void SDecGraphBuilder::linkPrecedences() {
  const SLogNet& logic = *model.logNet;
  auto endOf = [this](SPrecNetNode* node, SDecArcEnd& end) {
    if (node->isInterval()) {
      SIntervalVar* x = static_cast<SPrecNetIntervalNode*>(node)->var;
      end.var = x;
      end.present = x->isPresent();
      end.absent = x->isAbsent();
      end.node = x->logNode;
      if (x->intervalIndex < intervalGroups.size()) {
        const SDecIntervalGroups& g = intervalGroups[x->intervalIndex];
        end.group = node->isStart() ? g.startGroup : g.endGroup;
        end.orderGroup = g.orderGroup;
      }
      return;
    }
    if (node->isInteger()) {
      SIntegerVar* x = static_cast<SPrecNetIntegerNode*>(node)->var;
      end.var = x;
      end.present = x->isPresent();
      end.absent = x->isAbsent();
      end.node = x->logNetNode();
      end.group = integerValueGroup(x);
      return;
    }
    end.present = node->isPresent();
    end.absent = node->isAbsent();
  };
  for (const auto& owned : model.precNet->arcs) {
    const SPrecNetArc& arc = *owned;
    if (sdecBuilderIsInnerArc(arc)) continue;
    SPrecNetNode* s = arc.sourceNode();
    SPrecNetNode* t = arc.targetNode();
    if (s == nullptr || t == nullptr || s->isAbsent() || t->isAbsent()) continue;
    SDecArcEnd source;
    SDecArcEnd target;
    endOf(s, source);
    endOf(t, target);
    const std::int64_t delay = sdecBuilderArcDelay(arc);
    const bool bothPresent = source.present && target.present;
    std::int32_t kind = 0;
    std::int32_t strict = 1;
    if (delay < 0) {
      if (!bothPresent) continue;
      kind = 7;
    } else {
      strict = delay > 0 ? 1 : 0;
      if (bothPresent) {
        kind = 0;
      } else if (sdecBuilderEquivalent(logic, source, target)) {
        kind = 4;
      } else if (sdecBuilderImplies(logic, target, source)) {
        kind = 5;
      } else if (sdecBuilderImplies(logic, source, target)) {
        kind = 6;
      } else {
        continue;
      }
    }
    if (source.group == nullptr || target.group == nullptr) {
      // An end without a group (a time point bound to no variable of the
      // graph): the precedence orders nothing the search decides.
      if (skippedArcEnds++ == 0) {
        if (auto* os = trace(TraceChannel::Scheduling, 4)) {
          *os << "Decision graph: precedence " << arc.toString() << " has an end without a group, not linked"
              << std::endl;
        }
      }
      continue;
    }
    addLink(source.group, target.group, kind, strict);
    if (!switches.noListHeads && source.orderGroup != nullptr && target.orderGroup != nullptr) {
      addLink(source.orderGroup, target.orderGroup, kind, 0);
    }
  }
}

}  // namespace vorlan::scheduling
