#include "scheduling/constraints/cumulative/SCumulPropagators.h"

#include <algorithm>
#include <utility>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/cumulative/SEnergyFill.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/structures/SThetaLambdaTree.h"

namespace vorlan {

std::int64_t sCeilDivide(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  const bool infA = numeric_detail::isInfinity(a);
  const bool infB = numeric_detail::isInfinity(b);
  if (infA && infB) return kIntUndefined;
  if (b == 0) {
    if (a == 0) return kIntUndefined;
    return a > 0 ? kIntPlusInfinity : kIntMinusInfinity;
  }
  if (infA) return (a > 0) == (b > 0) ? kIntPlusInfinity : kIntMinusInfinity;
  if (infB) return 0;
  std::int64_t q = a / b;
  // Truncation rounds toward zero: a positive quotient with a remainder
  // goes one up to its ceiling.
  if (a % b != 0 && (a < 0) == (b < 0)) ++q;
  return q;
}

static std::vector<std::int64_t> sFrozenHeights(const std::vector<SIntegerVar*>& heights) {
  std::vector<std::int64_t> out;
  out.reserve(heights.size());
  for (const SIntegerVar* h : heights) out.push_back(h->isAbsent() ? 0 : h->getMin());
  return out;
}

static std::string sCumulPropagatorPrint(const SPropagator& p, const char* tag, bool verbose) {
  std::string text = tag + std::to_string(p.id);
  if (verbose && p.owner != nullptr) text += "(" + p.ownerText() + ")";
  return text;
}

SCumulPropagator::SCumulPropagator(SModel& m, std::vector<SIntervalVar*> list,
                                   const std::vector<SIntegerVar*>& heightVars, std::int64_t cap,
                                   SConstraint* ownerCt)
    : SPropagator(m, ownerCt),
      intervals(std::move(list)),
      heights(sFrozenHeights(heightVars)),
      capacity(cap),
      snapshot(intervals) {}

std::int64_t SCumulPropagator::energy(std::uint32_t i) const noexcept {
  return multiplyInt64Saturated(heights[i], snapshot.entries[i].p);
}

void SCumulPropagator::recordConflict(std::uint32_t i) noexcept {
  intervals[i]->fail();
  snapshot.pending.clear();
}

// --- not-first / not-last -------------------------------------------------------

std::string SCumulNFNLPropagator::print(bool verbose) const { return sCumulPropagatorPrint(*this, "NFNL", verbose); }

void SCumulNFNLPropagator::delayedPropagation() {
  snapshot.load();
  notFirstPass();
  snapshot.mirror();
  notFirstPass();
  snapshot.mirror();
  snapshot.apply();
}

// For each present task i and each set Omega of the present tasks j, other
// than i, with lct(j) up to some lct and ect(j) > est(i), taken by
// increasing lct: if i starting before every task of Omega overloads the
// window from Omega's start to lct(Omega), that is
//   (C - h(i)) * est(Omega') + e(Omega') > C * lct(Omega) - h(i) * min(lct(Omega), ect(i))
// for a subset Omega' of Omega released together, then i cannot come first
// and starts no earlier than the smallest completion of Omega. The left
// side is the elastic completion of Omega in times scaled by C - h(i).
void SCumulNFNLPropagator::notFirstPass() {
  std::vector<SIntervalSnapshotEntry>& es = snapshot.entries;
  snapshot.pending.clear();
  byLct_.clear();
  for (std::uint32_t i = 0; i < snapshot.size(); ++i) {
    if (!es[i].isPresent()) continue;
    es[i].pendingValue = es[i].est;
    byLct_.push_back(i);
  }
  if (byLct_.size() < 2) return;
  std::stable_sort(byLct_.begin(), byLct_.end(),
                   [&es](std::uint32_t a, std::uint32_t b) { return es[a].lct < es[b].lct; });
  std::vector<SIntervalSnapshotEntry> scaled;
  for (const std::uint32_t i : byLct_) {
    // A task that may run with no energy (length or height 0) loads the
    // resource at no time wherever it sits: the resource bounds neither its
    // start nor its end. A task of length 0 that cannot come first would
    // otherwise be pushed past a completion it never has to wait for.
    if (energy(i) <= 0) continue;
    const std::int64_t factor = subIntValues(capacity, heights[i]);
    // A task higher than the capacity cannot run at all; the scaling would
    // reverse time, so the rule is left to the other propagations.
    if (factor < 0 || factor == kIntUndefined) continue;
    scaled = es;
    for (std::uint32_t t = 0; t < scaled.size(); ++t) {
      scaled[t].p = energy(t);
      scaled[t].est = multiplyInt64Saturated(factor, es[t].est);
      scaled[t].lct = multiplyInt64Saturated(factor, es[t].lct);
    }
    SEnergyFill fill(scaled);
    std::int64_t minEct = kIntPlusInfinity;
    const std::int64_t ectI = sSnapshotEct(es[i].est, es[i].p);
    for (const std::uint32_t j : byLct_) {
      const std::int64_t ectJ = sSnapshotEct(es[j].est, es[j].p);
      if (j == i || es[i].est >= ectJ) continue;
      fill.insert(j);
      minEct = std::min(minEct, ectJ);
      const std::int64_t right = subIntValues(multiplyInt64Saturated(capacity, es[j].lct),
                                              multiplyInt64Saturated(heights[i], std::min(es[j].lct, ectI)));
      if (right == kIntUndefined) continue;
      if (fill.fillEnd() > right) {
        if (es[i].pendingValue < minEct) {
          es[i].pendingValue = minEct;
          snapshot.pending.set(i);
        }
        break;
      }
    }
  }
  for (std::uint32_t i = 0; i < snapshot.size(); ++i) {
    if (!snapshot.pending.test(i)) continue;
    es[i].est = es[i].pendingValue;
    snapshot.changed.set(i);
  }
  snapshot.pending.clear();
}

// --- edge finding ------------------------------------------------------------------

SCumulEFPropagator::SCumulEFPropagator(SModel& m, std::vector<SIntervalVar*> list,
                                       const std::vector<SIntegerVar*>& heightVars, std::int64_t cap,
                                       SConstraint* ownerCt)
    : SCumulPropagator(m, std::move(list), heightVars, cap, ownerCt),
      tree(std::make_unique<SThetaLambdaTree>(snapshot.entries, cap)),
      updates_(snapshot.size()) {}

SCumulEFPropagator::~SCumulEFPropagator() = default;

std::string SCumulEFPropagator::print(bool verbose) const { return sCumulPropagatorPrint(*this, "EF", verbose); }

void SCumulEFPropagator::delayedPropagation() {
  snapshot.load();
  edgeFindingPass();
  snapshot.mirror();
  edgeFindingPass();
  snapshot.mirror();
  snapshot.apply();
}

std::int64_t SCumulEFPropagator::lctPrime(std::uint32_t i) const noexcept {
  const SIntervalSnapshotEntry& e = snapshot.entries[i];
  return e.isOptional() ? kIntPlusInfinity : e.lct;
}

void SCumulEFPropagator::insertGray(std::uint32_t i) noexcept {
  SThetaLambdaTree& t = *tree;
  const std::uint32_t x = t.leafOf(i);
  SThetaLambdaNode& leaf = t.nodes[x];
  leaf.grayEnergy = energy(i);
  leaf.grayEnvelope = addInt64Saturated(multiplyInt64Saturated(capacity, snapshot.entries[i].est), leaf.grayEnergy);
  leaf.grayEnergyTask = i;
  leaf.grayEnvelopeTask = i;
  t.updatePath(x);
}

void SCumulEFPropagator::edgeFindingPass() {
  SThetaLambdaTree& t = *tree;
  std::vector<SIntervalSnapshotEntry>& es = snapshot.entries;
  t.reset();
  snapshot.pending.clear();
  list_.clear();
  for (auto& table : updates_) table.clear();
  for (std::uint32_t b = 0; b < snapshot.size(); ++b) {
    // A task without energy neither loads the resource nor is bound by it;
    // in theta its release alone would lift the update values above what
    // the tasks that do load the resource justify.
    if (es[b].isAbsent() || energy(b) <= 0) continue;
    t.insert(b, heights[b], 0);
    es[b].pendingValue = es[b].est;
    list_.push_back(b);
  }
  if (list_.size() < 2) return;
  std::stable_sort(list_.begin(), list_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return lctPrime(a) < lctPrime(b); });

