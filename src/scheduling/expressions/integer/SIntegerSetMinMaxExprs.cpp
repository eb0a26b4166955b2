// The minimum and maximum over members: the shared bases (member
// simplification, precedence arcs, text) and the optional-member forms.
//
// Both directions share one implementation written for the minimum. The
// maximum runs it on negated values: max(m) = -min(-m), so every bound read
// or narrowed goes through the direction helpers of SSetExtremumSide.
#include "scheduling/expressions/integer/SIntegerSetMinMaxExprs.h"

#include <algorithm>
#include <memory>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/collection/SSetExprListeners.h"

namespace vorlan {

// ------------------------------------------------------ member simplification

namespace setextremum {

namespace {

struct MemberTriple {
  SIntegerVar* member;
  SIntegerVar* base;
  std::int64_t offset;
};

MemberTriple splitMember(SIntegerVar* m) {
  if (m->kind() == SIntegerKind::View) {
    if (auto* view = dynamic_cast<SIntegerVarProxyCstPlus*>(m)) {
      return {m, static_cast<SIntegerVar*>(view->underlying()), view->constant()};
    }
  }
  return {m, m, 0};
}

}  // namespace

void simplifyMembers(SModel& model, std::vector<SIntegerVar*>& members, bool isMin) {
  std::vector<MemberTriple> triples;
  triples.reserve(members.size());
  for (SIntegerVar* m : members) triples.push_back(splitMember(m));
  std::stable_sort(triples.begin(), triples.end(), [isMin](const MemberTriple& a, const MemberTriple& b) {
    if (a.base->id != b.base->id) return a.base->id < b.base->id;
    return isMin ? a.offset < b.offset : a.offset > b.offset;
  });
  // Members over one base variable share its presence: the one with the
  // least offset (greatest for the maximum) always gives the extremum.
  members.clear();
  std::vector<MemberTriple> kept;
  for (const MemberTriple& t : triples) {
    if (!kept.empty() && kept.back().base == t.base) continue;
    kept.push_back(t);
    members.push_back(t.member);
  }
  if (static_cast<std::int64_t>(members.size()) <= model.precNetPathLimit || model.precNet == nullptr) return;
  // Drop the members that precedences force strictly above another (below
  // for the maximum): the network keeps the dominated nodes in the list.
  std::vector<SPrecNet::Graph::Node*> nodes;
  std::vector<std::int64_t> offsets;
  for (const MemberTriple& t : kept) {
    if (SPrecNetNode* node = t.base->precNetNode()) {
      nodes.push_back(node);
      offsets.push_back(t.offset);
    }
  }
  if (nodes.size() < 2) return;
  SPrecNet::Graph& network = model.precNet->network;
  if (isMin) {
    network.keepPrecededNodes(nodes, offsets);
  } else {
    network.keepFollowedNodes(nodes, offsets);
  }
  std::vector<std::uint8_t> dominated(network.nodes().size(), 0);
  for (SPrecNet::Graph::Node* node : nodes) dominated[node->index()] = 1;
  std::size_t i = 0;
  while (i < members.size()) {
    SPrecNetNode* node = kept[i].base->precNetNode();
    if (node != nullptr && dominated[node->index()] != 0) {
      members[i] = members.back();
      members.pop_back();
      kept[i] = kept.back();
      kept.pop_back();
    } else {
      ++i;
    }
  }
}

void addMemberArcs(SModel& model, SIntegerRangeVar* result, const std::vector<SIntegerVar*>& members, bool isMin) {
  SPrecNet* net = model.precNet;
  if (net == nullptr) return;
  SPrecNetNode* r = result->ensurePrecNetNode();
  for (SIntegerVar* m : members) {
    const MemberTriple t = splitMember(m);
    SPrecNetNode* x = t.base->precNetNode();
    if (x == nullptr) continue;
    const bool both = result->isPresent() && m->isPresent();
    if (isMin) {
      // r <= x + c: from r to x with delay -c.
      SPrecNetArc* arc = both ? net->addFullArc(-t.offset) : net->addOnTargetArc(-t.offset);
      net->network.addArc(r->index(), x->index(), arc);
    } else {
      // x + c <= r: from x to r with delay c.
      SPrecNetArc* arc = both ? net->addFullArc(t.offset) : net->addOnSourceArc(t.offset);
      net->network.addArc(x->index(), r->index(), arc);
    }
  }
}

}  // namespace setextremum

// ------------------------------------------------------------------ bases

SIntegerSetMinExpr::SIntegerSetMinExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerRangeExpr(model), members(members) {}

SIntegerSetMaxExpr::SIntegerSetMaxExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerRangeExpr(model), members(members) {}

std::string SIntegerSetMinExpr::print(bool verbose) const {
  if (!verbose) return exprShortName(*this);
  return exprPrintHead(*this, *result, true) + " = min([" + joinObjects(asObjects(members), ", ") + "])";
}

std::string SIntegerSetMaxExpr::print(bool verbose) const {
  if (!verbose) return exprShortName(*this);
  return exprPrintHead(*this, *result, true) + " = max([" + joinObjects(asObjects(members), ", ") + "])";
}

void SIntegerSetMinExpr::finishConstruction() { setextremum::simplifyMembers(*model, members, true); }
void SIntegerSetMaxExpr::finishConstruction() { setextremum::simplifyMembers(*model, members, false); }
void SIntegerSetMinExpr::addPrecedenceArcs() { setextremum::addMemberArcs(*model, result, members, true); }
void SIntegerSetMaxExpr::addPrecedenceArcs() { setextremum::addMemberArcs(*model, result, members, false); }
void SIntegerSetMinExpr::releaseListeners() { members.shrink_to_fit(); }
void SIntegerSetMaxExpr::releaseListeners() { members.shrink_to_fit(); }

// ------------------------------------------------------- optional members

namespace setextremum {

template <class E>
void constructOpt(E& e) {
  using S = SSetExtremumSide<E>;
  std::int64_t lo = kSPlusInf;
  std::int64_t hi = kSMinusInf;
  for (SIntegerVar* m : e.members) {
    if (m->isPresent()) {
      e.result->setPresent();
      S::setHi(e.result, S::hi(m));
    }
    const SIntRange range = m->getRange();
    if (!range.empty()) {
      lo = std::min(lo, range.min);
      hi = std::max(hi, range.max);
    }
  }
  if (lo > hi) {
    e.result->setRange(1, -1);
  } else {
    e.result->setRange(lo, hi);
  }
}

// Drops the absent members, counts the candidates (members not absent) and
// the fixed present ones, finds the supports and narrows the result: absent
// without a member meeting it; a single member meeting it must be it.
// The result's "hi" end is the least of the present members' (each present
// member bounds it) and of the greatest "hi" among the members meeting the
// result (one of them gives it); tight is the member giving it.
template <class E>
void recomputeOpt(E& e) {
  using S = SSetExtremumSide<E>;
  SIntegerRangeVar* r = e.result;
  const std::int64_t rLo = S::lo(r);
  const std::int64_t rHi = S::hi(r);
  std::int64_t best = kSPlusInf;
  e.hasPresent = false;
  e.singleCandidate = false;
  e.nbCandidates = 0;
  e.nbFixedPresent = 0;
  std::int64_t upper = kSPlusInf;
  SIntegerVar* presentTight = nullptr;
  std::int64_t candUpper = kSMinusInf;
  SIntegerVar* candTight = nullptr;
  std::int64_t lower = kSPlusInf;
  int hits = 0;
  SIntegerVar* hit = nullptr;
  std::size_t i = 0;
  while (i < e.members.size()) {
    SIntegerVar* m = e.members[i];
    if (m->isAbsent()) {
      e.members[i] = e.members.back();
      e.members.pop_back();
      continue;
    }
    ++i;
    ++e.nbCandidates;
    const std::int64_t mLo = S::lo(m);
    const std::int64_t mHi = S::hi(m);
    if (mLo <= rHi && rLo <= mHi) {
      ++hits;
      hit = m;
      if (mHi > candUpper) {
        candUpper = mHi;
        candTight = m;
      }
    }
    if (m->isPresent()) {
      e.hasPresent = true;
      if (mLo == mHi) {
        ++e.nbFixedPresent;
        best = std::min(best, mLo);
      }
      if (mHi < upper || presentTight == nullptr) {
        upper = mHi;
        presentTight = m;
      }
    }
    if (mLo < lower) {
      lower = mLo;
      S::far(e) = m;
    }
  }
  e.fixedBest = S::real(best);
  e.nbMeeting = hits;
  if (hits == 0) {
    r->setAbsent();
    return;
  }
  std::int64_t hiEnd = candUpper;
  S::tight(e) = candTight;
  e.meetSupport = candTight;
  if (e.hasPresent) {
    hiEnd = std::min(upper, candUpper);
    S::tight(e) = presentTight;
  }
  if (hits == 1) {
    S::tight(e) = hit;
    e.meetSupport = hit;
    e.singleCandidate = true;
    S::setHi(r, S::hi(hit));
    S::setHi(hit, S::hi(r));
    if (r->isPresent()) hit->setPresent();
  }
  S::setRange(r, lower, hiEnd);
}

template <class E>
void initialOpt(E& e) {
  std::size_t i = 0;
  while (i < e.members.size()) {
    SIntegerVar* m = e.members[i];
    if (m->isAbsent()) {
      e.members[i] = e.members.back();
      e.members.pop_back();
      continue;
    }
    if (m->isPresent()) e.result->setPresent();
    ++i;
  }
  if (e.members.empty()) {
    e.result->setAbsent();
  } else {
    e.recompute();
  }
}

template <class E>
void attachOpt(E& e) {
  ssetexpr::attachResultAndMembers(e, [&e](SModel& model) {
    e.result->addLazyListener(model.addListener(
        std::make_unique<SListenerB0<SIntegerRangeExpr>>(&e, &SIntegerRangeExpr::pullResult, "pullResult")));
  });
}

template <class E>
void resultPresOpt(E& e) {
  SIntegerRangeVar* r = e.result;
  if (r->isAbsent()) {
    for (SIntegerVar* m : e.members) m->setAbsent();
    e.members.clear();
  } else if (r->isPresent()) {
    // Absent members may still sit in the vector: a new scan drops them and
    // makes a lone candidate present.
    e.recompute();
  }
}

template <class E>
void resultRangeOpt(E& e) {
  using S = SSetExtremumSide<E>;
  SIntegerRangeVar* r = e.result;
  if (r->isAbsent()) return;
  if (S::loChanged(r)) {
    // A member below the result cannot be present.
    const std::int64_t rLo = S::lo(r);
    for (SIntegerVar* m : e.members) S::setLo(m, rLo);
  }
  if (S::hiChanged(r)) {
    if (e.singleCandidate) {
      S::setHi(S::tight(e), S::hi(r));
    } else {
      e.recompute();
    }
  }
}

template <class E>
void memberPresOpt(E& e, SIntegerVar* m) {
  using S = SSetExtremumSide<E>;
  if (m->isPresent()) {
    e.result->setPresent();
    if (e.hasPresent) {
      if (S::hi(m) < S::hi(S::tight(e))) S::tight(e) = m;
      S::setHi(e.result, S::hi(m));
    } else {
      e.recompute();
    }
  } else if (m->isAbsent()) {
    if (m == S::tight(e) || m == S::far(e) || m == e.meetSupport) {
      e.recompute();
    } else if (!e.singleCandidate && --e.nbMeeting <= 1) {
      // Perhaps a single member is left to meet the result.
      e.recompute();
    }
  }
}

template <class E>
void memberRangeOpt(E& e, SIntegerVar* m) {
  using S = SSetExtremumSide<E>;
  if (m->isAbsent()) return;
  bool pending = false;
  if (S::hiChanged(m)) {
    if (m->isPresent() || (e.singleCandidate && m == S::tight(e))) {
      S::setHi(e.result, S::hi(m));
    }
    // A present support only moves down with the result, done above.
    if (!e.singleCandidate && (m == e.meetSupport || (m == S::tight(e) && !m->isPresent()))) pending = true;
  }
  if (S::loChanged(m)) {
    const std::int64_t rHi = S::hi(e.result);
    // The support of the result's low end moved, or the member just stopped
    // meeting the result.
    if (m == S::far(e) || (S::lo(m) > rHi && S::lastLo(m) <= rHi)) pending = true;
  }
  if (pending) e.recompute();
}

template <class E>
void pushOpt(E& e, SIntegerVar* m) {
  using S = SSetExtremumSide<E>;
  SIntegerRangeVar* r = e.result;
  if (m->isPresent()) {
    r->setPresent();
    if (!m->isFixed()) return;
    const std::int64_t v = S::lo(m);
    if (v < S::rel(e.fixedBest)) {
      e.fixedBest = S::real(v);
      S::setHi(r, v);
    }
    ++e.nbFixedPresent;
  } else if (m->isAbsent()) {
    --e.nbCandidates;
  }
  if (e.nbCandidates <= 0) {
    r->setAbsent();
  } else if (e.nbFixedPresent == e.nbCandidates) {
    S::setLo(r, S::rel(e.fixedBest));
  }
}

template <class E>
bool pullOpt(E& e, SIntegerVar* m) {
  using S = SSetExtremumSide<E>;
  SIntegerRangeVar* r = e.result;
  bool changed = e.pullResult();
  if (m->isAbsent()) return changed;
  if (!m->isFixed() && e.nbFixedPresent == e.nbCandidates - 1 && S::rel(e.fixedBest) > S::hi(r)) {
    // Every other candidate is fixed above the result: m gives it.
    changed = S::setHi(m, S::hi(r)) || changed;
  }
  changed = S::setLo(m, S::lo(r)) || changed;
  return changed;
}

}  // namespace setextremum

SIntegerSetMinOptExpr::SIntegerSetMinOptExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerSetMinExpr(model, members), nbCandidates(static_cast<std::int32_t>(members.size())) {
  setextremum::constructOpt(*this);
}

SIntegerSetMaxOptExpr::SIntegerSetMaxOptExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerSetMaxExpr(model, members), nbCandidates(static_cast<std::int32_t>(members.size())) {
  setextremum::constructOpt(*this);
}

void SIntegerSetMinOptExpr::save() { savedMembers = members; }
void SIntegerSetMaxOptExpr::save() { savedMembers = members; }
void SIntegerSetMinOptExpr::restore() {
  members = savedMembers;
  recompute();
}
void SIntegerSetMaxOptExpr::restore() {
  members = savedMembers;
  recompute();
}
void SIntegerSetMinOptExpr::attach() { setextremum::attachOpt(*this); }
void SIntegerSetMaxOptExpr::attach() { setextremum::attachOpt(*this); }
void SIntegerSetMinOptExpr::initialPropagation() { setextremum::initialOpt(*this); }
void SIntegerSetMaxOptExpr::initialPropagation() { setextremum::initialOpt(*this); }
void SIntegerSetMinOptExpr::recompute() { setextremum::recomputeOpt(*this); }
void SIntegerSetMaxOptExpr::recompute() { setextremum::recomputeOpt(*this); }
void SIntegerSetMinOptExpr::propagateResultPres() { setextremum::resultPresOpt(*this); }
void SIntegerSetMaxOptExpr::propagateResultPres() { setextremum::resultPresOpt(*this); }
void SIntegerSetMinOptExpr::propagateResultRange() { setextremum::resultRangeOpt(*this); }
void SIntegerSetMaxOptExpr::propagateResultRange() { setextremum::resultRangeOpt(*this); }
void SIntegerSetMinOptExpr::propagateMemberPres(SIntegerVar* m) { setextremum::memberPresOpt(*this, m); }
void SIntegerSetMaxOptExpr::propagateMemberPres(SIntegerVar* m) { setextremum::memberPresOpt(*this, m); }
void SIntegerSetMinOptExpr::propagateMemberRange(SIntegerVar* m) { setextremum::memberRangeOpt(*this, m); }
void SIntegerSetMaxOptExpr::propagateMemberRange(SIntegerVar* m) { setextremum::memberRangeOpt(*this, m); }
void SIntegerSetMinOptExpr::pushMember(SIntegerVar* m) { setextremum::pushOpt(*this, m); }
void SIntegerSetMaxOptExpr::pushMember(SIntegerVar* m) { setextremum::pushOpt(*this, m); }
bool SIntegerSetMinOptExpr::pullMember(SIntegerVar* m) { return setextremum::pullOpt(*this, m); }
bool SIntegerSetMaxOptExpr::pullMember(SIntegerVar* m) { return setextremum::pullOpt(*this, m); }

}  // namespace vorlan
