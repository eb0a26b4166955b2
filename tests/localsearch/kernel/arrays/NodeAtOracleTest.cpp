// Random nests of plain arrays (constant rows, compact rows, rows of
// decisions) read by at nodes of one and two indices, driven through
// random moves, commits and rollbacks of the commit engine: every at value
// must equal the direct indexing of a reference table of the decisions'
// values, and every decision a finder reports must be one the at node
// reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/AtModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/arrays/NodeAt.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_at_oracle_test {

using testing_at::kInt;
using testing_at::Row;

// The value expected wherever an at reads nothing; NaN differs from itself, so every comparison
// here has to go through sameOrBothNaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row of the table: its node, and per element either a constant or
// the decision holding it.
struct TableRow {
  // Index of the row's array node in the model, not the row's position in the table.
  NodeIndex node = 0;
  std::vector<double> constants;
  std::vector<NodeIndex> decisions;  // empty for a constant or compact row
};

// One at node of the model with what it reads, kept so that the reference can redo the same lookup
// without asking the node.
struct AtNode {
  NodeIndex node;
  NodeIndex array;  // a row, or the array of arrays (two indices)
  std::vector<NodeIndex> indices;
};

// Builds a random model and, beside it, the table that answers for it. The position of a Row in
// rows is its node index, so children have to be added before the nodes that read them.
class RandomNest {
public:
  explicit RandomNest(std::uint32_t seed) : random_(seed) { build(); }

  std::string text;
  std::vector<Row> rows;
  std::vector<TableRow> table;
  // Moves draw their targets from here, so the list holds array elements, index decisions and the
  // objective alike.
  std::vector<NodeIndex> decisions;  // every integer decision with its range
  NodeIndex matrix = 0;
  std::vector<AtNode> ats;
  NodeIndex objective = 0;

  // Looks the element up in the table, using the decisions' tentative values. It can therefore be
  // compared with tentative results before a commit or rollback, and with committed ones after it.
  double reference(const Dag& dag, const AtNode& at) const {
    auto position = [&](NodeIndex index) { return dag.tValue(index); };
    const TableRow* row = nullptr;
    std::size_t last = 0;
    if (at.indices.size() == 1) {
      row = &rowOf(at.array);
    } else {
      const double i = position(at.indices[0]);
      // NaN and the range are tested while the index is still a double, because converting NaN or
      // -1 to an unsigned size would be undefined. With two rows, an index of 2 already gives NaN.
      if (std::isnan(i) || i < 0 || i >= static_cast<double>(table.size())) return kNaN;
      row = &table[static_cast<std::size_t>(i)];
      last = 1;
    }
    const double j = position(at.indices[last]);
    // An empty decisions list marks a row of constants. A row of length 0 has both lists empty, so
    // its size is 0 and every index falls outside.
    const std::size_t size = row->decisions.empty() ? row->constants.size() : row->decisions.size();
    if (std::isnan(j) || j < 0 || j >= static_cast<double>(size)) return kNaN;
    const auto k = static_cast<std::size_t>(j);
    return row->decisions.empty() ? row->constants[k] : dag.tValue(row->decisions[k]);
  }

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  NodeIndex add(const Row& row) {
    rows.push_back(row);
    return static_cast<NodeIndex>(rows.size() - 1);
  }

  NodeIndex addDecision(int lo, int hi) {
    const NodeIndex d = add({kind::kInteger, kInt, static_cast<double>(lo), static_cast<double>(hi)});
    decisions.push_back(d);
    return d;
  }

  const TableRow& rowOf(NodeIndex node) const {
    // Dereferences the search result unchecked: the node must be a row of the table. An at over
    // the matrix never comes here, since it has two indices.
    return *std::find_if(table.begin(), table.end(), [&](const TableRow& r) { return r.node == node; });
  }

  void build() {
    const int nbRows = draw(1, 4);
    for (int r = 0; r < nbRows; ++r) {
      const int length = draw(0, 5);
      TableRow row;
      const int pick = draw(0, 2);
      std::ostringstream line;
      // An empty row takes this branch whatever kind was drawn, so the compact and decision
      // branches have at least one element.
      if (pick == 0 || length == 0) {
        for (int k = 0; k < length; ++k) row.constants.push_back(draw(-4, 4));
        row.node = add({kind::kConstArray, kInt, -4, 4, {}, row.constants});
        line << "row " << r << " const";
        for (double c : row.constants) line << " " << c;
      } else if (pick == 1) {
        std::vector<NodeCompactArrayStructure::Run> runs;
        for (int k = 0; k < length; ++k) {
          // Past the first element, the previous value is repeated about half the time, so that
          // runs longer than one occur. Values 2, 2, -1 give the runs {0, 2} and {2, -1}, then the
          // closing {3, 0}.
          const double v = k > 0 && draw(0, 1) == 0 ? row.constants.back() : draw(-4, 4);
          row.constants.push_back(v);
          if (runs.empty() || runs.back().value != v) runs.push_back({k, v});
        }
        // The last run starts at the row's length and marks the end; its value belongs to no
        // element.
        runs.push_back({length, 0});
        row.node = add({kind::kCompactArray, kInt, -4, 4, {}, {}, testing_at::compactRuns(runs)});
        line << "row " << r << " compact";
        for (double c : row.constants) line << " " << c;
      } else {
        std::vector<NodeIndex> children;
        for (int k = 0; k < length; ++k) children.push_back(addDecision(-3, 3));
        row.decisions = children;
        row.node = add({kind::kArray, kInt, -3, 3, children});
        line << "row " << r << " decisions";
        for (NodeIndex d : children) line << " x" << d;
      }
      text += line.str() + "\n";
      table.push_back(row);
    }
    std::vector<NodeIndex> rowNodes;
    // Keeps the order of the table, so the first index of a matrix at is also a position in table,
    // as reference assumes.
    for (const TableRow& row : table) rowNodes.push_back(row.node);
    matrix = add({kind::kArrayOfArrays, kInt, -4, 4, rowNodes});
    const int nbAts = draw(1, 4);
    for (int a = 0; a < nbAts; ++a) {
      AtNode at;
      if (draw(0, 1) == 0) {
        at.array = table[static_cast<std::size_t>(draw(0, nbRows - 1))].node;
        // Rows have at most five elements, so -1 and 5 are outside every row, and smaller
        // positions are outside the shorter ones.
        at.indices = {addDecision(-1, 5)};
      } else {
        at.array = matrix;
        // The first index runs from -1 to nbRows, one step beyond the matrix at either end. Braces
        // evaluate left to right, which keeps the draws, and so the model, the same for a given
        // seed.
        at.indices = {addDecision(-1, nbRows), addDecision(-1, 5)};
      }
      std::vector<NodeIndex> children = {at.array};
      children.insert(children.end(), at.indices.begin(), at.indices.end());
      at.node = add({kind::kAt, kInt, -4, 4, children});
      text += "at node " + std::to_string(at.node) + " over " + std::to_string(at.array) + " by";
      for (NodeIndex i : at.indices) text += " x" + std::to_string(i);
      text += "\n";
      ats.push_back(at);
    }
    // Read by no at node, so a move may touch it without changing any expected value, and a finder
    // must not report it.
    objective = addDecision(0, 1);
  }

