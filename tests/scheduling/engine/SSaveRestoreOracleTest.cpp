// Save and restore of a whole engine model against replay: random narrowing
// sequences over range, boolean, enumerated and float variables, organised
// in nested levels, end equal field by field to a fresh model brought to the
// same level by replaying the narrowings from scratch.
//
// A model keeps one saved state per object. The levels are the test's own:
// going back to a level restores the saved state (propagation from scratch)
// and replays the narrowings of the levels above it; saving at a level makes
// everything up to it the new saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "STestModel.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace save_restore_oracle_test {

enum class SaveRestoreOpKind { SetMin, SetMax, SetPresent, SetAbsent, RemoveValue };

// One narrowing: variable slot (0-1 range, 2-3 boolean, 4-5 enumerated,
// 6-7 float), what, and the value.
struct SaveRestoreOp {
  int slot;
  SaveRestoreOpKind kind;
  std::int64_t value;
  double real;
};

std::string saveRestoreDescribe(const SaveRestoreOp& op) {
  static const char* const names[] = {"setMin", "setMax", "setPresent", "setAbsent", "removeValue"};
  std::ostringstream out;
  out << "var" << op.slot << '.' << names[static_cast<int>(op.kind)] << '(';
  if (op.slot >= 6) {
    out << op.real;
  } else {
    out << op.value;
  }
  out << ')';
  return out.str();
}

// The same eight variables in every model; odd slots are optional.
struct SaveRestoreModel {
  SModel model;
  std::vector<SIntegerRangeVar*> ranges;
  std::vector<SIntegerBoolVar*> bools;
  std::vector<SIntegerEnumVar*> enums;
  std::vector<SFloatRangeVar*> floats;

  SaveRestoreModel() {
    for (int k = 0; k < 2; ++k) {
      const bool optional = k == 1;
      ranges.push_back(model.createIntegerVar(optional, -10, 10));
      bools.push_back(model.createBoolVar(optional, 0, 1));
      enums.push_back(model.createEnumVar(optional, 0, 15));
      floats.push_back(model.createFloatVar(optional, -4.0, 4.0));
    }
    stest::openForPropagation(model);
    model.propagate();
  }

  SIntegerVar* integer(int slot) {
    if (slot < 2) return ranges[static_cast<std::size_t>(slot)];
    if (slot < 4) return bools[static_cast<std::size_t>(slot - 2)];
    return enums[static_cast<std::size_t>(slot - 4)];
  }

  void apply(const SaveRestoreOp& op) {
    if (op.slot >= 6) {
      SFloatRangeVar* f = floats[static_cast<std::size_t>(op.slot - 6)];
      switch (op.kind) {
        case SaveRestoreOpKind::SetMin: f->setMin(op.real); break;
        case SaveRestoreOpKind::SetMax: f->setMax(op.real); break;
        case SaveRestoreOpKind::SetPresent: f->setPresent(); break;
        case SaveRestoreOpKind::SetAbsent: f->setAbsent(); break;
        case SaveRestoreOpKind::RemoveValue: break;
      }
      return;
    }
    SIntegerVar* x = integer(op.slot);
    switch (op.kind) {
      case SaveRestoreOpKind::SetMin: x->setMin(op.value); break;
      case SaveRestoreOpKind::SetMax: x->setMax(op.value); break;
      case SaveRestoreOpKind::SetPresent: x->setPresent(); break;
      case SaveRestoreOpKind::SetAbsent: x->setAbsent(); break;
      case SaveRestoreOpKind::RemoveValue: enums[static_cast<std::size_t>(op.slot - 4)]->removeValue(op.value); break;
    }
  }
};

// A narrowing that keeps every domain non-empty, drawn from the current state.
SaveRestoreOp saveRestoreDraw(SaveRestoreModel& m, std::mt19937& random) {
  std::uniform_int_distribution<int> slotPick(0, 7);
  std::uniform_int_distribution<int> kindPick(0, 9);
  for (;;) {
    SaveRestoreOp op{slotPick(random), SaveRestoreOpKind::SetMin, 0, 0.0};
    const int k = kindPick(random);
    const bool optional = op.slot % 2 == 1;
    if (k == 0 || k == 1) {
      if (!optional) continue;
      op.kind = k == 0 ? SaveRestoreOpKind::SetPresent : SaveRestoreOpKind::SetAbsent;
      const bool decided = op.slot >= 6 ? m.floats[1]->isPresenceFixed() : m.integer(op.slot)->isPresenceFixed();
      if (decided) continue;
      return op;
    }
    if (op.slot >= 6) {
      SFloatRangeVar* f = m.floats[static_cast<std::size_t>(op.slot - 6)];
      if (f->isAbsent()) continue;
      std::uniform_real_distribution<double> at(f->getMin(), f->getMax());
      op.kind = k < 6 ? SaveRestoreOpKind::SetMin : SaveRestoreOpKind::SetMax;
      op.real = at(random);
      return op;
    }
    SIntegerVar* x = m.integer(op.slot);
    if (x->isAbsent()) continue;
    std::uniform_int_distribution<std::int64_t> at(x->getMin(), x->getMax());
    op.value = at(random);
    if (op.slot >= 4 && k >= 8) {
      if (x->getMin() == x->getMax()) continue;
      op.kind = SaveRestoreOpKind::RemoveValue;
      return op;
    }
    op.kind = k < 5 ? SaveRestoreOpKind::SetMin : SaveRestoreOpKind::SetMax;
    return op;
  }
}

