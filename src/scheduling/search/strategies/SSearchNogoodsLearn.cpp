// What the nogood search learns and how it keeps it small.
//
// After a failed dive the failure is replayed from the root to find a
// small subset of the dive's decisions that still fails (growing the subset
// by one decision per round, without an implication graph or a trail). The
// subset becomes a nogood; a nogood that differs from an older one in one
// mergeable literal absorbs it, and the nogoods it subsumes are dropped.
// The replays make the existing nogoods propagate; what they propagated
// bumps the activity of the candidates of their literals.
//
// Before each dive the nogoods and the branching choices are simplified
// against the root: literals that hold there are dropped, nogoods that can
// no longer be violated are destroyed, a nogood reduced to one literal is
// posted as that literal's negation at the root, and choices that can no
// longer hold are refuted there. Every refutation at the root is saved and
// recorded in the permanent gaps, so that holes inside a range survive.
#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/strategies/SSearchNogoods.h"
#include "scheduling/search/strategies/SSearchNogoodsSupport.h"

namespace vorlan::scheduling {

namespace ns = nogood_search;

void SSearchNogoods::destroyNogood(std::size_t position) {
  SNogood* nogood = nogoods[position].get();
  nogood->detachWatches();
  if (nogood->queued != 0) {
    auto& queue = nogoodQueue.queue;
    queue.erase(std::remove(queue.begin(), queue.end(), nogood), queue.end());
    nogood->queued = 0;
  }
  nogoods.erase(nogoods.begin() + static_cast<std::ptrdiff_t>(position));
}

bool SSearchNogoods::narrowToRoot(SRestraint& r) {
  SVarGaps* gaps = ns::gapsOf(permanentGaps, r);
  if (gaps == nullptr) return true;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::int64_t min = 0;
  std::int64_t max = 0;
  // An absent variable makes every range literal hold: nothing to narrow.
  if (!ns::rangeOf(r, lo, hi) || !ns::currentBounds(r, min, max)) return true;
  if (gaps->nextAllowed(lo) > hi) return false;
  const std::int64_t from = std::max(gaps->nextAllowed(lo), min);
  const std::int64_t to = std::min(gaps->prevAllowed(hi), max);
  // No value of the root domain is left: the literal can never hold.
  if (to < from) return false;
  ns::setRange(r, from, to);
  return true;
}

std::vector<std::size_t> SSearchNogoods::conflictCore() {
  SModel& m = *model;
  const std::size_t n = decisions.size();
  if (n == 0) return {};
  std::vector<std::size_t> core{n - 1};
  std::vector<std::uint8_t> marked(n, 0);
  marked[n - 1] = 1;
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    resetToRootNoSave();
    // The core is posted as one batch, then propagated once.
    m.setFlag(SModel::kSuspended);
    for (const std::size_t i : core) {
      if (!decisions[i]->isEntailed()) decisions[i]->apply();
    }
    m.clearFlag(SModel::kSuspended);
    m.propagate();
    if (m.conflict != nullptr) return core;
    if (round == kRounds - 1) break;
    for (std::size_t i = 0; i < n; ++i) {
      if (marked[i] != 0) continue;
      if (!decisions[i]->isEntailed()) decisions[i]->apply();
      if (m.conflict != nullptr) {
        core.insert(core.begin(), i);
        marked[i] = 1;
        break;
      }
    }
  }
  if (n > kMaxNogoodSize) return {};
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  return all;
}

void SSearchNogoods::learn() {
  SModel& m = *model;
  // A stop shows as a conflict that the decisions did not cause.
  if (m.stopRequested != 0) return;
  const bool lazy = m.isLazyMode();
  m.clearFlag(SModel::kLazyMode);
  const auto restoreLazy = [&m, lazy]() {
    if (lazy) m.setFlag(SModel::kLazyMode);
  };
  resetToRootNoSave();
  if (m.conflict != nullptr) {
    restoreLazy();
    return;
  }
  for (auto& nogood : nogoods) nogood->propagationCount = 0;
  std::vector<std::size_t> core;
  if (learning) {
    core = conflictCore();
  } else {
    core.resize(decisions.size());
    std::iota(core.begin(), core.end(), std::size_t{0});
  }
  for (auto& nogood : nogoods) {
    for (const auto& literal : nogood->literals) {
      if (SBranchCandidate* c = candidateOf(literal->var(), literal->category())) {
        c->activity += static_cast<double>(nogood->propagationCount);
      }
    }
    nogood->propagationCount = 0;
  }
  restoreLazy();
  resetToRootNoSave();
  if (m.stopRequested == 0 && !core.empty()) recordNogood(std::move(core));
  for (SBranchCandidate& c : candidates) c.activity *= 0.95;
}