  std::mt19937 random_;
};

bool sameOrBothNaN(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(NodeAtOracleTest, RandomNestedAtEqualsDirectIndexingThroughMovesCommitsAndRollbacks) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    RandomNest nest(seed);
    auto kernel = testing_at::kernelOf(nest.rows, nest.objective);
    // Not used by name below; the kernel's constArrayShapes leads the finders to it, so it has to
    // live as long as they are called.
    ConstArrayShapes shapes(*kernel);
    Dag dag(*kernel);
    // Increasing order creates children before their parents, since build adds them that way.
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) createNode(dag, i);
    dag.commitEngine().initialize(dag);
    for (const AtNode& at : nest.ats) ASSERT_EQ(atVariantFor(*kernel, at.node), 1) << nest.text;
    std::mt19937 random(seed);
    for (int move = 0; move < 40; ++move) {
      std::ostringstream edits;
      const int changes = std::uniform_int_distribution<int>(1, 3)(random);
      for (int e = 0; e < changes; ++e) {
        const NodeIndex d = nest.decisions[std::uniform_int_distribution<std::size_t>(0, nest.decisions.size() - 1)(random)];
        // Values stay within the decision's own bounds, which for indices still include positions
        // outside the array.
        const double v = std::uniform_int_distribution<int>(static_cast<int>(kernel->minBound[d]),
                                                            static_cast<int>(kernel->maxBound[d]))(random);
        dag.setScalarValue(d, v);
        edits << "x" << d << " = " << v << "; ";
      }
      dag.evaluateUpToLevel({kernel->nbPriorities, false});
      // First comparison, on tentative values, before the move is either kept or undone.
      for (const AtNode& at : nest.ats) {
        ASSERT_TRUE(sameOrBothNaN(dag.tValue(at.node), nest.reference(dag, at)))
            << "seed " << seed << "\n" << nest.text << "move " << move << ": " << edits.str() << "at node " << at.node
            << " gave " << dag.tValue(at.node) << ", expected " << nest.reference(dag, at);
      }
      if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
        dag.commit();
      } else {
        dag.rollback();
      }
      // Second comparison, on committed values. The reference still reads tentative ones, so it
      // also needs both to agree for the decisions once the move is closed.
      for (const AtNode& at : nest.ats) {
        ASSERT_TRUE(sameOrBothNaN(dag.value(at.node), nest.reference(dag, at))) << "seed " << seed << "\n" << nest.text;
        ASSERT_TRUE(dag.handler(at.node).isCorrectlyCommitted(dag, at.node)) << "seed " << seed << "\n" << nest.text;
        // What a finder reports is read by the node: an index or an element.
        std::set<NodeIndex> read(at.indices.begin(), at.indices.end());
        // Elements of all rows are accepted, even of rows this at cannot reach; the index of
        // another at or the objective is not.
        for (const TableRow& row : nest.table) read.insert(row.decisions.begin(), row.decisions.end());
        for (int finder = 0; finder < 3; ++finder) {
          // One past the last node: a finder that returns true without setting the decision fails
          // the check below.
          NodeIndex decision = kernel->nbNodes;
          // Each finder starts from the same state, fixed by seed and move: seed 2 and move 5 give
          // 67. Finding nothing is accepted.
          std::uint32_t state = seed * 31u + static_cast<std::uint32_t>(move);
          const bool found = finder == 0   ? dag.findDecreasingDecision(at.node, decision, state)
                             : finder == 1 ? dag.findIncreasingDecision(at.node, decision, state)
                                           : dag.findChangingDecision(at.node, decision, state);
          if (found) {
            ASSERT_TRUE(read.count(decision) == 1) << "seed " << seed << " finder " << finder << "\n" << nest.text;
          }
        }
      }
    }
  }
}

}  // namespace node_at_oracle_test
}  // namespace vorlan
