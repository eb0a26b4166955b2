// Function variables: the spans of the last notified change of each profile,
// as the listeners read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "../STestModel.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sfunction_var_change_span_test {

constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;

using Span = std::pair<std::int64_t, std::int64_t>;

// Every empty span maps to {1, -1}, whatever its from and to hold, so empty spans compare equal in
// the tests. The table relies on this form: first is above second only for "unchanged".
Span spanOf(const SFunctionVar::ChangeSpan& s) { return s.empty() ? Span{1, -1} : Span{s.from, s.to}; }

// Records, at each call, the spans the variable reports.
struct SpanLog {
  std::vector<Span> lower;
  std::vector<Span> upper;
};

// The log is held by reference, so it must outlive the propagation. Both spans are stored at each
// call, so a listener of one profile also shows what the other profile reports at that moment.
// Returning false tells the engine that the listener changed nothing.
SListener* spanRecorder(SModel& model, SFunctionVar* f, SpanLog& log) {
  return stest::makeListener(
      model,
      [f, &log] {
        log.lower.push_back(spanOf(f->lowerChange()));
        log.upper.push_back(spanOf(f->upperChange()));
        return false;
      },
      "span recorder");
}

// Each case narrows a fresh function (lower 0, upper 100) before one
// notification; the listeners see the hull of what each profile merged.
struct Case {
  const char* name;
  void (*narrow)(SFunctionVar&);
  Span lower;
  Span upper;
};

// A hull covers the gaps between the merged ranges: [2, 4) and [8, 12) give {2, 12}, although [4,
// 8) keeps its value. The order of the requests does not matter, as [20, 30) followed by [6, 9)
// gives {6, 30}.
const Case kCases[] = {
    {"raise", [](SFunctionVar& f) { (void)f.raiseMin(0, 10, 5); }, {0, 10}, {1, -1}},
    {"add and raise", [](SFunctionVar& f) {
       (void)f.addToMin(2, 4, 1);
       (void)f.raiseMin(8, 12, 3);
     }, {2, 12}, {1, -1}},
    {"lower", [](SFunctionVar& f) { (void)f.lowerMax(-5, 3, 40); }, {1, -1}, {-5, 3}},
    {"subtract and lower", [](SFunctionVar& f) {
       (void)f.subtractFromMax(20, 30, 7);
       (void)f.lowerMax(6, 9, 50);
     }, {1, -1}, {6, 30}},
    {"both profiles", [](SFunctionVar& f) {
       (void)f.raiseMin(4, 5, 1);
       (void)f.subtractFromMax(7, kPlusInf, 2);
     }, {4, 5}, {7, kPlusInf}},
    {"from the start of time", [](SFunctionVar& f) { (void)f.raiseMin(kMinusInf, 3, 1); }, {kMinusInf, 3}, {1, -1}},
};

TEST(SFunctionVarChangeSpanTest, ListenersReadTheHullOfEachProfilesMergedChange) {
  for (const Case& c : kCases) {
    SModel model;
    SFunctionVar* f = model.createFunctionVar(0, 100, 8);
    SpanLog minLog;
    SpanLog maxLog;
    f->minListeners.push_back(spanRecorder(model, f, minLog));
    f->maxListeners.push_back(spanRecorder(model, f, maxLog));
    c.narrow(*f);
    model.propagate();
    ASSERT_EQ(model.conflict, nullptr) << c.name;
    // The marker {1, -1} fails this test and a real span passes it, so the expected number of
    // listener calls comes from the same table entry as the expected span.
    const bool lowerChanged = c.lower.first < c.lower.second;
    const bool upperChanged = c.upper.first < c.upper.second;
    ASSERT_EQ(minLog.lower.size(), lowerChanged ? 1U : 0U) << c.name;
    ASSERT_EQ(maxLog.upper.size(), upperChanged ? 1U : 0U) << c.name;
    // Both spans must be complete before the first listener runs. In "both profiles" the listener
    // of the lower profile already has to read {7, kPlusInf} for the upper one.
    for (const SpanLog* log : {&minLog, &maxLog}) {
      for (std::size_t k = 0; k < log->lower.size(); ++k) {
        EXPECT_EQ(log->lower[k], c.lower) << c.name;
        EXPECT_EQ(log->upper[k], c.upper) << c.name;
      }
    }
    // Still readable after the notification.
    EXPECT_EQ(spanOf(f->lowerChange()), c.lower) << c.name;
    EXPECT_EQ(spanOf(f->upperChange()), c.upper) << c.name;
  }
}

TEST(SFunctionVarChangeSpanTest, TheNextNotificationAndRestoreResetTheSpans) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 100, 8);
  // Saved while both profiles are untouched, so the restore below has a state to go back to.
  model.saveAll();
  (void)f->raiseMin(0, 10, 5);
  (void)f->lowerMax(20, 30, 60);
  model.propagate();
  EXPECT_EQ(spanOf(f->lowerChange()), (Span{0, 10}));
  EXPECT_EQ(spanOf(f->upperChange()), (Span{20, 30}));
  // Only the upper profile changes now: the lower span is emptied.
  (void)f->lowerMax(40, 45, 50);
  model.propagate();
  EXPECT_TRUE(f->lowerChange().empty());
  EXPECT_EQ(spanOf(f->upperChange()), (Span{40, 45}));
  f->restore();
  EXPECT_TRUE(f->lowerChange().empty());
  EXPECT_TRUE(f->upperChange().empty());
}

TEST(SFunctionVarChangeSpanTest, TheWholeLineSwitchWidensEveryReportedChange) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 100, 8);
  // The switch is static and shared by all function variables, so it is put back right after the
  // propagation. The wide span is still read after that, which shows that it was stored by the
  // notification and not computed by the reader.
  SFunctionVar::wholeLineSpans = true;
  (void)f->raiseMin(3, 4, 1);
  model.propagate();
  SFunctionVar::wholeLineSpans = false;
  EXPECT_EQ(spanOf(f->lowerChange()), (Span{kMinusInf, kPlusInf}));
  // An unchanged profile stays empty.
  EXPECT_TRUE(f->upperChange().empty());
  (void)f->raiseMin(6, 8, 2);
  model.propagate();
  EXPECT_EQ(spanOf(f->lowerChange()), (Span{6, 8}));
}

}  // namespace sfunction_var_change_span_test
}  // namespace vorlan
