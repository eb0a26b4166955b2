// Tightening of the time windows of a routing model.
//
// The ready times become earliest arrivals and the due times latest
// completions, both from shortest paths over every node (customers served
// on the way, waiting at their ready times), so a window is only narrowed
// by what no route can do whatever the travel times: the triangle
// inequality is never assumed. When every time of the model is an integer
// the searches run on 64-bit integers and the new bounds are exact;
// otherwise they run on doubles and each new bound is loosened by a margin
// larger than the rounding of the sums, so that a schedule meeting the old
// windows within rounding still meets the new ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <queue>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_time_tightening {

// Integers up to 2^40 add up over any realistic number of nodes without
// leaving the exact range of a 64-bit integer.
constexpr double kIntegerLimit = 1099511627776.0;
// Relative loosening of a bound computed with doubles.
constexpr double kRelativeMargin = 1e-9;
// Lateness tolerated by the schedule tests.
constexpr double kEmptyTolerance = 1e-6;

bool isSmallInteger(double x) noexcept { return std::isfinite(x) && std::floor(x) == x && std::fabs(x) <= kIntegerLimit; }

double margin(double x) noexcept { return kRelativeMargin * std::max(1.0, std::fabs(x)); }

// Whether every travel time, window and the horizon (unless infinite) is a
// small integer.
bool timesAreIntegers(const VrpModel& m) {
  const std::uint32_t n = m.nbCustomers();
  if (std::isfinite(m.horizon) ? !isSmallInteger(m.horizon) : std::isnan(m.horizon)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const TimeWindow& w = m.timeWindows[i];
    if (!isSmallInteger(w.readyTime) || !isSmallInteger(w.serviceTime)) return false;
    if (!isSmallInteger(w.dueTime) && !(std::isinf(w.dueTime) && w.dueTime > 0)) return false;
  }
  for (std::uint32_t i = 0; i <= n; ++i)
    for (std::uint32_t j = 0; j <= n; ++j)
      if (i != j && !isSmallInteger(m.travelTime(i, j))) return false;
  return true;
}

// The times a search reads, in the number type T. Node n is the depot.
template <class T>
struct SearchData {
  std::uint32_t n = 0;
  std::vector<T> travel;   // (n + 1) x (n + 1), row-major
  std::vector<T> ready;    // n + 1 entries, 0 for the depot
  std::vector<T> service;  // n + 1 entries, 0 for the depot

  T at(std::uint32_t i, std::uint32_t j) const { return travel[static_cast<std::size_t>(i) * (n + 1) + j]; }
};

template <class T>
T convert(double x) {
  if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(std::llround(x));
  } else {
    return x;
  }
}

template <class T>
SearchData<T> searchData(const VrpModel& m) {
  SearchData<T> d;
  const std::uint32_t n = m.nbCustomers();
  d.n = n;
  d.travel.assign(static_cast<std::size_t>(n + 1) * (n + 1), T{});
  for (std::uint32_t i = 0; i <= n; ++i)
    for (std::uint32_t j = 0; j <= n; ++j)
      if (i != j) d.travel[static_cast<std::size_t>(i) * (n + 1) + j] = convert<T>(m.travelTime(i, j));
  d.ready.assign(n + 1, T{});
  d.service.assign(n + 1, T{});
  for (std::uint32_t i = 0; i < n; ++i) {
    d.ready[i] = convert<T>(m.timeWindows[i].readyTime);
    d.service[i] = convert<T>(m.timeWindows[i].serviceTime);
  }
  return d;
}

// Label-correcting shortest paths from the depot, forwards (earliest start
// of service at each node) or backwards (least time from the end of service
// at each node back to the depot). Unreached nodes have no value. With
// negative travel times the labels may keep improving: past a budget of
// label updates the search gives up (none), which leaves the windows as
// they are.
template <class T>
std::optional<std::vector<std::optional<T>>> depotSearch(const SearchData<T>& d, bool forward) {
  const std::uint32_t n = d.n;
  std::vector<std::optional<T>> label(n + 1);
  label[n] = T{};
  using Entry = std::pair<T, std::uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  heap.push({T{}, n});
  const std::uint64_t budget = 8ull * (n + 1) * (n + 1) + 16;
  std::uint64_t updates = 0;
  while (!heap.empty()) {
    const auto [value, c] = heap.top();
    heap.pop();
    if (!label[c].has_value() || *label[c] < value) continue;  // a stale entry
    for (std::uint32_t v = 0; v <= n; ++v) {
      if (v == c) continue;
      T candidate{};
      if (forward) {
        const T leave = value + d.service[c] + d.at(c, v);
        candidate = std::max(d.ready[v], leave);
      } else {
        candidate = d.at(v, c) + d.service[c] + value;
      }
      if constexpr (!std::is_integral_v<T>) {
        if (std::isnan(candidate)) continue;
      }
      if (label[v].has_value() && !(candidate < *label[v])) continue;
      if (++updates > budget) return std::nullopt;
      label[v] = candidate;
      heap.push({candidate, v});
    }
  }
  return label;
}

