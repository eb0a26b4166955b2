// Flexible job-shop instances shared by the benches: operations per job,
// each with its eligible machines and durations there, drawn with the sizes
// of Brandimarte's instances, and a lower bound on their makespan.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace flexible_jobshop_bench {

struct Option {
  int machine;  // from 0
  std::int64_t duration;
};
struct Instance {
  std::string name;
  int machines = 0;
  std::vector<std::vector<std::vector<Option>>> jobs;  // job, step, options
};

inline Instance generate(const std::string& name, int jobs, int machines, int minSteps, int maxSteps, int maxOptions,
                         std::int64_t minDuration, std::int64_t maxDuration, unsigned seed) {
  std::mt19937 draw(seed);
  Instance inst{name, machines, {}};
  for (int j = 0; j < jobs; ++j) {
    const int steps = std::uniform_int_distribution<int>(minSteps, maxSteps)(draw);
    std::vector<std::vector<Option>> job;
    for (int s = 0; s < steps; ++s) {
      std::vector<int> ms(static_cast<std::size_t>(machines));
      for (int m = 0; m < machines; ++m) ms[static_cast<std::size_t>(m)] = m;
      std::shuffle(ms.begin(), ms.end(), draw);
      const int k = std::uniform_int_distribution<int>(1, maxOptions)(draw);
      std::vector<Option> options;
      for (int e = 0; e < k; ++e) {
        options.push_back({ms[static_cast<std::size_t>(e)],
                           std::uniform_int_distribution<std::int64_t>(minDuration, maxDuration)(draw)});
      }
      job.push_back(options);
    }
    inst.jobs.push_back(job);
  }
  return inst;
}

// Like generate, with between minOptions and maxOptions eligible machines
// per operation.
inline Instance generateEligible(const std::string& name, int jobs, int machines, int steps, int minOptions,
                                 int maxOptions, std::int64_t minDuration, std::int64_t maxDuration, unsigned seed) {
  std::mt19937 draw(seed);
  Instance inst{name, machines, {}};
  for (int j = 0; j < jobs; ++j) {
    std::vector<std::vector<Option>> job;
    for (int s = 0; s < steps; ++s) {
      std::vector<int> ms(static_cast<std::size_t>(machines));
      for (int m = 0; m < machines; ++m) ms[static_cast<std::size_t>(m)] = m;
      std::shuffle(ms.begin(), ms.end(), draw);
      const int k = std::min(machines, std::uniform_int_distribution<int>(minOptions, maxOptions)(draw));
      std::vector<Option> options;
      for (int e = 0; e < k; ++e) {
        options.push_back({ms[static_cast<std::size_t>(e)],
                           std::uniform_int_distribution<std::int64_t>(minDuration, maxDuration)(draw)});
      }
      job.push_back(options);
    }
    inst.jobs.push_back(job);
  }
  return inst;
}

// The longest job on its fastest machines, and the least total work spread
// over the machines.
inline std::int64_t lowerBound(const Instance& inst) {
  std::int64_t bound = 0;
  std::int64_t work = 0;
  for (const auto& job : inst.jobs) {
    std::int64_t length = 0;
    for (const auto& options : job) {
      std::int64_t fastest = INT64_MAX;
      for (const Option& o : options) fastest = std::min(fastest, o.duration);
      length += fastest;
    }
    work += length;
    bound = std::max(bound, length);
  }
  return std::max(bound, (work + inst.machines - 1) / inst.machines);
}

// Sizes after Brandimarte's instances: jobs, machines, operations per job,
// eligible machines per operation at most, and the duration range. The
// instances drawn with them resemble the published ones in size only, so
// their makespans compare with a lower bound, not with the best known.
struct GeneratedSet {
  const char* name;
  int jobs, machines, minSteps, maxSteps, maxOptions;
  std::int64_t minDuration, maxDuration;
  unsigned seed;
};

constexpr GeneratedSet kGeneratedSets[] = {
    {"mk01", 10, 6, 5, 7, 3, 1, 6, 1},      {"mk02", 10, 6, 5, 7, 6, 1, 6, 2},
    {"mk03", 15, 8, 10, 10, 5, 1, 20, 3},   {"mk04", 15, 8, 3, 10, 3, 1, 10, 4},
    {"mk05", 15, 4, 5, 10, 2, 5, 10, 5},    {"mk06", 10, 15, 15, 15, 5, 1, 10, 6},
    {"mk07", 20, 5, 5, 5, 5, 1, 20, 7},     {"mk08", 20, 10, 10, 14, 2, 5, 20, 8},
    {"mk09", 20, 10, 10, 14, 5, 5, 20, 9},  {"mk10", 20, 15, 10, 14, 5, 5, 20, 10},
};

inline bool generatedSet(const std::string& name, Instance& inst) {
  for (const GeneratedSet& g : kGeneratedSets) {
    if (name != g.name) continue;
    inst = generate(name + "-like", g.jobs, g.machines, g.minSteps, g.maxSteps, g.maxOptions, g.minDuration, g.maxDuration,
                    g.seed);
    return true;
  }
  return false;
}

}  // namespace flexible_jobshop_bench
