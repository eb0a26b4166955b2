/*
 * Checks that precedence families are read out of comparisons between finds over one family node,
 * and that allocation costs on those families are then detected. Small helpers write the
 * expressions, while a PrecedenceModel carries the problem, with an extra hook that adds further
 * constraints. Building a PrecedenceContext from the model runs the detection, so a test fills the
 * model first and afterwards reads the families and the text left in the handler. An arc is held
 * twice: in the predecessors of its later block and in the successors of its earlier one.
 */
#include "localsearch/collections/packing/PrecedencePackingDetector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/collections/PrecedencePackingModels.h"

namespace vorlan::precedence_packing_detector_test {

using testing_precedence::Link;
using testing_precedence::PrecedenceContext;
using testing_precedence::PrecedenceModel;
using testing_precedence::WrittenModel;

using Lists = std::vector<std::vector<std::uint32_t>>;

// Operand order is kept: a is the left side of a comparison or the family of a find, b the right
// side or the block.
std::uint32_t binary(BModel& m, std::uint8_t code, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t e = m.createExpression(code);
  m.addOperand(e, a);
  m.addOperand(e, b);
  return e;
}

// The block goes in as a constant without a range check, so 9 or -1 can be written to stand for
// blocks outside the family.
std::uint32_t findOf(BModel& m, std::uint32_t family, std::int64_t block) {
  return binary(m, op::kFind, family, m.intConstant(block));
}

std::uint32_t groupOf(BModel& m, std::uint8_t code, std::uint32_t family, const std::vector<std::int64_t>& blocks) {
  const std::uint32_t e = m.createExpression(code);
  for (const std::int64_t b : blocks) m.addOperand(e, findOf(m, family, b));
  return e;
}

// Costs are given although there is no precedence. The text is compared whole, so it also shows
// that the cost step writes not even its heading when no family was found.
TEST(PrecedencePackingDetectorTest, AModelWithoutFindComparisonsReportsNoFamilyAndSkipsTheCosts) {
  PrecedenceModel p;
  p.costs = {{1, 2, 3, 4}, {5, 6, 7, 8}, {}};
  PrecedenceContext c(p);
  EXPECT_TRUE(c.families.empty());
  EXPECT_EQ(c.handler.text, "--- Detecting precedence packing relation ---\nNo precedence packing families detected\n");
}

// Whatever the form, a comparison is reduced to arcs from an earlier block to a later one. In the
// first case find(F, 3) >= find(F, 5) puts 5 before 3, hence 5 among the predecessors of 3 and 3
// among the successors of 5.
TEST(PrecedencePackingDetectorTest, EachFormOfPrecedenceRecordsItsBlocksInOrder) {
  struct Case {
    const char* name;
    std::function<void(BModel&, const WrittenModel&)> write;
    Lists predecessors;  // of blocks 0 .. 5
    Lists successors;
  };
  const Case cases[] = {
      {"find(F, 3) >= find(F, 5)",
       [](BModel& m, const WrittenModel& w) {
         m.addConstraint(binary(m, op::kGeq, findOf(m, w.family, 3), findOf(m, w.family, 5)));
       },
       {{}, {}, {}, {5}, {}, {}},
       {{}, {}, {}, {}, {}, {3}}},
      {"find(F, 0) <= min(find(F, 1), find(F, 2))",
       [](BModel& m, const WrittenModel& w) {
         // Block 0 being no later than the earliest of 1 and 2 amounts to two arcs, 0 before 1 and
         // 0 before 2.
         m.addConstraint(binary(m, op::kLeq, findOf(m, w.family, 0), groupOf(m, op::kMin, w.family, {1, 2})));
       },
       {{}, {0}, {0}, {}, {}, {}},
       {{1, 2}, {}, {}, {}, {}, {}}},
      {"min(find(F, 1), find(F, 2)) >= find(F, 0)",
       [](BModel& m, const WrittenModel& w) {
         m.addConstraint(binary(m, op::kGeq, groupOf(m, op::kMin, w.family, {1, 2}), findOf(m, w.family, 0)));
       },
       {{}, {0}, {0}, {}, {}, {}},
       {{1, 2}, {}, {}, {}, {}, {}}},
      {"find(F, 0) >= max(find(F, 1), find(F, 2))",
       [](BModel& m, const WrittenModel& w) {
         m.addConstraint(binary(m, op::kGeq, findOf(m, w.family, 0), groupOf(m, op::kMax, w.family, {1, 2})));
       },
       {{1, 2}, {}, {}, {}, {}, {}},
       {{}, {0}, {0}, {}, {}, {}}},
      {"find(F, 4) <= find(F, 1), then the same again",
       [](BModel& m, const WrittenModel& w) {
         m.addConstraint(binary(m, op::kLeq, findOf(m, w.family, 4), findOf(m, w.family, 1)));
         m.addConstraint(binary(m, op::kLeq, findOf(m, w.family, 4), findOf(m, w.family, 1)));
       },
       {{}, {4, 4}, {}, {}, {}, {}},
       {{}, {}, {}, {}, {1, 1}, {}}},
      {"constants outside the blocks: find(F, 9) <= find(F, 1), find(F, 2) <= find(F, -1)",
       [](BModel& m, const WrittenModel& w) {
         // The blocks are 0 to 5, so the first two constraints give no arc. The third shows that
         // reading goes on after them, with 2 before 3.
         m.addConstraint(binary(m, op::kLeq, findOf(m, w.family, 9), findOf(m, w.family, 1)));
         m.addConstraint(binary(m, op::kLeq, findOf(m, w.family, 2), findOf(m, w.family, -1)));
         m.addConstraint(binary(m, op::kLeq, findOf(m, w.family, 2), findOf(m, w.family, 3)));
       },
       {{}, {}, {}, {2}, {}, {}},
       {{}, {}, {3}, {}, {}, {}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    PrecedenceModel p;
    p.n = 6;
    p.extra = t.write;
    PrecedenceContext c(p);
    ASSERT_EQ(c.families.size(), 1u) << c.handler.text;
    EXPECT_EQ(c.families[0].familyNode, static_cast<std::int32_t>(c.familyNode));
    EXPECT_EQ(c.families[0].n, 6u);
    EXPECT_EQ(c.families[0].predecessors, t.predecessors);
    EXPECT_EQ(c.families[0].successors, t.successors);
  }
}

TEST(PrecedencePackingDetectorTest, ThePrecedenceCountOfAFamilyKeepsDuplicates) {
  PrecedenceModel p;
  p.precedences = {{0, 1}, {0, 1}, {1, 2}};
  PrecedenceContext c(p);
  EXPECT_NE(c.handler.text.find("- family 0: 3 precedence constraints\n"), std::string::npos) << c.handler.text;
}

TEST(PrecedencePackingDetectorTest, FindsOverTwoFamilyNodesMatchNoRule) {
  PrecedenceModel p;
  p.extra = [](BModel& m, const WrittenModel& w) {
    const std::uint32_t other = m.createExpression(op::kArray);
    // The same periods in reverse order, counted down with an unsigned index that stops after 0. A
    // find over this array numbers the periods the other way round, so comparing it with a find
    // over the family does not tell which block comes first.
    for (std::size_t t = w.periods.size(); t-- > 0;) m.addOperand(other, w.periods[t]);
    m.addConstraint(binary(m, op::kLeq, findOf(m, w.family, 0), findOf(m, other, 1)));
    m.addConstraint(binary(m, op::kGeq, findOf(m, other, 2), groupOf(m, op::kMax, w.family, {0, 1})));
  };
  PrecedenceContext c(p);
  EXPECT_TRUE(c.families.empty());
  EXPECT_NE(c.handler.text.find("No precedence packing families detected"), std::string::npos) << c.handler.text;
}

// c1 is twice c0, so the expected costs tell which collection they were read from: 4, 3, 2, 1 is
// collection 0, and 8, 6, 4, 2 is collection 1 when 0 is the dummy set. Under a partition the
// dummy set is the collection without costs, or -1 if each has some. A cost array must cover the
// blocks: {1, 2} leaves the family without costs, though its dummy set is still recorded.
TEST(PrecedencePackingDetectorTest, AllocationCostsGiveTheModelTypeTheDummySetAndTheDirection) {
  const std::vector<std::int64_t> c0{4, 3, 2, 1};
  const std::vector<std::int64_t> c1{8, 6, 4, 2};
  struct Case {
    const char* name;
    Link link;
    std::uint32_t T;
    std::vector<std::vector<std::int64_t>> costs;
    bool maximize;
    std::vector<double> expected;  // empty: no costs
    std::int32_t modelType;
    std::int32_t dummySet;
    const char* report;
    bool alsoDisjoint = false;  // a disjoint constraint over the family too
  };
  const Case cases[] = {
      {"partition, last period absent", Link::Partition, 3, {c0, c1, {}}, false, {4, 3, 2, 1}, 0, 2,
       "- allocation costs detected for family 0:\n   * model type: partition\n   * dummy set: yes\n"
       "   * objective direction: minimize\n"},
      {"partition, every period costed", Link::Partition, 2, {c0, c1}, true, {4, 3, 2, 1}, 0, -1,
       "   * dummy set: no\n   * objective direction: maximize\n"},
      {"disjoint", Link::Disjoint, 3, {c0, c1, c1}, false, {4, 3, 2, 1}, 1, -1,
       "   * model type: disjoint\n   * dummy set: no\n"},
      {"no link: dummy set 0, costs of collection 1", Link::None, 2, {{}, c1}, false, {8, 6, 4, 2}, 0, 0,
       "   * dummy set: yes\n"},
      {"a cost array shorter than the blocks", Link::Partition, 3, {c0, {1, 2}, {}}, false, {}, 0, 2,
       "No allocation costs detected on precedence packing families\n"},
      {"a single collection that is the dummy set", Link::None, 1, {c0}, false, {}, 0, 0,
       "No allocation costs detected on precedence packing families\n"},
      {"partition and disjoint: the disjoint decides", Link::Partition, 2, {c0, c1}, false, {4, 3, 2, 1}, 1, -1,
       "   * model type: disjoint\n   * dummy set: no\n", true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    PrecedenceModel p;
    p.link = t.link;
    p.T = t.T;
    p.costs = t.costs;
    p.maximize = t.maximize;
    // A block before itself is enough to make the family that the costs belong to, without
    // ordering the blocks.
    p.precedences = {{0, 0}};
    if (t.alsoDisjoint) {
      // The family is then under both links, and modelType must come out as 1 for the disjoint,
      // not 0 for the partition.
      p.extra = [](BModel& m, const WrittenModel& w) {
        const std::uint32_t d = m.createExpression(op::kDisjoint);
        m.addOperand(d, w.family);
        m.addConstraint(d);
      };
    }
    PrecedenceContext c(p);
    ASSERT_EQ(c.families.size(), 1u) << c.handler.text;
    const PrecedencePackingFamily& f = c.families[0];
    EXPECT_EQ(f.costs, t.expected);
    EXPECT_EQ(f.modelType, t.modelType);
    EXPECT_EQ(f.dummySet, t.dummySet);
    if (!t.expected.empty()) {
      EXPECT_EQ(f.maximize, t.maximize);
    }
    EXPECT_NE(c.handler.text.find("--- Detecting allocation costs for precedence packing families ---\n"),
              std::string::npos);
    EXPECT_NE(c.handler.text.find(t.report), std::string::npos) << c.handler.text;
  }
}

// Only the writing depends on the verbosity: at 1 the family is still found while the handler
// stays empty.
TEST(PrecedencePackingDetectorTest, BelowVerbosityTwoNothingIsWritten) {
  PrecedenceModel p;
  p.precedences = {{0, 1}};
  PrecedenceContext c(p, 1, 1);
  EXPECT_EQ(c.families.size(), 1u);
  EXPECT_EQ(c.handler.text, "");
}

}  // namespace vorlan::precedence_packing_detector_test
