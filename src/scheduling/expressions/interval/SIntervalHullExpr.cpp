// The hull of optional intervals: the result H is present exactly when a
// member is, and then spans from the smallest start to the largest end of
// the present members.
//
// Each end of H keeps its own list of candidates (members that can still
// give that end) and the candidates that bound it now (its supports), so
// that a member change costs constant work unless it moves a support, ends
// a single candidate or makes a candidate incompatible with H's range; only
// then is that side recomputed over its candidates.
#include "scheduling/expressions/interval/SIntervalHullExpr.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "presolve/Interval.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

// Outside lazy mode it reports no change without touching the result. In lazy mode the result runs
// its own lazy listeners, so a caller that reads the result's domain afterwards sees what they
// deduced.
bool SIntervalExpr::pullResult() {
  if (!model->isLazyMode()) return false;
  return result->propagateLazyListeners();
}

// Tightens the result from the members' domains at build time. The candidate lists are not filled
// here but in finishConstruction, which addPrecedenceArcs, attach and initialPropagation then
// read.
SIntervalHullExpr::SIntervalHullExpr(SModel& model, const std::vector<SIntervalVar*>& given)
    : SIntervalExpr(model), members(given) {
  // Sorting by id brings duplicates next to each other, as std::unique needs, and gives an order
  // that does not depend on addresses.
  std::sort(members.begin(), members.end(), [](const SIntervalVar* a, const SIntervalVar* b) { return a->id < b->id; });
  members.erase(std::unique(members.begin(), members.end()), members.end());
  startSide.nbCandidates = static_cast<std::uint32_t>(given.size());
  endSide.nbCandidates = static_cast<std::uint32_t>(given.size());
  // These are the neutral values for a minimum and a maximum, so the first fixed present candidate
  // replaces them.
  startSide.fixedBest = kSPlusInf;
  endSide.fixedBest = kSMinusInf;

  std::int64_t lowestStart = kSPlusInf;
  std::int64_t highestEnd = kSMinusInf;
  std::int64_t presentLengthMin = 0;
  std::int64_t optionalLengthMin = kSPlusInf;
  for (std::size_t i = 0; i < members.size();) {
    SIntervalVar* m = members[i];
    if (m->isAbsent()) {
      // The last member takes the free slot and i stays put, so that the moved member is examined
      // in the next round.
      members[i] = members.back();
      members.pop_back();
      continue;
    }
    const SIntervalDomain& d = m->domain;
    lowestStart = std::min(lowestStart, d.startMin);
    highestEnd = std::max(highestEnd, d.endMax);
    if (m->isPresent()) {
      hasPresentMember = true;
      // A present member caps the hull's start from above and its end from below. An optional one
      // may still turn out absent, so it adds only to the outer bounds lowestStart and highestEnd.
      result->setStartMax(d.startMax);
      result->setEndMin(d.endMin);
      presentLengthMin = std::max(presentLengthMin, d.lengthMin);
    } else {
      optionalLengthMin = std::min(optionalLengthMin, d.lengthMin);
    }
    ++i;
  }
  result->setStartMin(lowestStart);
  result->setEndMax(highestEnd);
  if (hasPresentMember) {
    result->setPresent();
    // The hull covers each present member, so the largest of their minimum lengths holds. With
    // optional members only, whichever becomes present might be the shortest: minimum lengths 3
    // and 5 give 3, but 5 if the second is present.
    result->setLengthMin(presentLengthMin);
  } else {
    result->setLengthMin(optionalLengthMin);
  }

  // A present member makes the hull present: tell the logical network, so
  // that the implication is known before any member is decided.
  if (!result->isPresent() && model.logNet != nullptr && result->logNode != nullptr) {
    // The implication also works backwards: once the hull is absent, each linked member is absent
    // too. A member that shares the hull's literal is skipped, since the implication would say
    // nothing.
    Sat2::Lit* hullLit = SLogNet::literal(result->logNode, true);
    for (SIntervalVar* m : members) {
      if (m->logNode == nullptr) continue;
      Sat2::Lit* memberLit = SLogNet::literal(m->logNode, true);
      if (memberLit != hullLit) model.logNet->addImplication(memberLit, hullLit);
    }
  }
}

SIntervalHullExpr::~SIntervalHullExpr() = default;

std::string SIntervalHullExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = hull([" + joinObjectsIndexed(asObjects(members), ", ", {}, false) + "])";
}

