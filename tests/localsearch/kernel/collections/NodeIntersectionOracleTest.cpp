// Random intersections over set and list decisions, arrays of integer
// decisions, constant and compact arrays and other intersections, each
// with random bounds and strategy limits, driven through random moves,
// commits and rollbacks of the commit engine. After every evaluation each
// intersection's tentative value must equal the intersection recomputed
// from the decisions' values (kept within the node's bounds), and so must
// its compiled step; after every commit or rollback the committed value
// must, and the node must pass its own commit check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/IntersectionModel.h"
#include "localsearch/kernel/collections/NodeIntersection.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {
namespace node_intersection_oracle_test {

using testing_intersection::IntersectionContext;
using testing_intersection::kInt;
using testing_intersection::Limits;
using testing_intersection::Row;
using Kind = NodeIntersectionEval::Kind;

// Const stands for constant and compact arrays alike, since both have the same reference value.
// Set, List and Array hold decisions and can be edited by a move; Const and Intersection sources
// change only through what they are built on, or not at all.
enum class SourceType { Set, List, Const, Array, Intersection };

// One collection of the model, with the fields its type needs filled in. Its position in the
// sources vector and its node index are different numbers: an array of decisions takes one row for
// each decision and one for itself, but is a single source.
struct Source {
  SourceType type = SourceType::Set;
  NodeIndex node = 0;
  std::uint32_t domain = 0;           // sets and lists: values 0 .. domain - 1
  std::vector<double> constants;      // constant and compact arrays
  std::vector<NodeIndex> decisions;   // arrays of decisions
  std::size_t first = 0, second = 0;  // intersections: their children among the sources
  double lo = 0, hi = 0;              // intersections: the node's bounds
};

// Builds the rows of a random model from a seed and keeps enough beside them to recompute the
// collections without the engine's own intersection results. Rows are appended children first, so
// a node index is the row's position and children have smaller indices than their parent.
class RandomModel {
public:
  explicit RandomModel(std::uint32_t seed) : random_(seed) { build(); }

  std::vector<Row> rows;
  std::vector<Source> sources;
  std::map<NodeIndex, Limits> limits;
  // These index sources, not rows; the node is found through sources[s].node.
  std::vector<std::size_t> intersections;  // positions in sources
  std::vector<NodeIndex> integerDecisions;
  std::string text;

  // The reference value of source s, tentative or committed.
  std::set<double> valueOf(const IntersectionContext& m, std::size_t s, bool tentative) const {
    const Source& src = sources[s];
    // A std::set drops duplicates and orders the values, which gives the intersection its set
    // meaning even over arrays that repeat a value.
    std::set<double> out;
    switch (src.type) {
      case SourceType::Set: {
        const auto& set = static_cast<const NodeSetVar&>(m.dag->handler(src.node));
        for (std::uint32_t v = 0; v < src.domain; ++v) {
          if (tentative ? set.isTentativeMember(v) : set.isCommittedMember(v)) out.insert(v);
        }
        break;
      }
      case SourceType::List: {
        const auto& list = static_cast<const NodeListVar&>(m.dag->handler(src.node));
        const std::uint32_t length = tentative ? list.tentativeLength() : list.committedLength();
        for (std::uint32_t p = 0; p < length; ++p) {
          // A hole would arrive here as NaN, which breaks the ordering std::set relies on. This
          // reference value is therefore valid only while lists have no undefined position, a rule
          // randomEdit keeps.
          out.insert(tentative ? list.tentativeElementAt(p) : list.committedElementAt(p));
        }
        break;
      }
      case SourceType::Const: out.insert(src.constants.begin(), src.constants.end()); break;
      case SourceType::Array:
        // Decisions that share a value count once: with x3 = 5, x4 = 5 and x5 = 2 the result is
        // {2, 5}.
        for (NodeIndex d : src.decisions) out.insert(tentative ? m.dag->tValue(d) : m.dag->value(d));
        break;
      case SourceType::Intersection: {
        // The recursion ends because an intersection draws its children among sources added before
        // it. It starts again from the decisions, so a wrong result in a nested intersection node
        // can't leak into the expected value.
        const std::set<double> a = valueOf(m, src.first, tentative);
        const std::set<double> b = valueOf(m, src.second, tentative);
        for (double x : a) {
          // Bounds filter the common values at this node, after the children applied their own.
          // With {1, 2, 4}, {2, 4, 6} and bounds [3, 9] only 4 remains; when hi is below lo
          // nothing does.
          if (b.contains(x) && x >= src.lo && x <= src.hi) out.insert(x);
        }
        break;
      }
    }
    return out;
  }

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  NodeIndex add(const Row& row) {
    rows.push_back(row);
    return static_cast<NodeIndex>(rows.size() - 1);
  }

