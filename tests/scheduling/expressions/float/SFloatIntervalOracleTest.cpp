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

#include <algorithm>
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
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/SaturatedHelpers.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/float/SFloatMinMaxExprs.h"
#include "scheduling/expressions/float/SFloatPiecewiseExpr.h"
#include "scheduling/expressions/float/SFloatPowerExprs.h"
#include "scheduling/expressions/float/SFloatSetExprs.h"
#include "scheduling/expressions/float/SFloatTrigExprs.h"
#include "scheduling/expressions/float/SFloatUnaryExprs.h"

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

// How the construction range compares with the second method's.
enum class Second {
  Equal,         // the same ends
  EngineWithin,  // the engine's range within the second one (two doubles of slack)
  EngineHolds,   // the second range within the engine's (two doubles of slack)
  Close,         // the same ends up to a relative 1e-12
};

struct OracleCase {
  std::string name;
  int arity;
  int kind;  // the expected class's kind; other forms of the factory are skipped
  // Builds the class over the operands; `b` is the boolean condition of the
  // rows with `condition` set (operand 0, whose box is [0, 1]).
  std::function<SFloatVar*(SModel&, const std::vector<SFloatVar*>&, SIntegerVar* b)> build;
  std::function<Approx(const Point&)> image;
  // The second method's interval image of the boxes (the presolve's
  // interval arithmetic where it has the function), computed under
  // downward rounding; `optional` tells whether the operands are.
  // No range: nothing to compare on these boxes.
  std::function<std::optional<DoubleInterval>(const Boxes&, bool optional)> second;
  // Whether the function is partial (its result absent outside the domain).
  bool partial = false;
  // Whether an operand box is drawn for this class; the default takes all.
  std::function<bool(int, DoubleInterval)> acceptBox = nullptr;
  Second compare = Second::Equal;
  bool condition = false;
  // Whether the comparison reads the range after posting rather than the
  // range of the construction.
  bool secondAfterPosting = false;
};

// The classes that keep their result off 0 (c / x and the negative powers)
// read a real image of magnitude below 2^-1022 (the engine's smallest
// positive float), 0 at an infinite operand included, as +-2^-1022, and
// their operands as floats of the engine: a subnormal operand is left
// unspecified.
Approx offZeroImage(double x, Approx a) {
  if (x != 0 && std::fabs(x) < kTiny) return ignored();
  if (std::isnan(a.v) || std::fabs(a.v) >= kTiny) return a;
  return {std::copysign(static_cast<long double>(kTiny), a.v), 0};
}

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
  if (c.condition && operand == 0) return {0, 1};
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
    if (c.condition) p[0] = std::bernoulli_distribution(0.5)(rng) ? 1.0 : 0.0;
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

// The domain x != 0 of the partial base: an end exactly at 0 moves to the
// nearest engine float inside.
DoubleInterval offZero(DoubleInterval x) {
  if (x.lo == 0) x.lo = kTiny;
  if (x.hi == 0) x.hi = -kTiny;
  return x.isEmpty() ? DoubleInterval::empty() : x;
}

bool avoidsZero(int, DoubleInterval b) { return !(b.lo <= 0 && 0 <= b.hi); }
bool finiteBox(int, DoubleInterval b) { return std::fabs(b.lo) <= 1e300 && std::fabs(b.hi) <= 1e300; }
double magnitude(const Boxes& b) {
  double m = 0;
  for (const DoubleInterval& x : b) m = std::max({m, std::fabs(x.lo), std::fabs(x.hi)});
  return m;
}

using V = const std::vector<SFloatVar*>&;
using Build = std::function<SFloatVar*(SModel&, V, SIntegerVar*)>;
using Plain = std::function<DoubleInterval(const Boxes&)>;

Build over(std::function<SFloatVar*(SModel&, V)> f) {
  return [f](SModel& m, V x, SIntegerVar*) { return f(m, x); };
}
std::function<std::optional<DoubleInterval>(const Boxes&, bool)> plain(Plain f) {
  return [f](const Boxes& b, bool) { return std::optional<DoubleInterval>(f(b)); };
}