// ------------------------------------------------------------------ closing

namespace {

// Marks the interval of every node left in the list.
void markIntervalsOfNodes(const std::vector<Stn<std::int64_t>::Node*>& nodes) {
  for (Stn<std::int64_t>::Node* node : nodes) static_cast<SPrecNetIntervalNode*>(node)->var->setFlag(sflag::kMark);
}

// Reads the marks into the flags of the members, then clears them.
void readMemberMarks(const std::vector<SIntervalVar*>& members, std::vector<std::uint8_t>& flags) {
  // Flags are only raised here, so the caller passes them in zeroed. The marks live on the
  // intervals themselves and must be cleared before the next pass, or the start marks would be
  // read again as end marks.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i]->hasFlag(sflag::kMark)) flags[i] = 1;
  }
  for (SIntervalVar* m : members) m->clearFlag(sflag::kMark);
}

// Links an arc of delay 0 from u to v in the precedence network.
void linkHullArc(SPrecNet& net, SPrecNetArc* arc, SPrecNetNode* u, SPrecNetNode* v) {
  // The arc joins the graph in either case, but is attached at once only when the network is
  // already active.
  net.network.addArc(u->index(), v->index(), arc);
  if (net.active != 0) arc->attach();
}

}  // namespace

// Splits the members into start and end candidates and drops those that can give neither end. An
// absent result needs no lists, so its state is just saved.
void SIntervalHullExpr::finishConstruction() {
  if (result->isAbsent()) {
    save();
    return;
  }
  std::vector<std::uint8_t> notStart(members.size(), 0);
  std::vector<std::uint8_t> notEnd(members.size(), 0);
  // The graph search is made only for member counts above the limit. Below it, the bound tests
  // further down are the sole filter.
  if (static_cast<std::int64_t>(members.size()) > model->precNetPathLimit && model->precNet != nullptr) {
    // Drop the members whose start some other member strictly precedes,
    // and those whose end some other member strictly follows.
    SPrecNet::Graph& network = model->precNet->network;
    std::vector<Stn<std::int64_t>::Node*> nodes;
    std::vector<std::int64_t> offsets(members.size(), 0);
    for (SIntervalVar* m : members) nodes.push_back(m->startNode);
    network.keepPrecededNodes(nodes, offsets);
    markIntervalsOfNodes(nodes);
    readMemberMarks(members, notStart);
    nodes.clear();
    offsets.assign(members.size(), 0);
    for (SIntervalVar* m : members) nodes.push_back(m->endNode);
    network.keepFollowedNodes(nodes, offsets);
    markIntervalsOfNodes(nodes);
    readMemberMarks(members, notEnd);
  }
  startSide.candidates.clear();
  endSide.candidates.clear();
  const SIntervalDomain& h = result->domain;
  for (std::size_t i = 0; i < members.size();) {
    SIntervalVar* m = members[i];
    const SIntervalDomain& d = m->domain;
    // A member that cannot start before the hull must have started cannot give its start. With the
    // hull's latest start at 5, a member starting in [8, 12] gets notStart. The end test mirrors
    // this with endMax and endMin.
    if (m->isAbsent() || d.startMin > h.startMax) notStart[i] = 1;
    if (m->isAbsent() || d.endMax < h.endMin) notEnd[i] = 1;
    if (notStart[i] != 0 && notEnd[i] != 0) {
      // The flags are indexed like the members, so all three vectors must make the same swap and
      // pop. Otherwise the moved member would be judged by another member's flags.
      members[i] = members.back();
      notStart[i] = notStart.back();
      notEnd[i] = notEnd.back();
      members.pop_back();
      notStart.pop_back();
      notEnd.pop_back();
      continue;
    }
    if (notStart[i] == 0) startSide.candidates.push_back(m);
    if (notEnd[i] == 0) endSide.candidates.push_back(m);
    hasPresentMember = hasPresentMember || m->isPresent();
    ++i;
  }
  startSide.nbCandidates = static_cast<std::uint32_t>(startSide.candidates.size());
  endSide.nbCandidates = static_cast<std::uint32_t>(endSide.candidates.size());
  // This is the state that restore returns to until save is called again.
  save();
}

