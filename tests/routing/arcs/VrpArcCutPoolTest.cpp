/*
 * Tests the pool that stores arc cuts: its printed report, the hook run on new cuts, ownership and
 * the applied count. Report tests create a VrpLines before calling the pool, so trace output lands
 * in its text buffer and is compared whole. Cuts come from the real cut classes, or from ProbeCut
 * when a test needs a chosen type and origin code or must count destructions. Cuts are handed over
 * as unique pointers, and the tests observe them through the pool or the hook.
 */
#include "routing/arcs/VrpArcCutPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "routing/vrp/VrpModel.h"

namespace vrp_arc_cut_pool_test {

using namespace vorlan;

using Arcs = std::vector<VrpArc>;

// The "vrp" lines written while the object lives, without their tags.
class VrpLines final : public TraceHandler {
public:
  // The channel keeps a pointer to this object, so it must stay at one address while tracing goes
  // on. The trace context is declared before the scope that points to it, so it is built first and
  // destroyed last.
  explicit VrpLines(std::int32_t verbosity) : scope_(&context_) { context_.channel(TraceChannel::Vrp) = {verbosity, this}; }
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // A wrong tag is reported but reading goes on; a line shorter than eight characters then
      // makes substr throw std::out_of_range.
      EXPECT_EQ(line.substr(0, 8), "<vrp..> ");
      out.push_back(line.substr(8));
    }
    return out;
  }
  std::string text;

private:
  TraceContext context_;
  ScopedTraceContext scope_;
};

// A cut of any codes, counting its destructions.
class ProbeCut final : public VrpCut {
public:
  // The codes are plain integers, cast to the enums unchecked, so a test can build pairs that the
  // report has no line for. The counter is borrowed and must outlive the cut; null means no
  // counting.
  ProbeCut(std::uint32_t type, std::uint32_t origin, int* destroyed = nullptr)
      : type_(type), origin_(origin), destroyed_(destroyed) {}
  ~ProbeCut() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  VrpCutType type() const override { return static_cast<VrpCutType>(type_); }
  VrpCutOrigin origin() const override { return static_cast<VrpCutOrigin>(origin_); }
  bool containsArc(VrpArc) const override { return false; }
  std::optional<double> coefficient(VrpArc) const override { return std::nullopt; }
  void forEachArc(VrpArcVisitor) const override {}
  double lowerBound() const override { return 0; }
  double upperBound() const override { return 0; }
  double evaluate(VrpArcValue) const override { return 0; }

private:
  std::uint32_t type_, origin_;
  int* destroyed_;
};

VrpModel makeModel(std::uint32_t n) {
  VrpModel model;
  model.setNbCustomers(n);
  model.nbTrucks_ = 2;
  return model;
}

// Covers both directions between two nodes: twoCycle(0, 1) holds the arcs 0 to 1 and 1 to 0.
std::unique_ptr<VrpCut> twoCycle(std::uint32_t i, std::uint32_t j) {
  return std::make_unique<VrpCoverCut>(VrpCutOrigin::Integrity, Arcs{{i, j}, {j, i}});
}

TEST(VrpArcCutPoolTest, EmptyPoolPrintsItsCountOnly) {
  VrpLines vrp(1);
  VrpCutPool pool;
  pool.print();
  EXPECT_EQ(vrp.lines(), (std::vector<std::string>{"CutPool has 0 elements"}));
}

TEST(VrpArcCutPoolTest, QuietAtVerbosityZero) {
  const VrpModel model = makeModel(4);
  VrpLines vrp(0);
  VrpCutPool pool;
  pool.add(twoCycle(0, 1));
  pool.add(std::make_unique<VrpCapacityCut>(model, VrpCutOrigin::Capacity, std::vector<std::uint32_t>{1, 2}, 1.0));
  pool.print();
  // Compares the raw text, so even a blank or untagged line from add or print would fail.
  EXPECT_EQ(vrp.text, "");
}

TEST(VrpArcCutPoolTest, DuplicatesAreKeptAndCountedByTypeThenOrigin) {
  const VrpModel model = makeModel(4);
  VrpLines vrp(1);
  VrpCutPool pool;
  pool.add(twoCycle(0, 1));
  pool.add(twoCycle(0, 1));  // the same cut again: no duplicate check
  pool.add(std::make_unique<VrpCapacityCut>(model, VrpCutOrigin::Capacity, std::vector<std::uint32_t>{1, 2}, 1.0));
  ASSERT_EQ(pool.size(), 3u);
  pool.print();
  // Capacity comes first although it was added last: lines follow type order, not insertion order.
  EXPECT_EQ(vrp.lines(), (std::vector<std::string>{"CutPool has 3 elements", "  Type::Capacity-Origin::Capacity : 1",
                                                   "  Type::Cover-Origin::Integrity : 2"}));
}

