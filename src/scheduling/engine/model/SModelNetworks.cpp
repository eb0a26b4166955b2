// Posting into the model's networks, and the presence implications the
// expressions, constraints and search ask of the logical network.
//
// A precedence is simplified on its way into the precedence network: one
// between the two ends of a single interval is a bound on its length; one
// that starts at the start of an interval of fixed length (or ends at the
// end of one) is moved to the interval's other end, so that the network
// sees end-before-start links between intervals; one from a node to itself
// is a cycle that the node resolves on its variable. A disjunction that one
// order already rules out is posted as the precedence of the other order.
//
// Delays live in the saturating value space: every sum and negation goes
// through the saturating helpers, and an infinite delay is never moved by a
// finite length, so that it never turns into a finite one.
#include <cstdint>
#include <memory>

#include "presolve/Interval.h"
#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/disjunctive/SDisjNetPair.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace {

bool isInfiniteDelay(std::int64_t d) noexcept { return d == kSPlusInf || d == kSMinusInf; }

std::int64_t negatedDelay(std::int64_t d) noexcept { return saturatingSub(0, d); }

SIntervalVar* intervalOfNode(SPrecNetNode* node) { return static_cast<SPrecNetIntervalNode*>(node)->var; }

// The length of p when it is fixed at a finite value.
bool fixedFiniteLength(const SIntervalVar& p, std::int64_t& length) {
  const SIntervalDomain& d = p.domain;
  if (d.lengthMin != d.lengthMax || isInfiniteDelay(d.lengthMin)) return false;
  length = d.lengthMin;
  return true;
}

// A positive cycle on one node: the node's variable becomes absent, or the
// model is in conflict when it cannot be. A node that belongs to no variable
// fails without a variable to blame, so the model's absent integer carries
// the conflict.
void resolveOwnCycle(SModel& model, SPrecNetNode& node) {
  if (!node.onInconsistent() && model.conflict == nullptr) model.conflict = model.absentInteger;
}

// Links an owned arc from u to v in the network's graph.
void linkPrecedenceArc(SPrecNet& net, SPrecNetArc* arc, SPrecNetNode* u, SPrecNetNode* v) {
  net.network.addArc(u->index(), v->index(), arc);
  // Arcs posted after the network was attached are attached on their own.
  if (net.active != 0) arc->attach();
}

}  // namespace

void SModel::addPrecedenceArc(SPrecNetNode* u, std::int64_t d, SPrecNetNode* v, bool equal) {
  // An undefined delay states nothing.
  if (d == kSUndefined) return;
  if (u == v) {
    if (d > 0 || (d < 0 && equal)) resolveOwnCycle(*this, *u);
    return;
  }
  if (equal) {
    ++precedenceEqualCount;
  } else {
    ++precedenceLowerCount;
  }
  if (u->isInterval() && v->isInterval()) {
    SIntervalVar* p = intervalOfNode(u);
    SIntervalVar* q = intervalOfNode(v);
    if (p == q) {
      if (u->isStart()) {
        p->setLengthMin(d);
        if (equal) p->setLengthMax(d);
      } else {
        p->setLengthMax(negatedDelay(d));
        if (equal) p->setLengthMin(negatedDelay(d));
      }
      return;
    }
    std::int64_t length = 0;
    if (u->isStart() && !isInfiniteDelay(d) && fixedFiniteLength(*p, length) && d >= length) {
      u = p->endNode;
      d = saturatingSub(d, length);
    }
    if (v->isEnd() && !isInfiniteDelay(d) && fixedFiniteLength(*q, length) && d >= length) {
      v = q->startNode;
      d = saturatingSub(d, length);
    }
  }
  SPrecNet& net = *precNet;
  const bool full = u->isPresent() && v->isPresent();
  SPrecNetArc* arc = full ? net.addFullArcOpposite(d) : net.addGeneralArc(d);
  linkPrecedenceArc(net, arc, u, v);
  if (equal) {
    const std::int64_t back = negatedDelay(d);
    SPrecNetArc* opposite = full ? net.addFullArcOpposite(back) : net.addGeneralArc(back);
    linkPrecedenceArc(net, opposite, v, u);
  }
}