OracleCase row(std::string name, int arity, int kind, Build build, std::function<Approx(const Point&)> image,
               std::function<std::optional<DoubleInterval>(const Boxes&, bool)> second) {
  OracleCase c;
  c.name = std::move(name);
  c.arity = arity;
  c.kind = kind;
  c.build = std::move(build);
  c.image = std::move(image);
  c.second = std::move(second);
  return c;
}

constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// tan x, undefined within 1e-6 of a pole; a point whose distance to the
// nearest pole is within the error of the engine's double computation of
// it is left unspecified.
Approx tanImage(double x) {
  const long double k = std::round((static_cast<long double>(x) - kPiL / 2) / kPiL);
  const long double d = std::fabs(static_cast<long double>(x) - kPiL / 2 - k * kPiL);
  const long double band = 1e-12L + std::fabs(static_cast<long double>(x)) * 1e-15L;
  if (d < 1e-6L - band) return undefined();
  if (d <= 1e-6L + band) return ignored();
  return library(std::tan(static_cast<long double>(x)));
}

// A piecewise-linear function with a jump at 0 (the later value wins
// there), defined on [-5, 20].
const std::vector<double> kPieceXs{-5, 0, 0, 10, 20};
const std::vector<double> kPieceYs{3, 1, -2, 100, 0.5};

Approx pieceImage(double x) {
  if (!(x >= kPieceXs.front() && x <= kPieceXs.back())) return undefined();
  long double v = kPieceYs.back();
  for (std::size_t i = 1; i < kPieceXs.size(); ++i) {
    if (x < kPieceXs[i]) {
      const long double x0 = kPieceXs[i - 1], y0 = kPieceYs[i - 1];
      v = (static_cast<long double>(kPieceYs[i]) - y0) * (x - x0) / (kPieceXs[i] - x0) + y0;
      break;
    }
  }
  return {v, 1e-15L * (1 + std::fabs(v))};
}

// The real hull of the function over the box within its domain: its values
// at the box's ends and at the breakpoints inside.
DoubleInterval pieceHull(DoubleInterval b) {
  const double lo = std::max(b.lo, kPieceXs.front());
  const double hi = std::min(b.hi, kPieceXs.back());
  if (!(lo <= hi)) return DoubleInterval::empty();
  long double mn = pieceImage(lo).v, mx = mn;
  const auto add = [&](long double v) {
    mn = std::min(mn, v);
    mx = std::max(mx, v);
  };
  add(pieceImage(hi).v);
  // A value before a jump is the limit from the left: reached only when
  // the box extends left of the breakpoint.
  for (std::size_t i = 0; i < kPieceXs.size(); ++i) {
    const bool beforeJump = i + 1 < kPieceXs.size() && kPieceXs[i + 1] == kPieceXs[i];
    if (lo <= kPieceXs[i] && kPieceXs[i] <= hi && (!beforeJump || lo < kPieceXs[i])) add(kPieceYs[i]);
  }
  return {static_cast<double>(mn), static_cast<double>(mx)};
}

DoubleInterval minOf(DoubleInterval a, DoubleInterval b) { return {std::min(a.lo, b.lo), std::min(a.hi, b.hi)}; }
DoubleInterval maxOf(DoubleInterval a, DoubleInterval b) { return {std::max(a.lo, b.lo), std::max(a.hi, b.hi)}; }

