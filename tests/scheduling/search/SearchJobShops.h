// Random job-shops closed on the engine for the search tests, and the
// independent check of the schedule a search stored.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearch.h"

namespace vorlan::scheduling::search_job_shops {

using sjobshop::JobShopEngineModel;
using sjobshop::JobShopInstance;
using sjobshop::JobShopPropagation;

inline JobShopInstance randomJobShop(unsigned seed, int size) {
  std::mt19937 rng(seed);
  return sjobshop::jobShopRandom(rng, size, 9);
}

// A closed job-shop model with a solution store and bounds for searches.
struct JobShopFixture {
  JobShopFixture(const JobShopInstance& instance, std::uint8_t options)
      : inst(instance),
        js(instance, instance.totalDuration(), JobShopPropagation::kDisjointConstraint, true),
        store(js.model),
        bounds(js.model) {
    args = SSearchArgs{&js.model, &js.model.randomB, &store, &bounds, options};
  }

  JobShopInstance inst;
  JobShopEngineModel js;
  SSolution store;
  SObjectiveValues bounds;
  SSearchArgs args;
};

// The store's schedule checked independently (precedences within jobs, no
// overlap on a machine) and its objective equal to its makespan; returns
// that makespan, -1 when the check failed.
inline std::int64_t checkStoredSchedule(const JobShopFixture& f) {
  if (!f.store.allFixed) {
    ADD_FAILURE() << "the store holds no complete solution";
    return -1;
  }
  std::vector<std::int64_t> starts;
  for (const SIntervalVar* x : f.js.ops) {
    const SIntervalDomain& d = f.store.intervals[x->intervalIndex];
    EXPECT_EQ(d.startMin, d.startMax);
    starts.push_back(d.startMin);
  }
  const std::int64_t makespan = sjobshop::jobShopCheckedMakespan(f.inst, starts);
  EXPECT_GE(makespan, 0) << "the stored starts are no schedule";
  const SObjectiveValues& values = f.store.objectiveValues;
  if (values.integerRanges.size() != 1) {
    ADD_FAILURE() << "the stored objective has " << values.integerRanges.size() << " integer terms";
    return -1;
  }
  EXPECT_EQ(values.integerRanges[0].lo, makespan);
  EXPECT_EQ(values.integerRanges[0].hi, makespan);
  return makespan;
}

}  // namespace vorlan::scheduling::search_job_shops
