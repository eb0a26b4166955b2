#include "scheduling/constraints/networks/SNogood.h"

#include <algorithm>
#include <utility>

#include "scheduling/search/decisions/SVarGaps.h"

namespace vorlan {

bool SNogoodStore::processQueue() {
  bool changed = false;
  while (!queue.empty()) {
    SNogood* nogood = queue.front();
    queue.pop_front();
    // Cleared first: a propagation below runs the fix-point at once, which
    // may schedule this nogood again.
    nogood->queued = 0;
    if (nogood->process(0)) changed = true;
    if (nogood->process(1)) changed = true;
  }
  return changed;
}

void SNogoodStore::clearQueue() noexcept {
  for (SNogood* nogood : queue) {
    nogood->queued = 0;
    nogood->watch0.pending = 0;
    nogood->watch1.pending = 0;
  }
  queue.clear();
}

bool SNogoodWatch::call() {
  if (index < 0) return false;
  SNogood& ng = *nogood;
  scheduling::SRestraint& literal = ng.literalAt(index);
  if (!literal.isTrue()) {
    // A watched literal that cannot hold any more satisfies the nogood.
    if (literal.isFalse()) ng.schedule(number);
    return false;
  }
  const std::size_t n = ng.size();
  if (n <= 2) {
    // A watch alone (the other lost its literal in removeLiteral, which
    // happens only when every unwatched literal holds) stands for the last
    // literal, as in a nogood of one literal.
    const SNogoodWatch& second = (number == 1 || n < 2) ? ng.watch0 : ng.watch1;
    const SNogoodWatch& other = second.index >= 0 ? second : *this;
    if (!ng.literalAt(other.index).isFalse()) {
      ng.propagateLiteral(ng.literalAt(other.index));
      return true;
    }
  }
  ng.schedule(number);
  return false;
}

SNogood::SNogood(std::vector<std::unique_ptr<scheduling::SRestraint>> nogoodLiterals, SNogoodStore& nogoodStore)
    : literals(std::move(nogoodLiterals)), watch0(*this, 0), watch1(*this, 1), store(&nogoodStore) {
  std::sort(literals.begin(), literals.end(), [](const auto& a, const auto& b) {
    if (a->category() != b->category()) return a->category() < b->category();
    return a->less(*b);
  });
}

SNogood::~SNogood() { detachWatches(); }

void SNogood::initWatches() {
  detachWatches();
  if (!literals.empty()) {
    watch0.index = 0;
    subscribe(watch0);
  }
  if (literals.size() >= 2) {
    watch1.index = 1;
    subscribe(watch1);
  }
}

void SNogood::detachWatches() {
  watch0.detach();
  watch1.detach();
  watch0.index = -1;
  watch1.index = -1;
}

bool SNogood::findWatchCandidate() {
  const auto n = static_cast<std::uint32_t>(literals.size());
  for (std::uint32_t step = 0; step < n; ++step) {
    cursor = cursor + 1 >= n ? 0 : cursor + 1;
    const auto at = static_cast<std::int32_t>(cursor);
    if (at != watch0.index && at != watch1.index && !literals[cursor]->isTrue()) return true;
  }
  return false;
}

void SNogood::schedule(std::uint32_t watchNumber) {
  watch(watchNumber).pending = 1;
  if (queued == 0) {
    store->queue.push_back(this);
    queued = 1;
  }
}

void SNogood::propagateLiteral(scheduling::SRestraint& literal) {
  if (!literal.isNoApply()) literal.refute();
  store->record(literal);
  if (gaps != nullptr) gaps->excludeRestraint(literal);
  ++store->propagationCount;
  ++propagationCount;
  age = 0;
}

bool SNogood::process(std::uint32_t watchNumber) {
  SNogoodWatch& w = watch(watchNumber);
  if (w.pending == 0) return false;
  w.pending = 0;
  const std::size_t n = literals.size();
  if (n <= 2 || (w.index >= 0 && literalAt(w.index).isFalse())) {
    detachWatches();
    watch0.pending = 0;
    watch1.pending = 0;
    return false;
  }
  // The watch lost its literal since it was scheduled (removeLiteral found
  // no replacement): there is nothing left for it to do.
  if (w.index < 0) return false;
  if (!findWatchCandidate()) {
    // Every literal but the two watched ones holds, and so does this one:
    // the other watched literal must not. When the other watch lost its
    // literal (removeLiteral found no replacement), this watch's literal is
    // the last one left, as in a nogood of one literal.
    const SNogoodWatch& second = (watchNumber == 0 && n > 1) ? watch1 : watch0;
    const SNogoodWatch& other = second.index >= 0 ? second : w;
    bool propagated = false;
    if (!literalAt(other.index).isFalse()) {
      propagateLiteral(literalAt(other.index));
      propagated = true;
    }
    detachWatches();
    watch0.pending = 0;
    watch1.pending = 0;
    return propagated;
  }
  w.detach();
  w.index = static_cast<std::int32_t>(cursor);
  if (literalAt(w.index).isFalse()) {
    detachWatches();
    watch0.pending = 0;
    watch1.pending = 0;
    return false;
  }
  subscribe(w);
  return true;
}

void SNogood::removeLiteral(const scheduling::SRestraint* literal) {
  const auto found = std::find_if(literals.begin(), literals.end(), [literal](const auto& l) { return l.get() == literal; });
  if (found == literals.end()) return;
  const auto i = static_cast<std::int32_t>(found - literals.begin());
  if (i == watch0.index) {
    if (findWatchCandidate()) {
      watch0.detach();
      watch0.index = static_cast<std::int32_t>(cursor);
      subscribe(watch0);
    } else if (watch1.index < 0) {
      watch0.detach();
      watch0.index = -1;
    } else {
      watch0.detach();
      watch1.detach();
      watch0.index = watch1.index;
      watch1.index = -1;
      subscribe(watch0);
    }
  } else if (i == watch1.index) {
    const bool candidate = findWatchCandidate();
    watch1.detach();
    watch1.index = -1;
    if (candidate) {
      watch1.index = static_cast<std::int32_t>(cursor);
      subscribe(watch1);
    }
  }
  literals.erase(literals.begin() + i);
  if (watch0.index > i) --watch0.index;
  if (watch1.index > i) --watch1.index;
}

bool SNogood::subsumes(const SNogood& other) const {
  if (other.literals.size() < literals.size()) return false;
  if (literals.empty()) return true;
  std::size_t i = 0;
  for (const auto& theirs : other.literals) {
    const scheduling::SRestraint& mine = *literals[i];
    if (mine.category() == theirs->category() && mine.includes(*theirs)) {
      ++i;
      if (i == literals.size()) return true;
    }
  }
  return false;
}

std::int32_t SNogood::differingLiteral(const SNogood& other) const {
  if (other.literals.size() != literals.size()) return -1;
  std::int32_t differing = -1;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    const scheduling::SRestraint& mine = *literals[i];
    const scheduling::SRestraint& theirs = *other.literals[i];
    if (mine.category() == theirs.category() && mine.equals(theirs)) continue;
    if (!mine.canMerge(theirs) || differing >= 0) return -1;
    differing = static_cast<std::int32_t>(i);
  }
  return differing;
}

}  // namespace vorlan
