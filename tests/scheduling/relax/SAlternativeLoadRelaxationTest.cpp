// The energetic window test of the alternatives' machine load, against a
// brute force: small random sets of operations (a head, a deadline and a
// work each) on one to three identical machines. Whenever the test says a
// window is overloaded, no assignment to machines and order on them fits
// every operation between its head and its deadline; and a set that fits
// on one machine in a row is never called overloaded.
#include "scheduling/relax/SAlternativeLoadRelaxation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::scheduling {
namespace salternative_load_relaxation_test {

struct Instance {
  std::vector<std::int64_t> heads, deadlines, works;
  std::int64_t machines = 1;

  std::string text() const {
    std::ostringstream out;
    out << machines << " machines:";
    for (std::size_t i = 0; i < heads.size(); ++i) out << " [" << heads[i] << ", " << deadlines[i] << ") w" << works[i];
    return out.str();
  }
};

// Every machine assignment and every order: each machine runs its
// operations in the order, each as early as its head and the machine allow.
bool fits(const Instance& inst) {
  const std::size_t n = inst.heads.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::int64_t> machineOf(n, 0);
  const auto tryOrders = [&]() {
    std::vector<std::size_t> o = order;
    std::sort(o.begin(), o.end());
    do {
      std::vector<std::int64_t> free(static_cast<std::size_t>(inst.machines), INT64_MIN);
      bool ok = true;
      for (const std::size_t i : o) {
        std::int64_t& f = free[static_cast<std::size_t>(machineOf[i])];
        const std::int64_t start = std::max(f, inst.heads[i]);
        const std::int64_t end = start + inst.works[i];
        if (end > inst.deadlines[i]) {
          ok = false;
          break;
        }
        f = end;
      }
      if (ok) return true;
    } while (std::next_permutation(o.begin(), o.end()));
    return false;
  };
  const auto assign = [&](const auto& self, std::size_t i) -> bool {
    if (i == n) return tryOrders();
    for (std::int64_t k = 0; k < inst.machines; ++k) {
      machineOf[i] = k;
      if (self(self, i + 1)) return true;
    }
    return false;
  };
  return assign(assign, 0);
}

TEST(SAlternativeLoadRelaxationTest, AnOverloadedWindowLeavesNoSchedule) {
  std::mt19937 draw(20270104);
  int overloaded = 0;
  for (int round = 0; round < 1500; ++round) {
    Instance inst;
    inst.machines = std::uniform_int_distribution<std::int64_t>(1, 3)(draw);
    const int n = std::uniform_int_distribution<int>(1, 5)(draw);
    for (int i = 0; i < n; ++i) {
      const std::int64_t head = std::uniform_int_distribution<std::int64_t>(0, 8)(draw);
      const std::int64_t work = std::uniform_int_distribution<std::int64_t>(1, 6)(draw);
      inst.heads.push_back(head);
      inst.works.push_back(work);
      inst.deadlines.push_back(head + work + std::uniform_int_distribution<std::int64_t>(0, 8)(draw));
    }
    const bool refused = overloadsWindow(inst.heads, inst.deadlines, inst.works, inst.machines);
    if (refused) {
      ++overloaded;
      EXPECT_FALSE(fits(inst)) << inst.text();
    }
  }
  // The draws overload some windows: the test above is not vacuous.
  EXPECT_GT(overloaded, 50);
}

// Operations that fit in a row on one machine within their windows.
TEST(SAlternativeLoadRelaxationTest, OperationsInARowAreAdmitted) {
  std::mt19937 draw(20270105);
  for (int round = 0; round < 300; ++round) {
    Instance inst;
    inst.machines = std::uniform_int_distribution<std::int64_t>(1, 3)(draw);
    std::int64_t t = std::uniform_int_distribution<std::int64_t>(0, 5)(draw);
    const int n = std::uniform_int_distribution<int>(1, 6)(draw);
    for (int i = 0; i < n; ++i) {
      const std::int64_t work = std::uniform_int_distribution<std::int64_t>(1, 6)(draw);
      inst.heads.push_back(t - std::uniform_int_distribution<std::int64_t>(0, 3)(draw));
      inst.works.push_back(work);
      t += work;
      inst.deadlines.push_back(t + std::uniform_int_distribution<std::int64_t>(0, 3)(draw));
    }
    EXPECT_FALSE(overloadsWindow(inst.heads, inst.deadlines, inst.works, inst.machines)) << inst.text();
  }
}

// The load bound: four operations of work 3 from time 0 on two machines
// need 6; a deadline of 5 for all is refused, 6 admitted.
TEST(SAlternativeLoadRelaxationTest, TheLoadBoundOnTwoMachines) {
  const std::vector<std::int64_t> heads(4, 0);
  const std::vector<std::int64_t> works(4, 3);
  EXPECT_TRUE(overloadsWindow(heads, std::vector<std::int64_t>(4, 5), works, 2));
  EXPECT_FALSE(overloadsWindow(heads, std::vector<std::int64_t>(4, 6), works, 2));
  // Two operations never use more than two machines: on five machines,
  // a deadline of 3 suffices for two of them, not 2.
  EXPECT_FALSE(overloadsWindow({0, 0}, {3, 3}, {3, 3}, 5));
  EXPECT_TRUE(overloadsWindow({0, 0}, {2, 3}, {3, 3}, 5));
}

}  // namespace salternative_load_relaxation_test
}  // namespace vorlan::scheduling
