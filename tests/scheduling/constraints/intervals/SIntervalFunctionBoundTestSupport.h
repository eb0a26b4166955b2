// Test support for the brute-force tests of function bounds over an
// interval's window: the window and the bound of a random instance, their
// placements, the decisions on them, and the posting of the bound.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::sfunction_bound_test_support {

enum class BoundKind { kValue, kFunction, kInteger };

inline bool rootInconsistent(const SModel& m) { return (m.rootFlags & SModel::kRootInconsistent) != 0; }
inline bool inconsistent(const SModel& m) { return m.conflict != nullptr || rootInconsistent(m); }

// A uniform draw in [lo, hi].
inline std::int64_t drawIn(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi) {
  return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
}

// The window (an optional interval, or none: the whole line) and the bound
// (a value, a constant step function or an optional integer variable) of
// one instance, with the direction of the bound.
struct WindowBound {
  bool leq = true;
  BoundKind kind = BoundKind::kValue;
  bool hasInterval = true;
  bool xOptional = false;
  std::int64_t sMin = 0, sMax = 0, eMin = 0, eMax = 0, lMin = 0, lMax = 0;
  std::int64_t value = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> breakpoints;
  bool yOptional = false;
  std::int64_t yMin = 0, yMax = 0;
};

// The bound as text: its direction and what bounds.
inline std::string boundText(const WindowBound& in) {
  std::ostringstream out;
  out << (in.leq ? "F <= " : "F >= ");
  if (in.kind == BoundKind::kValue) out << "value " << in.value;
  if (in.kind == BoundKind::kFunction) {
    out << "function";
    for (const auto& [x, v] : in.breakpoints) out << " (" << x << "," << v << ")";
  }
  if (in.kind == BoundKind::kInteger)
    out << (in.yOptional ? "optional " : "") << "y in [" << in.yMin << ", " << in.yMax << "]";
  return out.str();
}

// The window as text, on a line of its own.
inline std::string windowText(const WindowBound& in) {
  std::ostringstream out;
  if (in.hasInterval) {
    out << "\n x " << (in.xOptional ? "optional " : "") << "start " << in.sMin << ".." << in.sMax << " end " << in.eMin
        << ".." << in.eMax << " length " << in.lMin << ".." << in.lMax;
  } else {
    out << "\n no interval";
  }
  return out.str();
}

// One placement of the window and one state of the integer.
struct WindowPlacement {
  bool xPresent = true;
  std::int64_t start = 0;
  std::int64_t length = 0;
  bool yPresent = true;
  std::int64_t y = 0;
};

// Every placement of the window (absent first when it may be), each with
// every state of the integer when the bound is one.
inline std::vector<WindowPlacement> windowPlacements(const WindowBound& in) {
  std::vector<WindowPlacement> xs;
  if (!in.hasInterval || in.xOptional) xs.push_back({false, 0, 0, true, 0});
  if (in.hasInterval) {
    for (std::int64_t s = in.sMin; s <= in.sMax; ++s) {
      for (std::int64_t l = in.lMin; l <= in.lMax; ++l) {
        if (s + l >= in.eMin && s + l <= in.eMax) xs.push_back({true, s, l, true, 0});
      }
    }
  }
  if (in.kind != BoundKind::kInteger) return xs;
  std::vector<WindowPlacement> all;
  for (WindowPlacement a : xs) {
    if (in.yOptional) {
      a.yPresent = false;
      all.push_back(a);
    }
    a.yPresent = true;
    for (std::int64_t v = in.yMin; v <= in.yMax; ++v) {
      a.y = v;
      all.push_back(a);
    }
  }
  return all;
}

// The instance's bound at t, if any.
inline std::optional<std::int64_t> boundAt(const WindowBound& in, const WindowPlacement& a, std::int64_t t) {
  if (in.kind == BoundKind::kValue) return in.value;
  if (in.kind == BoundKind::kInteger) return a.yPresent ? std::optional<std::int64_t>(a.y) : std::nullopt;
  if (t < 0) return std::nullopt;
  for (std::size_t i = 0; i + 1 < in.breakpoints.size(); ++i) {
    if (in.breakpoints[i].first <= t && t < in.breakpoints[i + 1].first) return in.breakpoints[i].second;
  }
  return std::nullopt;
}

// Decisions taken so far on the window and the integer; unset fields are
// open.
struct WindowBox {
  std::optional<bool> xPresent;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> length;
  std::optional<bool> yPresent;
  std::optional<std::int64_t> y;