  // Detection: from the largest lct' down, theta(j) holds the tasks up to
  // j and lambda the later ones; a lambda task that overloads theta(j)
  // must end after all of theta(j).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> detected;
  for (std::size_t k = list_.size(); k-- > 0;) {
    const std::uint32_t j = list_[k];
    const std::int64_t limit = multiplyInt64Saturated(capacity, lctPrime(j));
    while (t.root().grayEnvelope > limit) {
      const std::uint32_t v = t.root().grayEnvelopeTask;
      if (v == SThetaLambdaTree::kNoTask) {
        recordConflict(j);
        return;
      }
      detected.emplace_back(j, v);
      t.removeGray(v);
    }
    if (!t.isThetaEmpty(t.leafOf(j))) t.removeTheta(j);
    if (t.isLambdaEmpty(t.leafOf(j))) insertGray(j);
  }

  // Adjustment, one update computation per distinct height.
  for (const auto& [j, i] : detected) {
    const std::int64_t c = heights[i];
    if (updates_[j].find(c) == updates_[j].end()) computeUpdates(c);
    const std::int64_t bound = std::max(es[i].est, updates_[j][c]);
    if (es[i].pendingValue < bound) {
      es[i].pendingValue = bound;
      snapshot.pending.set(i);
    }
  }

  for (std::uint32_t i = 0; i < snapshot.size(); ++i) {
    if (!snapshot.pending.test(i)) continue;
    SIntervalSnapshotEntry& e = es[i];
    if (addInt64Saturated(e.pendingValue, e.p) <= e.lct) {
      e.est = e.pendingValue;
      snapshot.changed.set(i);
    } else if (e.isOptional()) {
      e.flags |= SIntervalSnapshotEntry::kAbsent;
      snapshot.changed.set(i);
    }
    // A present task left without room keeps its bounds.
  }
  snapshot.pending.clear();
}

void SCumulEFPropagator::computeUpdates(std::int64_t c) {
  SThetaLambdaTree& t = *tree;
  t.reset();
  std::int64_t running = kIntMinusInfinity;
  const std::int64_t rest = subIntValues(capacity, c);
  for (const std::uint32_t task : list_) {
    t.insert(task, heights[task], c);
    const std::int64_t limit = multiplyInt64Saturated(rest, lctPrime(task));
    // The bound est(Omega) + rest(Omega, c) / c holds only for a set Omega
    // whose energy exceeds what the other c units leave free in its window
    // (rest > 0). When no set of the tasks so far does, the prefix gives no
    // update: the envelope alone could exceed the task's own start.
    if (t.root().envelopeC > limit) {
      const std::int64_t v = t.envelopeBound(task, c);
      const std::int64_t q = sCeilDivide(subIntValues(v, limit), c);
      if (q != kIntUndefined) running = std::max(running, q);
    }
    updates_[task][c] = running;
  }
}

}  // namespace vorlan