// Of the ten cuts, eight appear in the seven lines below the header. The two left out are the
// probes with codes (6, 0) and (1, 3). Pairs with a count of zero get no line.
TEST(VrpArcCutPoolTest, ReportWalksEveryTypeAndOrigin) {
  const VrpModel model = makeModel(4);
  VrpNodeSet handle(4), tooth(4);
  handle.add(0);
  handle.add(1);
  tooth.add(1);
  tooth.add(2);
  VrpLines vrp(2);
  VrpCutPool pool;
  // Added out of report order; codes outside the report count only in the
  // first line.
  pool.add(std::make_unique<VrpCombCut>(model, std::vector<VrpNodeSet>{handle, tooth}, 2.0));
  // This cut and the last one added differ in length but share type and origin, so they make one
  // line with count 2.
  pool.add(std::make_unique<VrpTournamentCut>(std::vector<std::uint32_t>{2, 3, 0}));
  pool.add(std::make_unique<VrpReachabilityCut>(model, Arcs{{4, 1}}, 1));
  pool.add(std::make_unique<VrpCoverCut>(VrpCutOrigin::TimeWindows, Arcs{{1, 2}, {2, 3}}));
  // Type code 2 with origin code 1 is reported as Clique with Capacity.
  pool.add(std::make_unique<ProbeCut>(2, 1));
  pool.add(std::make_unique<VrpCapacityCut>(model, VrpCutOrigin::TimeWindows, std::vector<std::uint32_t>{3}, 1.0));
  // Added after the TimeWindows capacity cut but printed before it, which shows the ordering by
  // origin within a type.
  pool.add(std::make_unique<VrpCapacityCut>(model, VrpCutOrigin::Integrity, std::vector<std::uint32_t>{0, 4}, 1.0));
  pool.add(std::make_unique<ProbeCut>(6, 0));
  pool.add(std::make_unique<ProbeCut>(1, 3));
  pool.add(std::make_unique<VrpTournamentCut>(std::vector<std::uint32_t>{1, 0}));
  pool.print();
  EXPECT_EQ(vrp.lines(), (std::vector<std::string>{
                             "CutPool has 10 elements",
                             "  Type::Capacity-Origin::Integrity : 1",
                             "  Type::Capacity-Origin::TimeWindows : 1",
                             "  Type::Cover-Origin::TimeWindows : 1",
                             "  Type::Clique-Origin::Capacity : 1",
                             "  Type::Reachability-Origin::TimeWindows : 1",
                             "  Type::Tournament-Origin::TimeWindows : 2",
                             "  Type::Comb-Origin::Capacity : 1",
                         }));
}

TEST(VrpArcCutPoolTest, HookSeesEachCutBeforeItIsStored) {
  std::vector<std::size_t> sizesSeen;
  std::vector<const VrpCut*> cutsSeen;
  // The hook needs the pool's address, which exists only once the pool is built, so the pointer is
  // filled in afterwards and must be set before the first add.
  VrpCutPool* poolSeen = nullptr;
  VrpCutPool pool([&](const VrpCut& cut) {
    sizesSeen.push_back(poolSeen->size());
    cutsSeen.push_back(&cut);
  });
  poolSeen = &pool;
  for (std::uint32_t i = 0; i < 3; ++i) pool.add(twoCycle(i, i + 1));
  EXPECT_EQ(sizesSeen, (std::vector<std::size_t>{0, 1, 2}));
  // Stops the test here on a wrong count, since the loop below indexes three entries.
  ASSERT_EQ(cutsSeen.size(), 3u);
  // Equal addresses show that the pool stores the very object the hook saw, not a copy.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(cutsSeen[i], &pool.cut(i));

  pool.setNewCutHook(nullptr);  // no hook: nothing called
  pool.add(twoCycle(0, 2));
  EXPECT_EQ(pool.size(), 4u);
  EXPECT_EQ(cutsSeen.size(), 3u);
}

TEST(VrpArcCutPoolTest, TheCutIsDestroyedWhenTheHookFailsAndWithThePool) {
  // Declared outside the inner block so that it outlives the pool, whose destructor still
  // increments it through the cuts.
  int destroyed = 0;
  {
    VrpCutPool pool([](const VrpCut& cut) {
      if (cut.type() == VrpCutType::Comb) throw std::runtime_error("refused");
    });
    pool.add(std::make_unique<ProbeCut>(0, 0, &destroyed));
    // Type code 5 is Comb, so the hook throws: the refused cut is destroyed at once, giving a
    // count of 1, and the pool keeps its single earlier cut.
    EXPECT_THROW(pool.add(std::make_unique<ProbeCut>(5, 1, &destroyed)), std::runtime_error);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.size(), 1u);
    pool.add(std::make_unique<ProbeCut>(1, 0, &destroyed));
    EXPECT_THROW(pool.add(nullptr), std::invalid_argument);
    EXPECT_EQ(destroyed, 1);
  }
  // One refused cut plus the two stored ones released with the pool make 3.
  EXPECT_EQ(destroyed, 3);
}

TEST(VrpArcCutPoolTest, AppliedMarksTheCutsAlreadyInTheLp) {
  VrpCutPool pool;
  EXPECT_EQ(pool.applied(), 0u);
  pool.add(twoCycle(0, 1));
  pool.add(twoCycle(1, 2));
  pool.setApplied(pool.size());
  EXPECT_EQ(pool.applied(), 2u);
  pool.add(twoCycle(2, 3));
  EXPECT_EQ(pool.applied(), 2u);  // the new cut is still to add
  // The pool holds three cuts, so 4 is out of range; the failed call leaves the earlier value of 2
  // in place.
  EXPECT_THROW(pool.setApplied(4), std::out_of_range);
  EXPECT_EQ(pool.applied(), 2u);
}

}  // namespace vrp_arc_cut_pool_test