std::vector<OracleCase> oracleCases() {
  std::vector<OracleCase> cases;
  const auto push = [&cases](OracleCase c) -> OracleCase& {
    cases.push_back(std::move(c));
    return cases.back();
  };
  push(row("plus", 2, 1, over([](SModel& m, V x) { return m.createFloatPlus(x[0], x[1]); }),
           [](const Point& p) { return exact(static_cast<long double>(p[0]) + p[1]); },
           plain([](const Boxes& b) { return addDoubleIntervals(b[0], b[1]); })));
  push(row("times", 2, 2, over([](SModel& m, V x) { return m.createFloatTimes(x[0], x[1]); }),
           [](const Point& p) { return exact(static_cast<long double>(p[0]) * p[1]); },
           plain([](const Boxes& b) { return multiplyDoubleIntervals(b[0], b[1]); })));
  // A divisor range holding 0 sends the factory to x * (1 / y).
  push(row("divide", 2, 4, over([](SModel& m, V x) { return m.createFloatDivide(x[0], x[1]); }),
           [](const Point& p) { return exact(static_cast<long double>(p[0]) / p[1]); },
           plain([](const Boxes& b) { return divideDoubleIntervals(b[0], b[1]); })))
      .acceptBox = [](int i, DoubleInterval b) { return i == 0 || avoidsZero(i, b); };
  push(row("abs", 1, 5, over([](SModel& m, V x) { return m.createFloatAbs(x[0]); }),
           [](const Point& p) { return exact(std::fabs(static_cast<long double>(p[0]))); },
           plain([](const Boxes& b) { return absInterval(b[0]); })));
  push(row("square", 1, 6, over([](SModel& m, V x) { return m.createFloatSquare(x[0]); }),
           [](const Point& p) { return exact(static_cast<long double>(p[0]) * p[0]); },
           plain([](const Boxes& b) { return squareInterval(b[0]); })));
  push(row("sqrt", 1, 7, over([](SModel& m, V x) { return constructed<SFloatSqrtExpr>(m, x[0])->result; }),
           [](const Point& p) { return p[0] >= 0 ? exact(std::sqrt(static_cast<long double>(p[0]))) : undefined(); },
           plain([](const Boxes& b) { return sqrtInterval(b[0]); })))
      .partial = true;
  push(row("exp", 1, 11, over([](SModel& m, V x) { return m.createExp(x[0]); }),
           [](const Point& p) { return library(std::exp(static_cast<long double>(p[0]))); },
           plain([](const Boxes& b) { return expInterval(b[0]); })));
  // The engine's positive floats start at 2^-1022 (its nextUp of 0): the
  // logarithm's operand range is raised to 2^-1022 before the image is
  // taken, so the result's lower end is log(2^-1022) where the presolve's
  // logarithm reaches minus infinity at 0, and a subnormal operand is left
  // unspecified (its presence rule reads it as positive, its image as
  // below the result).
  push(row("log", 1, 12, over([](SModel& m, V x) { return m.createLog(x[0]); }),
           [](const Point& p) {
             if (p[0] <= 0) return undefined();
             return p[0] >= kTiny ? library(std::log(static_cast<long double>(p[0]))) : ignored();
           },
           plain([](const Boxes& b) { return logInterval(raisedTo(b[0], kTiny)); })))
      .partial = true;

  // Trigonometric functions. The presolve has the sine and the tangent but
  // no cosine. The engine's cosine takes the library's cosine at the box's
  // ends: it lies within the presolve's sine of the box shifted by a
  // quarter period (outward), which is wider. The engine's sine is the
  // cosine of the box shifted by a quarter period (outward): it holds the
  // presolve's sine of the box itself. Beyond 1e15 the presolve gives the
  // whole of [-1, 1] without looking: nothing is compared there.
  push(row("cos", 1, 8, over([](SModel& m, V x) { return m.createCos(x[0]); }),
           [](const Point& p) { return library(std::cos(static_cast<long double>(p[0]))); },
           [](const Boxes& b, bool) -> std::optional<DoubleInterval> {
             if (magnitude(b) > 1e15) return std::nullopt;
             return DoubleInterval::sin(addDoubleIntervals(b[0], {1.5707963267948966, 1.570796326794897}));
           }))
      .compare = Second::EngineWithin;
  push(row("sin", 1, 9, over([](SModel& m, V x) { return m.createSin(x[0]); }),
           [](const Point& p) { return library(std::sin(static_cast<long double>(p[0]))); },
           [](const Boxes& b, bool) -> std::optional<DoubleInterval> {
             if (magnitude(b) > 1e15) return std::nullopt;
             return DoubleInterval::sin(b[0]);
           }))
      .compare = Second::EngineHolds;
  // The engine's tangent moves an end on a pole one double inward and reads
  // an end at exactly 0 as exactly 0: it lies within the presolve's
  // tangent, which gives the whole line near a pole.
  {
    OracleCase& c = push(row("tan", 1, 10, over([](SModel& m, V x) { return m.createTan(x[0]); }),
                             [](const Point& p) { return tanImage(p[0]); },
                             plain([](const Boxes& b) { return DoubleInterval::tan(b[0]); })));
    c.compare = Second::EngineWithin;
    c.partial = true;
  }

  // Powers and the constant division: the presolve's power of the box
  // within the class's domain (a negative float power's operand raised to
  // 2^-1022 and its result kept at or above 2^-1022; an end exactly at 0
  // moved inward for x != 0).
  for (const double n : {3.0, 4.0}) {
    push(row("powInt" + std::to_string(static_cast<int>(n)), 1, 15,
             over([n](SModel& m, V x) { return m.createPow(x[0], n); }),
             [n](const Point& p) { return library(std::pow(static_cast<long double>(p[0]), static_cast<long double>(n))); },
             plain([n](const Boxes& b) { return powInterval(b[0], {n, n}); })));
  }
  for (const double n : {-2.0, -3.0}) {
    OracleCase& c = push(row("powNegInt" + std::to_string(static_cast<int>(-n)), 1, 16,
                             over([n](SModel& m, V x) { return m.createPow(x[0], n); }),
                             [n](const Point& p) {
                               if (p[0] == 0) return undefined();
                               return offZeroImage(
                                   p[0], library(std::pow(static_cast<long double>(p[0]), static_cast<long double>(n))));
                             },
                             [n](const Boxes& b, bool) -> std::optional<DoubleInterval> {
                               // A box holding no engine float but 0 is not compared.
                               const DoubleInterval d = offZero(b[0]);
                               if (d.isEmpty()) return std::nullopt;
                               const DoubleInterval r = powInterval(d, {n, n});
                               // An even power starts at 2^-1022.
                               return n == -2.0 ? intersectDoubleIntervals(r, {kTiny, kInf}) : r;
                             }));
    c.partial = true;
  }
  for (const double e : {0.7, 2.5}) {
    OracleCase& c = push(row("powFloat" + std::to_string(static_cast<int>(e * 10)), 1, 13,
                             over([e](SModel& m, V x) { return m.createPow(x[0], e); }),
                             [e](const Point& p) {
                               if (p[0] < 0) return undefined();
                               return library(std::pow(static_cast<long double>(p[0]), static_cast<long double>(e)));
                             },
                             plain([e](const Boxes& b) { return powInterval(raisedTo(b[0], 0), {e, e}); })));
    c.partial = true;
  }
  for (const double e : {-0.5, -1.5}) {
    OracleCase& c = push(row("powNegFloat" + std::to_string(static_cast<int>(-e * 10)), 1, 14,
                             over([e](SModel& m, V x) { return m.createPow(x[0], e); }),
                             [e](const Point& p) {
                               if (p[0] <= 0) return undefined();
                               if (p[0] < kTiny) return ignored();  // as the logarithm's
                               return offZeroImage(
                                   p[0], library(std::pow(static_cast<long double>(p[0]), static_cast<long double>(e))));
                             },
                             plain([e](const Boxes& b) {
                               return intersectDoubleIntervals(powInterval(raisedTo(b[0], kTiny), {e, e}), {kTiny, kInf});
                             })));
    c.partial = true;
  }
  for (const double k : {2.5, -3.0}) {
    OracleCase& c = push(row(k > 0 ? "cstDivide" : "cstDivideNegative", 1, 3,
                             over([k](SModel& m, V x) { return m.createConstantDivide(k, x[0]); }),
                             [k](const Point& p) {
                               return p[0] == 0 ? undefined() : offZeroImage(p[0], exact(k / static_cast<long double>(p[0])));
                             },
                             [k](const Boxes& b, bool) -> std::optional<DoubleInterval> {
                               const DoubleInterval d = offZero(b[0]);
                               if (d.isEmpty()) return std::nullopt;
                               return divideDoubleIntervals({k, k}, d);
                             }));
    c.partial = true;
  }
  for (const double k : {0.5, 2.5}) {
    OracleCase& c = push(row("cstPow" + std::to_string(static_cast<int>(k * 10)), 1, 17,
                             over([k](SModel& m, V x) { return m.createConstantPow(k, x[0]); }),
                             [k](const Point& p) {
                               return library(std::pow(static_cast<long double>(k), static_cast<long double>(p[0])));
                             },
                             plain([k](const Boxes& b) { return powInterval({k, k}, b[0]); })));
    // The translation builds it over exponents that are never negative.
    c.acceptBox = [](int, DoubleInterval b) { return b.lo >= 0; };
  }

  // Minimum, maximum and conditional: the exact interval minimum, maximum
  // and hull (no rounding), the presolve having none of them.
  const double c15 = 1.5;
  push(row("minCst", 1, 18, over([c15](SModel& m, V x) { return m.createFloatMinConstant(x[0], c15); }),
           [c15](const Point& p) { return exact(std::min<long double>(p[0], c15)); },
           plain([c15](const Boxes& b) { return minOf(b[0], {c15, c15}); })))
      .acceptBox = [c15](int, DoubleInterval b) { return b.lo < c15 && c15 < b.hi; };
  push(row("maxCst", 1, 19, over([c15](SModel& m, V x) { return m.createFloatMaxConstant(x[0], c15); }),
           [c15](const Point& p) { return exact(std::max<long double>(p[0], c15)); },
           plain([c15](const Boxes& b) { return maxOf(b[0], {c15, c15}); })))
      .acceptBox = [c15](int, DoubleInterval b) { return b.lo < c15 && c15 < b.hi; };
  push(row("min", 2, 20, over([](SModel& m, V x) { return m.createFloatMin(x[0], x[1]); }),
           [](const Point& p) { return exact(std::min<long double>(p[0], p[1])); },
           plain([](const Boxes& b) { return minOf(b[0], b[1]); })));
  push(row("max", 2, 21, over([](SModel& m, V x) { return m.createFloatMax(x[0], x[1]); }),
           [](const Point& p) { return exact(std::max<long double>(p[0], p[1])); },
           plain([](const Boxes& b) { return maxOf(b[0], b[1]); })));
  push(row("if", 3, 22, [](SModel& m, V x, SIntegerVar* b) { return m.createFloatIf(b, x[1], x[2]); },
           [](const Point& p) { return exact(p[0] == 1 ? p[1] : p[2]); },
           plain([](const Boxes& b) { return hullDoubleIntervals(b[1], b[2]); })))
      .condition = true;
  // Over members: with optional members none is present at construction,
  // and the range is the hull of all of them.
  push(row("setMin", 4, 23, over([](SModel& m, V x) { return m.createFloatMinPresent(x); }),
           [](const Point& p) { return exact(*std::min_element(p.begin(), p.end())); },
           [](const Boxes& b, bool optional) -> std::optional<DoubleInterval> {
             DoubleInterval r = b[0];
             for (const DoubleInterval& x : b) r = optional ? hullDoubleIntervals(r, x) : minOf(r, x);
             return r;
           }));
  push(row("setMax", 4, 24, over([](SModel& m, V x) { return m.createFloatMaxPresent(x); }),
           [](const Point& p) { return exact(*std::max_element(p.begin(), p.end())); },
           [](const Boxes& b, bool optional) -> std::optional<DoubleInterval> {
             DoubleInterval r = b[0];
             for (const DoubleInterval& x : b) r = optional ? hullDoubleIntervals(r, x) : maxOf(r, x);
             return r;
           }));
  // Sums over members: the presolve's outward sum of the contributions (an
  // optional member adds 0 or its range). The safe form, for members with
  // an infinite end, sets no range at construction.
  const auto sumImage = [](const Point& p) {
    long double v = 0, size = 0;
    for (const double x : p) {
      v += x;
      size += std::fabs(static_cast<long double>(x));
    }
    return Approx{v, size * 0x1p-60L};
  };
  push(row("setSum", 5, 25, over([](SModel& m, V x) { return m.createFloatSum(x); }), sumImage,
           [](const Boxes& b, bool optional) -> std::optional<DoubleInterval> {
             DoubleInterval r{0, 0};
             for (const DoubleInterval& x : b) r = addDoubleIntervals(r, optional ? hullDoubleIntervals(x, {0, 0}) : x);
             return r;
           }))
      .acceptBox = finiteBox;
  push(row("setSumSafe", 3, 26, over([](SModel& m, V x) { return m.createFloatSum(x); }), sumImage,
           plain([](const Boxes&) { return DoubleInterval{-kInf, kInf}; })))
      .acceptBox = [](int i, DoubleInterval b) { return i != 0 || std::isinf(b.lo) || std::isinf(b.hi); };
  // Piecewise: the real hull over the box within the domain, compared once
  // posted (the construction bounds the result by every breakpoint value).
  {
    OracleCase& c = push(row("piecewise", 1, 30,
                             over([](SModel& m, V x) {
                               return m.createFloatAtConstantPiecewise(m.createConstantPiecewise(kPieceXs, kPieceYs), x[0]);
                             }),
                             [](const Point& p) { return pieceImage(p[0]); },
                             plain([](const Boxes& b) { return pieceHull(b[0]); })));
    c.partial = true;
    c.compare = Second::Close;
    c.secondAfterPosting = true;
  }
  return cases;
}

