// A search made of searches: a sequence run strictly in order, each member
// until it is exhausted, then a pool from which a learner picks one member
// per step. Each composite step runs exactly one member step.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "scheduling/search/strategies/SLearner.h"
#include "scheduling/search/SSearch.h"

namespace vorlan::scheduling {

class SSearchComposite : public SSearch {
 public:
  SSearchComposite(const SSearchArgs& args, SSearchMaster* owner);
  ~SSearchComposite() override;

  bool run() override;
  const char* tag() const override { return "cmpsite"; }

  void enqueue(std::unique_ptr<SSearch> search);
  void addToPool(std::unique_ptr<SSearch> search);
  // Tells every member but the excepted one that another search improved
  // the solution or the bounds.
  void broadcast(bool solution, bool bounds, const SSearch* except);

  std::deque<std::unique_ptr<SSearch>> sequence;
  std::deque<std::unique_ptr<SSearch>> delayed;
  std::vector<std::unique_ptr<SSearch>> pool;
  SLearner<unsigned> learner;
};

}  // namespace vorlan::scheduling