  void addSource(Source s, const std::string& line) {
    // The number printed is the position the source is about to take, so the line must be built
    // before the push.
    text += "source " + std::to_string(sources.size()) + " (node " + std::to_string(s.node) + "): " + line + "\n";
    sources.push_back(std::move(s));
  }

  void addConstants(bool compact) {
    Source s;
    s.type = SourceType::Const;
    const int length = draw(0, 5);
    std::vector<NodeCompactArrayStructure::Run> runs;
    for (int k = 0; k < length; ++k) {
      // From the second element on, one draw in three repeats the previous value, so that runs
      // longer than one occur and arrays hold duplicates.
      const double v = k > 0 && draw(0, 2) == 0 ? s.constants.back() : draw(-1, 8);
      s.constants.push_back(v);
      // A run is opened only where the value changes, at the position where it starts. The
      // constants 3 3 7 give the runs {0, 3} and {2, 7}; a fresh draw that happens to equal the
      // previous value extends its run too.
      if (runs.empty() || runs.back().value != v) runs.push_back({k, v});
    }
    // The closing entry carries the length as its position, {3, 0} in that example. An empty array
    // consists of this entry alone, {0, 0}.
    runs.push_back({length, 0});
    double lo = 0, hi = 0;
    // With no elements, min_element returns the end iterator, which must not be dereferenced; the
    // bounds then stay 0 and 0.
    if (!s.constants.empty()) {
      lo = *std::min_element(s.constants.begin(), s.constants.end());
      hi = *std::max_element(s.constants.begin(), s.constants.end());
    }
    std::ostringstream line;
    if (compact) {
      s.node = add({kind::kCompactArray, kInt, lo, hi, {}, {}, testing_at::compactRuns(runs)});
      line << "compact";
    } else {
      s.node = add({kind::kConstArray, kInt, lo, hi, {}, s.constants});
      line << "const";
    }
    for (double c : s.constants) line << " " << c;
    addSource(s, line.str());
  }

  void build() {
    // At least one set is drawn, so randomEdit has a decision to pick and the intersections have a
    // source to draw from.
    for (int k = draw(1, 2); k > 0; --k) {
      Source s;
      s.type = SourceType::Set;
      s.domain = static_cast<std::uint32_t>(draw(1, 8));
      // The index is needed inside the row, for setDomain, before add can return it; it equals the
      // position add is about to fill.
      s.node = static_cast<NodeIndex>(rows.size());
      add({kind::kSet, kInt, 0, static_cast<double>(s.domain - 1), {}, {},
           testing_intersection::setDomain(s.node, s.domain)});
      addSource(s, "set over " + std::to_string(s.domain));
    }
    for (int k = draw(0, 2); k > 0; --k) {
      Source s;
      s.type = SourceType::List;
      s.domain = static_cast<std::uint32_t>(draw(1, 8));
      s.node = static_cast<NodeIndex>(rows.size());
      add({kind::kList, kInt, 0, static_cast<double>(s.domain - 1), {}, {}, testing_at::listDomain(s.node, s.domain)});
      addSource(s, "list over " + std::to_string(s.domain));
    }
    for (int k = draw(0, 2); k > 0; --k) addConstants(draw(0, 1) == 1);
    for (int k = draw(0, 1); k > 0; --k) {
      Source s;
      s.type = SourceType::Array;
      std::ostringstream line;
      line << "array of";
      for (int e = draw(1, 4); e > 0; --e) {
        // The decisions are added before their array. If three rows exist and two decisions are
        // drawn, they become nodes 3 and 4 and the array becomes node 5.
        const NodeIndex d = add({kind::kInteger, kInt, -1, 8});
        s.decisions.push_back(d);
        integerDecisions.push_back(d);
        line << " x" << d;
      }
      s.node = add({kind::kArray, kInt, -1, 8, s.decisions});
      addSource(s, line.str());
    }
    const double inf = testing_engine::kInf;
    for (int k = draw(1, 4); k > 0; --k) {
      Source s;
      s.type = SourceType::Intersection;
      // Sources already present include intersections from earlier rounds of this loop, which
      // gives nested ones. Both draws may also pick the same source, an intersection of a
      // collection with itself.
      s.first = static_cast<std::size_t>(draw(0, static_cast<int>(sources.size()) - 1));
      s.second = static_cast<std::size_t>(draw(0, static_cast<int>(sources.size()) - 1));
      const int shape = draw(0, 5);
      s.lo = shape == 0 ? -inf : draw(-1, 3);
      // Shape 0 has no lower bound and shape 1 no upper one. Shape 2 makes an empty interval, such
      // as lo = 2 with hi = 1. The others are finite with lo at most 3 and hi at least 3, so they
      // are never empty.
      s.hi = shape == 1 ? inf : shape == 2 ? s.lo - 1 : draw(3, 9);
      s.node = add({kind::kIntersection, kInt, s.lo, s.hi, {sources[s.first].node, sources[s.second].node}});
      const std::uint64_t maxSizes[] = {0, 4, 500000};
      const std::uint64_t thresholds[] = {0, 1, 5, 300};
      // Braced initializers are evaluated left to right, so the order of the two draws is fixed
      // and a seed keeps giving the same limits.
      const Limits l{maxSizes[draw(0, 2)], thresholds[draw(0, 3)]};
      limits[s.node] = l;
      // Recorded before addSource appends the source, while the size is still the position it will
      // get.
      intersections.push_back(sources.size());
      std::ostringstream line;
      line << "intersection of sources " << s.first << " and " << s.second << ", bounds [" << s.lo << ", " << s.hi
           << "], maxSizeIterableBitSet " << l.maxSizeIterableBitSet << ", containsComplexityThreshold "
           << l.containsThreshold;
      addSource(s, line.str());
    }
  }

