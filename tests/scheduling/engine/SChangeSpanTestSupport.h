// Test support for the listeners that limit their work to the span of a
// function variable's change: the same model built twice, one copy with the
// spans as notified and one with every span widened to the whole time line,
// driven through the same random narrowings; after each fix-point both
// copies must hold the same bounds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan::schangespan {

// The variables of one copy that the comparison reads and the dive narrows.
struct Vars {
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> integers;
  std::vector<SFunctionVar*> functions;
};

// Sets the whole-line switch for the lifetime of the guard.
class WholeLine {
 public:
  explicit WholeLine(bool on) : previous_(SFunctionVar::wholeLineSpans) { SFunctionVar::wholeLineSpans = on; }
  ~WholeLine() { SFunctionVar::wholeLineSpans = previous_; }
  WholeLine(const WholeLine&) = delete;
  WholeLine& operator=(const WholeLine&) = delete;

 private:
  bool previous_;
};

// A profile as its maximal pieces of equal value.
inline std::string profileText(const SkipList& profile) {
  std::ostringstream out;
  bool first = true;
  std::int64_t value = 0;
  for (const SkipList::Piece piece : profile) {
    if (!first && piece.value == value) continue;
    out << " " << piece.key << ":" << piece.value;
    value = piece.value;
    first = false;
  }
  return out.str();
}

inline std::string intervalText(const SIntervalVar& x) {
  if (x.isAbsent()) return "absent";
  const SIntervalDomain& d = x.domain;
  std::ostringstream out;
  out << (x.isPresent() ? "" : "optional ") << "start " << d.startMin << ".." << d.startMax << " end " << d.endMin
      << ".." << d.endMax << " length " << d.lengthMin << ".." << d.lengthMax;
  return out.str();
}

inline std::string integerText(const SIntegerVar& y) {
  if (y.isAbsent()) return "absent";
  std::ostringstream out;
  out << (y.isPresent() ? "" : "optional ") << y.getMin() << ".." << y.getMax();
  return out.str();
}

// Every bound of the copy, one entry per variable; a conflict alone when the
// copy failed (what a failed fix-point leaves half done is not compared).
inline std::vector<std::string> stateOf(const SModel& model, const Vars& v) {
  if (model.conflict != nullptr || (model.rootFlags & SModel::kRootInconsistent) != 0) return {"conflict"};
  std::vector<std::string> out;
  for (const SIntervalVar* x : v.intervals) out.push_back("x " + intervalText(*x));
  for (const SIntegerVar* y : v.integers) out.push_back("y " + integerText(*y));
  for (const SFunctionVar* f : v.functions) {
    out.push_back("f lower" + profileText(f->lower) + " upper" + profileText(f->upper));
  }
  return out;
}

inline std::string stateText(const std::vector<std::string>& state) {
  std::string text;
  for (std::size_t k = 0; k < state.size(); ++k) text += "\n  [" + std::to_string(k) + "] " + state[k];
  return text;
}

// One random narrowing of a variable that is not fixed, the same on both
// copies: drawn from the first copy's domains.
struct Event {
  bool interval = true;
  std::size_t index = 0;
  int kind = 0;
  std::int64_t value = 0;
  std::string text() const {
    static const char* const kIntervalKinds[] = {"present", "absent", "startMin", "startMax", "endMin", "endMax"};
    static const char* const kIntegerKinds[] = {"present", "absent", "min", "max"};
    return std::string(interval ? "x" : "y") + std::to_string(index) + " " +
           (interval ? kIntervalKinds[kind] : kIntegerKinds[kind]) + " " + std::to_string(value);
  }
};

inline std::int64_t drawIn(std::mt19937& rng, std::int64_t lo, std::int64_t hi) {
  return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
}

// False when every variable is fixed.
inline bool drawEvent(std::mt19937& rng, const Vars& v, Event& e) {
  std::vector<std::pair<bool, std::size_t>> open;
  for (std::size_t i = 0; i < v.intervals.size(); ++i) {
    if (!v.intervals[i]->isFixed()) open.emplace_back(true, i);
  }
  for (std::size_t i = 0; i < v.integers.size(); ++i) {
    if (!v.integers[i]->isFixed()) open.emplace_back(false, i);
  }
  if (open.empty()) return false;
  const auto [isInterval, index] = open[rng() % open.size()];
  e.interval = isInterval;
  e.index = index;
  if (isInterval) {
    const SIntervalVar& x = *v.intervals[index];
    const SIntervalDomain& d = x.domain;
    if (!x.isPresent() && rng() % 4 == 0) {
      e.kind = rng() % 3 == 0 ? 1 : 0;
      return true;
    }
    if (d.startMin < d.startMax && rng() % 2 == 0) {
      e.kind = rng() % 2 == 0 ? 2 : 3;
      e.value = e.kind == 2 ? drawIn(rng, d.startMin + 1, d.startMax) : drawIn(rng, d.startMin, d.startMax - 1);
    } else if (d.endMin < d.endMax) {
      e.kind = rng() % 2 == 0 ? 4 : 5;
      e.value = e.kind == 4 ? drawIn(rng, d.endMin + 1, d.endMax) : drawIn(rng, d.endMin, d.endMax - 1);
    } else {
      e.kind = x.isPresent() ? 2 : 0;
      e.value = d.startMin;
    }
    return true;
  }
  const SIntegerVar& y = *v.integers[index];
  if (!y.isPresent() && rng() % 4 == 0) {
    e.kind = rng() % 3 == 0 ? 1 : 0;
    return true;
  }
  if (y.getMin() < y.getMax()) {
    e.kind = rng() % 2 == 0 ? 2 : 3;
    e.value = e.kind == 2 ? drawIn(rng, y.getMin() + 1, y.getMax()) : drawIn(rng, y.getMin(), y.getMax() - 1);
  } else {
    e.kind = 0;
  }
  return true;
}

