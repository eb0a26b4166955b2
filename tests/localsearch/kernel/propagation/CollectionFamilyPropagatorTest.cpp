/*
 * Checks the propagator a kernel attaches to a collection family node, whose finds return the
 * position of the first member holding an element. Two tests use a small fixed model: one inspects
 * when a propagator exists and how it sorts the finds, the other which finds a hand-made move
 * marks dirty. The last test draws random models and moves through Round. After evaluation it
 * recomputes finds from the members themselves, then compares the run with one that has the family
 * propagators off.
 */
#include "localsearch/kernel/propagation/CollectionFamilyPropagator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/CollectionPropagatorModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/propagation/PropagatorOracle.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace collection_family_propagator_test {

using namespace testing_collection_propagator;
using namespace testing_propagator_oracle;
using Nodes = std::vector<NodeIndex>;
using Table = std::vector<std::int32_t>;

// The builder lambda copies node and n, so the row can outlive this call. members is moved into
// the row as the children, and their order decides which member owns a shared value.
Row familyRow(NodeIndex node, std::vector<NodeIndex> members, std::uint32_t n) {
  return {kind::kCollectionFamily, kInt, -kInf, kInf, std::move(members), {}, 0, [=]() -> std::unique_ptr<NodeStructure> {
            auto s = std::make_unique<NodeCollectionFamilyStructure>();
            s->node = node;
            s->nbValues = n;
            return s;
          }};
}
// The lower bound -1 is the result when no member holds the element. Child 0 is the family and
// child 1 the element; expectedFind reads them by these positions.
Row findRow(NodeIndex family, NodeIndex element) { return {kind::kFind, kInt, -1, kInf, {family, element}}; }

// Null means either that the node has no propagator or that it has one of another type. The
// pointer is borrowed from the kernel, so keep the kernel alive while using it.
const CollectionFamilyPropagator* familyPropagatorOf(const KernelDag& kernel, NodeIndex node) {
  return dynamic_cast<const CollectionFamilyPropagator*>(kernel.propagator(node));
}

// Sets A (0) and B (1) over [0, 10), the family F (2) of both, an integer
// x (3), then a constant and a find(F, c) for each of `constants`, then
// find(F, x) and the objective: the sum of the finds. finds receives the
// finds over constants.
constexpr NodeIndex kA = 0;
constexpr NodeIndex kB = 1;
constexpr NodeIndex kF = 2;
// Rows are numbered by position: constant i sits at 4 + 2i and its find at 5 + 2i. With 14
// constants, find(F, x) is row 32 and the sum row 33, which is why a test can reach find(F, x) as
// nbNodes - 2.
std::unique_ptr<KernelDag> familyModel(const std::vector<double>& constants, Nodes& finds,
                                       const PropagatorSettings& settings = {}) {
  std::vector<Row> rows = {setRow(kA, 10), setRow(kB, 10), familyRow(kF, {kA, kB}, 10), {kind::kInteger, kInt, 0, 9}};
  finds.clear();
  for (double c : constants) {
    const auto constant = static_cast<NodeIndex>(rows.size());
    rows.push_back(constantRow(c));
    finds.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back(findRow(kF, constant));
  }
  // A copy, so that the find over x joins the sum without entering finds.
  Nodes all = finds;
  all.push_back(static_cast<NodeIndex>(rows.size()));
  rows.push_back(findRow(kF, 3));
  rows.push_back(sumRow(all));
  return kernelOf(rows, {static_cast<NodeIndex>(rows.size() - 1)}, settings);
}

