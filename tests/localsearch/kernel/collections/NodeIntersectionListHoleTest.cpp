// Intersections over list decisions whose moves leave holes: a value
// written at one position of a list moves there and leaves an undefined
// position behind, and a list grown by truncateList has undefined
// positions until they are written. Neither is reported as a change, yet
// a hole is an undefined element: the result must be undefined while a
// hole remains in a child, as when the result is recomputed in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/IntersectionModel.h"
#include "localsearch/kernel/collections/NodeIntersection.h"
#include "localsearch/kernel/collections/NodeIntersectionStrategies.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"

namespace vorlan {
namespace node_intersection_list_hole_test {

using testing_intersection::IntersectionContext;
using testing_intersection::kInt;
using testing_intersection::Limits;
using testing_intersection::Row;
using testing_intersection::setDomain;
using Kind = NodeIntersectionEval::Kind;

std::vector<double> sortedNumbers(const CollectionData<double>& view, bool tentative) {
  std::vector<double> out;
  auto keep = [&](double x) {
    if (!std::isnan(x)) out.push_back(x);
  };
  if (tentative) {
    view.forEachTentative(keep);
  } else {
    view.forEachCommitted(keep);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string show(const std::vector<double>& v) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i > 0 ? ", " : "") << v[i];
  os << "}";
  return os.str();
}

// Two lists over 0..5; the intersection's strategy follows the threshold:
// 300 tests the lists in place (contains), 5 copies them (classic).
struct HoleCase {
  const char* name;
  std::uint64_t threshold;
  Kind kind;
};

TEST(NodeIntersectionListHoleTest, RemovingAMiddleElementAndInsertingAnotherValueEqualsARecomputation) {
  const std::vector<HoleCase> cases = {
      {"lists tested in place", 300, Kind::Contains},
      {"lists copied", 5, Kind::Classic},
  };
  for (const HoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectionContext m({{kind::kList, kInt, 0, 5, {}, {}, testing_at::listDomain(0, 6)},
                           {kind::kList, kInt, 0, 5, {}, {}, testing_at::listDomain(1, 6)},
                           {kind::kIntersection, kInt, 0, 9, {0, 1}}},
                          {{2, Limits{500000, c.threshold}}});
    ASSERT_EQ(m.strategyOf(2), c.kind);
    m.commitList(0, {1, 2, 3, 4});
    m.commitList(1, {2, 3, 5, 4});
    ASSERT_EQ(sortedNumbers(m.intersection(2).view(), false), (std::vector<double>{2, 3, 4}));
    // 2 leaves the middle of the first list and 5 enters at its end: the
    // list stays whole.
    m.dag->removeListElement(0, 2);
    m.dag->truncateList(0, 4);
    m.dag->setListElement(0, 3, 5);
    m.evaluate();
    EXPECT_FALSE(m.intersection(2).view().isUndefined());
    EXPECT_EQ(sortedNumbers(m.intersection(2).view(), true), (std::vector<double>{3, 4, 5}));
    m.dag->rollback();
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
    // The same, then 4 moves onto position 0 and leaves a hole at 2.
    m.dag->removeListElement(0, 2);
    m.dag->truncateList(0, 4);
    m.dag->setListElement(0, 3, 5);
    m.dag->setListElement(0, 0, 4);
    m.evaluate();
    EXPECT_TRUE(m.intersection(2).view().isUndefined());
    EXPECT_EQ(sortedNumbers(m.intersection(2).view(), true), (std::vector<double>{3, 4, 5}));
    m.dag->rollback();
    EXPECT_FALSE(m.intersection(2).view().isUndefined());
    EXPECT_EQ(sortedNumbers(m.intersection(2).view(), true), (std::vector<double>{2, 3, 4}));
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
    // A hole filled within the move leaves the result whole.
    m.dag->setListElement(0, 0, 4);
    m.dag->setListElement(0, 3, 5);
    m.evaluate();
    EXPECT_FALSE(m.intersection(2).view().isUndefined());
    EXPECT_EQ(sortedNumbers(m.intersection(2).view(), true), (std::vector<double>{2, 3, 4, 5}));
    m.dag->commit();
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
    // A hole in the second list, committed: the result stays undefined until
    // a later move fills it.
    m.dag->setListElement(1, 0, 4);
    m.evaluate();
    EXPECT_TRUE(m.intersection(2).view().isUndefined());
    EXPECT_EQ(sortedNumbers(m.intersection(2).view(), true), (std::vector<double>{3, 4, 5}));
    m.dag->commit();
    EXPECT_TRUE(m.intersection(2).view().hasUndefined());
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
    m.dag->setListElement(1, 3, 2);
    m.evaluate();
    EXPECT_FALSE(m.intersection(2).view().isUndefined());
    EXPECT_EQ(sortedNumbers(m.intersection(2).view(), true), (std::vector<double>{2, 3, 4, 5}));
  }
}

// A list whose committed value ends in holes, cut back in a move to the
// positions it holds: no position changes its element, yet the length
// does; the count and the intersection over the list see the cut.
TEST(NodeIntersectionListHoleTest, CuttingOffCommittedHolesReachesTheListsParents) {
  for (std::uint64_t threshold : {std::uint64_t{0}, std::uint64_t{300}}) {
    SCOPED_TRACE(threshold);
    IntersectionContext m({{kind::kList, kInt, 0, 2, {}, {}, testing_at::listDomain(0, 3)},
                           {kind::kSet, kInt, 0, 2, {}, {}, setDomain(1, 3)},
                           {kind::kIntersection, kInt, 0, 9, {1, 0}},
                           {kind::kCount, kInt, 0, 3, {0}}},
                          {{2, Limits{500000, threshold}}});
    m.commitSet(1, {1, 2});
    m.commitList(0, {1});
    m.dag->truncateList(0, 3);
    m.dag->commit();
    ASSERT_TRUE(m.intersection(2).view().hasUndefined());
    ASSERT_EQ(m.dag->value(3), 3);
    m.dag->truncateList(0, 1);
    m.evaluate();
    EXPECT_FALSE(m.intersection(2).view().isUndefined());
    EXPECT_EQ(sortedNumbers(m.intersection(2).view(), true), (std::vector<double>{1}));
    EXPECT_EQ(m.dag->tValue(3), 1);
    m.dag->commit();
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
    EXPECT_EQ(m.dag->value(3), 1);
  }
}

// --- Oracle ---

struct Child {
  bool list = false;
  NodeIndex node = 0;
  std::uint32_t domain = 0;
};

struct HoleModel {
  explicit HoleModel(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::ostringstream os;
    const int lists = draw(1, 3);
    const int sets = draw(lists == 1 ? 1 : 0, 1);
    for (int k = 0; k < lists + sets; ++k) {
      Child c;
      c.list = k < lists;
      c.node = static_cast<NodeIndex>(rows.size());
      c.domain = static_cast<std::uint32_t>(draw(2, 7));
      const double hi = c.domain - 1;
      rows.push_back(c.list ? Row{kind::kList, kInt, 0, hi, {}, {}, testing_at::listDomain(c.node, c.domain)}
                            : Row{kind::kSet, kInt, 0, hi, {}, {}, setDomain(c.node, c.domain)});
      os << "node " << c.node << ": " << (c.list ? "list" : "set") << " over " << c.domain << "\n";
      children.push_back(c);
    }
    for (int k = draw(1, 3); k > 0; --k) {
      std::size_t a = static_cast<std::size_t>(draw(0, lists - 1));
      std::size_t b = static_cast<std::size_t>(draw(0, static_cast<int>(children.size()) - 1));
      if (a == b) b = (b + 1) % children.size();
      const double lo = draw(-1, 2), hi = draw(0, 1) == 0 ? 9 : draw(lo > 0 ? lo : 0, 6);
      const NodeIndex node = static_cast<NodeIndex>(rows.size());
      rows.push_back({kind::kIntersection, kInt, lo, hi, {children[a].node, children[b].node}});
      const std::uint64_t thresholds[] = {0, 5, 300};
      limits[node] = Limits{draw(0, 1) == 0 ? std::uint64_t{4} : std::uint64_t{500000},
                            thresholds[draw(0, 2)]};
      intersections.push_back({node, a, b, lo, hi});
      os << "node " << node << ": intersection of nodes " << children[a].node << " and " << children[b].node
         << " within [" << lo << ", " << hi << "], threshold " << limits[node].containsThreshold << "\n";
    }
    text = os.str();
  }