std::string saveRestoreEnumText(const SEnumState& s) {
  std::ostringstream out;
  out << "present " << int{s.present} << " absent " << int{s.absent} << " domain " << s.domain.print() << " ["
      << s.domain.min << ", " << s.domain.max << "]";
  return out.str();
}

void saveRestoreCompare(SaveRestoreModel& got, SaveRestoreModel& want) {
  EXPECT_EQ(got.model.conflict, nullptr);
  EXPECT_EQ(want.model.conflict, nullptr);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("variable pair " + std::to_string(k));
    EXPECT_EQ(got.ranges[k]->current, want.ranges[k]->current);
    EXPECT_EQ(got.ranges[k]->saved, want.ranges[k]->saved);
    EXPECT_EQ(got.ranges[k]->last, want.ranges[k]->last);
    EXPECT_EQ(got.bools[k]->current, want.bools[k]->current);
    EXPECT_EQ(got.bools[k]->saved, want.bools[k]->saved);
    EXPECT_EQ(got.bools[k]->last, want.bools[k]->last);
    EXPECT_EQ(saveRestoreEnumText(got.enums[k]->current), saveRestoreEnumText(want.enums[k]->current));
    EXPECT_EQ(saveRestoreEnumText(got.enums[k]->saved), saveRestoreEnumText(want.enums[k]->saved));
    EXPECT_EQ(saveRestoreEnumText(got.enums[k]->last), saveRestoreEnumText(want.enums[k]->last));
    EXPECT_EQ(got.floats[k]->current, want.floats[k]->current);
    EXPECT_EQ(got.floats[k]->saved, want.floats[k]->saved);
    EXPECT_EQ(got.floats[k]->last, want.floats[k]->last);
    for (auto* list : {&got.ranges, &want.ranges}) EXPECT_FALSE((*list)[k]->hasFlag(sflag::kQueued));
  }
}

TEST(SSaveRestoreOracleTest, NestedLevelsEqualAReplayFromScratch) {
  std::mt19937 random(5113);
  std::uniform_int_distribution<int> action(0, 19);
  int pops = 0;
  int saves = 0;
  int deepest = 0;
  for (int round = 0; round < 40; ++round) {
    SaveRestoreModel tested;
    // Narrowings under the saved state, then the narrowings of each level.
    std::vector<SaveRestoreOp> base;
    std::vector<std::vector<SaveRestoreOp>> levels(1);
    std::ostringstream history;
    auto replayLevels = [&levels](SaveRestoreModel& m) {
      for (const auto& level : levels) {
        for (const SaveRestoreOp& op : level) m.apply(op);
      }
    };
    auto check = [&] {
      SaveRestoreModel fresh;
      for (const SaveRestoreOp& op : base) fresh.apply(op);
      fresh.model.saveAll();
      replayLevels(fresh);
      SCOPED_TRACE("history:" + history.str());
      saveRestoreCompare(tested, fresh);
    };
    for (int step = 0; step < 120; ++step) {
      const int a = action(random);
      if (a < 12) {
        const SaveRestoreOp op = saveRestoreDraw(tested, random);
        tested.apply(op);
        levels.back().push_back(op);
        history << ' ' << saveRestoreDescribe(op);
      } else if (a < 15) {
        if (levels.size() > 5) continue;
        levels.emplace_back();
        history << " push";
        deepest = std::max(deepest, static_cast<int>(levels.size()) - 1);
      } else if (a < 19) {
        // Back to the level below: restore, then replay the levels kept.
        if (levels.size() > 1) levels.pop_back();
        else levels.back().clear();
        history << " pop";
        ++pops;
        ASSERT_TRUE(tested.model.propagateFromScratch(false));
        replayLevels(tested);
        check();
      } else {
        tested.model.saveAll();
        for (const auto& level : levels) base.insert(base.end(), level.begin(), level.end());
        levels.assign(1, {});
        history << " save";
        ++saves;
        check();
      }
      if (HasFatalFailure() || HasFailure()) return;
    }
    check();
  }
  EXPECT_GT(pops, 500);
  EXPECT_GT(saves, 100);
  EXPECT_EQ(deepest, 5);
}

}  // namespace save_restore_oracle_test
}  // namespace vorlan