// Needs the candidate lists from finishConstruction. A present member gets a full arc. An optional
// one gets the on-target kind where it is the arc's target and the on-source kind where it is the
// source, so the condition sits on the member's end of the arc.
void SIntervalHullExpr::addPrecedenceArcs() {
  if (model->precNet == nullptr) return;
  SPrecNet& net = *model->precNet;
  SPrecNetNode* hullStart = result->startNode;
  SPrecNetNode* hullEnd = result->endNode;
  // The hull starts no later than any start candidate and ends no earlier
  // than any end candidate; a single candidate gives its end exactly.
  for (SIntervalVar* m : startSide.candidates) {
    linkHullArc(net, m->isPresent() ? net.addFullArc(0) : net.addOnTargetArc(0), hullStart, m->startNode);
  }
  // Together with the arc added above, this one in the opposite direction and also of delay 0
  // forces both starts to be equal.
  if (startSide.candidates.size() == 1) {
    SIntervalVar* m = startSide.candidates.front();
    linkHullArc(net, m->isPresent() ? net.addFullArc(0) : net.addOnSourceArc(0), m->startNode, hullStart);
  }
  for (SIntervalVar* m : endSide.candidates) {
    linkHullArc(net, m->isPresent() ? net.addFullArc(0) : net.addOnSourceArc(0), m->endNode, hullEnd);
  }
  if (endSide.candidates.size() == 1) {
    SIntervalVar* m = endSide.candidates.front();
    linkHullArc(net, m->isPresent() ? net.addFullArc(0) : net.addOnTargetArc(0), hullEnd, m->endNode);
  }
}

// Gives back spare capacity of the three lists; their contents and order stay as they are.
void SIntervalHullExpr::releaseListeners() {
  members.shrink_to_fit();
  startSide.candidates.shrink_to_fit();
  endSide.candidates.shrink_to_fit();
}

// The candidate lists are copied because the recomputations remove absent members from them.
// Counts, supports and best fixed values are not copied, since restore derives them again.
void SIntervalHullExpr::save() {
  startSide.savedCandidates = startSide.candidates;
  endSide.savedCandidates = endSide.candidates;
  savedLengthSupport = lengthSupport;
  savedHasPresentMember = hasPresentMember;
}

// The lists must come back first, because the recomputations read them. These rebuild counts and
// supports from the current domains and may tighten the result again. They leave the length
// support and the present flag alone, so those two are copied back.
void SIntervalHullExpr::restore() {
  startSide.candidates = startSide.savedCandidates;
  endSide.candidates = endSide.savedCandidates;
  recomputeStartSide();
  recomputeEndSide();
  lengthSupport = savedLengthSupport;
  hasPresentMember = savedHasPresentMember;
}