TEST(CollectionFamilyPropagatorTest, TenFindsOfConstantElementsGetAPropagatorUnderTheSwitches) {
  // Nine constants plus the find over x make ten finds in all, and still no propagator is
  // expected: a find over a variable element does not count towards the ten.
  const std::vector<double> nine = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // 2 twice, 2.5 read as 2, -1 and 10 outside the domain.
  const std::vector<double> shapes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 2.5, -1, 10};
  Nodes finds;
  EXPECT_EQ(familyPropagatorOf(*familyModel(nine, finds), kF), nullptr);
  PropagatorSettings familyOff;
  familyOff.collectionFamily = false;
  EXPECT_EQ(familyPropagatorOf(*familyModel(shapes, finds, familyOff), kF), nullptr);

  const auto kernel = familyModel(shapes, finds);
  const CollectionFamilyPropagator* p = familyPropagatorOf(*kernel, kF);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->domainSize(), 10u);
  Table want;
  // The first ten shapes are 0 to 9 in order, so finds[e] is the find of value e. Value 2 is
  // searched three times and the table keeps the first, finds[2].
  for (std::size_t e = 0; e < 10; ++e) want.push_back(static_cast<std::int32_t>(finds[e]));
  EXPECT_EQ(p->findTable(), want);
  Nodes generic = p->genericParents();
  std::sort(generic.begin(), generic.end());
  const NodeIndex findOfX = kernel->nbNodes - 2;
  // The generic parents are the finds without a table entry: the second 2, the 2.5 that also reads
  // as 2, the two outside the domain, and the one over x.
  EXPECT_EQ(generic, (Nodes{finds[10], finds[11], finds[12], finds[13], findOfX}));

  PropagatorSettings findOff;
  findOff.collectionFamilyFindConstant = false;
  const auto untracked = familyModel(shapes, finds, findOff);
  const CollectionFamilyPropagator* q = familyPropagatorOf(*untracked, kF);
  ASSERT_NE(q, nullptr);
  // The family still gets its propagator, but with an empty table: all 15 finds, 14 over constants
  // and one over x, become generic parents.
  EXPECT_EQ(q->findTable(), Table(10, -1));
  EXPECT_EQ(q->genericParents().size(), shapes.size() + 1);
}