inline void apply(const Event& e, const Vars& v) {
  if (e.interval) {
    SIntervalVar& x = *v.intervals[e.index];
    switch (e.kind) {
      case 0: (void)x.setPresent(); break;
      case 1: (void)x.setAbsent(); break;
      case 2: (void)x.setStartMin(e.value); break;
      case 3: (void)x.setStartMax(e.value); break;
      case 4: (void)x.setEndMin(e.value); break;
      default: (void)x.setEndMax(e.value); break;
    }
    return;
  }
  SIntegerVar& y = *v.integers[e.index];
  switch (e.kind) {
    case 0: (void)y.setPresent(); break;
    case 1: (void)y.setAbsent(); break;
    case 2: (void)y.setMin(e.value); break;
    default: (void)y.setMax(e.value); break;
  }
}

// What a comparison saw: fix-points compared, and those where the
// propagation narrowed a variable besides the narrowed one.
struct Tally {
  int fixPoints = 0;
  int propagated = 0;
  int conflicts = 0;
  // Notifications of the span-limited copy whose change spanned a part of
  // the line only.
  int partialSpans = 0;
};

// Counts, on each function of the copy, the notified changes that span a
// part of the line only. Subscribed last, so it runs after the listeners
// under test.
inline void countPartialSpans(SModel& model, const Vars& v, Tally& tally) {
  for (SFunctionVar* f : v.functions) {
    auto count = [f, &tally](bool lower) {
      const SFunctionVar::ChangeSpan& s = lower ? f->lowerChange() : f->upperChange();
      if (!s.empty() && (s.from > SkipList::kMinusInfinity || s.to < SkipList::kPlusInfinity)) ++tally.partialSpans;
      return false;
    };
    f->addMinProfileListener(model.addListener(
        std::make_unique<stest::CallbackListener>([count] { return count(true); }, "partial span count")));
    f->addMaxProfileListener(model.addListener(
        std::make_unique<stest::CallbackListener>([count] { return count(false); }, "partial span count")));
  }
}

// Builds the model twice through build (which also closes it and answers
// the variables to compare and narrow), then runs one dive of at most
// maxEvents random narrowings on both, comparing after the close and after
// each fix-point. The first copy keeps the notified spans, the second
// widens every one to the whole line.
inline void compareDive(const std::function<Vars(SModel&)>& build, std::mt19937& rng, int maxEvents,
                        const std::string& text, Tally& tally) {
  SModel limited;
  SModel whole;
  Vars a;
  Vars b;
  {
    WholeLine off(false);
    a = build(limited);
  }
  {
    WholeLine on(true);
    b = build(whole);
  }
  std::vector<std::string> sa = stateOf(limited, a);
  std::vector<std::string> sb = stateOf(whole, b);
  countPartialSpans(limited, a, tally);
  ASSERT_EQ(sa, sb) << text << "\nafter the close\nspan-limited:" << stateText(sa) << "\nwhole line:" << stateText(sb);
  std::string trail;
  for (int k = 0; k < maxEvents && sa.size() > 1; ++k) {
    Event e;
    if (!drawEvent(rng, a, e)) break;
    trail += "\n  " + e.text();
    const std::vector<std::string> before = sa;
    {
      WholeLine off(false);
      apply(e, a);
    }
    {
      WholeLine on(true);
      apply(e, b);
    }
    sa = stateOf(limited, a);
    sb = stateOf(whole, b);
    ASSERT_EQ(sa, sb) << text << "\nevents:" << trail << "\nspan-limited:" << stateText(sa)
                      << "\nwhole line:" << stateText(sb);
    ++tally.fixPoints;
    if (sa.size() == 1) {
      ++tally.conflicts;
      break;
    }
    const std::size_t target = e.interval ? e.index : a.intervals.size() + e.index;
    for (std::size_t i = 0; i < a.intervals.size() + a.integers.size(); ++i) {
      if (i != target && sa[i] != before[i]) {
        ++tally.propagated;
        break;
      }
    }
  }
}

}  // namespace vorlan::schangespan