// Registers listeners only for what can still change. A member that is a candidate on both sides
// gets a listener from each side, as the two keep separate counts and supports.
void SIntervalHullExpr::attach() {
  using V1 = SListenerV1<SIntervalHullExpr, SIntervalVar*>;
  using B1 = SListenerB1<SIntervalHullExpr, SIntervalVar*>;
  using Routine = void (SIntervalHullExpr::*)(SIntervalVar*);
  auto v1 = [this](Routine routine, const char* name, SIntervalVar* m) {
    return model->addListener(std::make_unique<V1>(this, routine, name, m));
  };
  for (SIntervalVar* m : startSide.candidates) {
    startSide.hasPresent = startSide.hasPresent || m->isPresent();
    if (!m->isPresenceFixed()) {
      m->addPresenceListener(v1(&SIntervalHullExpr::propagateCandidateSPres, "propagateCandidateSPres", m));
    }
    if (!m->isStartFixed()) {
      m->addStartListener(v1(&SIntervalHullExpr::propagateCandidateSRange, "propagateCandidateSRange", m));
    }
  }
  for (SIntervalVar* m : endSide.candidates) {
    endSide.hasPresent = endSide.hasPresent || m->isPresent();
    if (!m->isPresenceFixed()) {
      m->addPresenceListener(v1(&SIntervalHullExpr::propagateCandidateEPres, "propagateCandidateEPres", m));
    }
    if (!m->isEndFixed()) {
      m->addEndListener(v1(&SIntervalHullExpr::propagateCandidateERange, "propagateCandidateERange", m));
    }
  }
  // Candidates already report presence through their side's routine, which also looks after the
  // length support. The set keeps propagateMemberPres to members on neither list, so that a change
  // is not handled once more.
  std::unordered_set<const SIntervalVar*> candidates(startSide.candidates.begin(), startSide.candidates.end());
  candidates.insert(endSide.candidates.begin(), endSide.candidates.end());
  for (SIntervalVar* m : members) {
    hasPresentMember = hasPresentMember || m->isPresent();
    if (!m->isLengthFixed()) {
      m->addLengthListener(v1(&SIntervalHullExpr::propagateMemberLRange, "propagateMemberLRange", m));
    }
    if (!m->isPresenceFixed() && candidates.count(m) == 0) {
      m->addPresenceListener(v1(&SIntervalHullExpr::propagateMemberPres, "propagateMemberPres", m));
    }
  }
  if (!result->isPresenceFixed()) {
    result->addPresenceListener(model->addListener(std::make_unique<SListenerV0<SIntervalHullExpr>>(
        this, &SIntervalHullExpr::propagateResultPres, "propagateResultPres")));
  }
  if (!result->isFixed()) {
    result->addBoundsListener(model->addListener(std::make_unique<SListenerV0<SIntervalHullExpr>>(
        this, &SIntervalHullExpr::propagateResultRange, "propagateResultRange")));
    // Lazy listeners return whether they changed something, hence the B0 and B1 kinds with bool
    // routines here and below.
    result->addLazyListener(
        model->addListener(std::make_unique<SListenerB0<SIntervalExpr>>(this, &SIntervalExpr::pullResult, "pullResult")));
  }
  for (SIntervalVar* m : startSide.candidates) {
    if (m->isFixed()) continue;
    m->addFixedListener(v1(&SIntervalHullExpr::pushCandidateSMember, "pushCandidateSMember", m));
    m->addLazyListener(
        model->addListener(std::make_unique<B1>(this, &SIntervalHullExpr::pullCandidateSMember, "pullCandidateSMember", m)));
  }
  for (SIntervalVar* m : endSide.candidates) {
    if (m->isFixed()) continue;
    m->addFixedListener(v1(&SIntervalHullExpr::pushCandidateEMember, "pushCandidateEMember", m));
    m->addLazyListener(
        model->addListener(std::make_unique<B1>(this, &SIntervalHullExpr::pullCandidateEMember, "pullCandidateEMember", m)));
  }
}

// Brings the result in line with the candidates before events drive the work. Absent candidates go
// first, so that an empty list can be seen and the recomputations start from live members.
void SIntervalHullExpr::initialPropagation() {
  if (static_cast<std::int64_t>(members.size()) > model->precNetPathLimit) propagatePrecedenceLengthBounds();
  for (SHullSide* side : {&startSide, &endSide}) {
    std::vector<SIntervalVar*>& list = side->candidates;
    for (std::size_t i = 0; i < list.size();) {
      if (list[i]->isAbsent()) {
        list[i] = list.back();
        list.pop_back();
        continue;
      }
      if (list[i]->isPresent()) result->setPresent();
      ++i;
    }
    // With nobody left to give this end, no hull can exist, and the other side need not be looked
    // at.
    if (list.empty()) {
      result->setAbsent();
      return;
    }
    if (side == &startSide) {
      recomputeStartSide();
    } else {
      recomputeEndSide();
    }
  }
  // The smallest optional minimum length matters only while no member is known to be present;
  // after that, present members bound the length directly.
  if (!hasPresentMember) recomputeLengthSupport();
  for (SIntervalVar* m : members) m->setLengthMax(result->domain.lengthMax);
}

// Labels hold the longest known distance from an origin node, with kSMinusInf for nodes not
// reached. The components must be ordered first, because the sweep runs from the origin's
// component upwards and skips the earlier ones.
void SIntervalHullExpr::propagatePrecedenceLengthBounds() {
  if (model->precNet == nullptr) return;
  SPrecNet::Graph& network = model->precNet->network;
  if (network.nodes().empty()) return;
  network.orderComponents();
  const auto componentCount = static_cast<std::uint32_t>(network.nbComponents());
  std::vector<std::int64_t> labels(network.nodes().size(), kSMinusInf);
  auto longestFrom = [&](SPrecNetNode* origin) {
    std::fill(labels.begin(), labels.end(), kSMinusInf);
    labels[origin->index()] = 0;
    for (std::uint32_t c = origin->component(); c < componentCount; ++c) network.propagateComponent(c, labels);
  };
  // The longest path from the hull's start to its end bounds its length
  // from below; with one candidate on each side, the longest path back from
  // its end to its start bounds it from above.
  longestFrom(result->startNode);
  result->setLengthMin(labels[result->endNode->index()]);
  if (startSide.candidates.size() == 1 && endSide.candidates.size() == 1) {
    longestFrom(result->endNode);
    // A label of -10 on the way back says that the start is at least the end minus 10, so the
    // length is at most 10. The saturating subtraction covers a start that was not reached and
    // still has kSMinusInf.
    result->setLengthMax(saturatingSub(0, labels[result->startNode->index()]));
  }
}