  bool admits(const WindowPlacement& a) const {
    return (!xPresent || *xPresent == a.xPresent) && (!start || !a.xPresent || *start == a.start) &&
           (!length || !a.xPresent || *length == a.length) && (!yPresent || *yPresent == a.yPresent) &&
           (!y || !a.yPresent || *y == a.y);
  }
};

// Adds to `open` the decisions still open on the window (first, first + 1,
// first + 2: presence, start, length) and on the integer (first + 3,
// first + 4: presence, value).
inline void openWindowDecisions(const WindowBound& in, const SIntervalVar* x, const SIntegerRangeVar* y, int first,
                                std::vector<int>& open) {
  if (in.hasInterval) {
    if (!x->isPresenceFixed()) open.push_back(first);
    if (!x->isAbsent() && x->domain.startMin != x->domain.startMax) open.push_back(first + 1);
    if (!x->isAbsent() && x->domain.lengthMin != x->domain.lengthMax) open.push_back(first + 2);
  }
  if (y != nullptr) {
    if (!y->isPresenceFixed()) open.push_back(first + 3);
    if (!y->isAbsent() && y->getMin() != y->getMax()) open.push_back(first + 4);
  }
}

// Takes the open decision `which` (0 to 4, as numbered above from 0) at
// random, records it in `box` and describes it on `out`.
inline void takeWindowDecision(std::mt19937_64& rng, int which, SIntervalVar* x, SIntegerRangeVar* y, WindowBox& box,
                               std::ostream& out) {
  if (which == 0) {
    const bool present = rng() % 2 == 0;
    box.xPresent = present;
    out << "x " << (present ? "present" : "absent");
    present ? x->setPresent() : x->setAbsent();
  } else if (which == 1) {
    const std::int64_t s = drawIn(rng, x->domain.startMin, x->domain.startMax);
    box.start = s;
    out << "start " << s;
    x->setStartRange(s, s);
  } else if (which == 2) {
    const std::int64_t l = drawIn(rng, x->domain.lengthMin, x->domain.lengthMax);
    box.length = l;
    out << "length " << l;
    x->setLengthRange(l, l);
  } else if (which == 3) {
    const bool present = rng() % 2 == 0;
    box.yPresent = present;
    out << "y " << (present ? "present" : "absent");
    present ? y->setPresent() : y->setAbsent();
  } else {
    const std::int64_t v = drawIn(rng, y->getMin(), y->getMax());
    box.y = v;
    out << "y = " << v;
    y->setRange(v, v);
  }
}

// The window's and the integer's placement once both are fixed.
inline WindowPlacement fixedWindow(const WindowBound& in, const SIntervalVar* x, const SIntegerRangeVar* y) {
  WindowPlacement a;
  if (in.hasInterval) {
    a.xPresent = x->isPresent();
    a.start = x->domain.startMin;
    a.length = x->domain.lengthMin;
  }
  if (y != nullptr) {
    a.yPresent = y->isPresent();
    a.y = y->getMin();
  }
  return a;
}

// Posts the instance's bound on `f` over `x` (or the whole line when null)
// and returns the integer it creates for an integer bound. A function bound
// without a window is left to `wholeLine(g)`, g the bound's function.
template <class WholeLine>
SIntegerRangeVar* postBound(SModel& m, const WindowBound& in, SFunctionVar* f, SIntervalVar* x, WholeLine wholeLine) {
  SIntegerRangeVar* y = nullptr;
  if (in.kind == BoundKind::kInteger) {
    y = m.createIntegerVar(in.yOptional, in.yMin, in.yMax);
    if (in.leq) {
      x ? m.postFunctionLeqIntOver(x, f, y) : m.postFunctionLeqInt(f, y);
    } else {
      x ? m.postFunctionGeqIntOver(x, f, y) : m.postFunctionGeqInt(f, y);
    }
  } else if (in.kind == BoundKind::kValue) {
    if (in.leq) {
      x ? m.postFunctionLeqValueOver(x, f, in.value) : m.postFunctionLeqValue(f, in.value);
    } else {
      x ? m.postFunctionGeqValueOver(x, f, in.value) : m.postFunctionGeqValue(f, in.value);
    }
  } else {
    SConstantFunction* g = m.createConstantFunction(SStepFunction{in.breakpoints});
    if (x != nullptr) {
      in.leq ? m.postFunctionLeqFunctionOver(x, f, g) : m.postFunctionGeqFunctionOver(x, f, g);
    } else {
      wholeLine(g);
    }
  }
  return y;
}

}  // namespace vorlan::sfunction_bound_test_support
