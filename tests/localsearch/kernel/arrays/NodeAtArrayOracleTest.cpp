// Random nests of collection-valued at nodes over arrays whose rows are
// list decisions, constant rows and rows of decisions, read again by at
// nodes (at over at), driven through random moves, commits and rollbacks
// of the commit engine: every at-array must show the row a direct
// indexing of the rows designates (or the undefined value), and every at
// node the element that indexing reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/AtModel.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/arrays/NodeAt.h"
#include "localsearch/kernel/arrays/NodeAtArray.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_at_array_oracle_test {

using testing_at::kInt;
using testing_at::Row;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kDomain = 5;

using Content = std::optional<std::vector<double>>;  // nullopt: undefined

bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool sameContent(const Content& a, const Content& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->size() == b->size() && std::equal(a->begin(), a->end(), b->begin(), sameNumber);
}

std::string text(const Content& c) {
  if (!c) return "undefined";
  std::ostringstream os;
  os << "[";
  for (double x : *c) os << " " << x;
  os << " ]";
  return os.str();
}

Content contentOf(const CollectionData<double>& view) {
  if (view.isUndefined()) return std::nullopt;
  std::vector<double> out;
  for (std::int64_t p = 0; p < view.size(); ++p) out.push_back(view.valueAt(p));
  return out;
}

double elementOf(const Content& row, double x) {
  if (!row || std::isnan(x) || x < 0 || x >= static_cast<double>(row->size())) return kNaN;
  return (*row)[static_cast<std::size_t>(x)];
}

class RandomNest {
public:
  explicit RandomNest(std::uint32_t seed) : random_(seed) { build(); }

  std::ostringstream text;
  std::vector<Row> rows;
  std::vector<NodeIndex> lists;
  std::vector<NodeIndex> decisions;  // integer decisions: elements and indices
  NodeIndex a = 0, a2 = 0, mm = 0;
  NodeIndex i = 0, j = 0, k = 0, i2 = 0;
  NodeIndex r1 = 0, r2 = 0, r3 = 0;  // at_list(A, i), at_array_of_arrays(MM, i2), at_scalar_array(r2, i)
  NodeIndex e1 = 0, e2 = 0, e3 = 0, e4 = 0;
  NodeIndex objective = 0;

  // The current content of a row, read straight from its own node.
  Content rowContent(const Dag& dag, NodeIndex row) const {
    const KernelDag& kernel = dag.kernel();
    switch (kernel.kind[row]) {
      case kind::kList: return contentOf(*collectionDataOf<double>(dag, row));
      case kind::kConstArray: {
        const auto c = kernel.coefficientsOf(row);
        return std::vector<double>(c.begin(), c.end());
      }
      default: {
        std::vector<double> out;
        for (NodeIndex c : kernel.childrenOf(row)) out.push_back(dag.tValue(c));
        return out;
      }
    }
  }

  // The child of an array of arrays at x; none when out of range.
  static std::optional<NodeIndex> childAt(const Dag& dag, NodeIndex array, double x) {
    const KernelDag& kernel = dag.kernel();
    if (std::isnan(x) || x < 0 || x >= static_cast<double>(kernel.nbChildren(array))) return std::nullopt;
    return kernel.child(array, static_cast<std::uint32_t>(x));
  }

  Content rowOf(const Dag& dag, std::optional<NodeIndex> array, double x) const {
    if (!array) return std::nullopt;
    const std::optional<NodeIndex> row = childAt(dag, *array, x);
    return row ? rowContent(dag, *row) : std::nullopt;
  }

  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

private:
  NodeIndex add(const Row& row) {
    rows.push_back(row);
    return static_cast<NodeIndex>(rows.size() - 1);
  }

  NodeIndex addDecision(int lo, int hi) {
    const NodeIndex d = add({kind::kInteger, kInt, static_cast<double>(lo), static_cast<double>(hi)});
    decisions.push_back(d);
    return d;
  }

  std::vector<NodeIndex> pickRows(const std::vector<NodeIndex>& all) {
    std::vector<NodeIndex> out;
    const int n = draw(1, 4);
    for (int c = 0; c < n; ++c) out.push_back(all[static_cast<std::size_t>(draw(0, static_cast<int>(all.size()) - 1))]);
    return out;
  }