// ------------------------------------------------------------ recomputations

void SIntervalHullExpr::recomputeStartSide() {
  // Rebuilds the side in one pass over its candidates. The outer support has the least startMin.
  // The inner support has the least startMax among present candidates or, when none is present,
  // the greatest startMax among optional ones.
  SHullSide& side = startSide;
  const std::int64_t lo = result->domain.startMin;
  const std::int64_t hi = result->domain.startMax;
  side.hasPresent = false;
  side.singleCandidate = false;
  side.nbCandidates = 0;
  side.nbFixedPresent = 0;
  side.fixedBest = kSPlusInf;
  std::int64_t presentBest = kSPlusInf;
  std::int64_t optionalBest = kSMinusInf;
  std::int64_t lowest = kSPlusInf;
  std::uint32_t compatible = 0;
  SIntervalVar* compatibleOne = nullptr;
  std::vector<SIntervalVar*>& list = side.candidates;
  for (std::size_t i = 0; i < list.size();) {
    SIntervalVar* m = list[i];
    if (m->isAbsent()) {
      list[i] = list.back();
      list.pop_back();
      continue;
    }
    ++i;
    ++side.nbCandidates;
    const std::int64_t a = m->domain.startMin;
    const std::int64_t b = m->domain.startMax;
    // The ranges overlap, so this candidate could start exactly where the hull does. The hull's
    // range was read on entry and stays the same for the whole pass.
    if (a <= hi && lo <= b) {
      ++compatible;
      compatibleOne = m;
    }
    if (m->isPresent()) {
      if (a == b) {
        ++side.nbFixedPresent;
        side.fixedBest = std::min(side.fixedBest, a);
      }
      // The first present candidate replaces whatever optional support was found before it, and
      // hasPresent then shuts out later optional ones. So the outcome does not depend on the list
      // order.
      if (!side.hasPresent || b < presentBest) {
        presentBest = b;
        side.innerSupport = m;
      }
      side.hasPresent = true;
    } else if (!side.hasPresent && (b > optionalBest || side.innerSupport == nullptr)) {
      optionalBest = b;
      side.innerSupport = m;
    }
    if (a < lowest || side.outerSupport == nullptr) {
      lowest = a;
      side.outerSupport = m;
    }
  }
  // No candidate can give a start that the hull accepts, so the hull cannot be present. This also
  // covers a list that has become empty.
  if (compatible == 0) {
    result->setAbsent();
    return;
  }
  // One candidate must give the start, so the latest start is shared both ways. With the hull's
  // start in [0, 5] and candidates in [2, 4] and [7, 9], only the first fits and the hull starts
  // by 4. The member becomes present only if the hull is, because both may still be absent.
  if (compatible == 1) {
    side.innerSupport = compatibleOne;
    side.singleCandidate = true;
    result->setStartMax(compatibleOne->domain.startMax);
    compatibleOne->setStartMax(result->domain.startMax);
    if (result->isPresent()) compatibleOne->setPresent();
  }
  // Optional starts in [2, 6] and [4, 9] give the hull [2, 9], since either may be the one that
  // exists. If the first becomes present, the hull starts by 6 and the range is [2, 6].
  const std::int64_t upper = side.hasPresent ? presentBest : optionalBest;
  if (lowest > upper) {
    // The reversed pair stands for an empty range. The member that gives upper also counted
    // towards lowest, so this is reached only when a member's own start range is empty.
    result->setStartRange(1, -1);
  } else {
    result->setStartRange(lowest, upper);
  }
}

