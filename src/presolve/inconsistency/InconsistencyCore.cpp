// Core extraction: shrinks the candidates that the fast detection found
// inconsistent together to a core whose every member was proven necessary.
//
// Each round switches candidates on from the back of the list until
// propagation fails: half of them at a time while more than 8 remain (a
// dichotomy), one at a time below that. A failure right after a single
// candidate was switched on proves it necessary: the candidates switched on
// before it did not fail with the sure causes. A failure after a group
// keeps only that group. Either way the candidates that were not switched
// on are dropped for good, the graph goes back to its snapshot, the sure
// causes are switched on again and a new snapshot is taken. After a round
// that used up every candidate the search expects every remaining one to
// be necessary and switches on all but one; a failure there sends it back
// to the normal mode.
//
// Candidates are shuffled between rounds with the search's own generator
// (seeded at each run, so a search is reproducible). When the last sure
// cause is a comparison, the candidates that share its operand at a random
// side are switched on first: they are the likely partners of the cause.
#include <algorithm>
#include <ostream>

#include "core/TraceContext.h"
#include "presolve/graph/PDag.h"
#include "presolve/inconsistency/InconsistencySearch.h"

namespace vorlan {

namespace {

constexpr std::size_t kDichotomyAbove = 8;

}  // namespace

void InconsistencySearch::computeIis() {
  if (auto* os = trace(TraceChannel::Builder, 1)) *os << "Compute IIS" << std::endl;
  clearQueue();
  active_.clear();
  if (auto* os = trace(TraceChannel::Builder, 2)) {
    *os << "Total number of candidate causes = " << candidates_.size() << std::endl;
  }
  flags_ &= static_cast<std::uint8_t>(~kOptimistic);
  bool settled = false;
  while (!candidates_.empty() && failures_.empty()) {
    progress();
    countStep();
    const std::int64_t pos = findNextSure();
    const std::size_t k = sure_.size() + switchedOn_.size();
    restoreSnapshot();
    recordSure(pos);
    if (auto* os = trace(TraceChannel::Builder, 1)) {
      *os << "[ " << elapsedSeconds() << " sec  ] Found inconsistency set with " << k << " causes ("
          << sure_.size() << " of which are sure)." << std::endl;
    }
    if (pos == -1) {
      if ((flags_ & kOptimistic) != 0) {
        if (auto* os = trace(TraceChannel::Builder, 2)) *os << "too optimistic --> switch back to normal mode" << std::endl;
        flags_ &= static_cast<std::uint8_t>(~kOptimistic);
      }
    } else if (auto* os = trace(TraceChannel::Builder, 2)) {
      *os << "Last cause is  " << dag_->node(static_cast<std::uint32_t>(pos)).toString() << std::endl;
    }
    if (stopRequested() || exhausted_) {
      settleWithCurrentSet();
      settled = true;
      break;
    }
  }
  // Every cause left is proven necessary (the sure causes alone fail once
  // the last one is found).
  if (!settled) {
    setFoundSet(static_cast<std::int32_t>(sure_.size()), static_cast<std::int32_t>(sure_.size()));
  }
  result_->clear();
  for (const std::uint32_t s : sure_) result_->push_back(dag_->node(s));
}

void InconsistencySearch::settleWithCurrentSet() {
  // The round that ended the search left nothing switched on.
  for (const std::uint32_t c : candidates_) {
    nodeState_[c] = kSure;
    sure_.push_back(c);
  }
  candidates_.clear();  // the progress still counts the proven causes only
  if (!stopRequested()) return;
  if (auto* os = trace(TraceChannel::Builder, 1)) {
    *os << "Stop asked : inconsistency set has " << sure_.size() << " causes." << std::endl;
  }
}

std::int64_t InconsistencySearch::findNextSure() {
  if (auto* os = trace(TraceChannel::Builder, 2)) *os << "FindNextSure..." << std::endl;
  if (!failures_.empty()) return -1;
  std::int64_t result = -1;
  while (failures_.empty()) {
    const std::size_t n = candidates_.size();
    progress();
    if (n == 0) {
      // Every candidate is on and propagation (bounded by its credit) found
      // no failure: the search cannot shrink the set any further.
      exhausted_ = true;
      return -1;
    }
    if (n == 1) {
      // The set is known to fail with it: it fails now, without propagating.
      const std::uint32_t c = candidates_.back();
      failures_.push_back(c);
      nodeState_[c] = kOn;
      switchedOn_.push_back(c);
      candidates_.pop_back();
      result = c;
    } else if ((flags_ & kOptimistic) != 0) {
      result = activateCandidates(n - 1);
    } else if (n > kDichotomyAbove) {
      result = activateCandidates(n / 2);
      if (auto* os = trace(TraceChannel::Builder, 2)) *os << "Dichotomy: activating " << n / 2 << " nodes." << std::endl;
    } else {
      result = activateCandidates(stopRequested() ? n : 1);
    }
  }
  return result;
}

std::int64_t InconsistencySearch::activateCandidates(std::size_t k) {
  const std::size_t first = candidates_.size() - k;
  const std::span<const std::uint32_t> group(candidates_.data() + first, k);
  for (const std::uint32_t c : group) {
    nodeState_[c] = kOn;
    switchedOn_.push_back(c);
  }
  activateNodes(group);
  const std::int64_t result = k == 1 ? static_cast<std::int64_t>(candidates_.back()) : -1;
  candidates_.resize(first);
  propagateToFixPoint();
  return result;
}

void InconsistencySearch::recordSure(std::int64_t pos) {
  if (pos != -1) {
    const auto s = static_cast<std::uint32_t>(pos);
    nodeState_[s] = kSure;
    sure_.push_back(s);
    guide_.on = false;
    if (isConstraint_[s]) setGuide(dag_->node(s));
    if ((flags_ & kOptimistic) == 0 && candidates_.empty()) {
      if (auto* os = trace(TraceChannel::Builder, 1)) *os << "------> Switch to optimistic mode" << std::endl;
      flags_ |= kOptimistic;
    }
  }
  for (std::size_t i = candidates_.size(); i-- > 0;) {
    const std::uint32_t c = candidates_[i];
    if (nodeState_[c] != kCandidate) continue;
    dropped_.push_back(c);
    nodeState_[c] = kDropped;
  }
  candidates_.clear();
  rebuildCandidates();
  active_.clear();
  clearQueue();
  activateNodes(sure_);
  propagateToFixPoint();
  if (failures_.empty()) takeSnapshot();
  setFoundSet(static_cast<std::int32_t>(candidates_.size() + sure_.size()), static_cast<std::int32_t>(sure_.size()));
}

void InconsistencySearch::setGuide(PNode cause) {
  PNode g = cause;
  guide_.throughNot = false;
  if (g.type() == kind::kNot) {
    g = g.operand(0);
    guide_.throughNot = true;
  }
  if (g.operandCount() != 2) return;
  const std::uint32_t side = 1 - (draw() >> 31);
  guide_.on = true;
  guide_.kind = g.type();
  guide_.side = side;
  guide_.operand = g.operand(side);
}

bool InconsistencySearch::matchesGuide(std::uint32_t h) const {
  PNode x = dag_->node(h);
  if (guide_.throughNot) {
    if (x.type() != kind::kNot || x.operandCount() != 1) return false;
    x = x.operand(0);
  }
  return x.type() == guide_.kind && x.operandCount() == 2 && x.operand(guide_.side) == guide_.operand;
}

void InconsistencySearch::rebuildCandidates() {
  bool heldBack = false;
  for (std::size_t i = switchedOn_.size(); i-- > 0;) {
    const std::uint32_t a = switchedOn_[i];
    if (nodeState_[a] != kOn) continue;
    if (guide_.on && matchesGuide(a)) {
      heldBack = true;
      continue;
    }
    candidates_.push_back(a);
    nodeState_[a] = kCandidate;
  }
  if (candidates_.size() >= 2) {
    const std::uint32_t r = drawBelow(candidates_.size());
    std::rotate(candidates_.begin(), candidates_.begin() + r, candidates_.end());
    if ((draw() >> 31) != 0) std::reverse(candidates_.begin(), candidates_.end());
  }
  // The partners of the last sure cause go last: they are switched on first.
  if (heldBack) {
    for (std::size_t i = switchedOn_.size(); i-- > 0;) {
      const std::uint32_t a = switchedOn_[i];
      if (nodeState_[a] != kOn) continue;
      candidates_.push_back(a);
      nodeState_[a] = kCandidate;
    }
  }
  switchedOn_.clear();
}

std::uint32_t InconsistencySearch::draw() noexcept {
  rngState_ = rngState_ * 1664525u + 1013904223u;
  return rngState_;
}

std::uint32_t InconsistencySearch::drawBelow(std::size_t n) noexcept {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * draw()) >> 32);
}

}  // namespace vorlan
