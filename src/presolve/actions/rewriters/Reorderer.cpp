#include "presolve/actions/rewriters/Reorderer.h"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"

namespace vorlan {

void Reorderer::run() {
  const std::uint32_t n = dag_->nodeCount();
  std::vector<std::uint32_t> order(n);
  {
    PDagLevels levels(*dag_);
    levels.computeLevels();
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::tuple(levels.level(a), dag_->type(a), a) < std::tuple(levels.level(b), dag_->type(b), b);
    });
  }
  dag_->permute(order);
}

}  // namespace vorlan