  void build() {
    std::vector<NodeIndex> all;
    for (int l = draw(1, 3); l > 0; --l) {
      const auto node = static_cast<NodeIndex>(rows.size());
      all.push_back(add({kind::kList, kInt, 0, 0, {}, {}, testing_at::listDomain(node, kDomain)}));
      lists.push_back(all.back());
      text << "row " << all.back() << " list\n";
    }
    for (int c = draw(0, 2); c > 0; --c) {
      std::vector<double> values;
      for (int e = draw(0, 4); e > 0; --e) values.push_back(draw(-4, 4));
      all.push_back(add({kind::kConstArray, kInt, -4, 4, {}, values}));
      text << "row " << all.back() << " const " << node_at_array_oracle_test::text(Content(values)) << "\n";
    }
    for (int d = draw(0, 2); d > 0; --d) {
      std::vector<NodeIndex> children;
      for (int e = draw(1, 3); e > 0; --e) children.push_back(addDecision(-3, 3));
      all.push_back(add({kind::kArray, kInt, -3, 3, children}));
      text << "row " << all.back() << " decisions";
      for (NodeIndex c : children) text << " x" << c;
      text << "\n";
    }
    const std::vector<NodeIndex> first = pickRows(all);
    const std::vector<NodeIndex> second = pickRows(all);
    a = add({kind::kArrayOfArrays, kInt, -4, 4, first});
    a2 = add({kind::kArrayOfArrays, kInt, -4, 4, second});
    mm = add({kind::kArrayOfArrays, kInt, -4, 4, {a, a2}});
    text << "A = " << a << " rows";
    for (NodeIndex r : first) text << " " << r;
    text << "\nA2 = " << a2 << " rows";
    for (NodeIndex r : second) text << " " << r;
    text << "\nMM = " << mm << " = [A, A2]\n";
    i = addDecision(-1, 4);
    j = addDecision(-1, 5);
    k = addDecision(-1, 5);
    i2 = addDecision(-1, 2);
    r1 = add({kind::kAtList, kInt, -4, 4, {a, i}});
    e1 = add({kind::kAt, kInt, -4, 4, {r1, j}});
    r2 = add({kind::kAtArrayOfArrays, kInt, -4, 4, {mm, i2}});
    e2 = add({kind::kAt, kInt, -4, 4, {r2, i, j}});
    r3 = add({kind::kAtScalarArray, kInt, -4, 4, {r2, i}});
    e3 = add({kind::kAt, kInt, -4, 4, {r3, k}});
    e4 = add({kind::kAt, kInt, -4, 4, {a, i, j}});
    objective = addDecision(0, 1);
    text << "i = x" << i << ", j = x" << j << ", k = x" << k << ", i2 = x" << i2 << "\n";
  }

  std::mt19937 random_;
};

struct Expected {
  Content r1, r2rowI, r3;
  double e1, e2, e3, e4;
};

Expected expectedOf(const RandomNest& n, const Dag& dag) {
  Expected x;
  const double i = dag.tValue(n.i), j = dag.tValue(n.j), k = dag.tValue(n.k), i2 = dag.tValue(n.i2);
  x.r1 = n.rowOf(dag, n.a, i);
  x.e1 = elementOf(x.r1, j);
  const std::optional<NodeIndex> matrix = RandomNest::childAt(dag, n.mm, i2);
  x.r3 = n.rowOf(dag, matrix, i);
  x.e2 = elementOf(x.r3, j);
  x.e3 = elementOf(x.r3, k);
  x.e4 = elementOf(n.rowOf(dag, n.a, i), j);
  return x;
}

