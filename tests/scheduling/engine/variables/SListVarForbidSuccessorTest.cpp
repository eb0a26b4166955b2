// Forbidding an element right after another on a list variable, against
// brute force: random requests (ranking, requiring, excluding, successor
// requirements and forbidden successors) on lists of up to four elements,
// then every complete list is tried from the state they leave. The variable
// must accept a complete list exactly when it satisfies every request, and
// never fail while some complete list does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan::slist_var_forbid_successor_test {

enum class Op { Rank, Require, Exclude, RequireOrder, ForbidSuccessor };

struct Request {
  Op op;
  std::uint32_t a;
  std::uint32_t b;
  // Rank: the place the element was ranked at (the head's size then).
  std::uint32_t place = 0;
};

std::string text(const Request& r) {
  switch (r.op) {
    case Op::Rank:
      return "rank " + std::to_string(r.a) + " at " + std::to_string(r.place);
    case Op::Require:
      return "require " + std::to_string(r.a);
    case Op::Exclude:
      return "exclude " + std::to_string(r.a);
    case Op::RequireOrder:
      return "requireOrder " + std::to_string(r.a) + " " + std::to_string(r.b);
    case Op::ForbidSuccessor:
      return "forbidSuccessor " + std::to_string(r.a) + " " + std::to_string(r.b);
  }
  return "";
}

std::ptrdiff_t placeOf(const std::vector<std::uint32_t>& list, std::uint32_t e) {
  const auto it = std::find(list.begin(), list.end(), e);
  return it == list.end() ? -1 : it - list.begin();
}

// What each request means for a complete list.
bool satisfies(const std::vector<std::uint32_t>& list, const Request& r) {
  const std::ptrdiff_t pa = placeOf(list, r.a);
  const std::ptrdiff_t pb = placeOf(list, r.b);
  switch (r.op) {
    case Op::Rank:
      return pa == static_cast<std::ptrdiff_t>(r.place);
    case Op::Require:
      return pa >= 0;
    case Op::Exclude:
      return pa < 0;
    case Op::RequireOrder:
      return (pa < 0 && pb < 0) || (pa >= 0 && pb == pa + 1);
    case Op::ForbidSuccessor:
      return !(pa >= 0 && pb >= 0 && pa == pb + 1);
  }
  return false;
}

// Every list of distinct elements among 0 .. n-1, the empty one included.
void everyList(std::uint32_t n, std::vector<std::uint32_t>& prefix, std::vector<std::vector<std::uint32_t>>& out) {
  out.push_back(prefix);
  for (std::uint32_t e = 0; e < n; ++e) {
    if (placeOf(prefix, e) >= 0) continue;
    prefix.push_back(e);
    everyList(n, prefix, out);
    prefix.pop_back();
  }
}

// Ranks the list's elements in order and excludes the others; true when the
// variable ends with exactly that list and without a conflict.
bool accepts(SModel& model, SListVar& var, const std::vector<std::uint32_t>& list) {
  for (std::size_t i = 0; i < list.size() && model.conflict == nullptr; ++i) {
    const std::uint32_t e = list[i];
    // The variable may have ranked it itself, as the only candidate.
    if (var.domain.isRanked(e) && var.domain.position(e) == i) continue;
    var.appendHead(e);
  }
  for (std::uint32_t e = 0; e < var.domain.size() && model.conflict == nullptr; ++e) {
    if (placeOf(list, e) < 0) var.exclude(e);
  }
  if (model.conflict != nullptr || var.domain.headSize() != list.size()) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (var.domain.elementAt(static_cast<std::uint32_t>(i)) != list[i]) return false;
  }
  return true;
}

