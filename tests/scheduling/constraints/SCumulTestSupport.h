// Test support for cumulative resources: small task sets, their engine
// variables, and the enumeration of every schedule that respects the
// capacities (the brute-force oracle of the cumulative tests).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scumultest {

// A task: its window [est, lct], its fixed duration and one height per
// resource.
struct Task {
  bool optional;
  std::int64_t est, lct, p;
  std::vector<std::int64_t> h;
};

inline std::string instanceText(const std::vector<Task>& tasks, const std::vector<std::int64_t>& capacities) {
  std::ostringstream out;
  out << "capacities";
  for (std::int64_t c : capacities) out << " " << c;
  out << ":";
  for (const Task& t : tasks) {
    out << " " << (t.optional ? "?" : "") << "[" << t.est << ", " << t.lct << ", " << t.p;
    for (std::int64_t h : t.h) out << ", " << h;
    out << "]";
  }
  return out.str();
}

inline std::vector<SIntervalVar*> makeIntervals(SModel& model, const std::vector<Task>& tasks) {
  std::vector<SIntervalVar*> out;
  for (const Task& t : tasks) {
    out.push_back(model.createIntervalVar(t.optional, t.est, t.lct - t.p, t.est + t.p, t.lct, t.p, t.p));
  }
  return out;
}

// Fixed present heights of resource r.
inline std::vector<SIntegerVar*> makeHeights(SModel& model, const std::vector<Task>& tasks, std::size_t r = 0) {
  std::vector<SIntegerVar*> out;
  for (const Task& t : tasks) out.push_back(model.createIntegerVar(false, t.h[r], t.h[r]));
  return out;
}

// Calls visit(start, present) for every assignment of presences (optional
// tasks) and integer starts in [est, lct - p] under which no resource is
// ever loaded above its capacity.
inline void enumerateSchedules(const std::vector<Task>& tasks, const std::vector<std::int64_t>& capacities,
                               const std::function<void(const std::vector<std::int64_t>&,
                                                        const std::vector<bool>&)>& visit) {
  const std::size_t n = tasks.size();
  std::int64_t horizon = 0;
  for (const Task& t : tasks) horizon = std::max(horizon, t.lct);
  std::vector<std::vector<std::int64_t>> load(capacities.size(), std::vector<std::int64_t>(horizon + 1, 0));
  std::vector<std::int64_t> start(n, 0);
  std::vector<bool> present(n, false);
  auto fits = [&](std::size_t i, std::int64_t s, std::int64_t sign) {
    bool ok = true;
    for (std::size_t r = 0; r < capacities.size(); ++r) {
      for (std::int64_t t = s; t < s + tasks[i].p; ++t) {
        load[r][t] += sign * tasks[i].h[r];
        if (load[r][t] > capacities[r]) ok = false;
      }
    }
    return ok;
  };
  std::function<void(std::size_t)> rec = [&](std::size_t i) {
    if (i == n) {
      visit(start, present);
      return;
    }
    if (tasks[i].optional) {
      present[i] = false;
      rec(i + 1);
    }
    present[i] = true;
    for (std::int64_t s = tasks[i].est; s + tasks[i].p <= tasks[i].lct; ++s) {
      start[i] = s;
      if (fits(i, s, 1)) rec(i + 1);
      fits(i, s, -1);
    }
    present[i] = false;
  };
  rec(0);
}

// A random task of one resource whose window lies in [0, horizon].
inline Task randomTask(std::mt19937& rng, std::int64_t horizon, std::int64_t maxHeight, bool allowOptional,
                       std::size_t resources = 1) {
  const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % 4);
  const std::int64_t est = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(horizon - p + 1));
  const std::int64_t slack = static_cast<std::int64_t>(rng() % 5);
  Task t{allowOptional && rng() % 4 == 0, est, std::min(horizon, est + p + slack), p, {}};
  for (std::size_t r = 0; r < resources; ++r) t.h.push_back(static_cast<std::int64_t>(rng() % (maxHeight + 1)));
  return t;
}

}  // namespace vorlan::scumultest