void SSearchNogoods::recordNogood(std::vector<std::size_t> core) {
  std::vector<std::unique_ptr<SRestraint>> literals;
  literals.reserve(core.size());
  for (const std::size_t i : core) literals.push_back(decisions[i]->clone());
  auto learnt = std::make_unique<SNogood>(std::move(literals), nogoodQueue);
  learnt->gaps = &currentGaps;
  const auto sortLiterals = [](SNogood& nogood) {
    std::sort(nogood.literals.begin(), nogood.literals.end(), [](const auto& a, const auto& b) {
      if (a->category() != b->category()) return a->category() < b->category();
      return a->less(*b);
    });
  };
  sortLiterals(*learnt);
  const auto sameAs = [&learnt](const SNogood& other) {
    if (other.size() != learnt->size()) return false;
    for (std::size_t i = 0; i < other.size(); ++i) {
      const SRestraint& a = *learnt->literals[i];
      const SRestraint& b = *other.literals[i];
      if (a.category() != b.category() || !a.equals(b)) return false;
    }
    return true;
  };
  if (learnt->literals.empty()) return;
  if (std::any_of(nogoods.begin(), nogoods.end(), [&sameAs](const auto& e) { return sameAs(*e); })) return;
  // The path of a dive without learning is kept whole: it forbids exactly
  // the failed combination, whatever its length.
  if (learning) {
    if (learnt->size() > kMaxNogoodSize) return;
    for (bool merged = true; merged;) {
      merged = false;
      for (std::size_t k = 0; k < nogoods.size(); ++k) {
        const std::int32_t at = learnt->differingLiteral(*nogoods[k]);
        if (at < 0) continue;
        learnt->literals[static_cast<std::size_t>(at)]->merge(*nogoods[k]->literals[static_cast<std::size_t>(at)]);
        destroyNogood(k);
        merged = true;
        break;
      }
    }
    // A widened literal may have moved in the order.
    sortLiterals(*learnt);
    for (std::size_t k = 0; k < nogoods.size();) {
      if (learnt->subsumes(*nogoods[k])) {
        destroyNogood(k);
      } else {
        ++k;
      }
    }
  }
  nogoods.push_back(std::move(learnt));
  nogoods.back()->initWatches();
}

void SSearchNogoods::cleanNogoods() {
  SModel& m = *model;
  resetToRoot();
  std::size_t k = 0;
  while (k < nogoods.size()) {
    if (mustStop()) return;
    SNogood& nogood = *nogoods[k];
    if (++nogood.age > kMaxNogoodAge) {
      destroyNogood(k);
      continue;
    }
    bool satisfied = false;
    std::size_t undecided = 0;
    std::size_t j = 0;
    while (j < nogood.literals.size()) {
      SRestraint& literal = *nogood.literals[j];
      if (!narrowToRoot(literal) || literal.isFalse()) {
        satisfied = true;
        break;
      }
      if (literal.isTrue()) {
        nogood.removeLiteral(&literal);
        continue;
      }
      ++undecided;
      ++j;
    }
    if (satisfied || nogood.literals.empty()) {
      destroyNogood(k);
      continue;
    }
    if (undecided == 1 && nogood.literals.size() == 1) {
      // A unit at the root: its negation holds from now on.
      std::unique_ptr<SRestraint> unit = nogood.literals[0]->clone();
      destroyNogood(k);
      if (!unit->isEntailed()) unit->refute();
      permanentGaps.excludeRestraint(*unit);
      m.saveAll();
      k = 0;
      continue;
    }
    ++k;
  }
}

void SSearchNogoods::cleanChoices() {
  SModel& m = *model;
  resetToRoot();
  for (SBranchCandidate& candidate : candidates) {
    std::vector<SBranchChoice>& choices = candidate.choices;
    std::size_t i = 0;
    while (i < choices.size()) {
      if (mustStop()) return;
      SRestraint& r = *choices[i].restraint;
      const bool dead = !narrowToRoot(r);
      if (dead || r.isFalse()) {
        resetToRoot();
        if (!r.isEntailed()) r.refute();
        m.saveAll();
        permanentGaps.excludeRestraint(r);
        choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (candidate.var->isFixed()) {
        choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      ++i;
    }
  }
}

}  // namespace vorlan::scheduling
