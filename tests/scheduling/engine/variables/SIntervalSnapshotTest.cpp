/*
 * Checks the snapshot of a set of intervals against a live SModel. Windows become interval
 * variables, a snapshot is built over them, and load() copies their presence and bounds into
 * entries that the tests then edit, mirror, copy or write back. The changed bits tie these steps
 * together: load() clears them, a caller marks the entries it edited, and apply() writes back the
 * marked entries and clears the bits again. Tests that narrow variables or apply a snapshot first
 * open the model for propagation. The bit set and the saturating time sums are also tested on
 * their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scheduling/engine/variables/SIntervalSnapshot.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace ssnapshottest {

struct Window {
  bool optional;
  std::int64_t est, lct, p;
};

inline std::vector<SIntervalVar*> makeIntervals(SModel& model, const std::vector<Window>& ws) {
  std::vector<SIntervalVar*> out;
  for (const Window& w : ws) {
    // Only the start min, end max and length min are given; the other three bounds are left
    // infinite. A window {0, 10, 2} thus has an end min of 0 + 2 = 2 and a start max of 10 - 2 = 8
    // once the domain is normalised.
    out.push_back(model.createIntervalVar(w.optional, w.est, kSPlusInf, kSMinusInf, w.lct, w.p, kSPlusInf));
  }
  return out;
}

}  // namespace ssnapshottest

using ssnapshottest::Window;

TEST(SIntervalSnapshot, NewEntriesAreUnsetAndBitSetsClear) {
  SModel model;
  const auto vs = ssnapshottest::makeIntervals(model, {{false, 0, 10, 2}, {true, 1, 9, 3}, {false, 2, 8, 1}});
  SIntervalSnapshot snap(vs);
  EXPECT_EQ(snap.model, &model);
  ASSERT_EQ(snap.size(), 3U);
  // A new snapshot has read nothing yet, so its numeric fields hold -1 even though the intervals
  // already have bounds.
  for (const SIntervalSnapshotEntry& e : snap.entries) {
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.est, -1);
    EXPECT_EQ(e.lct, -1);
    EXPECT_EQ(e.p, -1);
    EXPECT_EQ(e.pendingValue, -1);
  }
  EXPECT_EQ(snap.changed.size(), 3U);
  EXPECT_TRUE(snap.changed.none());
  EXPECT_TRUE(snap.pending.none());
}

TEST(SIntervalSnapshot, LoadReadsPresenceAndBoundsAndKeepsThoseOfAbsentIntervals) {
  SModel model;
  const auto vs = ssnapshottest::makeIntervals(model, {{false, 0, 10, 2}, {true, 1, 9, 3}, {true, 2, 8, 1}});
  stest::openForPropagation(model);
  SIntervalSnapshot snap(vs);
  // Set by hand so that the check after load() shows that loading drops old marks.
  snap.changed.set(1);
  snap.load();
  EXPECT_TRUE(snap.changed.none());
  EXPECT_TRUE(snap.entries[0].isPresent());
  EXPECT_TRUE(snap.entries[1].isOptional());
  EXPECT_EQ(snap.entries[1].est, 1);
  EXPECT_EQ(snap.entries[1].lct, 9);
  EXPECT_EQ(snap.entries[1].p, 3);
  // The start min moves to 4 before the interval becomes absent, so the live bound differs from
  // the loaded one. The entry still says 1 after the second load, which shows that the bounds of
  // an absent interval are not read.
  ASSERT_TRUE(vs[1]->setStartMin(4));
  ASSERT_TRUE(vs[1]->setAbsent());
  ASSERT_TRUE(vs[2]->setAbsent());
  snap.load();
  EXPECT_TRUE(snap.entries[1].isAbsent());
  // Bounds of the last load in which the interval was not absent.
  EXPECT_EQ(snap.entries[1].est, 1);
  EXPECT_EQ(snap.entries[2].est, 2);
  EXPECT_EQ(snap.entries[2].lct, 8);
  EXPECT_EQ(snap.entries[2].p, 1);

  // With no earlier load to keep bounds from, an interval that is absent at the first load retains
  // the -1 of construction.
  SModel other;
  const auto absentFirst = ssnapshottest::makeIntervals(other, {{true, 0, 5, 1}});
  stest::openForPropagation(other);
  ASSERT_TRUE(absentFirst[0]->setAbsent());
  SIntervalSnapshot never(absentFirst);
  never.load();
  EXPECT_TRUE(never.entries[0].isAbsent());
  EXPECT_EQ(never.entries[0].est, -1);
  EXPECT_EQ(never.entries[0].lct, -1);
}

TEST(SIntervalSnapshot, MirrorReflectsTheTimeAxisAndTwiceIsTheIdentity) {
  SModel model;
  const auto vs = ssnapshottest::makeIntervals(model, {{false, 0, 10, 2}, {false, 0, 10, 2}, {false, 0, 10, 2}});
  SIntervalSnapshot snap(vs);
  struct Case {
    std::int64_t est, lct, mirroredEst, mirroredLct;
  };
  // Mirroring swaps and negates the two ends: the new est is -lct and the new lct is -est, so [3,
  // 10] becomes [-10, -3]. An infinite end becomes the opposite infinity on the other side, as
  // [-5, +oo] becomes [-oo, 5].
  const Case cases[] = {
      {3, 10, -10, -3},
      {kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf},
      {-5, kSPlusInf, kSMinusInf, 5},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    // The flags take the values 0, 1 and 2, one per entry, so a mirror that touched them would
    // show up, as would a change of the 7 or the 42.
    snap.entries[i] = {static_cast<std::uint8_t>(i), cases[i].est, cases[i].lct, 7, 42};
  }
  snap.mirror();
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snap.entries[i].est, cases[i].mirroredEst);
    EXPECT_EQ(snap.entries[i].lct, cases[i].mirroredLct);
    EXPECT_EQ(snap.entries[i].p, 7);
    EXPECT_EQ(snap.entries[i].pendingValue, 42);
    EXPECT_EQ(snap.entries[i].flags, i);
  }
  snap.mirror();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(snap.entries[i].est, cases[i].est);
    EXPECT_EQ(snap.entries[i].lct, cases[i].lct);
  }
}

TEST(SIntervalSnapshot, ApplyWritesOnlyMarkedEntriesAndClearsChanged) {
  SModel model;
  const auto vs = ssnapshottest::makeIntervals(model, {{false, 0, 20, 2}, {false, 0, 20, 2}, {true, 0, 20, 2}});
  stest::openForPropagation(model);
  SIntervalSnapshot snap(vs);
  snap.load();
  // Every entry is edited but none is marked. The edits alone must not reach the variables, since
  // apply() goes by the bits and does not compare values.
  for (SIntervalSnapshotEntry& e : snap.entries) {
    e.est = 5;
    e.lct = 15;
    e.p = 3;
  }
  snap.apply();  // nothing marked: nothing written
  for (const SIntervalVar* v : vs) {
    EXPECT_EQ(v->domain.startMin, 0);
    EXPECT_EQ(v->domain.endMax, 20);
    EXPECT_EQ(v->domain.lengthMin, 2);
  }
  snap.changed.set(1);
  snap.changed.set(2);
  snap.apply();
  EXPECT_TRUE(snap.changed.none());
  EXPECT_EQ(vs[0]->domain.startMin, 0);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(vs[i]->domain.startMin, 5);
    EXPECT_EQ(vs[i]->domain.endMax, 15);
    EXPECT_EQ(vs[i]->domain.lengthMin, 3);
  }
  // Writing the bounds of an optional interval leaves its presence undecided, as neither flag is
  // set in its entry.
  EXPECT_FALSE(vs[2]->isPresenceFixed());
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SIntervalSnapshot, ApplyMakesMarkedEntriesPresentOrAbsent) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    bool present, absent, failed;
  };
  // Both flags together are a contradiction: apply() leaves the variable present and absent at
  // once and the model records a conflict.
  const Case cases[] = {
      {"present", SIntervalSnapshotEntry::kPresent, true, false, false},
      {"absent", SIntervalSnapshotEntry::kAbsent, false, true, false},
      {"both", SIntervalSnapshotEntry::kPresent | SIntervalSnapshotEntry::kAbsent, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    const auto vs = ssnapshottest::makeIntervals(model, {{true, 0, 20, 2}, {false, 0, 20, 2}});
    stest::openForPropagation(model);
    SIntervalSnapshot snap(vs);
    snap.load();
    snap.entries[0].flags = c.flags;
    snap.entries[0].est = 4;
    snap.changed.set(0);
    snap.changed.set(1);  // unchanged bounds: the setters find nothing to do
    snap.apply();
    EXPECT_EQ(vs[0]->isPresent(), c.present);
    EXPECT_EQ(vs[0]->isAbsent(), c.absent);
    EXPECT_EQ(model.conflict != nullptr, c.failed);
    // The start min is checked only where the interval stays possible; on an absent one the test
    // makes no claim about it.
    if (!c.absent) {
      EXPECT_EQ(vs[0]->domain.startMin, 4);
    }
    EXPECT_EQ(vs[1]->domain.startMin, 0);
    EXPECT_EQ(vs[1]->domain.endMax, 20);
  }
}

TEST(SIntervalSnapshot, CopyCarriesEntriesButNoBits) {
  SModel model;
  const auto vs = ssnapshottest::makeIntervals(model, {{false, 0, 20, 2}, {true, 3, 20, 2}});
  SIntervalSnapshot snap(vs);
  snap.load();
  snap.entries[1].pendingValue = 9;
  snap.changed.set(1);
  snap.pending.set(0);
  // The copy gets bit sets of the same size but all clear, so marks pending on the source are not
  // applied a second time through the copy.
  const SIntervalSnapshot copy(snap);
  EXPECT_EQ(copy.intervals, snap.intervals);
  EXPECT_EQ(copy.model, snap.model);
  EXPECT_EQ(copy.entries[1].est, 3);
  EXPECT_EQ(copy.entries[1].pendingValue, 9);
  EXPECT_EQ(copy.changed.size(), 2U);
  EXPECT_TRUE(copy.changed.none());
  EXPECT_TRUE(copy.pending.none());
}

TEST(SIntervalSnapshot, BitSetsMatchAPlainModelOnRandomSequences) {
  std::mt19937 rng(1234);
  // The sizes lie around the 32-bit block limits: one bit, one below, at and above a full block,
  // and 70 bits, which need three blocks with 6 bits used in the last.
  for (std::uint32_t n : {1U, 31U, 32U, 33U, 70U}) {
    SSnapshotBits bits(n);
    std::vector<bool> plain(n, false);
    for (int step = 0; step < 300; ++step) {
      const std::uint32_t i = static_cast<std::uint32_t>(rng() % n);
      if (rng() % 2 == 0) {
        bits.set(i);
        plain[i] = true;
      } else {
        bits.reset(i);
        plain[i] = false;
      }
    }
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(bits.test(i), plain[i]) << "n " << n << " bit " << i;
      count += plain[i] ? 1 : 0;
    }
    EXPECT_EQ(bits.count(), count);
    // Bits beyond the size stay clear.
    if (n % 32 != 0) {
      // For 70 bits the shift by 6 drops the used part of the last block, so what remains must be
      // zero. A multiple of 32 has no unused bits and is left out.
      EXPECT_EQ(bits.blocks().back() >> (n % 32), 0U);
    }
    bits.clear();
    EXPECT_TRUE(bits.none());
  }
}

TEST(SIntervalSnapshot, SaturatedCompletionAndLatestStart) {
  struct Case {
    std::int64_t a, p, ect, lst;
  };
  // ect is a + p and lst is a - p, both saturated. An infinite a stays infinite in either
  // direction, and a finite a that would pass the limit stops there: kSPlusInf - 2 plus 5 gives
  // kSPlusInf, while minus 5 it is exactly kSPlusInf - 7.
  const Case cases[] = {
      {3, 4, 7, -1},
      {kSMinusInf, 5, kSMinusInf, kSMinusInf},
      {kSPlusInf, 5, kSPlusInf, kSPlusInf},
      {kSPlusInf - 2, 5, kSPlusInf, kSPlusInf - 7},
      {kSMinusInf + 2, 5, kSMinusInf + 7, kSMinusInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(sSnapshotEct(c.a, c.p), c.ect);
    EXPECT_EQ(sSnapshotLst(c.a, c.p), c.lst);
  }
}

}  // namespace vorlan