void SModel::addVariablePrecedenceArc(SPrecNetNode* u, std::int64_t d, SIntegerVar* y, SPrecNetNode* v, bool equal) {
  // u >= u + d + y holds exactly when d + y <= 0 (= 0 for an equality), and
  // binds only while the node's variable exists. On an optional node that
  // is a conditional bound, which needs a constraint of its own: refused
  // before anything is counted, unless the bound cannot hold at all.
  const std::int64_t bound = negatedDelay(d);
  const bool selfCycle = u == v && !u->isAbsent() && d != kSUndefined;
  const bool selfViolated = selfCycle && (y->getMin() > bound || (equal && y->getMax() < bound));
  if (selfCycle && !u->isPresent() && !selfViolated) {
    throw SError("A precedence with a variable delay from an optional node to itself is not supported.");
  }
  if (equal) {
    ++precedenceEqualCount;
  } else {
    ++precedenceLowerCount;
  }
  if (u == v) {
    if (!selfCycle) return;
    if (u->isPresent()) {
      y->setMax(bound);
      if (equal) y->setMin(bound);
    } else {
      resolveOwnCycle(*this, *u);
    }
    return;
  }
  SPrecNet& net = *precNet;
  SPrecNetArc* arc = net.adoptArc(std::make_unique<SPrecNetFullVarArc>(d, *y, net));
  linkPrecedenceArc(net, arc, u, v);
  if (equal) {
    SPrecNetArc* opposite = net.adoptArc(std::make_unique<SPrecNetFullOppVarArc>(d, *y, net));
    linkPrecedenceArc(net, opposite, v, u);
  }
}

void SModel::addDisjointPair(SIntervalVar* x, SIntervalVar* y, std::int64_t dxy, std::int64_t dyx,
                             SIntegerVar* orderVar) {
  const SIntervalDomain& dx = x->domain;
  const SIntervalDomain& dy = y->domain;
  if (orderVar == nullptr) {
    if (dx.startMax < saturatingAdd(dy.endMin, dyx)) {
      // y cannot come before x: x comes first, unless that already holds.
      if (saturatingAdd(dx.endMax, dxy) > dy.startMin) addPrecedenceArc(x->endNode, dxy, y->startNode, false);
      return;
    }
    if (dy.startMax < saturatingAdd(dx.endMin, dxy)) {
      if (saturatingAdd(dy.endMax, dyx) > dx.startMin) addPrecedenceArc(y->endNode, dyx, x->startNode, false);
      return;
    }
  }
  SDisjNetPair pair;
  const bool xFirst = x->intervalIndex < y->intervalIndex;
  pair.first = xFirst ? x : y;
  pair.second = xFirst ? y : x;
  pair.delayFirstSecond = xFirst ? dxy : dyx;
  pair.delaySecondFirst = xFirst ? dyx : dxy;
  pair.implicationFlags = 0;
  pair.orderVar = orderVar;
  pair.options = SDisjNetPair::kAllOptions;
  disjNet->addPair(pair);
}

bool SIntervalVar::presenceImpliedBy(const SIntegerVar& a, const SIntervalVar& x) {
  return x.model->logNet->presenceImplies(a.isPresent(), a.isAbsent(), a.logNetNode(), x.isPresent(), x.isAbsent(),
                                          x.logNode);
}

bool SIntervalVar::presenceImplies(const SIntervalVar& x, const SIntegerVar& b) {
  return x.model->logNet->presenceImplies(x.isPresent(), x.isAbsent(), x.logNode, b.isPresent(), b.isAbsent(),
                                          b.logNetNode());
}

bool SIntervalVar::presenceImplies(const SIntervalVar& a, const SIntervalVar& b) {
  return a.model->logNet->presenceImplies(a.isPresent(), a.isAbsent(), a.logNode, b.isPresent(), b.isAbsent(),
                                          b.logNode);
}

}  // namespace vorlan