  std::mt19937 random_;
};

// Comparisons are made on this text, so a failed assertion prints both collections whole.
std::string show(const std::vector<double>& v) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i > 0 ? ", " : "") << v[i];
  os << "}";
  return os.str();
}

std::vector<double> asVector(const std::set<double>& s) { return {s.begin(), s.end()}; }

// Sorting removes the dependence on the store's iteration order but keeps duplicates, so an
// element reported twice still fails the comparison.
std::vector<double> sortedElements(const IntersectionContext& m, NodeIndex node, bool tentative) {
  std::vector<double> out = tentative ? m.tentative(node) : m.committed(node);
  std::sort(out.begin(), out.end());
  return out;
}

// One random edit of a decision; appends what it did to `log`.
void randomEdit(IntersectionContext& m, const RandomModel& model, std::mt19937& random, std::ostringstream& log) {
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<std::size_t> editable;
  for (std::size_t s = 0; s < model.sources.size(); ++s) {
    const SourceType t = model.sources[s].type;
    if (t == SourceType::Set || t == SourceType::List || t == SourceType::Array) editable.push_back(s);
  }
  const Source& src = model.sources[editable[static_cast<std::size_t>(draw(0, static_cast<int>(editable.size()) - 1))]];
  if (src.type == SourceType::Set) {
    const int v = draw(0, static_cast<int>(src.domain) - 1);
    m.dag->flipSetElement(src.node, v);
    log << "flip " << v << " in node " << src.node << "; ";
    return;
  }
  if (src.type == SourceType::Array) {
    const NodeIndex d = src.decisions[static_cast<std::size_t>(draw(0, static_cast<int>(src.decisions.size()) - 1))];
    const int v = draw(-1, 8);
    m.dag->setScalarValue(d, v);
    log << "x" << d << " = " << v << "; ";
    return;
  }
  // A list: replace, append or cut, never leaving an undefined position.
  const auto& list = static_cast<const NodeListVar&>(m.dag->handler(src.node));
  // The tentative length counts, because up to three edits pile up in one move before it is
  // evaluated.
  const std::uint32_t length = list.tentativeLength();
  std::vector<int> absent;
  for (int v = 0; v < static_cast<int>(src.domain); ++v) {
    bool present = false;
    // Only absent values may be written: one held at another position would move from there and
    // leave a hole.
    for (std::uint32_t p = 0; p < length; ++p) present = present || list.tentativeElementAt(p) == v;
    if (!present) absent.push_back(v);
  }
  const int kind = draw(0, 2);
  // The new length is below the current one and may be 0. An empty list falls through to the
  // append instead, and a list that already holds its whole domain is left unchanged by the other
  // two kinds.
  if (kind == 2 && length > 0) {
    const auto to = static_cast<std::uint32_t>(draw(0, static_cast<int>(length) - 1));
    m.dag->truncateList(src.node, to);
    log << "cut node " << src.node << " to " << to << "; ";
  } else if (!absent.empty()) {
    const int v = absent[static_cast<std::size_t>(draw(0, static_cast<int>(absent.size()) - 1))];
    if (kind == 0 && length > 0) {
      const auto p = static_cast<std::uint32_t>(draw(0, static_cast<int>(length) - 1));
      m.dag->setListElement(src.node, p, v);
      log << "node " << src.node << "[" << p << "] = " << v << "; ";
    } else {
      // Growing the list creates an undefined last position, which the next call must fill before
      // the evaluation. The length read earlier is the index of that position.
      m.dag->truncateList(src.node, length + 1);
      m.dag->setListElement(src.node, length, v);
      log << "append " << v << " to node " << src.node << "; ";
    }
  }
}