// The mirror image of recomputeStartSide: the outer support has the greatest endMax, and the inner
// one the greatest endMin among present candidates or else the least endMin among optional ones.
void SIntervalHullExpr::recomputeEndSide() {
  SHullSide& side = endSide;
  const std::int64_t lo = result->domain.endMin;
  const std::int64_t hi = result->domain.endMax;
  side.hasPresent = false;
  side.singleCandidate = false;
  side.nbCandidates = 0;
  side.nbFixedPresent = 0;
  side.fixedBest = kSMinusInf;
  std::int64_t presentBest = kSMinusInf;
  std::int64_t optionalBest = kSPlusInf;
  std::int64_t highest = kSMinusInf;
  std::uint32_t compatible = 0;
  SIntervalVar* compatibleOne = nullptr;
  std::vector<SIntervalVar*>& list = side.candidates;
  for (std::size_t i = 0; i < list.size();) {
    SIntervalVar* m = list[i];
    if (m->isAbsent()) {
      list[i] = list.back();
      list.pop_back();
      continue;
    }
    ++i;
    ++side.nbCandidates;
    const std::int64_t a = m->domain.endMin;
    const std::int64_t b = m->domain.endMax;
    if (a <= hi && lo <= b) {
      ++compatible;
      compatibleOne = m;
    }
    if (m->isPresent()) {
      if (a == b) {
        ++side.nbFixedPresent;
        side.fixedBest = std::max(side.fixedBest, a);
      }
      if (!side.hasPresent || a > presentBest) {
        presentBest = a;
        side.innerSupport = m;
      }
      side.hasPresent = true;
    } else if (!side.hasPresent && (a < optionalBest || side.innerSupport == nullptr)) {
      optionalBest = a;
      side.innerSupport = m;
    }
    if (b > highest || side.outerSupport == nullptr) {
      highest = b;
      side.outerSupport = m;
    }
  }
  if (compatible == 0) {
    result->setAbsent();
    return;
  }
  if (compatible == 1) {
    side.innerSupport = compatibleOne;
    side.singleCandidate = true;
    result->setEndMin(compatibleOne->domain.endMin);
    compatibleOne->setEndMin(result->domain.endMin);
    if (result->isPresent()) compatibleOne->setPresent();
  }
  // Optional ends in [5, 8] and [7, 12] give the hull [5, 12]. Once the second is present, the
  // hull cannot end before 7 and the range is [7, 12].
  const std::int64_t lower = side.hasPresent ? presentBest : optionalBest;
  if (lower > highest) {
    result->setEndRange(1, -1);
  } else {
    result->setEndRange(lower, highest);
  }
}

// Finds the member with the least minimum length, which bounds the hull's length while presence is
// open. It stops at a present member: hasPresentMember then switches this support off, and the
// presence and length routines pass on lengths instead.
void SIntervalHullExpr::recomputeLengthSupport() {
  lengthSupport = nullptr;
  std::int64_t smallest = kSPlusInf;
  for (SIntervalVar* m : members) {
    if (m->isAbsent()) continue;
    if (m->isPresent()) {
      hasPresentMember = true;
      return;
    }
    if (m->domain.lengthMin < smallest || lengthSupport == nullptr) {
      smallest = m->domain.lengthMin;
      lengthSupport = m;
    }
  }
  result->setLengthMin(smallest);
}

// ------------------------------------------------------------ routines

void SIntervalHullExpr::propagateResultPres() {
  // An absent hull rules out each member, as one present member would make the hull present. A
  // present hull forces a member only where a side is down to a single candidate; otherwise it is
  // still open which one exists.
  if (result->isAbsent()) {
    for (SIntervalVar* m : members) m->setAbsent();
    return;
  }
  if (!result->isPresent()) return;
  if (startSide.singleCandidate) startSide.innerSupport->setPresent();
  if (endSide.singleCandidate) endSide.innerSupport->setPresent();
}

// Compares the domain with the one at the last notification, so that only bounds that moved cause
// work. The outer bounds go straight to the candidates, while the inner ones may leave a candidate
// incompatible and so need a recomputation.
void SIntervalHullExpr::propagateResultRange() {
  const SIntervalDomain& d = result->domain;
  const SIntervalDomain& last = result->lastDomain;
  if (d.startMin > last.startMin) {
    for (SIntervalVar* m : startSide.candidates) m->setStartMin(d.startMin);
  }
  if (d.startMax < last.startMax) {
    // The sole candidate shares its start with the hull, so the new bound is passed on without
    // going through the list.
    if (startSide.singleCandidate) {
      startSide.innerSupport->setStartMax(d.startMax);
    } else {
      recomputeStartSide();
    }
  }
  if (d.endMax < last.endMax) {
    for (SIntervalVar* m : endSide.candidates) m->setEndMax(d.endMax);
  }
  // A present member lies inside the hull, so it is no longer than the
  // hull can be.
  if (d.lengthMax < last.lengthMax) {
    for (SIntervalVar* m : members) m->setLengthMax(d.lengthMax);
  }
  if (d.endMin > last.endMin) {
    if (endSide.singleCandidate) {
      endSide.innerSupport->setEndMin(d.endMin);
    } else {
      recomputeEndSide();
    }
  }
}