TEST(CollectionFamilyPropagatorTest, AMoveMarksTheFindsOfTheValuesWhoseOwnerChanged) {
  Nodes finds;
  const auto kernel = familyModel({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, finds);
  const auto dag = contextOf(*kernel);
  for (double v : {1, 2}) dag->addSetElement(kA, v);
  for (double v : {2, 3}) dag->addSetElement(kB, v);
  // The commit fixes the state the move is measured against: A = {1, 2} and B = {2, 3}, so 1 and 2
  // belong to A and 3 to B.
  dag->commit();
  // 2 passes from A to B and 5 enters B; 3 enters A, which comes before
  // B, so A owns it now; 1 enters B behind A and keeps its owner.
  dag->removeSetElement(kA, 2);
  dag->addSetElement(kB, 5);
  dag->addSetElement(kA, 3);
  dag->addSetElement(kB, 1);
  ASSERT_TRUE(dag->evaluateUpToLevel({kernel->nbPriorities, false}));
  EXPECT_EQ(dirtyAmong(*dag, finds), (Nodes{finds[2], finds[3], finds[5]}));
  // Owners are positions in the family, 0 for A and 1 for B. The move leaves A = {1, 3} and B =
  // {1, 2, 3, 5}.
  const double owners[] = {-1, 0, 1, 0, -1, 1, -1, -1, -1, -1};
  for (std::size_t e = 0; e < 10; ++e) EXPECT_EQ(dag->tValue(finds[e]), owners[e]) << "element " << e;
}

// --- the oracle ---

constexpr std::uint32_t kSeed = 20261221;
constexpr int kRounds = 120;
constexpr int kMovesPerRound = 50;

// Random models: one or two families of 1 to 4 set and list members over
// [0, n), each searched by 3 to 30 finds of constants (repeated, outside
// the domain, 2.5) and of an integer decision; the finds go into sums at
// random levels, some are constraints. Moves edit one to three members
// (flips, clears; list writes, appends, erasures, swaps) or the integer,
// evaluate partly then fully, and commit or roll back. Every find equals
// the first member holding its element, recomputed from the members'
// handlers, and the values read match those of the same run with the
// family propagators off.
class Round : public OracleRound<Round> {
public:
  // build must come first, since it fills rows_ and objectives_. It draws without looking at
  // settings, so the same seed gives the same model with the propagators on or off.
  Round(std::uint32_t seed, const PropagatorSettings& settings) : OracleRound(seed) {
    build();
    kernel_ = kernelOf(rows_, objectives_, settings);
    dag_ = contextOf(*kernel_);
  }

  std::uint32_t nbPropagators() const { return countPropagators<CollectionFamilyPropagator>(); }

  std::string run() { return runMoves(kMovesPerRound, 3); }

private:
  // Lets the base class reach the private edit and check, which nothing in Round itself calls.
  friend class OracleRound<Round>;

  void build() {
    const std::uint32_t levels = 1 + below(3);
    std::vector<Nodes> groups(levels);
    const NodeIndex x = add({kind::kInteger, kInt, -1, 12}, "integer [-1, 12]");
    integer_ = x;
    std::vector<NodeIndex> constants;
    // constants[i] holds the value i - 1, so constants[0] is -1 and constants[1] is 0.
    for (int v = -1; v <= 12; ++v) constants.push_back(add(constantRow(v), std::to_string(v)));
    const NodeIndex half = add(constantRow(2.5), "2.5");
    const std::uint32_t nbFamilies = 1 + below(2);
    for (std::uint32_t f = 0; f < nbFamilies; ++f) {
      const std::uint32_t n = 2 + below(10);
      Nodes members;
      std::string text = "collection_family(";
      for (std::uint32_t m = 0, count = 1 + below(4); m < count; ++m) {
        // The index is taken before add appends the row, because the row needs its own node
        // number.
        const auto node = static_cast<NodeIndex>(rows_.size());
        const bool isSet = below(2) == 0;
        add(isSet ? setRow(node, n) : listRow(node, n), std::string(isSet ? "set" : "list") + " over [0, " + std::to_string(n) + ")");
        members.push_back(node);
        decisions_.push_back(node);
        text += " n" + std::to_string(node);
      }
      const auto family = static_cast<NodeIndex>(rows_.size());
      add(familyRow(family, members, n), text + " )");
      // The count falls on both sides of the ten constant finds a propagator needs, so models with
      // and without one occur.
      for (std::uint32_t k = 0, count = 3 + below(28); k < count; ++k) {
        const std::uint32_t shape = below(12);
        // Indices 0 to n + 1 give the values -1 to n, one step outside the domain at either end.
        // For n = 5 the draw is from 0 to 6, hence -1 to 5.
        const NodeIndex element = shape == 0 ? x : shape == 1 ? half : constants[below(std::min<std::uint32_t>(n + 2, 14))];
        Row row = findRow(family, element);
        row.constraint = below(6) == 0;
        const NodeIndex find = add(row, "find(n" + std::to_string(family) + ", n" + std::to_string(element) + ")" +
                                            (row.constraint ? " constraint" : ""));
        finds_.push_back(find);
        if (!row.constraint) groups[below(levels)].push_back(find);
      }
    }
    for (std::uint32_t o = 0; o < levels; ++o) {
      // The constant 0 gives the sum an operand even if no find landed in this group, and leaves
      // its value unchanged.
      groups[o].push_back(constants[1]);
      std::string text = "objective " + std::to_string(o) + ": sum(";
      for (NodeIndex g : groups[o]) text += " n" + std::to_string(g);
      objectives_.push_back(add(sumRow(groups[o]), text + " )"));
    }
  }

  // The cast is unchecked, here and in list: test the node's kind before calling.
  const NodeSetVar& set(NodeIndex node) const { return static_cast<const NodeSetVar&>(dag_->handler(node)); }
  const NodeListVar& list(NodeIndex node) const { return static_cast<const NodeListVar&>(dag_->handler(node)); }
  // Reads the tentative state. For a set the range test must precede the cast, which would turn -1
  // into a huge unsigned index.
  bool holds(NodeIndex member, std::int64_t v) const {
    if (kernel_->kind[member] == kind::kSet) {
      return v >= 0 && v < set(member).domainSize() && set(member).isTentativeMember(static_cast<std::uint32_t>(v));
    }
    return list(member).tentativePositionOf(v) >= 0;
  }

  // Applies one random change to the tentative state. A list edit whose guard fails, such as a
  // swap on a list of one element, changes nothing.
  void edit() {
    if (below(8) == 0) {
      const double v = static_cast<double>(static_cast<int>(below(14)) - 1);
      log_ << " n" << integer_ << " = " << v;
      dag_->setScalarValue(integer_, v);
      return;
    }
    const NodeIndex c = decisions_[below(static_cast<std::uint32_t>(decisions_.size()))];
    if (kernel_->kind[c] == kind::kSet) {
      if (below(10) == 0) {
        log_ << " clear n" << c;
        dag_->clearSet(c);
        return;
      }
      const std::uint32_t v = below(set(c).domainSize());
      log_ << " flip n" << c << " " << v;
      dag_->flipSetElement(c, v);
      return;
    }
    const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel_->structure(c));
    std::vector<std::int64_t> absent;
    for (std::int64_t v = 0; v < s->domainSize; ++v) {
      if (!holds(c, v)) absent.push_back(v);
    }
    const std::uint32_t len = list(c).tentativeLength();
    // Call it only when absent is not empty. Drawing from absent values keeps the elements of a
    // list distinct.
    const auto anyAbsent = [&] { return static_cast<double>(absent[below(static_cast<std::uint32_t>(absent.size()))]); };
    switch (below(5)) {
      case 0:
        if (len >= 2) {
          const std::uint32_t a = below(len), b = below(len);
          log_ << " swap n" << c << " " << a << " " << b;
          dag_->swapListElements(c, a, b);
        }
        return;
      case 1:
        if (len > 0 && !absent.empty()) {
          const std::uint32_t a = below(len);
          const double v = anyAbsent();
          log_ << " write n" << c << " " << a << " " << v;
          dag_->setListElement(c, a, v);
        }
        return;
      case 2:
        if (!absent.empty()) {
          const double v = anyAbsent();
          log_ << " append n" << c << " " << v;
          // The length grows first, so that position len exists when it is written.
          dag_->truncateList(c, len + 1);
          dag_->setListElement(c, len, v);
        }
        return;
      case 3:
        if (len > 0) {
          log_ << " cut n" << c;
          dag_->truncateList(c, len - 1);
        }
        return;
      default:
        log_ << " clear n" << c;
        dag_->clearList(c);
        return;
    }
  }

  // The first member holding the element, -1 when none or outside [0, n).
  double expectedFind(NodeIndex find) const {
    const double e = dag_->tValue(kernel_->child(find, 1));
    if (std::isnan(e)) return e;
    // Truncation matches how the finds read their element: 2.5 searches for 2. NaN has already
    // been returned, as it has no integer value to convert.
    const auto v = static_cast<std::int64_t>(std::trunc(e));
    const NodeIndex family = kernel_->child(find, 0);
    for (std::uint32_t p = 0; p < kernel_->nbChildren(family); ++p) {
      // The result is the position p in the family, not the member's node number. If members n14
      // and n15 both hold 2, the answer is 0.
      if (holds(kernel_->child(family, p), v)) return p;
    }
    return -1;
  }

  // Returns an empty string on success, otherwise a description of the first mismatch. With
  // committed set, level is ignored and value(n) is compared with an expectation built from
  // tentative reads, so the two states must agree at that moment.
  std::string check(const std::string& when, bool committed, std::uint32_t level = 0) {
    for (NodeIndex n = 0; n < kernel_->nbNodes; ++n) {
      if (committed && !dag_->handler(n).isCorrectlyCommitted(*dag_, n)) return when + ": n" + std::to_string(n) + " not correctly committed";
      // After a partial evaluation, nodes above level may still hold old values, so they are
      // neither compared nor traced.
      if (!committed && kernel_->priority[n] > level) continue;
      if (kernel_->valueClass[n] != static_cast<std::uint8_t>(NodeValueType::Scalar)) continue;
      const double got = committed ? dag_->value(n) : dag_->tValue(n);
      // Traced for scalar nodes of every kind, not just finds, so a stale sum also shows up
      // against the run without propagators.
      trace_.push_back(got);
      if (kernel_->kind[n] != kind::kFind) continue;
      const double want = expectedFind(n);
      if (!same(got, want)) {
        std::ostringstream os;
        os << when << ": n" << n << " holds " << got << ", expected " << want;
        return os.str();
      }
    }
    return "";
  }

  Nodes finds_;
  NodeIndex integer_ = 0;
};

TEST(CollectionFamilyPropagatorTest, OracleMarkedFindsHoldTheRecomputedOwnersAsWithoutPropagator) {
  PropagatorSettings off;
  off.collectionFamily = false;
  OracleCounts counts;
  ASSERT_NO_FATAL_FAILURE(compareWithSwitchesOff<Round>(kSeed, kRounds, off, counts));
  // These floors keep the test from passing emptily, should a change to the model generator or to
  // the build conditions leave few propagators or few comparisons.
  EXPECT_GT(counts.built, 60u);
  EXPECT_GT(counts.checked, 100000u);
}

}  // namespace collection_family_propagator_test
}  // namespace vorlan