TEST(NodeIntersectionOracleTest, RandomIntersectionsEqualARecomputationThroughMovesCommitsAndRollbacks) {
  std::map<Kind, int> strategies;
  std::map<CollectionRepresentation, int> stores;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const RandomModel model(seed);
    IntersectionContext m(model.rows, model.limits);
    // Parallel to model.intersections: compiled[k] belongs to the k-th entry there.
    std::vector<CompiledSubDagFunction*> compiled;
    for (std::size_t s : model.intersections) {
      const NodeIndex node = model.sources[s].node;
      ++strategies[m.strategyOf(node)];
      ++stores[m.intersection(node).view().representation()];
      SubDagFunctionBuilderFromParams builder(*m.kernel);
      builder.reset();
      builder.addRoot(node);
      compiled.push_back(m.dag->subDagContext().getOrCompileSubDagFunction(*builder.makeDefinition()));
    }
    // Moves have their own engine, so the model stays const and its structure doesn't depend on
    // how many moves are drawn.
    std::mt19937 random(seed);
    std::ostringstream history;
    for (int move = 0; move < 30; ++move) {
      std::ostringstream edits;
      for (int e = std::uniform_int_distribution<int>(1, 3)(random); e > 0; --e) randomEdit(m, model, random, edits);
      // Runs once after all edits of the move; the tentative values read below depend on it.
      m.evaluate();
      history << "move " << move << ": " << edits.str();
      for (std::size_t k = 0; k < model.intersections.size(); ++k) {
        const std::size_t s = model.intersections[k];
        const NodeIndex node = model.sources[s].node;
        const std::vector<double> expected = asVector(model.valueOf(m, s, true));
        const std::vector<double> got = sortedElements(m, node, true);
        const std::string where = "seed " + std::to_string(seed) + ", node " + std::to_string(node) + "\n";
        ASSERT_FALSE(m.intersection(node).view().isUndefined()) << where << model.text << history.str();
        ASSERT_EQ(show(got), show(expected)) << where << model.text << history.str();
        ASSERT_EQ(m.intersection(node).view().size(), static_cast<std::int64_t>(expected.size()))
            << "seed " << seed << "\n" << model.text << history.str();
        // The compiled step is compared with the same tentative expectation, before the commit or
        // rollback changes that state. Its values are sorted first, as the expectation is
        // ascending.
        UndefinableVector<double> frame;
        compiled[k]->evaluateArray(frame, nullptr);
        std::sort(frame.values.begin(), frame.values.end());
        ASSERT_FALSE(frame.undefined) << "seed " << seed << "\n" << model.text << history.str();
        ASSERT_EQ(show(frame.values), show(expected))
            << "compiled, seed " << seed << ", node " << node << "\n" << model.text << history.str();
      }
      const bool commit = std::uniform_int_distribution<int>(0, 1)(random) == 0;
      if (commit) {
        m.dag->commit();
      } else {
        m.dag->rollback();
      }
      history << (commit ? "commit\n" : "rollback\n");
      for (std::size_t s : model.intersections) {
        const NodeIndex node = model.sources[s].node;
        // One expectation serves both checks below: after a commit the committed value must have
        // caught up, after a rollback the tentative one must have fallen back to it.
        const std::vector<double> expected = asVector(model.valueOf(m, s, false));
        ASSERT_EQ(show(sortedElements(m, node, false)), show(expected))
            << "seed " << seed << ", node " << node << "\n" << model.text << history.str();
        ASSERT_EQ(show(sortedElements(m, node, true)), show(expected))
            << "seed " << seed << ", node " << node << "\n" << model.text << history.str();
        ASSERT_TRUE(m.intersection(node).isCorrectlyCommitted(*m.dag, node))
            << "seed " << seed << ", node " << node << "\n" << model.text << history.str();
      }
    }
  }
  // Every strategy and both result stores were exercised.
  EXPECT_GT(strategies[Kind::Default], 20);
  // Strategies are counted once for each intersection when its model is set up, not once a move.
  // With 400 seeds of one to four intersections the totals lie between 400 and 1600, so narrower
  // draws in build can make these checks fail.
  EXPECT_GT(strategies[Kind::Classic], 20);
  EXPECT_GT(strategies[Kind::Contains], 20);
  EXPECT_GT(stores[CollectionRepresentation::DenseRangeStore], 20);
  EXPECT_GT(stores[CollectionRepresentation::HashCountsStore], 20);
}

}  // namespace node_intersection_oracle_test
}  // namespace vorlan