void SIntervalHullExpr::propagateCandidateSPres(SIntervalVar* m) {
  if (m->isPresent()) {
    hasPresentMember = true;
    result->setLengthMin(m->domain.lengthMin);
    result->setPresent();
    // The first present candidate changes the rule for the inner bound from the greatest optional
    // startMax to the least present one, so the side is rebuilt. After that, a newly present
    // candidate needs only a comparison with the support.
    if (!startSide.hasPresent) {
      recomputeStartSide();
    } else if (m->domain.startMax < startSide.innerSupport->domain.startMax) {
      startSide.innerSupport = m;
      result->setStartMax(m->domain.startMax);
    }
    return;
  }
  // The bounds rest on the two supports, so the absence of another candidate leaves them as they
  // are.
  if (m == startSide.innerSupport || m == startSide.outerSupport) recomputeStartSide();
  if (!hasPresentMember && m == lengthSupport) recomputeLengthSupport();
}

// Works as propagateCandidateSPres does, with the greatest present endMin as the inner bound.
void SIntervalHullExpr::propagateCandidateEPres(SIntervalVar* m) {
  if (m->isPresent()) {
    hasPresentMember = true;
    result->setLengthMin(m->domain.lengthMin);
    result->setPresent();
    if (!endSide.hasPresent) {
      recomputeEndSide();
    } else if (m->domain.endMin > endSide.innerSupport->domain.endMin) {
      endSide.innerSupport = m;
      result->setEndMin(m->domain.endMin);
    }
    return;
  }
  if (m == endSide.innerSupport || m == endSide.outerSupport) recomputeEndSide();
  if (!hasPresentMember && m == lengthSupport) recomputeLengthSupport();
}

void SIntervalHullExpr::propagateCandidateSRange(SIntervalVar* m) {
  const SIntervalDomain& d = m->domain;
  const SIntervalDomain& last = m->lastDomain;
  bool due = false;
  if (d.startMax < last.startMax) {
    // A present candidate, or the only one left, bounds the hull directly. For an optional inner
    // support, another candidate may now have the greatest startMax, so the side must be searched
    // again.
    if (m->isPresent() || (m == startSide.innerSupport && startSide.singleCandidate)) {
      result->setStartMax(d.startMax);
    } else if (m == startSide.innerSupport) {
      due = true;
    }
  }
  // The second test catches a candidate that no longer fits. If its startMin rises from 6 to 12
  // while the hull starts by 10, it cannot give the start, and the recomputation may find a single
  // candidate left.
  if (d.startMin > last.startMin && (m == startSide.outerSupport || result->domain.startMax < d.startMin)) due = true;
  if (due) recomputeStartSide();
}

void SIntervalHullExpr::propagateCandidateERange(SIntervalVar* m) {
  const SIntervalDomain& d = m->domain;
  const SIntervalDomain& last = m->lastDomain;
  bool due = false;
  if (d.endMin > last.endMin) {
    // The end side turns the directions round: here a rising endMin touches the inner bound, and a
    // falling endMax touches the outer bound or the fit with the hull.
    if (m->isPresent() || (m == endSide.innerSupport && endSide.singleCandidate)) {
      result->setEndMin(d.endMin);
    } else if (m == endSide.innerSupport) {
      due = true;
    }
  }
  if (d.endMax < last.endMax && (m == endSide.outerSupport || d.endMax < result->domain.endMin)) due = true;
  if (due) recomputeEndSide();
}

void SIntervalHullExpr::propagateMemberPres(SIntervalVar* m) {
  if (m->isPresent()) {
    result->setPresent();
    result->setLengthMin(m->domain.lengthMin);
    hasPresentMember = true;
    return;
  }
  if (!hasPresentMember && m == lengthSupport) recomputeLengthSupport();
}

void SIntervalHullExpr::propagateMemberLRange(SIntervalVar* m) {
  // Only a growing minimum can raise the hull's minimum length. A member's smaller maximum says
  // nothing about the hull, which may be longer than its members.
  if (m->domain.lengthMin <= m->lastDomain.lengthMin) return;
  if (m->isPresent()) result->setLengthMin(m->domain.lengthMin);
  if (!hasPresentMember && m == lengthSupport) recomputeLengthSupport();
}