// Compares the at-arrays' views and the at nodes' values (tentative or
// committed) with the direct indexing of the current rows.
::testing::AssertionResult matches(const RandomNest& n, const Dag& dag, bool committed) {
  const Expected x = expectedOf(n, dag);
  const auto view = [&](NodeIndex node) { return contentOf(*collectionDataOf<double>(dag, node)); };
  if (!sameContent(view(n.r1), x.r1)) {
    return ::testing::AssertionFailure() << "at_list " << text(view(n.r1)) << ", expected " << text(x.r1);
  }
  if (!sameContent(view(n.r3), x.r3)) {
    return ::testing::AssertionFailure() << "at_scalar_array " << text(view(n.r3)) << ", expected " << text(x.r3);
  }
  const std::pair<NodeIndex, double> scalars[] = {{n.e1, x.e1}, {n.e2, x.e2}, {n.e3, x.e3}, {n.e4, x.e4}};
  for (const auto& [node, expected] : scalars) {
    const double got = committed ? dag.value(node) : dag.tValue(node);
    if (!sameNumber(got, expected)) {
      return ::testing::AssertionFailure() << "at node " << node << " gave " << got << ", expected " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(NodeAtArrayOracleTest, RandomNestedAtOverListsEqualsDirectIndexingThroughMovesCommitsAndRollbacks) {
  int defined = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    RandomNest nest(seed);
    auto kernel = testing_at::kernelOf(nest.rows, nest.objective);
    Dag dag(*kernel);
    for (NodeIndex n = 0; n < kernel->nbNodes; ++n) createNode(dag, n);
    dag.commitEngine().initialize(dag);
    ASSERT_EQ(atVariantFor(*kernel, nest.e1), 3);
    ASSERT_EQ(atVariantFor(*kernel, nest.e2), 3);
    ASSERT_EQ(atVariantFor(*kernel, nest.e3), 3);
    ASSERT_TRUE(matches(nest, dag, true)) << "seed " << seed << "\n" << nest.text.str() << "after init";
    std::ostringstream history;
    for (int move = 0; move < 40; ++move) {
      std::ostringstream edits;
      for (int e = nest.draw(1, 3); e > 0; --e) {
        if (nest.draw(0, 1) == 0) {
          const NodeIndex d = nest.decisions[static_cast<std::size_t>(nest.draw(0, static_cast<int>(nest.decisions.size()) - 1))];
          const double v = nest.draw(static_cast<int>(kernel->minBound[d]), static_cast<int>(kernel->maxBound[d]));
          dag.setScalarValue(d, v);
          edits << "x" << d << " = " << v << "; ";
          continue;
        }
        const NodeIndex list = nest.lists[static_cast<std::size_t>(nest.draw(0, static_cast<int>(nest.lists.size()) - 1))];
        // Edits that keep the list without holes: shrink, append a value
        // not in it, or swap two elements.
        const CollectionData<double>& view = *collectionDataOf<double>(dag, list);
        const auto length = static_cast<std::uint32_t>(view.size());
        const int op = nest.draw(0, 2);
        if (op == 0 && length > 0) {
          const auto to = static_cast<std::uint32_t>(nest.draw(0, static_cast<int>(length) - 1));
          dag.truncateList(list, to);
          edits << "list " << list << " to length " << to << "; ";
        } else if (op == 1 && length < kDomain) {
          std::vector<double> absent;
          for (std::uint32_t v = 0; v < kDomain; ++v) {
            if (!view.contains(v)) absent.push_back(v);
          }
          const double v = absent[static_cast<std::size_t>(nest.draw(0, static_cast<int>(absent.size()) - 1))];
          dag.truncateList(list, length + 1);
          dag.setListElement(list, length, v);
          edits << "list " << list << " append " << v << "; ";
        } else if (length >= 2) {
          const auto p = static_cast<std::uint32_t>(nest.draw(0, static_cast<int>(length) - 1));
          const auto q = static_cast<std::uint32_t>(nest.draw(0, static_cast<int>(length) - 1));
          dag.swapListElements(list, p, q);
          edits << "list " << list << " swap " << p << ", " << q << "; ";
        }
      }
      dag.evaluateUpToLevel({kernel->nbPriorities, false});
      history << "move " << move << ": " << edits.str();
      ASSERT_TRUE(matches(nest, dag, false)) << "seed " << seed << "\n" << nest.text.str() << history.str();
      if (!std::isnan(dag.tValue(nest.e1))) ++defined;
      if (nest.draw(0, 1) == 0) {
        dag.commit();
        history << "commit\n";
      } else {
        dag.rollback();
        history << "rollback\n";
      }
      ASSERT_TRUE(matches(nest, dag, true)) << "seed " << seed << "\n" << nest.text.str() << history.str();
      for (NodeIndex r : {nest.r1, nest.r3}) {
        const auto& h = dynamic_cast<const NodeAtArray<double>&>(dag.handler(r));
        ASSERT_EQ(h.committedTarget(), h.tentativeTarget()) << "seed " << seed;
      }
      for (NodeIndex n = 0; n < kernel->nbNodes; ++n) {
        ASSERT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n))
            << "seed " << seed << " node " << n << "\n" << nest.text.str() << history.str();
      }
    }
  }
  // The nests designate defined elements often enough to mean something.
  EXPECT_GT(defined, 300 * 40 / 10);
}

}  // namespace node_at_array_oracle_test
}  // namespace vorlan
