// The improving searches in the master of a large-neighbourhood task: on
// random job-shops, a fixed number of steps of the full portfolio ends no
// worse than the master's first schedule, every stored schedule passes the
// independent check, and the large-neighbourhood search takes its turns
// from the pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/strategies/SSearchLns.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/SearchJobShops.h"

namespace vorlan::scheduling {
namespace search_improvement_test {

using search_job_shops::checkStoredSchedule;
using search_job_shops::JobShopFixture;
using search_job_shops::randomJobShop;

// A master of the given settings over a fresh model of the shop, with the
// model's generator seeded.
struct MasterRun {
  MasterRun(unsigned shopSeed, std::uint32_t generatorSeed, const SSearchSettings& settings)
      : f(randomJobShop(shopSeed, 6), 0) {
    f.js.model.randomB.setState(generatorSeed);
    master = std::make_unique<SSearchMaster>(f.js.model, &initial, &f.store, &f.bounds, settings);
  }

  // Steps until the step limit, a proof, or (firstOnly) the first stored
  // schedule. The store is checked after every step (equivalent schedules
  // replace it without an improvement): it never gets worse, and an
  // improvement makes it better.
  void run(std::uint64_t steps, bool firstOnly) {
    while (master->runCount < steps) {
      const bool more = master->execute();
      if (f.store.allFixed) {
        const std::int64_t makespan = checkStoredSchedule(f);
        ASSERT_GE(makespan, 0) << f.inst.describe();
        const bool improved = master->hasStatus(SSearch::kImprovedSolution);
        if (!makespans.empty()) {
          ASSERT_LE(makespan, makespans.back()) << f.inst.describe();
          ASSERT_EQ(makespan < makespans.back(), improved) << f.inst.describe();
        } else {
          ASSERT_TRUE(improved);
        }
        if (improved) makespans.push_back(makespan);
        if (improved && firstOnly) return;
      }
      if (!more || master->hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) return;
    }
  }

  const SSearchLns* lns() const {
    for (const auto& member : master->composite->pool) {
      if (const auto* search = dynamic_cast<const SSearchLns*>(member.get())) return search;
    }
    return nullptr;
  }

  JobShopFixture f;
  SSolution initial;
  std::unique_ptr<SSearchMaster> master;
  std::vector<std::int64_t> makespans;
};

// The default settings of a large-neighbourhood task.
SSearchSettings lnsTaskSettings() {
  SSearchSettings s;
  s.taskMode = 1;
  return s;
}

TEST(SSearchImprovementTest, FullPortfolioNeverEndsWorseThanTheFirstSchedule) {
  struct Case {
    unsigned shopSeed;
    std::uint32_t generatorSeed;
  };
  const Case cases[] = {{601, 1}, {602, 7}, {706, 7}, {707, 8}, {717, 18}, {719, 20}};
  constexpr std::uint64_t kSteps = 400;
  int lnsIterations = 0;
  int lnsImprovements = 0;
  for (const Case& c : cases) {
    MasterRun first(c.shopSeed, c.generatorSeed, lnsTaskSettings());
    SCOPED_TRACE("shop " + std::to_string(c.shopSeed) + "\n" + first.f.inst.describe());
    first.run(kSteps, true);
    ASSERT_FALSE(first.makespans.empty()) << "no first schedule";

    MasterRun full(c.shopSeed, c.generatorSeed, lnsTaskSettings());
    ASSERT_NE(full.lns(), nullptr) << "the large-neighbourhood task has no such search";
    full.run(kSteps, false);
    ASSERT_FALSE(full.makespans.empty());
    EXPECT_EQ(full.makespans.front(), first.makespans.front()) << "the same seed gives the same first schedule";
    EXPECT_LE(full.makespans.back(), first.makespans.front());
    if (full.master->hasStatus(SSearch::kOptimal)) {
      EXPECT_EQ(full.f.bounds.integerRanges[0].lo, full.makespans.back());
    }
    const SSearchLns& lns = *full.lns();
    if (lns.runCount > 0) {
      // The master built a landscape: the landscape restriction is among
      // the choices of the iterations.
      ASSERT_NE(full.master->landscape, nullptr);
      EXPECT_GT(lns.landscapeRestrict.applyLearner->roundRobinCount, 0u);
      EXPECT_GT(lns.landscapeRestrict.probabilityLearner->roundRobinCount, 0u);
    }
    lnsIterations += static_cast<int>(full.lns()->runCount);
    lnsImprovements += static_cast<int>(full.lns()->improvements);
  }
  // Measured: shop 602 is proven optimal by the sequence within 59 steps,
  // before the pool is reached; on the others the pool runs (about 160
  // iterations of the large-neighbourhood search each, as many of the local
  // search) and on shops 706, 707, 717 and 719 the large-neighbourhood
  // search improves the best schedule once. The counts are floors.
  EXPECT_GE(lnsIterations, 500);
  EXPECT_GE(lnsImprovements, 3);
}

}  // namespace search_improvement_test
}  // namespace vorlan::scheduling