  struct Intersection {
    NodeIndex node;
    std::size_t first, second;
    double lo, hi;
  };
  std::vector<Row> rows;
  std::vector<Child> children;
  std::vector<Intersection> intersections;
  std::map<NodeIndex, Limits> limits;
  std::string text;
};

// A child's tentative or committed elements, holes as NaN.
std::vector<double> elementsOf(const IntersectionContext& m, const Child& c, bool tentative) {
  std::vector<double> out;
  if (c.list) {
    const auto& list = static_cast<const NodeListVar&>(m.dag->handler(c.node));
    const std::uint32_t length = tentative ? list.tentativeLength() : list.committedLength();
    for (std::uint32_t p = 0; p < length; ++p) {
      out.push_back(tentative ? list.tentativeElementAt(p) : list.committedElementAt(p));
    }
  } else {
    const auto& set = static_cast<const NodeSetVar&>(m.dag->handler(c.node));
    for (std::uint32_t v = 0; v < c.domain; ++v) {
      if (tentative ? set.isTentativeMember(v) : set.isCommittedMember(v)) out.push_back(v);
    }
  }
  return out;
}

// The intersection recomputed: its numbers, and whether a hole makes it
// undefined.
struct Expected {
  std::vector<double> numbers;
  bool undefined = false;
};

Expected recompute(const IntersectionContext& m, const HoleModel& model, const HoleModel::Intersection& x,
                   bool tentative) {
  Expected e;
  const std::vector<double> a = elementsOf(m, model.children[x.first], tentative);
  const std::vector<double> b = elementsOf(m, model.children[x.second], tentative);
  std::set<double> common;
  for (double v : a) {
    if (std::isnan(v)) {
      e.undefined = true;
      continue;
    }
    if (v >= x.lo && v <= x.hi && std::find(b.begin(), b.end(), v) != b.end()) common.insert(v);
  }
  for (double v : b) e.undefined = e.undefined || std::isnan(v);
  e.numbers.assign(common.begin(), common.end());
  return e;
}

// One random edit; lists may be left with holes. Returns whether it was a
// list edit. A move makes its edits, is evaluated once, then committed or
// rolled back, as the commit engine expects.
bool randomEdit(IntersectionContext& m, const HoleModel& model, std::mt19937& random, std::ostringstream& log) {
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const Child& c = model.children[static_cast<std::size_t>(draw(0, static_cast<int>(model.children.size()) - 1))];
  const int v = draw(0, static_cast<int>(c.domain) - 1);
  if (!c.list) {
    m.dag->flipSetElement(c.node, v);
    log << "flip " << v << " in " << c.node << "; ";
    return false;
  }
  const auto& list = static_cast<const NodeListVar&>(m.dag->handler(c.node));
  const std::uint32_t length = list.tentativeLength();
  switch (draw(0, 5)) {
    case 0:  // write anywhere: a value held elsewhere moves and leaves a hole
      if (length == 0) break;
      {
        const auto p = static_cast<std::uint32_t>(draw(0, static_cast<int>(length) - 1));
        m.dag->setListElement(c.node, p, v);
        log << c.node << "[" << p << "] = " << v << "; ";
      }
      return true;
    case 1: {  // fill a hole with a value not in the list, when there are both
      std::vector<std::uint32_t> holes;
      for (std::uint32_t p = 0; p < length; ++p) {
        if (std::isnan(list.tentativeElementAt(p))) holes.push_back(p);
      }
      if (holes.empty() || list.tentativePositionOf(v) != -1) break;
      const std::uint32_t p = holes[static_cast<std::size_t>(draw(0, static_cast<int>(holes.size()) - 1))];
      m.dag->setListElement(c.node, p, v);
      log << "fill " << c.node << "[" << p << "] = " << v << "; ";
      return true;
    }
    case 2: {  // grow with undefined positions, or cut
      const auto to = static_cast<std::uint32_t>(draw(0, static_cast<int>(c.domain)));
      m.dag->truncateList(c.node, to);
      log << "truncate " << c.node << " to " << to << "; ";
      return true;
    }
    case 3:
      m.dag->removeListElement(c.node, v);
      log << "remove " << v << " from " << c.node << "; ";
      return true;
    default:
      break;
  }
  m.dag->appendListElement(c.node, v);
  log << "append " << v << " to " << c.node << "; ";
  return true;
}

TEST(NodeIntersectionListHoleTest, RandomListEditsWithHolesEqualARecomputationAfterEveryEvaluationAndRollback) {
  std::map<Kind, int> strategies;
  int listEdits = 0, undefinedResults = 0;
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    const HoleModel model(seed);
    IntersectionContext m(model.rows, model.limits);
    for (const auto& x : model.intersections) ++strategies[m.strategyOf(x.node)];
    std::mt19937 random(seed * 7919u);
    std::ostringstream history;
    auto check = [&](bool tentative, const char* when) {
      for (const auto& x : model.intersections) {
        const Expected e = recompute(m, model, x, tentative);
        const CollectionData<double>& view = m.intersection(x.node).view();
        std::ostringstream state;
        for (const Child& c : model.children) {
          state << "node " << c.node << " now " << show(elementsOf(m, c, tentative)) << "\n";
        }
        const std::string where = std::string(when) + ", seed " + std::to_string(seed) + ", node " +
                                  std::to_string(x.node) + "\n" + model.text + history.str() + "\n" + state.str();
        SCOPED_TRACE(where);
        ASSERT_EQ(tentative ? view.isUndefined() : view.hasUndefined(), e.undefined);
        ASSERT_EQ(show(sortedNumbers(view, tentative)), show(e.numbers));
        if (!tentative) {
          ASSERT_TRUE(m.intersection(x.node).isCorrectlyCommitted(*m.dag, x.node));
        }
        undefinedResults += e.undefined ? 1 : 0;
      }
    };
    for (int step = 0; step < 120; ++step) {
      std::ostringstream edits;
      for (int e = std::uniform_int_distribution<int>(1, 3)(random); e > 0; --e) {
        listEdits += randomEdit(m, model, random, edits) ? 1 : 0;
      }
      m.evaluate();
      history << "step " << step << ": " << edits.str() << "evaluate";
      ASSERT_NO_FATAL_FAILURE(check(true, "after an evaluation"));
      // The move is rolled back or committed (holes and all).
      if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
        m.dag->rollback();
        history << ", rollback";
        ASSERT_NO_FATAL_FAILURE(check(false, "after a rollback"));
        ASSERT_NO_FATAL_FAILURE(check(true, "after a rollback"));
      } else {
        m.dag->commit();
        history << ", commit";
        ASSERT_NO_FATAL_FAILURE(check(false, "after a commit"));
      }
      history << "\n";
    }
  }
  EXPECT_GE(listEdits, 10000);
  EXPECT_GT(undefinedResults, 1000);
  EXPECT_GT(strategies[Kind::Classic], 20);
  EXPECT_GT(strategies[Kind::Contains], 20);
}

}  // namespace node_intersection_list_hole_test
}  // namespace vorlan