template <class T>
void tightenReady(VrpModel& m) {
  const auto earliest = depotSearch(searchData<T>(m), true);
  if (!earliest.has_value()) return;
  for (std::uint32_t i = 0; i < m.nbCustomers(); ++i) {
    const std::optional<T>& e = (*earliest)[i];
    if (!e.has_value()) continue;  // a customer the depot never reaches keeps its window
    double value = static_cast<double>(*e);
    if constexpr (!std::is_integral_v<T>) {
      if (!std::isfinite(value)) continue;
      value -= margin(value);
    }
    TimeWindow& w = m.timeWindows[i];
    w.readyTime = std::max(w.readyTime, value);
  }
}

template <class T>
void tightenDue(VrpModel& m) {
  if (!std::isfinite(m.horizon)) return;
  const auto toDepot = depotSearch(searchData<T>(m), false);
  if (!toDepot.has_value()) return;
  const T horizon = convert<T>(m.horizon);
  for (std::uint32_t i = 0; i < m.nbCustomers(); ++i) {
    const std::optional<T>& back = (*toDepot)[i];
    TimeWindow& w = m.timeWindows[i];
    if (!back.has_value()) {
      // No way back to the depot: no schedule serves this customer.
      w.dueTime = -std::numeric_limits<double>::infinity();
      continue;
    }
    double latest = static_cast<double>(horizon - *back);
    if constexpr (!std::is_integral_v<T>) {
      if (std::isnan(latest)) continue;
      latest += margin(latest);
    }
    if (latest < w.dueTime) w.dueTime = latest;
  }
}

// The return time of an as-early-as-possible schedule is, from the last
// start of service at a ready time (or from the start at the depot when
// there is no wait), at most a ready time, every service, one arc out of
// each customer and the depot legs. Each "largest" starts at 0.
template <class T>
T horizonBound(const SearchData<T>& d) {
  const std::uint32_t n = d.n;
  T sum{};
  T largestReady{};
  T largestOut{};
  T largestIn{};
  for (std::uint32_t i = 0; i < n; ++i) {
    T largest{};
    for (std::uint32_t j = 0; j < n; ++j)
      if (j != i) largest = std::max(largest, d.at(i, j));
    sum += largest + std::max(d.service[i], T{});
    largestReady = std::max(largestReady, d.ready[i]);
    largestOut = std::max(largestOut, d.at(n, i));
    largestIn = std::max(largestIn, d.at(i, n));
  }
  return sum + largestReady + largestOut + largestIn;
}

}  // namespace vrp_time_tightening

void VrpModel::tightenReadyTimes() {
  namespace t = vrp_time_tightening;
  if (!hasTimeWindows_ || nbCustomers_ == 0) return;
  if (t::timesAreIntegers(*this)) {
    t::tightenReady<std::int64_t>(*this);
  } else {
    t::tightenReady<double>(*this);
  }
}

void VrpModel::boundHorizon() {
  namespace t = vrp_time_tightening;
  if (!hasTimeWindows_) return;
  double bound = 0;
  if (t::timesAreIntegers(*this)) {
    bound = static_cast<double>(t::horizonBound(t::searchData<std::int64_t>(*this)));
  } else {
    bound = t::horizonBound(t::searchData<double>(*this));
    if (std::isnan(bound)) return;
    bound += t::margin(bound);
  }
  if (horizon > bound) horizon = bound;
}

double VrpModel::latestReturn() const {
  namespace t = vrp_time_tightening;
  if (!std::isinf(horizon) || !hasTimeWindows_) return horizon;
  if (t::timesAreIntegers(*this)) return static_cast<double>(t::horizonBound(t::searchData<std::int64_t>(*this)));
  const double bound = t::horizonBound(t::searchData<double>(*this));
  return std::isnan(bound) ? horizon : bound + t::margin(bound);
}

void VrpModel::tightenDueTimes() {
  namespace t = vrp_time_tightening;
  if (!hasTimeWindows_ || nbCustomers_ == 0) return;
  if (t::timesAreIntegers(*this)) {
    t::tightenDue<std::int64_t>(*this);
  } else {
    t::tightenDue<double>(*this);
  }
}

void VrpModel::enableNoLatenessMode() {
  if (noLatenessMode) return;
  tightenDueTimes();
  noLatenessMode = true;
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "No lateness mode on" << std::endl;
}

std::vector<std::uint32_t> VrpModel::emptyTimeWindows() const {
  std::vector<std::uint32_t> empty;
  if (!hasTimeWindows_) return empty;
  for (std::uint32_t i = 0; i < nbCustomers_; ++i) {
    const TimeWindow& w = timeWindows[i];
    if (!(w.readyTime + w.serviceTime - w.dueTime <= vrp_time_tightening::kEmptyTolerance)) empty.push_back(i);
  }
  return empty;
}

std::vector<std::uint32_t> VrpModel::unservableCustomers() const {
  if (!hasTimeWindows_ || nbCustomers_ == 0) return {};
  VrpModel tightened(*this);
  tightened.tightenDueTimes();
  return tightened.emptyTimeWindows();
}

}  // namespace vorlan