// ------------------------------------------------------------ lazy mode

namespace {

// Whether the part [lo, hi] of an interval counted as fixed at the last
// notification: absent then, or present with a single value.
bool wasPartSettled(const SIntervalDomain& last, std::int64_t lo, std::int64_t hi) {
  return last.absent != 0 || (last.present != 0 && lo == hi);
}

}  // namespace

// Keeps two counts in step: candidates not absent, and those present with a fixed start. When they
// are equal, no open candidate can start earlier, so fixedBest is also the hull's earliest start.
void SIntervalHullExpr::pushCandidateSMember(SIntervalVar* m) {
  SHullSide& side = startSide;
  if (!m->isPresent()) {
    if (!m->isAbsent()) return;
    --side.nbCandidates;
    // With candidates fixed at 4 and 7 and a third turning absent, both counts are 2 and the hull
    // starts no earlier than 4. If the last candidate goes, both are 0 and the bound is kSPlusInf.
    if (side.nbFixedPresent == side.nbCandidates) result->setStartMin(side.fixedBest);
    return;
  }
  result->setPresent();
  const SIntervalDomain& last = m->lastDomain;
  // A candidate that was present with a fixed start at the last notification is already in
  // nbFixedPresent. Counting it again would make the counts meet while another candidate is still
  // open.
  if (!m->isStartFixed() || wasPartSettled(last, last.startMin, last.startMax)) return;
  const std::int64_t v = m->domain.startMin;
  if (v < side.fixedBest) {
    side.fixedBest = v;
    result->setStartMax(v);
  }
  ++side.nbFixedPresent;
  if (side.nbFixedPresent == side.nbCandidates) result->setStartMin(side.fixedBest);
}

// The same counting for the end side, where fixedBest is the greatest fixed end and becomes the
// hull's latest end when the counts meet.
void SIntervalHullExpr::pushCandidateEMember(SIntervalVar* m) {
  SHullSide& side = endSide;
  if (!m->isPresent()) {
    if (!m->isAbsent()) return;
    --side.nbCandidates;
    if (side.nbFixedPresent == side.nbCandidates) result->setEndMax(side.fixedBest);
    return;
  }
  result->setPresent();
  const SIntervalDomain& last = m->lastDomain;
  if (!m->isEndFixed() || wasPartSettled(last, last.endMin, last.endMax)) return;
  const std::int64_t v = m->domain.endMax;
  if (v > side.fixedBest) {
    side.fixedBest = v;
    result->setEndMin(v);
  }
  ++side.nbFixedPresent;
  if (side.nbFixedPresent == side.nbCandidates) result->setEndMax(side.fixedBest);
}

// Pulls the result first, so that the bounds read below are current, then passes them on to this
// candidate. An absent candidate takes no bounds.
bool SIntervalHullExpr::pullCandidateSMember(SIntervalVar* m) {
  bool changed = pullResult();
  if (m->isAbsent()) return changed;
  const SHullSide& side = startSide;
  const SIntervalDomain& h = result->domain;
  // The one candidate not yet counted is m itself. If the others are fixed no earlier than 9 and
  // the hull must start by 5, m has to give the start, so its latest start becomes 5.
  if ((!m->isPresent() || !m->isStartFixed()) && side.nbFixedPresent + 1 == side.nbCandidates &&
      side.fixedBest > h.startMax) {
    changed = m->setStartMax(h.startMax) || changed;
  }
  // The call stands before the "or", so that the bound is applied even when something has already
  // changed.
  changed = m->setStartMin(h.startMin) || changed;
  return changed;
}

bool SIntervalHullExpr::pullCandidateEMember(SIntervalVar* m) {
  bool changed = pullResult();
  if (m->isAbsent()) return changed;
  const SHullSide& side = endSide;
  const SIntervalDomain& h = result->domain;
  // When m is the last open candidate and the greatest fixed end lies before the hull's earliest
  // end, m alone can reach that end and takes the hull's endMin.
  if ((!m->isPresent() || !m->isEndFixed()) && side.nbFixedPresent + 1 == side.nbCandidates &&
      side.fixedBest < h.endMin) {
    changed = m->setEndMin(h.endMin) || changed;
  }
  changed = m->setEndMax(h.endMax) || changed;
  return changed;
}

}  // namespace vorlan