double stepped(double v, int steps, double toward) {
  for (int i = 0; i < steps; ++i) v = std::nextafter(v, toward);
  return v;
}

void compareSecond(const OracleCase& c, SFloatRange got, DoubleInterval expected) {
  SCOPED_TRACE("second method " + text(expected.lo) + ".." + text(expected.hi));
  if (expected.isEmpty()) {
    EXPECT_TRUE(got.empty()) << text(got.min) << ".." << text(got.max);
    return;
  }
  switch (c.compare) {
    case Second::Equal:
      EXPECT_EQ(got.min, expected.lo);
      EXPECT_EQ(got.max, expected.hi);
      break;
    case Second::EngineWithin:
      EXPECT_GE(got.min, stepped(expected.lo, 2, -kInf));
      EXPECT_LE(got.max, stepped(expected.hi, 2, kInf));
      break;
    case Second::EngineHolds:
      EXPECT_LE(got.min, stepped(expected.lo, 2, kInf));
      EXPECT_GE(got.max, stepped(expected.hi, 2, -kInf));
      break;
    case Second::Close:
      EXPECT_NEAR(got.min, expected.lo, 1e-12 * std::max(1.0, std::fabs(expected.lo)));
      EXPECT_NEAR(got.max, expected.hi, 1e-12 * std::max(1.0, std::fabs(expected.hi)));
      break;
  }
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
    SIntegerVar* condition = c.condition ? model.createIntegerVar(optionalOperands, 0, 1) : nullptr;
    SFloatVar* r = nullptr;
    try {
      r = c.build(model, operands, condition);
    } catch (const SError&) {
      continue;  // another form, not built yet; the count below catches a refused class
    }
    SFloatExpr* e = floatExprOf(r);
    // A box the factory reads otherwise (a point, a zero divisor) gets a
    // simpler form, not checked here.
    if (e == nullptr || e->exprKind() != c.kind) continue;
    ++built;
    engineRounding.reset();

    // (c) the construction range against the second method's.
    std::optional<DoubleInterval> expected;
    {
      const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
      expected = c.second(boxes, optionalOperands);
    }
    if (expected && !c.secondAfterPosting && !r->isAbsent()) compareSecond(c, r->getRange(), *expected);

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
    if (expected && c.secondAfterPosting) compareSecond(c, r->getRange(), *expected);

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
      for (std::size_t i = 0; i < operands.size(); ++i) {
        if (condition != nullptr && i == 0) {
          kept = kept && !condition->isAbsent() && condition->getMin() <= s.p[0] && s.p[0] <= condition->getMax();
        } else {
          kept = kept && keeps(operands[i], s.p[i]);
        }
      }
      if (!kept) {
        std::string ranges;
        for (std::size_t i = 0; i < operands.size(); ++i) {
          if (condition != nullptr && i == 0) {
            ranges += condition->isAbsent() ? " absent"
                                            : " " + std::to_string(condition->getMin()) + ".." +
                                                  std::to_string(condition->getMax());
            continue;
          }
          const SFloatVar* v = operands[i];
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
  // Fewer boxes under the sanitizers, which run the rows many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  constexpr int kBoxes = 40;
#else
  constexpr int kBoxes = 120;
#endif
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