TEST(SListVarForbidSuccessorTest, CompleteListsAreAcceptedExactlyWhenTheRequestsHold) {
  std::mt19937 random(20270101);
  int failedStates = 0;
  int forbiddenPending = 0;
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(random() % 3);
    SModel model;
    SListVar* var = model.createListVar(n);
    stest::openForPropagation(model);
    std::vector<Request> requests;
    std::ostringstream trace;
    trace << "n " << n << ":";
    const int count = 1 + static_cast<int>(random() % 5);
    for (int k = 0; k < count && model.conflict == nullptr; ++k) {
      Request r{static_cast<Op>(random() % 5), static_cast<std::uint32_t>(random() % n),
                static_cast<std::uint32_t>(random() % n)};
      // Forbidding is what is under test: make it the common request.
      if (random() % 2 == 0) r.op = Op::ForbidSuccessor;
      if (r.op == Op::Rank) {
        if (!var->domain.isCandidate(r.a)) continue;
        r.place = var->domain.headSize();
      }
      if (r.op == Op::ForbidSuccessor && !var->domain.isRanked(r.b) && r.a != r.b) ++forbiddenPending;
      trace << " " << text(r) << ";";
      requests.push_back(r);
      switch (r.op) {
        case Op::Rank:
          var->appendHead(r.a);
          break;
        case Op::Require:
          var->require(r.a);
          break;
        case Op::Exclude:
          var->exclude(r.a);
          break;
        case Op::RequireOrder:
          var->requireOrder(r.a, r.b);
          break;
        case Op::ForbidSuccessor:
          var->forbidSuccessor(r.a, r.b);
          break;
      }
    }
    std::vector<std::vector<std::uint32_t>> lists;
    std::vector<std::uint32_t> prefix;
    everyList(n, prefix, lists);
    std::vector<bool> feasible;
    bool anyFeasible = false;
    for (const auto& list : lists) {
      const bool ok = std::all_of(requests.begin(), requests.end(), [&](const Request& r) { return satisfies(list, r); });
      feasible.push_back(ok);
      anyFeasible = anyFeasible || ok;
    }
    trace << " state " << var->domain.toString();
    if (model.conflict != nullptr) {
      ++failedStates;
      ASSERT_FALSE(anyFeasible) << trace.str();
      continue;
    }
    var->save();
    // Save compacts the chains of its copy: compare with that.
    const std::string saved = var->savedDomain.toString();
    for (std::size_t i = 0; i < lists.size(); ++i) {
      std::string name;
      for (const std::uint32_t e : lists[i]) name += std::to_string(e) + " ";
      ASSERT_EQ(accepts(model, *var, lists[i]), feasible[i]) << trace.str() << " list [ " << name << "]";
      var->restore();
      model.conflict = nullptr;
      ASSERT_EQ(var->domain.toString(), saved) << trace.str();
    }
  }
  // The table must reach both outcomes and the deferred form of the request.
  EXPECT_GT(failedStates, 10);
  EXPECT_GT(forbiddenPending, 100);
}

// The request at each place of its predecessor: ranked last, the element
// leaves the candidates at once; ranked earlier, only the element right
// after it conflicts; unranked, nothing moves until the predecessor is
// ranked, and then the element is no candidate.
TEST(SListVarForbidSuccessorTest, RequestAtEachPlaceOfThePredecessor) {
  struct Case {
    std::vector<std::uint32_t> head;
    std::uint32_t a, b;
    std::uint32_t thenRank;  // kSListNoElement: rank nothing more
    const char* domain;
    bool conflict;
  };
  const Case cases[] = {
      {{0}, 1, 0, kSListNoElement, "[ 0 ][ (3) (2) ][ (1) ]", false},
      {{0, 1}, 1, 0, kSListNoElement, "[ 0 1 ][ (2) (3) ][ ]", true},
      {{0, 1}, 2, 0, kSListNoElement, "[ 0 1 ][ (2) (3) ][ ]", false},
      {{0, 1}, 0, 1, kSListNoElement, "[ 0 1 ][ (2) (3) ][ ]", false},
      {{}, 1, 0, kSListNoElement, "[ ][ (0) (1) (2) (3) ][ ]", false},
      {{}, 1, 0, 0, "[ 0 ][ (3) (2) ][ (1) ]", false},
      {{}, 1, 0, 2, "[ 2 ][ (1) (0) (3) ][ ]", false},
      {{}, 1, 1, kSListNoElement, "[ ][ (0) (1) (2) (3) ][ ]", false},
  };
  for (const Case& c : cases) {
    SModel model;
    SListVar* var = model.createListVar(4);
    stest::openForPropagation(model);
    for (const std::uint32_t e : c.head) var->appendHead(e);
    var->forbidSuccessor(c.a, c.b);
    if (c.thenRank != kSListNoElement) var->appendHead(c.thenRank);
    const std::string what = "forbid " + std::to_string(c.a) + " after " + std::to_string(c.b);
    EXPECT_EQ(model.conflict != nullptr, c.conflict) << what;
    if (!c.conflict) {
      EXPECT_EQ(var->domain.toString(), c.domain) << what;
    }
  }
}

// A successor chain and a forbidden succession of the same pair leave both
// elements out of the list, whichever comes first; with one of them
// required, that is a conflict.
TEST(SListVarForbidSuccessorTest, ForbiddenChainLeavesTheList) {
  for (const bool forbidFirst : {false, true}) {
    for (const bool required : {false, true}) {
      SModel model;
      SListVar* var = model.createListVar(3);
      stest::openForPropagation(model);
      if (required) var->require(1);
      if (forbidFirst) var->forbidSuccessor(1, 0);
      var->requireOrder(0, 1);
      if (!forbidFirst) var->forbidSuccessor(1, 0);
      const std::string what = std::string(forbidFirst ? "forbid first" : "chain first") + (required ? ", 1 required" : "");
      EXPECT_EQ(model.conflict != nullptr, required) << what;
      if (!required) {
        EXPECT_TRUE(var->domain.isExcluded(0)) << what;
        EXPECT_TRUE(var->domain.isExcluded(1)) << what;
      }
    }
  }
}

}  // namespace vorlan::slist_var_forbid_successor_test
