// Interval-arithmetic oracle over the engine's float expressions.
//
// Each expression class is a row of one table: how to build it over its
// operands, its real image (evaluated in long double, NaN outside the
// function's domain) and the presolve's interval image of the operand boxes
// (the second method). For random operand boxes (fixed seed, with ±0,
// infinities and subnormals among the ends):
//  (a) the result after posting holds the image of 10^4 sampled points of
//      the box and of its corners;
//  (b) narrowing the result to a random part of it and propagating back
//      keeps every sampled point whose image lies in that part (and, while
//      the result may still be absent, every point outside the domain);
//  (c) the range the factory gives the result equals the presolve's image
//      of the boxes; where a class is meant to differ, its row says how.
// Half of the boxes run the model under the downward rounding the engine
// holds while it solves, the other half under round-to-nearest, where the
// expressions set the mode themselves. A quarter of the boxes make the
// operands optional.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/SaturatedHelpers.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/SFloatVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/SFloatExpr.h"
#include "scheduling/expressions/SFloatUnaryExprs.h"

namespace vorlan {
namespace sfloatoracle {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The engine's smallest positive float (nextUp of 0 there).
const double kTiny = std::ldexp(1.0, -1022);

using Boxes = std::vector<DoubleInterval>;
using Point = std::vector<double>;

// A real image known to within err; NaN outside the function's domain.
// A point the class leaves unspecified (the logarithm of a subnormal) is
// `ignored`: neither its image nor its removal is checked.
struct Approx {
  long double v;
  long double err;
  bool ignored = false;
};

long double nanL() { return std::numeric_limits<long double>::quiet_NaN(); }

// A correctly rounded long double operation on doubles: within a few long
// double steps of the exact value.
Approx exact(long double v) { return {v, std::fabs(v) * 0x1p-61L}; }
// A value of the long double mathematical library.
Approx library(long double v) { return {v, std::fabs(v) * 0x1p-56L}; }
Approx undefined() { return {nanL(), 0}; }
Approx ignored() { return {nanL(), 0, true}; }

template <class T, class... A>
T* constructed(SModel& model, A... args) {
  T* e = model.create<T>(args...);
  model.addExpression(e);
  return e;
}

struct OracleCase {
  std::string name;
  int arity;
  int kind;  // the expected class's kind; other forms of the factory are skipped
  std::function<SFloatVar*(SModel&, const std::vector<SFloatVar*>&)> build;
  std::function<Approx(const Point&)> image;
  // The presolve's interval image of the boxes, computed under downward
  // rounding.
  std::function<DoubleInterval(const Boxes&)> second;
  // Whether the function is partial (its result absent outside the domain).
  bool partial = false;
  // Whether an operand box is drawn for this class; the default takes all.
  std::function<bool(int, DoubleInterval)> acceptBox = nullptr;
};

std::string text(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

std::string boxesText(const Boxes& boxes) {
  std::string s;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (i > 0) s += " ";
    s += "x" + std::to_string(i) + " [" + text(boxes[i].lo) + ", " + text(boxes[i].hi) + "]";
  }
  return s;
}

std::string pointText(const Point& p) {
  std::string s = "(";
  for (std::size_t i = 0; i < p.size(); ++i) s += (i > 0 ? ", " : "") + text(p[i]);
  return s + ")";
}

// The ends boxes are drawn from: special values and random ones.
double drawEnd(std::mt19937_64& rng) {
  static const double specials[] = {-kInf, -1e308, -1e6, -7.25, -2, -1, -0.5, -1e-310, -0.0, 0.0, 4.9e-324,
                                    1e-310, 0.5, 1, 2, 3, 10, 1e300, kInf};
  const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
  if (kind <= 1) return specials[std::uniform_int_distribution<std::size_t>(0, std::size(specials) - 1)(rng)];
  if (kind == 2) return std::uniform_real_distribution<double>(-10, 10)(rng);
  const double magnitude = std::exp(std::uniform_real_distribution<double>(-30, 30)(rng));
  return std::bernoulli_distribution(0.5)(rng) ? magnitude : -magnitude;
}

// A box with lo < hi (a fixed operand sends the factories to other forms).
DoubleInterval drawBox(std::mt19937_64& rng, const OracleCase& c, int operand) {
  for (;;) {
    double a = drawEnd(rng);
    double b = drawEnd(rng);
    if (b < a) std::swap(a, b);
    if (!(a < b)) continue;
    if (c.acceptBox && !c.acceptBox(operand, DoubleInterval{a, b})) continue;
    return {a, b};
  }
}

// A point of the box: uniform over a finite box, otherwise a signed
// log-uniform magnitude clipped to the box; now and then an end or a
// special value inside the box.
double drawPoint(std::mt19937_64& rng, DoubleInterval box) {
  const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (kind == 0) return box.lo;
  if (kind == 1) return box.hi;
  if (kind == 2) {
    static const double specials[] = {-0.0, 0.0, 1e-310, -1e-310, 1, -1};
    const double s = specials[std::uniform_int_distribution<int>(0, 5)(rng)];
    if (box.contains(s)) return s;
  }
  double v;
  if (std::isfinite(box.lo) && std::isfinite(box.hi) && box.hi - box.lo < 1e300) {
    v = box.lo + (box.hi - box.lo) * std::uniform_real_distribution<double>(0, 1)(rng);
  } else {
    v = std::exp(std::uniform_real_distribution<double>(-40, 40)(rng));
    if (std::bernoulli_distribution(0.5)(rng)) v = -v;
  }
  return std::min(std::max(v, box.lo), box.hi);
}

bool surelyBelow(const Approx& a, double lo) { return a.v + a.err < static_cast<long double>(lo); }
bool surelyAbove(const Approx& a, double hi) { return a.v - a.err > static_cast<long double>(hi); }
// Whether the image surely lies outside the variable's range.
bool surelyOutside(const Approx& a, const SFloatVar* r) {
  if (r->isAbsent()) return true;
  const SFloatRange range = r->getRange();
  return range.empty() || surelyBelow(a, range.min) || surelyAbove(a, range.max);
}
bool surelyInside(const Approx& a, double lo, double hi) {
  return a.v - a.err >= static_cast<long double>(lo) && a.v + a.err <= static_cast<long double>(hi);
}
bool keeps(const SFloatVar* v, double value) {
  if (v->isAbsent()) return false;
  const SFloatRange range = v->getRange();
  return !range.empty() && range.min <= value && value <= range.max;
}

DoubleInterval downward(const std::function<DoubleInterval()>& f) {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  return f();
}

SFloatExpr* floatExprOf(SFloatVar* v) { return dynamic_cast<SFloatExpr*>(v->definingExpression()); }

struct Sample {
  Point p;
  Approx image;
};

// The corners of the boxes, then kPoints random points.
std::vector<Sample> drawSamples(std::mt19937_64& rng, const OracleCase& c, const Boxes& boxes, int kPoints) {
  std::vector<Sample> samples;
  const std::size_t n = boxes.size();
  for (std::size_t mask = 0; mask < (std::size_t{1} << n); ++mask) {
    Point p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = (mask >> i) & 1 ? boxes[i].hi : boxes[i].lo;
    samples.push_back({p, c.image(p)});
  }
  for (int k = 0; k < kPoints; ++k) {
    Point p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = drawPoint(rng, boxes[i]);
    samples.push_back({p, c.image(p)});
  }
  return samples;
}

bool isFinitePoint(const Point& p) {
  for (double v : p) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// --- the table ---------------------------------------------------------------------------

DoubleInterval raisedTo(DoubleInterval x, double lo) {
  if (!x.isEmpty() && x.lo < lo) x.lo = lo;
  return x.isEmpty() ? DoubleInterval::empty() : x;
}

bool avoidsZero(int, DoubleInterval b) { return !(b.lo <= 0 && 0 <= b.hi); }

std::vector<OracleCase> oracleCases() {
  using V = const std::vector<SFloatVar*>&;
  std::vector<OracleCase> cases;
  cases.push_back({"plus", 2, 1, [](SModel& m, V x) { return m.createFloatPlus(x[0], x[1]); },
                   [](const Point& p) { return exact(static_cast<long double>(p[0]) + p[1]); },
                   [](const Boxes& b) { return addDoubleIntervals(b[0], b[1]); }});
  cases.push_back({"times", 2, 2, [](SModel& m, V x) { return m.createFloatTimes(x[0], x[1]); },
                   [](const Point& p) { return exact(static_cast<long double>(p[0]) * p[1]); },
                   [](const Boxes& b) { return multiplyDoubleIntervals(b[0], b[1]); }});
  // A divisor range holding 0 sends the factory to x * (1 / y).
  cases.push_back({"divide", 2, 4, [](SModel& m, V x) { return m.createFloatDivide(x[0], x[1]); },
                   [](const Point& p) { return exact(static_cast<long double>(p[0]) / p[1]); },
                   [](const Boxes& b) { return divideDoubleIntervals(b[0], b[1]); }, false,
                   [](int i, DoubleInterval b) { return i == 0 || avoidsZero(i, b); }});
  cases.push_back({"abs", 1, 5, [](SModel& m, V x) { return m.createFloatAbs(x[0]); },
                   [](const Point& p) { return exact(std::fabs(static_cast<long double>(p[0]))); },
                   [](const Boxes& b) { return absInterval(b[0]); }});
  cases.push_back({"square", 1, 6, [](SModel& m, V x) { return m.createFloatSquare(x[0]); },
                   [](const Point& p) { return exact(static_cast<long double>(p[0]) * p[0]); },
                   [](const Boxes& b) { return squareInterval(b[0]); }});
  cases.push_back({"sqrt", 1, 7, [](SModel& m, V x) { return constructed<SFloatSqrtExpr>(m, x[0])->result; },
                   [](const Point& p) { return p[0] >= 0 ? exact(std::sqrt(static_cast<long double>(p[0]))) : undefined(); },
                   [](const Boxes& b) { return sqrtInterval(b[0]); }, true});
  cases.push_back({"exp", 1, 11, [](SModel& m, V x) { return m.createExp(x[0]); },
                   [](const Point& p) { return library(std::exp(static_cast<long double>(p[0]))); },
                   [](const Boxes& b) { return expInterval(b[0]); }});
  // The engine's positive floats start at 2^-1022 (its nextUp of 0): the
  // logarithm's operand range is raised to 2^-1022 before the image is
  // taken, so the result's lower end is log(2^-1022) where the presolve's
  // logarithm reaches minus infinity at 0, and a subnormal operand is left
  // unspecified (its presence rule reads it as positive, its image as
  // below the result).
  cases.push_back({"log", 1, 12, [](SModel& m, V x) { return m.createLog(x[0]); },
                   [](const Point& p) {
                     if (p[0] <= 0) return undefined();
                     return p[0] >= kTiny ? library(std::log(static_cast<long double>(p[0]))) : ignored();
                   },
                   [](const Boxes& b) { return logInterval(raisedTo(b[0], kTiny)); }, true});
  return cases;
}

// Runs the oracle over one row; answers how many boxes built the row's class.
int runCase(const OracleCase& c, std::mt19937_64& rng, int kBoxes, int kPoints) {
  int built = 0;
  for (int box = 0; box < kBoxes; ++box) {
    const bool engineMode = box % 2 == 1;
    const bool optionalOperands = box % 4 == 2;
    Boxes boxes;
    for (int i = 0; i < c.arity; ++i) boxes.push_back(drawBox(rng, c, i));
    SCOPED_TRACE(c.name + " box " + std::to_string(box) + (optionalOperands ? " (optional operands)" : "") + ": " +
                 boxesText(boxes));
    std::optional<RoundingModeGuard> engineRounding;
    if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
    SModel model;
    std::vector<SFloatVar*> operands;
    for (const DoubleInterval& b : boxes) operands.push_back(model.createFloatVar(optionalOperands, b.lo, b.hi));
    SFloatVar* r = nullptr;
    try {
      r = c.build(model, operands);
    } catch (const SError&) {
      continue;  // another form, not built yet; the count below catches a refused class
    }
    SFloatExpr* e = floatExprOf(r);
    // A box the factory reads otherwise (a point, a zero divisor) gets a
    // simpler form, not checked here.
    if (e == nullptr || e->exprKind() != c.kind) continue;
    ++built;
    engineRounding.reset();

    // (c) the construction range against the presolve's image.
    const DoubleInterval expected = downward([&] { return c.second(boxes); });
    const SFloatRange initial = r->getRange();
    if (!r->isAbsent()) {
      if (expected.isEmpty()) {
        EXPECT_TRUE(initial.empty()) << text(initial.min) << ".." << text(initial.max);
      } else {
        EXPECT_EQ(initial.min, expected.lo);
        EXPECT_EQ(initial.max, expected.hi);
      }
    }

    const std::vector<Sample> samples = drawSamples(rng, c, boxes, kPoints);
    bool anyDefined = false;
    for (const Sample& s : samples) anyDefined = anyDefined || !std::isnan(s.image.v) || s.image.ignored;

    if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
    const bool posted = stest::postExpressions(model);
    engineRounding.reset();
    if (!posted) {
      EXPECT_FALSE(anyDefined) << "conflict at posting with a defined image";
      continue;
    }
    // (a) the result holds every defined image.
    for (const Sample& s : samples) {
      if (std::isnan(s.image.v) || !surelyOutside(s.image, r)) continue;
      ADD_FAILURE() << "image of " << pointText(s.p) << " = " << static_cast<double>(s.image.v) << " outside "
                    << (r->isAbsent() ? std::string("an absent result")
                                      : text(r->getMin()) + ".." + text(r->getMax()));
      break;
    }
    if (r->isAbsent() || r->getRange().empty()) continue;

    // (b) narrowing back to a part of the result between two images.
    std::vector<double> ends{r->getMin(), r->getMax()};
    for (const Sample& s : samples) {
      const double v = static_cast<double>(s.image.v);
      if (!std::isnan(s.image.v) && std::isfinite(v)) ends.push_back(v);
    }
    std::uniform_int_distribution<std::size_t> which(0, ends.size() - 1);
    double lo = ends[which(rng)];
    double hi = ends[which(rng)];
    if (hi < lo) std::swap(lo, hi);
    lo = std::max(lo, r->getMin());
    hi = std::min(hi, r->getMax());
    SCOPED_TRACE("result narrowed to " + text(lo) + ".." + text(hi));
    if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
    r->setRange(lo, hi);
    engineRounding.reset();
    const bool resultMayBeAbsent = !r->isPresent();
    bool supported = false;
    for (const Sample& s : samples) {
      if (!isFinitePoint(s.p) || s.image.ignored) continue;  // real points only
      const bool support =
          std::isnan(s.image.v) ? c.partial && resultMayBeAbsent : surelyInside(s.image, lo, hi);
      if (!support) continue;
      supported = true;
      if (model.conflict != nullptr) break;
      bool kept = true;
      for (std::size_t i = 0; i < operands.size(); ++i) kept = kept && keeps(operands[i], s.p[i]);
      if (!kept) {
        std::string ranges;
        for (const SFloatVar* v : operands) {
          ranges += v->isAbsent() ? " absent" : " " + text(v->getMin()) + ".." + text(v->getMax());
        }
        ADD_FAILURE() << pointText(s.p) << " with image " << static_cast<double>(s.image.v)
                      << " removed; operands now" << ranges;
        break;
      }
    }
    if (supported) {
      EXPECT_EQ(model.conflict, nullptr) << "conflict though a point supports the narrowed result";
    }
  }
  return built;
}

// A fixed seed per row, so that adding a row leaves the others' boxes alone.
std::uint64_t seedOf(const std::string& name) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const char ch : name) h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
  return h ^ 20270101;
}

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const OracleCase& c : oracleCases()) names.push_back(c.name);
  return names;
}

}  // namespace sfloatoracle

class SFloatIntervalOracle : public ::testing::TestWithParam<std::string> {};

TEST_P(SFloatIntervalOracle, ResultsEncloseTheImageAndNarrowingKeepsEverySupport) {
  constexpr int kBoxes = 120;
  constexpr int kPoints = 10000;
  for (const sfloatoracle::OracleCase& c : sfloatoracle::oracleCases()) {
    if (c.name != GetParam()) continue;
    std::mt19937_64 rng(sfloatoracle::seedOf(c.name));
    const int built = sfloatoracle::runCase(c, rng, kBoxes, kPoints);
    EXPECT_GE(built, kBoxes * 3 / 4);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFloatExpression, SFloatIntervalOracle,
                         ::testing::ValuesIn(sfloatoracle::caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace vorlan
