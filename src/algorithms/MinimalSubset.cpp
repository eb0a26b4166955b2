// Minimal subset extraction by accelerated deletion.
//
// Plain deletion spends one test per element. Here the candidates are kept in
// a random (seeded, hence repeatable) order and each pass looks for the
// largest position g such that the property still holds on the core plus
// candidates[g ..]: candidates[g] is then necessary and everything before it
// can be dropped for good. The position is found by galloping from the last
// one with a step that follows the average gap between necessary elements,
// then by binary search, so an element costs O(log gap) tests. While the core
// is small (up to log2 of the candidate count) it is also tested alone after
// each addition, which ends the search early for small answers.

#include "algorithms/MinimalSubset.h"

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"

#include <algorithm>
#include <bit>
#include <ostream>
#include <sstream>

namespace vorlan {

int64_t MinimalSubsetExtractor::Property::group(int64_t) const { return 0; }

bool MinimalSubsetExtractorADEL::test(const std::vector<int64_t>& subset) {
  ++testCount_;
  const bool result = property->holds(subset);
  if (verbosity_ > 0) {
    std::ostringstream line;
    line << '#' << testCount_ << "  {";
    if (verbosity_ == 1) {
      line << ' ' << core_.size() << " | " << subset.size() - core_.size();
    } else {
      for (std::size_t i = 0; i < subset.size(); ++i) {
        if (i == core_.size()) line << " |";
        line << ' ' << subset[i];
      }
    }
    line << " }  " << (result ? 1 : 0) << '\n';
    TraceContext* context = currentTraceContext();
    TraceHandler* handler = context != nullptr ? context->channel(TraceChannel::Builder).handler : nullptr;
    traceStream(nullptr, handler) << line.str() << std::flush;
  }
  return result;
}

bool MinimalSubsetExtractorADEL::testSuffix(int64_t k) {
  const auto count = static_cast<int64_t>(candidates_.size());
  if (k >= count) {
    if (static_cast<int64_t>(core_.size()) - forcedCount_ <= threshold_) return false;
    return test(core_);
  }
  std::vector<int64_t> subset = core_;
  subset.insert(subset.end(), candidates_.begin() + k, candidates_.end());
  return test(subset);
}

void MinimalSubsetExtractorADEL::shuffle() {
  RandomGenerator rng(randomState_);
  std::vector<int64_t> keys(static_cast<std::size_t>(property->elementCount));
  for (int64_t& key : keys) key = static_cast<int64_t>((uint64_t{rng.next()} * 2147483647u) >> 32);
  randomState_ = rng.state();
  std::stable_sort(candidates_.begin(), candidates_.end(), [&](int64_t a, int64_t b) {
    const int64_t ga = property->group(a);
    const int64_t gb = property->group(b);
    if (ga != gb) return ga < gb;
    return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
  });
}

int64_t MinimalSubsetExtractorADEL::nextNecessary(int64_t d, int64_t& step) {
  const int64_t f = d + 1;
  int64_t n = static_cast<int64_t>(candidates_.size());
  int64_t lo = f;
  if (f >= n) return f;
  if (f > 0) {
    // Gallop: the property held on the suffix from f at the last pass.
    for (int64_t l = f + step; testSuffix(l); l = f + step) {
      lo = l;
      step *= 2;
      if (l >= n) return l;
    }
    n = std::min(n, f + step - 1);
  }
  while (lo != n) {
    const int64_t mid = (lo + 1 + n) / 2;
    if (testSuffix(mid)) {
      lo = mid;
    } else {
      n = mid - 1;
    }
  }
  return lo;
}

std::vector<int64_t> MinimalSubsetExtractorADEL::extract() {
  candidates_.resize(static_cast<std::size_t>(property->elementCount));
  for (std::size_t e = 0; e < candidates_.size(); ++e) candidates_[e] = static_cast<int64_t>(e);
  core_.clear();
  const bool holdsOnAll = test(candidates_);

  for (std::size_t i = 0; i < candidates_.size();) {
    if (property->group(candidates_[i]) < 0) {
      core_.push_back(candidates_[i]);
      candidates_[i] = candidates_.back();
      candidates_.pop_back();
    } else {
      ++i;
    }
  }
  forcedCount_ = static_cast<int64_t>(core_.size());
  if (!holdsOnAll || (!core_.empty() && test(core_))) return core_;

  shuffle();
  const auto count = static_cast<int64_t>(candidates_.size());
  threshold_ = count > 0 ? static_cast<int64_t>(std::bit_width(static_cast<uint64_t>(count))) - 1 : 0;
  int64_t d = -1;
  int64_t step = count;
  int64_t sumGaps = 0;
  int64_t found = 0;
  int64_t last = -1;
  for (;;) {
    const int64_t g = nextNecessary(d, step);
    if (g >= count) break;
    ++found;
    sumGaps += g - last;
    last = g;
    step = std::max<int64_t>(1, std::min((count - g) / 2 - 1, sumGaps / found));
    core_.push_back(candidates_[static_cast<std::size_t>(g)]);
    d = g;
    if (static_cast<int64_t>(core_.size()) - forcedCount_ <= threshold_ && test(core_)) break;
  }
  std::sort(core_.begin(), core_.end());
  return core_;
}

}  // namespace vorlan
