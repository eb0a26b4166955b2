// A soundness oracle of the whole solve road through the C interface,
// shared by the test (a few thousand models) and the long run among the
// benchmark programs (any number of models).
//
// RandomModel draws a small model from a seed: 2 to 6 boolean, integer
// (domains inside [-3, 3]) or float decisions, 0 to 2 constraints and 1 or 2
// objectives over every scalar operator and the at of constant arrays,
// arrays of expressions, arrays of decisions and constant matrices, with
// constants such as 1e-7, 0, -0.0 and the infinities (integer ones as
// constants, IEEE ones as 1 / 0).
// Sometimes a scalar sub-expression is a call of a lambda function of 1 or 2
// arguments (booleans, integers or floats drawn like any operand) whose body
// is drawn from the same scalar operators, without at: its leaves are its
// arguments, sometimes a decision (a free variable of the body), and in a
// body a call of another lambda nested once more. Whether a call is drawn
// comes from a stream of its own, so that a seed drawn without calls
// (Settings::calls) draws the model it drew before calls were drawn.
// Outside bodies, a scalar sub-expression is sometimes a query over values
// read as a collection: the count of a distinct, a union or an
// intersection of arrays (of expressions, of decisions or constant), a
// sum, product, minimum or maximum of such an array or of a lambda over
// it, an element of a sorted array, or whether such a collection contains
// a value. Whether one is drawn comes from a third stream (Settings::
// collections), so a seed drawn without them draws the model it drew
// before.
// Outside bodies, a scalar sub-expression is sometimes wide: a sum, a
// weighted sum, a minimum or a maximum (integer, or weighted by doubles),
// an xor, an and or an or of 9 to 70 terms, each a nonlinear term of a
// decision or a comparison of one with a constant, so that the presolve
// keeps many of them apart and the incremental n-ary handlers meet child
// counts beyond one machine word. Whether one is drawn comes from a fourth
// stream (Settings::wide), with the same promise as the third.
// After the objectives, a model sometimes gets 1 to 3 more constraints of
// the forms the local search's rules network takes: an or, a nand, an
// implication or an xor of two boolean decisions written in their usual
// forms, a sum of three or four booleans compared with a constant, or a
// linear comparison of two or three integral decisions with coefficients
// in [-3, 3], sometimes with a parameter term (a boolean decision, or a
// constant array read at an integral decision, times a coefficient). They
// are drawn wholly from a fifth stream (Settings::rules), so a seed drawn
// without them draws the model it drew before, and with them that model
// and the added constraints.
// An objective sometimes gets 1 or 2 more terms that pull a min, max, abs
// or convex piecewise result towards its relation (a weight times abs(x -
// c), max(x, y) or a convex piecewise function of x where the objective is
// minimised, min(x, y) where it is maximised, x and y decisions), the
// terms the mixed-integer presolve relaxes to linear rows. They are drawn
// wholly from a sixth stream (Settings::directedTerms), with the promise of
// the fifth.
// Settings::continuous makes every decision of this family a float (the
// same draw, only the decisions' kinds differ), the models the continuous
// nonlinear engine takes whole; Settings::nlpAlone and nlpPrimalSolver run
// that engine alone and force its local solver.
// The same seed builds the same expressions, with the same indices, into any
// optimizer.
// The mixed family (SoundnessMixedModels.h, Settings::mixed) is apart:
// linear models of booleans and floats, whose true optimum enumerating the
// booleans and solving an LP for each gives, checked by MixedCheck below.
// So is the black-box family (SoundnessBlackBoxModels.h, Settings::
// blackBox): models around one surrogate-enabled host function, checked by
// BlackBoxCheck below against the host's own values at every point.
//
// checkModel brute-forces the model with the library's own evaluator: a
// reference optimizer, closed without preprocessing, gets every point of the
// decision space set on its solution and its expression values read back.
// Integer and boolean decisions enumerate their whole domain; a float
// decision enumerates a few points of its domain (its bounds and the middle),
// so for a model with floats only what a grid point shows is claimed. The
// model is then closed, solved with an iteration limit, saved and loaded
// again, and its inconsistency core computed, in a second optimizer; every
// claim made on the way must hold against the brute force:
//  - a close that reports INCONSISTENT, and an inconsistency core, leave no
//    feasible point;
//  - no objective bound read after the close or the solve excludes a
//    feasible value (lexicographically: the bound of a later objective
//    holds among the points optimal for the earlier ones);
//  - the status after the solve agrees with the returned point: FEASIBLE
//    only if it violates nothing and every objective is defined, OPTIMAL
//    only at the brute-force optimum within the gap limit (for a model with
//    floats: no grid point lexicographically better), INFEASIBLE only if it
//    violates something;
//  - every value read through the solution (but in lambda bodies, which
//    have none) equals the reference's value at the same decision values;
//  - with Settings::optimalMeetsBound, an OPTIMAL status of a single
//    integral objective comes with a bound within the gap limit of its
//    value (with optimalMeetsBoundWithFloats, of any objective: a local
//    optimum of a continuous solver proves nothing);
//  - the status, the values and the bounds after a save and a load are
//    those before.
// Nothing here depends on GoogleTest: failures come back as texts.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/SoundnessBlackBoxModels.h"
#include "api/SoundnessMixedModels.h"
#include "api/SoundnessSetTerms.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::soundness {

enum class Kind { Bool, Int, Double };

// One expression of a generated model and its text.
struct Built {
  int expr;
  std::string text;
  Kind kind;
};

// A decision and the values the brute force gives it (its whole domain, or
// the grid of a float decision).
struct Decision {
  int expr;
  Kind kind;
  std::vector<double> points;
};

struct Objective {
  int expr;
  bool maximize;
  bool integral;  // boolean or integer valued
};

// The shortest text that reads back as the same double ("-0" for -0.0).
inline std::string numberText(double x) {
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buffer[32];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, x);
    if (std::strtod(buffer, nullptr) == x) break;
  }
  return buffer;
}

inline std::string intText(std::int64_t v) {
  if (v == std::numeric_limits<std::int64_t>::max()) return "+intinf";
  if (v == std::numeric_limits<std::int64_t>::min() + 1) return "-intinf";
  return std::to_string(v);
}

// A set decision over 0 .. universe - 1; the brute force gives it every
// subset, a bit mask of its members.
struct SetDecision {
  int expr;
  int universe;
  std::string name;
};

// A list decision over 0 .. domain - 1; the brute force gives it every
// sequence of distinct values (its points are indices into `sequences`,
// shortest first).
struct ListDecision {
  int expr;
  int domain;
  std::string name;
  std::vector<std::vector<int>> sequences;

  // The index of `items` among the sequences, -1 when it is none of them.
  int indexOf(const std::vector<int>& items) const {
    for (std::size_t k = 0; k < sequences.size(); ++k) {
      if (sequences[k] == items) return static_cast<int>(k);
    }
    return -1;
  }
};

// Every sequence of distinct values of 0 .. domain - 1, by length, then in
// lexicographic order.
inline std::vector<std::vector<int>> sequencesOf(int domain) {
  std::vector<std::vector<int>> all = {{}};
  for (std::size_t from = 0; from < all.size(); ++from) {
    if (static_cast<int>(all[from].size()) == domain) continue;
    for (int v = 0; v < domain; ++v) {
      if (std::find(all[from].begin(), all[from].end(), v) != all[from].end()) continue;
      std::vector<int> next = all[from];
      next.push_back(v);
      all.push_back(std::move(next));
    }
  }
  return all;
}

// What the checks read of a model written into an optimizer: its decisions,
// constraints and objectives, the terms the oracle evaluates by itself, and
// its text. The random models derive from it, and so may models written by
// hand.
class ModelRecord {
public:
  virtual ~ModelRecord() = default;

  const std::vector<Decision>& decisions() const { return decisions_; }
  const std::vector<SetDecision>& setDecisions() const { return setDecisions_; }
  const std::vector<ListDecision>& listDecisions() const { return listDecisions_; }
  const std::vector<int>& constraints() const { return constraints_; }
  const std::vector<Objective>& objectives() const { return objectives_; }
  const std::vector<Term>& terms() const { return terms_; }
  bool hasFloats() const { return hasFloats_; }
  bool hasCalls() const { return nbArguments_ > 0; }
  // Whether a nested conditional of one decision in the piecewise shape
  // was drawn.
  bool hasPiecewiseShapes() const { return nbPiecewiseShapes_ > 0; }
  // Whether an objective got terms pulling a result towards its relation.
  bool hasDirectedTerms() const { return nbDirectedTerms_ > 0; }
  // The constraints of the rules network's forms among constraints().
  int nbRuleConstraints() const { return nbRuleConstraints_; }
  // Whether a constraint ties the list decisions (all over one domain) by
  // a partition of it: every point where some value is in no list or in
  // two is infeasible, and the brute force enumerates only the others.
  bool listsPartitionDomain() const { return listsPartitionDomain_; }
  // Whether a constraint ties the set decisions (all over one universe) by
  // a partition of it (1) or keeps them disjoint (2), 0 when none does: the
  // brute force then enumerates only the assignments of each value to one
  // set (or to none under disjoint), every other point breaking it.
  int setsCoverUniverse() const { return setsCoverUniverse_; }
  std::string text() const { return text_.str(); }

protected:
  // A new set decision named s<k>, written into the text.
  int addSet(SetTermWriter& writer, int universe) {
    const int slot = static_cast<int>(setDecisions_.size());
    const std::string name = "s" + std::to_string(slot);
    const int t = writer.set(universe, slot, name);
    setDecisions_.push_back({writer[t].expr, universe, name});
    text_ << name << " = set(" << universe << ")\n";
    return t;
  }

  // A new list decision named l<k>, written into the text.
  int addList(SetTermWriter& writer, int domain) {
    const int slot = static_cast<int>(listDecisions_.size());
    const std::string name = "l" + std::to_string(slot);
    const int t = writer.list(domain, slot, name);
    listDecisions_.push_back({writer[t].expr, domain, name, sequencesOf(domain)});
    text_ << name << " = list(" << domain << ")\n";
    return t;
  }

  void constrainTerm(VnOptimizer* o, int t) {
    const Term& term = terms_[static_cast<std::size_t>(t)];
    vn_add_constraint(o, term.expr);
    constraints_.push_back(term.expr);
    text_ << "constraint " << term.text << "\n";
  }

  void objectiveTerm(VnOptimizer* o, int t, bool maximize) {
    const Term& term = terms_[static_cast<std::size_t>(t)];
    vn_add_objective(o, term.expr, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    objectives_.push_back({term.expr, maximize, term.integral});
    text_ << (maximize ? "maximize " : "minimize ") << term.text << "\n";
  }

  std::vector<Decision> decisions_;
  std::vector<std::string> names_;  // per scalar decision
  std::vector<SetDecision> setDecisions_;
  std::vector<ListDecision> listDecisions_;
  std::vector<int> constraints_;
  std::vector<Objective> objectives_;
  std::vector<Term> terms_;  // empty but in models with set or list decisions
  bool hasFloats_ = false;
  bool listsPartitionDomain_ = false;
  int setsCoverUniverse_ = 0;
  std::ostringstream text_;
  int nbRuleConstraints_ = 0;
  int nbArguments_ = 0;  // lambda arguments drawn
  int nbPiecewiseShapes_ = 0;
  int nbDirectedTerms_ = 0;
};

// Builds one random model into an optimizer in state Modeling and keeps its
// text. Operands are drawn before the call that takes them, so that the
// model drawn from a seed does not depend on the compiler's argument order.
class RandomModel : public ModelRecord {
public:
  // Decision spaces hold at most this many points.
  static constexpr int kMaxPoints = 96;
  // The decision spaces of the set family, whose subsets are many more.
  static constexpr int kMaxSetBits = 10;

  // Without `calls` no call is drawn: the model a seed drew before calls
  // were drawn.
  // With `sets`, the model of the set family the seed draws instead; with
  // `lists`, that of the list family; with `routes`, that of the route
  // family (with `cvrp` too, its capacitated routing shape).
  // Without `piecewise` no conditional of the piecewise shape is drawn.
  // With `continuous`, every decision of the default family is a float
  // (drawn from the same stream: only the decisions' kinds differ from the
  // model the seed draws without it). With `fleets` (and `routes` and
  // `cvrp`), the capacitated shape has two trucks whose capacities, and
  // sometimes depot legs, differ, drawn from a stream of their own.
  // Without `directedTerms` no objective gets terms pulling a result
  // towards its relation.
  RandomModel(VnOptimizer* o, std::uint32_t seed, bool calls = true, bool collections = true, bool wide = true,
              bool rules = true, bool sets = false, bool lists = false, bool routes = false, bool cvrp = false,
              bool piecewise = true, bool continuous = false, bool fleets = false, bool packing = false,
              bool timeWindows = false, bool directedTerms = true, bool integerPacking = false)
      : o_(o),
        random_(seed),
        calls_(seed ^ 0x9e3779b9u),
        drawsCalls_(calls),
        collections_(seed ^ 0x85ebca6bu),
        drawsCollections_(collections),
        wide_(seed ^ 0xc2b2ae35u),
        drawsWide_(wide),
        rules_(seed ^ 0x27d4eb2fu),
        drawsRules_(rules),
        piecewise_(seed ^ 0x165667b1u),
        drawsPiecewise_(piecewise),
        continuous_(continuous),
        fleets_(seed ^ 0xd3a2646cu),
        drawsFleets_(fleets),
        windows_(seed ^ 0xfd7046c5u),
        drawsWindows_(timeWindows),
        directed_(seed ^ 0x2545f491u),
        drawsDirected_(directedTerms),
        loads_(seed ^ 0x7f4a7c15u) {
    if (integerPacking) {
      buildIntegerPacking();
    } else if (packing) {
      buildPacking();
    } else if (routes && cvrp) {
      buildCvrp();
    } else if (routes) {
      buildRoutes();
    } else if (lists) {
      buildLists();
    } else if (sets) {
      buildSets();
    } else {
      build();
    }
  }

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  // A bin capacity for items of weight `total` in all, the heaviest
  // `heaviest`: from below the heaviest item (nothing fits it) to the whole
  // weight, most between the even share and twice it.
  std::int64_t packingCapacity(std::int64_t total, std::int64_t heaviest, int nbBins) {
    const std::int64_t even = (total + nbBins - 1) / nbBins;
    const int kind = draw(0, 9);
    if (kind == 0) return std::max<std::int64_t>(1, heaviest - 1);
    if (kind == 1) return total;
    return std::max(heaviest, even + draw(-1, static_cast<int>(even)));
  }
  bool chance(int percent) { return draw(0, 99) < percent; }
  // Whether a scalar sub-expression is a call: rarer at the top, more often
  // inside a body, and never more than two calls deep.
  bool drawCall() {
    if (!drawsCalls_ || scopes_.size() >= 2) return false;
    const int percent = scopes_.empty() ? 7 : 20;
    return std::uniform_int_distribution<int>(0, 99)(calls_) < percent;
  }
  // Whether a scalar sub-expression outside bodies is a collection query.
  bool drawCollection() {
    if (!drawsCollections_ || !scopes_.empty()) return false;
    return std::uniform_int_distribution<int>(0, 99)(collections_) < 8;
  }
  // Whether a scalar sub-expression outside bodies is a wide n-ary one
  // (only in models with an integral decision, which its terms read).
  bool drawWide() {
    if (!drawsWide_ || !scopes_.empty() || !hasIntegralDecision()) return false;
    return std::uniform_int_distribution<int>(0, 99)(wide_) < 5;
  }
  // Whether a double sub-expression outside bodies is a nested conditional
  // of one decision in the piecewise shape.
  bool drawPiecewise() {
    if (!drawsPiecewise_ || !scopes_.empty()) return false;
    return std::uniform_int_distribution<int>(0, 99)(piecewise_) < 6;
  }
  int intConstant(std::int64_t v) { return vn_create_int_constant(o_, v); }
  int doubleConstant(double v) { return vn_create_double_constant(o_, v); }

  void build() {
    const int n = draw(2, 6);
    const bool floats = chance(30) || continuous_;
    int budget = kMaxPoints;
    for (int i = 0; i < n; ++i) {
      // Leave at least two points to each decision still to come.
      const int room = std::max(1, budget >> (n - i - 1));
      const int size = addDecision(i, floats, room);
      budget = std::max(1, budget / size);
    }
    const int constraints = draw(0, 2);
    for (int i = 0; i < constraints; ++i) {
      const Built c = boolExpr(2);
      vn_add_constraint(o_, c.expr);
      constraints_.push_back(c.expr);
      text_ << "constraint " << c.text << "\n";
    }
    const int objectives = chance(30) ? 2 : 1;
    for (int i = 0; i < objectives; ++i) {
      const int depth = draw(2, 3);
      const Built drawn = chance(55) ? intExpr(depth) : doubleExpr(depth);
      const bool maximize = chance(50);
      const Built f = withDirectedTerms(drawn, maximize);
      vn_add_objective(o_, f.expr, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
      objectives_.push_back({f.expr, maximize, f.kind != Kind::Double});
      text_ << (maximize ? "maximize " : "minimize ") << f.text << "\n";
    }
    addRuleConstraints();
  }

  int drawDirected(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(directed_); }

  // f, sometimes plus 1 or 2 weighted terms whose result the objective
  // pushes towards its relation (a minimised abs, max or convex piecewise
  // function, a maximised min) over the numeric decisions.
  Built withDirectedTerms(const Built& f, bool maximize) {
    if (!drawsDirected_ || drawDirected(0, 99) >= 30) return f;
    std::vector<std::size_t> numeric;
    for (std::size_t i = 0; i < decisions_.size(); ++i) {
      if (decisions_[i].kind != Kind::Bool) numeric.push_back(i);
    }
    if (numeric.empty()) return f;
    const auto pick = [&]() {
      const std::size_t i = numeric[static_cast<std::size_t>(drawDirected(0, static_cast<int>(numeric.size()) - 1))];
      return Built{decisions_[i].expr, names_[i], decisions_[i].kind};
    };
    std::vector<Built> parts{f};
    Kind kind = f.kind;
    const int terms = drawDirected(1, 2);
    for (int t = 0; t < terms; ++t) {
      const int op = drawDirected(0, 3);
      const Built x = pick();
      Built term;
      if (op == 0) {
        const int c = drawDirected(-2, 2);
        term = make(VN_OPERATOR_ABS, "abs", {make(VN_OPERATOR_SUB, "sub", {x, {intConstant(c), std::to_string(c), Kind::Int}}, x.kind)}, x.kind);
      } else if (op == 1 || op == 2) {
        const Built y = pick();
        term = make(op == 1 ? VN_OPERATOR_MAX : VN_OPERATOR_MIN, op == 1 ? "max" : "min", {x, y},
                    x.kind == Kind::Double || y.kind == Kind::Double ? Kind::Double : Kind::Int);
      } else {
        term = convexPiecewise(x);
      }
      // Down for abs, max and piecewise, up for min, in the minimised sense.
      const bool pushedDown = op != 2;
      const int w = drawDirected(1, 3) * (pushedDown != maximize ? 1 : -1);
      const Built weight{intConstant(w), std::to_string(w), Kind::Int};
      parts.push_back(make(VN_OPERATOR_PROD, "prod", {weight, term}, term.kind));
      ++nbDirectedTerms_;
      if (term.kind == Kind::Double) kind = Kind::Double;
    }
    return make(VN_OPERATOR_SUM, "sum", parts, kind);
  }

  // A convex piecewise function of x over [-4, 4] (every decision's range)
  // with 3 or 4 segments whose slopes, in halves, increase.
  Built convexPiecewise(const Built& x) {
    std::vector<double> xs{-4};
    const int inner = drawDirected(2, 3);
    for (int k = 0; k < inner; ++k) xs.push_back(xs.back() + drawDirected(1, 2));
    xs.push_back(4);
    std::vector<double> slopes;
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) slopes.push_back(0.5 * drawDirected(-4, 4));
    std::sort(slopes.begin(), slopes.end());
    std::vector<double> ys{static_cast<double>(drawDirected(-2, 2))};
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) ys.push_back(ys.back() + slopes[k] * (xs[k + 1] - xs[k]));
    const int xsExpr = vn_create_double_const_array(o_, xs.data(), static_cast<int>(xs.size()));
    const int ysExpr = vn_create_double_const_array(o_, ys.data(), static_cast<int>(ys.size()));
    std::string text = "piecewise({";
    for (std::size_t k = 0; k < xs.size(); ++k) text += (k > 0 ? ", " : "") + numberText(xs[k]);
    text += "}, {";
    for (std::size_t k = 0; k < ys.size(); ++k) text += (k > 0 ? ", " : "") + numberText(ys[k]);
    text += "}, " + x.text + ")";
    return {vn_create_expression_3(o_, VN_OPERATOR_PIECEWISE, xsExpr, ysExpr, x.expr), text, Kind::Double};
  }

  // Adds decision i with at most `room` points; returns its point count.
  int addDecision(int i, bool floats, int room) {
    const std::string name = "x" + std::to_string(i);
    const int pick = draw(0, 9);
    Decision d{};
    if ((floats && pick < 4) || (floats && i == 0) || continuous_) {
      static constexpr double kBounds[] = {-3, -2, -1, -0.5, -0.0, 0, 1e-7, 0.5, 1, 2, 3};
      constexpr int kLast = static_cast<int>(std::size(kBounds)) - 1;
      double lo = kBounds[draw(0, kLast)];
      double hi = kBounds[draw(0, kLast)];
      if (hi < lo) std::swap(lo, hi);
      if (room < 3) hi = lo;
      d = {vn_create_expression_2(o_, VN_OPERATOR_FLOAT, doubleConstant(lo), doubleConstant(hi)), Kind::Double, {}};
      d.points = lo == hi ? std::vector<double>{lo} : std::vector<double>{lo, lo + (hi - lo) / 2, hi};
      text_ << name << " = float(" << numberText(lo) << ", " << numberText(hi) << ")";
      hasFloats_ = true;
    } else if (pick < 6 && room >= 2) {
      d = {vn_create_expression(o_, VN_OPERATOR_BOOL), Kind::Bool, {0, 1}};
      text_ << name << " = bool()";
    } else {
      const int lo = draw(-3, 3);
      const int hi = std::min({3, lo + draw(0, 6), lo + room - 1});
      d = {vn_create_expression_2(o_, VN_OPERATOR_INT, intConstant(lo), intConstant(hi)), Kind::Int, {}};
      for (int v = lo; v <= hi; ++v) d.points.push_back(v);
      text_ << name << " = int(" << lo << ", " << hi << ")";
    }
    if (d.kind == Kind::Double) {
      text_ << "  grid {";
      for (std::size_t k = 0; k < d.points.size(); ++k) text_ << (k > 0 ? ", " : "") << numberText(d.points[k]);
      text_ << "}";
    }
    text_ << "\n";
    decisions_.push_back(d);
    names_.push_back(name);
    return static_cast<int>(d.points.size());
  }

  bool hasIntegralDecision() const {
    return std::any_of(decisions_.begin(), decisions_.end(), [](const Decision& d) { return d.kind != Kind::Double; });
  }

  // A decision drawn among all of them, or among the integral ones.
  Built decision(bool numeric) {
    std::vector<std::size_t> eligible;
    for (std::size_t i = 0; i < decisions_.size(); ++i) {
      if (numeric || decisions_[i].kind != Kind::Double) eligible.push_back(i);
    }
    const std::size_t i = eligible[static_cast<std::size_t>(draw(0, static_cast<int>(eligible.size()) - 1))];
    return {decisions_[i].expr, names_[i], decisions_[i].kind};
  }

  // One argument of the innermost body being drawn whose kind `accept`
  // takes, if it has one and the draw says so.
  template <typename Accept>
  bool argument(int percent, Accept accept, Built* out) {
    if (scopes_.empty()) return false;
    std::vector<const Built*> eligible;
    for (const Built& a : scopes_.back()) {
      if (accept(a.kind)) eligible.push_back(&a);
    }
    if (eligible.empty() || !chance(percent)) return false;
    *out = *eligible[static_cast<std::size_t>(draw(0, static_cast<int>(eligible.size()) - 1))];
    return true;
  }

  Built intLeaf() {
    Built a{};
    if (argument(75, [](Kind k) { return k != Kind::Double; }, &a)) return a;
    const int pick = draw(0, 19);
    if (pick < 13 && hasIntegralDecision()) return decision(false);
    if (pick == 19) {
      const std::int64_t v = chance(50) ? std::numeric_limits<std::int64_t>::max()
                                         : std::numeric_limits<std::int64_t>::min() + 1;
      return {intConstant(v), intText(v), Kind::Int};
    }
    const int v = draw(-3, 4);
    return {intConstant(v), std::to_string(v), Kind::Int};
  }

  Built doubleLeaf() {
    Built a{};
    if (argument(75, [](Kind k) { return k == Kind::Double; }, &a)) return a;
    const int pick = draw(0, 9);
    if (pick < 4 && hasFloats_) {
      Built d = decision(true);
      if (d.kind == Kind::Double) return d;
    }
    if (pick == 9) {  // an IEEE infinity
      const double sign = chance(50) ? 1.0 : -1.0;
      return {vn_create_expression_2(o_, VN_OPERATOR_DIV, doubleConstant(sign), doubleConstant(0.0)),
              sign > 0 ? "div(1.0, 0.0)" : "div(-1.0, 0.0)", Kind::Double};
    }
    static constexpr double kConstants[] = {1e-7, -1e-7, 0.0, -0.0, 0.5, -2.5, 1.0, 3.0, 1e300};
    const double v = kConstants[draw(0, static_cast<int>(std::size(kConstants)) - 1)];
    return {doubleConstant(v), numberText(v) + (v == std::floor(v) && std::fabs(v) < 1e15 ? ".0" : ""),
            Kind::Double};
  }

  Built numExpr(int depth) { return chance(60) ? intExpr(depth) : doubleExpr(depth); }

  Built make(int op, const char* name, const std::vector<Built>& operands, Kind kind) {
    std::vector<int> exprs;
    std::string text = std::string(name) + "(";
    for (std::size_t k = 0; k < operands.size(); ++k) {
      exprs.push_back(operands[k].expr);
      text += (k > 0 ? ", " : "") + operands[k].text;
    }
    return {vn_create_expression_n(o_, op, exprs.data(), static_cast<int>(exprs.size())), text + ")", kind};
  }

  std::vector<Built> drawOperands(int count, int depth, Built (RandomModel::*next)(int)) {
    std::vector<Built> operands;
    for (int k = 0; k < count; ++k) operands.push_back((this->*next)(depth));
    return operands;
  }

  // Integer (or boolean read as integer) expressions.
  Built intExpr(int depth) {
    if (depth <= 0 || chance(30)) return intLeaf();
    const int d = depth - 1;
    if (drawCall()) return call(d, Kind::Int);
    if (drawCollection()) return collectionInt(d);
    if (drawWide()) return wideInt();
    static constexpr std::pair<int, const char*> kBinary[] = {
        {VN_OPERATOR_SUB, "sub"}, {VN_OPERATOR_MIN, "min"}, {VN_OPERATOR_MAX, "max"},
        {VN_OPERATOR_DIST, "dist"}, {VN_OPERATOR_MOD, "mod"},
    };
    switch (draw(0, 14)) {
      case 0: return make(VN_OPERATOR_SUM, "sum", drawOperands(draw(2, 3), d, &RandomModel::intExpr), Kind::Int);
      case 1: return make(VN_OPERATOR_PROD, "prod", drawOperands(draw(2, 3), d, &RandomModel::intExpr), Kind::Int);
      case 2:
      case 3: {
        const auto& [op, name] = kBinary[draw(0, 4)];
        return make(op, name, drawOperands(2, d, &RandomModel::intExpr), Kind::Int);
      }
      case 4: return make(VN_OPERATOR_ABS, "abs", {intExpr(d)}, Kind::Int);
      case 5: {  // negation, as the modeler writes it
        const Built a = intExpr(d);
        return make(VN_OPERATOR_PROD, "prod", {{intConstant(-1), "-1", Kind::Int}, a}, Kind::Int);
      }
      case 6: {
        const Built c = boolExpr(d);
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return make(VN_OPERATOR_IF, "iif", {c, a, b}, Kind::Int);
      }
      case 7: {
        static constexpr std::pair<int, const char*> kRounding[] = {
            {VN_OPERATOR_FLOOR, "floor"}, {VN_OPERATOR_CEIL, "ceil"}, {VN_OPERATOR_ROUND, "round"}};
        const auto& [op, name] = kRounding[draw(0, 2)];
        return make(op, name, {doubleExpr(d)}, Kind::Int);
      }
      case 8:
        if (!scopes_.empty()) return intLeaf();  // no at inside a body
        return constantArrayAt(d, false);
      case 9: {  // an array of expressions
        if (!scopes_.empty()) return make(VN_OPERATOR_SUM, "sum", drawOperands(2, d, &RandomModel::intExpr), Kind::Int);
        std::vector<Built> elements = drawOperands(draw(2, 3), d, &RandomModel::intExpr);
        const Built array = make(VN_OPERATOR_ARRAY, "array", elements, Kind::Int);
        const Built index = intExpr(std::min(d, 1));
        return make(VN_OPERATOR_AT, "at", {array, index}, Kind::Int);
      }
      case 10: return make(VN_OPERATOR_MOD, "mod", drawOperands(2, d, &RandomModel::intExpr), Kind::Int);
      case 11:
        if (!scopes_.empty()) return make(VN_OPERATOR_ABS, "abs", {intExpr(d)}, Kind::Int);
        return decisionArrayAt(d);
      case 12:
        if (!scopes_.empty()) return make(VN_OPERATOR_MAX, "max", drawOperands(2, d, &RandomModel::intExpr), Kind::Int);
        return constantMatrixAt(d);
      default: return boolExpr(d);
    }
  }

  // Double expressions: at least one double operand, or an operator whose
  // result is a double.
  Built doubleExpr(int depth) {
    if (depth <= 0 || chance(25)) return doubleLeaf();
    const int d = depth - 1;
    if (drawCall()) return call(d, Kind::Double);
    if (drawWide()) return wideDouble();
    if (drawPiecewise()) return piecewiseShape(d);
    static constexpr std::pair<int, const char*> kUnary[] = {
        {VN_OPERATOR_SQRT, "sqrt"}, {VN_OPERATOR_LOG, "log"}, {VN_OPERATOR_EXP, "exp"},
        {VN_OPERATOR_SIN, "sin"},   {VN_OPERATOR_COS, "cos"}, {VN_OPERATOR_ABS, "abs"},
    };
    static constexpr std::pair<int, const char*> kMixed[] = {
        {VN_OPERATOR_SUM, "sum"}, {VN_OPERATOR_SUB, "sub"}, {VN_OPERATOR_PROD, "prod"}, {VN_OPERATOR_MIN, "min"},
        {VN_OPERATOR_MAX, "max"}, {VN_OPERATOR_DIST, "dist"}, {VN_OPERATOR_DIV, "div"}, {VN_OPERATOR_POW, "pow"},
    };
    switch (draw(0, 9)) {
      case 0:
      case 1: {
        const auto& [op, name] = kUnary[draw(0, 5)];
        return make(op, name, {op == VN_OPERATOR_ABS ? doubleExpr(d) : numExpr(d)}, Kind::Double);
      }
      case 2:
      case 3:
      case 4:
      case 5: {
        const auto& [op, name] = kMixed[draw(0, 7)];
        // One double operand makes the whole expression double-valued.
        const bool first = chance(50);
        const Built a = first ? doubleExpr(d) : numExpr(d);
        const Built b = first ? numExpr(d) : doubleExpr(d);
        return make(op, name, {a, b}, Kind::Double);
      }
      case 6: {
        const Built a = intExpr(d);
        const Built b = intExpr(d);
        return make(VN_OPERATOR_DIV, "div", {a, b}, Kind::Double);
      }
      case 7: {
        const Built c = boolExpr(d);
        const Built a = doubleExpr(d);
        const Built b = numExpr(d);
        return make(VN_OPERATOR_IF, "iif", {c, a, b}, Kind::Double);
      }
      case 8:
        if (!scopes_.empty()) return doubleLeaf();  // no at inside a body
        return constantArrayAt(d, true);
      default: {  // negation
        const Built a = doubleExpr(d);
        return make(VN_OPERATOR_PROD, "prod", {{intConstant(-1), "-1", Kind::Int}, a}, Kind::Double);
      }
    }
  }

  // A conditional over one decision x whose tests compare x with constants
  // (x < c, x >= c, c > x, or x >= c1 and x < c2) and whose branches are
  // constants, x, affine terms of x or further such conditionals: the form
  // the presolve may turn into one piecewise function. The test constants
  // fall on or between the points of the decision grids, so that the
  // enumeration meets the pieces' ends.
  Built piecewiseShape(int depth) {
    ++nbPiecewiseShapes_;
    const Built x = decision(true);
    return piecewiseConditional(x, std::max(depth, 1));
  }

  Built piecewiseConstant(std::initializer_list<double> values) {
    const double v = values.begin()[draw(0, static_cast<int>(values.size()) - 1)];
    return {doubleConstant(v), numberText(v) + (v == std::floor(v) ? ".0" : ""), Kind::Double};
  }

  Built piecewiseConditional(const Built& x, int depth) {
    const auto threshold = [this] { return piecewiseConstant({-2, -1, -0.5, 0, 0.5, 1, 2}); };
    Built test{};
    switch (draw(0, 3)) {
      case 0: test = make(VN_OPERATOR_LT, "lt", {x, threshold()}, Kind::Bool); break;
      case 1: test = make(VN_OPERATOR_GEQ, "geq", {x, threshold()}, Kind::Bool); break;
      case 2: test = make(VN_OPERATOR_GT, "gt", {threshold(), x}, Kind::Bool); break;
      default: {
        const Built low = make(VN_OPERATOR_GEQ, "geq", {x, threshold()}, Kind::Bool);
        const Built high = make(VN_OPERATOR_LT, "lt", {x, threshold()}, Kind::Bool);
        test = make(VN_OPERATOR_AND, "and", {low, high}, Kind::Bool);
      }
    }
    const Built then = piecewiseBranch(x, depth - 1);
    const Built otherwise = piecewiseBranch(x, depth - 1);
    const Kind kind = then.kind == Kind::Double || otherwise.kind == Kind::Double ? Kind::Double : Kind::Int;
    return make(VN_OPERATOR_IF, "iif", {test, then, otherwise}, kind);
  }

  Built piecewiseBranch(const Built& x, int depth) {
    if (depth > 0 && chance(50)) return piecewiseConditional(x, depth);
    switch (draw(0, 4)) {
      case 0: return piecewiseConstant({-2.5, 0, 0.5, 1, 3});
      case 1: return x;
      case 2: return make(VN_OPERATOR_PROD, "prod", {piecewiseConstant({2, -1, 0.5}), x}, Kind::Double);
      case 3: return make(VN_OPERATOR_SUM, "sum", {x, piecewiseConstant({1, -0.5})}, Kind::Double);
      default: return make(VN_OPERATOR_SUB, "sub", {x, piecewiseConstant({1, 2.5})}, Kind::Double);
    }
  }

  // A constant array of 2 to 4 values indexed by an integer expression.
  Built constantArrayAt(int depth, bool doubles) {
    const int count = draw(2, 4);
    std::string text = "[";
    int array = -1;
    if (doubles) {
      static constexpr double kValues[] = {-1.5, -0.0, 0.0, 1e-7, 0.5, 2.0, 3.25};
      std::vector<double> values;
      for (int k = 0; k < count; ++k) {
        values.push_back(kValues[draw(0, static_cast<int>(std::size(kValues)) - 1)]);
        text += (k > 0 ? ", " : "") + numberText(values.back());
      }
      array = vn_create_double_const_array(o_, values.data(), count);
    } else {
      std::vector<std::int64_t> values;
      for (int k = 0; k < count; ++k) {
        values.push_back(draw(-3, 5));
        text += (k > 0 ? ", " : "") + std::to_string(values.back());
      }
      array = vn_create_int_const_array(o_, values.data(), count);
    }
    const Built index = intExpr(std::min(depth, 1));
    return {vn_create_expression_2(o_, VN_OPERATOR_AT, array, index.expr), "at(" + text + "], " + index.text + ")",
            doubles ? Kind::Double : Kind::Int};
  }

  // An array of 2 or 3 integral decisions (integer leaves when there are
  // none) indexed by an integer expression.
  Built decisionArrayAt(int depth) {
    std::vector<Built> elements;
    const int count = draw(2, 3);
    for (int k = 0; k < count; ++k) elements.push_back(hasIntegralDecision() ? decision(false) : intLeaf());
    const Built array = make(VN_OPERATOR_ARRAY, "array", elements, Kind::Int);
    const Built index = intExpr(std::min(depth, 1));
    return make(VN_OPERATOR_AT, "at", {array, index}, Kind::Int);
  }

  // A matrix of 2 or 3 rows of 1 to 3 values each (rows of different
  // lengths), constant rows or rows of integral decisions, indexed by two
  // integer expressions.
  Built constantMatrixAt(int depth) {
    const int nbRows = draw(2, 3);
    std::vector<int> rows;
    std::string text = "[";
    for (int r = 0; r < nbRows; ++r) {
      const int count = draw(1, 3);
      text += r > 0 ? ", [" : "[";
      if (hasIntegralDecision() && chance(30)) {
        std::vector<Built> elements;
        for (int k = 0; k < count; ++k) elements.push_back(decision(false));
        const Built row = make(VN_OPERATOR_ARRAY, "array", elements, Kind::Int);
        text += row.text + "]";
        rows.push_back(row.expr);
        continue;
      }
      std::vector<std::int64_t> values;
      for (int k = 0; k < count; ++k) {
        values.push_back(draw(-3, 5));
        text += (k > 0 ? ", " : "") + std::to_string(values.back());
      }
      text += "]";
      rows.push_back(vn_create_int_const_array(o_, values.data(), count));
    }
    const int matrix = vn_create_expression_n(o_, VN_OPERATOR_ARRAY, rows.data(), nbRows);
    const Built i = intExpr(std::min(depth, 1));
    const Built j = intExpr(std::min(depth, 1));
    return {vn_create_expression_3(o_, VN_OPERATOR_AT, matrix, i.expr, j.expr),
            "at(" + text + "], " + i.text + ", " + j.text + ")", Kind::Int};
  }

  // An array read as a collection: 1 to 3 integer expressions, 1 to 3
  // integral decisions, or 1 to 4 integer constants.
  Built valueArray(int depth) {
    const int pick = draw(0, 2);
    if (pick == 0 || (pick == 1 && !hasIntegralDecision())) {
      return make(VN_OPERATOR_ARRAY, "array", drawOperands(draw(1, 3), std::min(depth, 1), &RandomModel::intExpr),
                  Kind::Int);
    }
    if (pick == 1) {
      std::vector<Built> elements;
      for (int k = draw(1, 3); k > 0; --k) elements.push_back(decision(false));
      return make(VN_OPERATOR_ARRAY, "array", elements, Kind::Int);
    }
    return constantArray();
  }

  Built constantArray() {
    std::vector<std::int64_t> values;
    std::string text = "[";
    for (int k = draw(1, 4); k > 0; --k) {
      values.push_back(draw(-3, 4));
      text += (values.size() > 1 ? ", " : "") + std::to_string(values.back());
    }
    return {vn_create_int_const_array(o_, values.data(), static_cast<int>(values.size())), text + "]", Kind::Int};
  }

  // A collection of integers: distinct, union or intersection of arrays.
  Built collection(int depth) {
    switch (draw(0, 2)) {
      case 0: return make(VN_OPERATOR_DISTINCT, "distinct", {valueArray(depth)}, Kind::Int);
      case 1: {
        const Built a = valueArray(depth);
        const Built b = valueArray(depth);
        return make(VN_OPERATOR_UNION, "union", {a, b}, Kind::Int);
      }
      default: {
        const Built a = valueArray(depth);
        const Built b = valueArray(depth);
        return make(VN_OPERATOR_INTERSECTION, "intersection", {a, b}, Kind::Int);
      }
    }
  }

  // A lambda of one integer argument with an integer body.
  Built unaryLambda() {
    const std::string name = "a" + std::to_string(nbArguments_++);
    const Built argument{vn_create_expression(o_, VN_OPERATOR_ARGUMENT), name, Kind::Int};
    scopes_.push_back({argument});
    const Built body = intExpr(draw(1, 2));
    scopes_.pop_back();
    const int exprs[] = {argument.expr, body.expr};
    return {vn_create_expression_n(o_, VN_OPERATOR_LAMBDA_FUNCTION, exprs, 2), "lambda(" + name + "): " + body.text,
            Kind::Int};
  }

  // count(collection), a fold of an array (its values, or a lambda of
  // them), or an element of sort(array) picked by an integer expression.
  Built collectionInt(int depth) {
    static constexpr std::pair<int, const char*> kFolds[] = {
        {VN_OPERATOR_SUM, "sum"}, {VN_OPERATOR_PROD, "prod"}, {VN_OPERATOR_MIN, "min"}, {VN_OPERATOR_MAX, "max"}};
    const int pick = draw(0, 9);
    if (pick < 5) return make(VN_OPERATOR_COUNT, "count", {collection(depth)}, Kind::Int);
    if (pick < 8) {
      const auto& [op, name] = kFolds[draw(0, 3)];
      const Built values = valueArray(depth);
      if (pick == 7) return make(op, name, {values, unaryLambda()}, Kind::Int);
      return make(op, name, {values}, Kind::Int);
    }
    const Built sorted = make(VN_OPERATOR_SORT, "sort", {valueArray(depth)}, Kind::Int);
    const Built index = intExpr(std::min(depth, 1));
    return make(VN_OPERATOR_AT, "at", {sorted, index}, Kind::Int);
  }

  // contains(constant array or collection, integer expression).
  Built collectionBool(int depth) {
    const Built values = chance(50) ? constantArray() : collection(depth);
    const Built value = intExpr(std::min(depth, 1));
    return make(VN_OPERATOR_CONTAINS, "contains", {values, value}, Kind::Bool);
  }

  // call(lambda(a0[, a1]): body, e0[, e1]): the operands are drawn in the
  // scope the call is in, the body of the given kind with the new arguments
  // as its innermost scope.
  Built call(int depth, Kind kind) {
    const int count = draw(1, 2);
    std::vector<Built> operands;
    for (int k = 0; k < count; ++k) {
      // Mostly integers, then booleans; floats mostly for a float body.
      const int pick = draw(0, 9);
      const int d = std::min(depth, 1);
      if (pick < 5 || (pick < 9 && pick >= 7 && kind != Kind::Double)) {
        operands.push_back(intExpr(d));
      } else {
        operands.push_back(pick < 7 ? boolExpr(d) : doubleExpr(d));
      }
    }
    std::vector<Built> arguments;
    std::string text = "call(lambda(";
    for (int k = 0; k < count; ++k) {
      const std::string name = "a" + std::to_string(nbArguments_++);
      const Kind argumentKind = operands[static_cast<std::size_t>(k)].kind;
      arguments.push_back({vn_create_expression(o_, VN_OPERATOR_ARGUMENT), name, argumentKind});
      text += (k > 0 ? ", " : "") + name;
    }
    scopes_.push_back(arguments);
    const int bodyDepth = draw(1, 2);
    const Built body = kind == Kind::Bool  ? boolExpr(bodyDepth)
                       : kind == Kind::Int ? intExpr(bodyDepth)
                                           : doubleExpr(bodyDepth);
    scopes_.pop_back();
    std::vector<int> exprs;
    for (const Built& a : arguments) exprs.push_back(a.expr);
    exprs.push_back(body.expr);
    const int lambda =
        vn_create_expression_n(o_, VN_OPERATOR_LAMBDA_FUNCTION, exprs.data(), static_cast<int>(exprs.size()));
    exprs = {lambda};
    text += "): " + body.text;
    for (const Built& e : operands) {
      exprs.push_back(e.expr);
      text += ", " + e.text;
    }
    return {vn_create_expression_n(o_, VN_OPERATOR_CALL, exprs.data(), static_cast<int>(exprs.size())), text + ")",
            body.kind};
  }

  // The number of terms of a wide expression: 9 to 70, the counts around
  // the word sizes of the handlers' position sets more often.
  int wideCount() {
    static constexpr int kCounts[] = {9, 16, 17, 32, 33, 64, 65};
    return chance(50) ? kCounts[draw(0, static_cast<int>(std::size(kCounts)) - 1)] : draw(9, 70);
  }

  // A nonlinear integer term of an integral decision: |x - k|, x * y or
  // x mod k; sometimes a plain integer leaf.
  Built wideIntTerm() {
    if (chance(10)) return intLeaf();
    const Built x = decision(false);
    const int k = draw(-3, 3);
    const Built c{intConstant(k), std::to_string(k), Kind::Int};
    switch (draw(0, 2)) {
      case 0: return make(VN_OPERATOR_DIST, "dist", {x, c}, Kind::Int);
      case 1: {
        const Built y = decision(false);
        return make(VN_OPERATOR_PROD, "prod", {x, y}, Kind::Int);
      }
      default: {
        const int m = draw(2, 4);
        return make(VN_OPERATOR_MOD, "mod", {x, {intConstant(m), std::to_string(m), Kind::Int}}, Kind::Int);
      }
    }
  }

  // A comparison of an integral decision with a constant.
  Built wideBoolTerm() {
    static constexpr std::pair<int, const char*> kComparisons[] = {
        {VN_OPERATOR_EQ, "eq"}, {VN_OPERATOR_NEQ, "neq"}, {VN_OPERATOR_GEQ, "geq"}, {VN_OPERATOR_LEQ, "leq"}};
    const auto& [op, name] = kComparisons[draw(0, 3)];
    const Built x = decision(false);
    const int k = draw(-3, 3);
    return make(op, name, {x, {intConstant(k), std::to_string(k), Kind::Int}}, Kind::Bool);
  }

  // A sum, a minimum or a maximum of wide terms, each weighted by a
  // constant in [-3, 3] (0 included) for the weighted sums.
  Built wideInt() {
    const int count = wideCount();
    const int pick = draw(0, 3);
    std::vector<Built> terms;
    for (int k = 0; k < count; ++k) {
      Built t = wideIntTerm();
      if (pick == 3) {
        const int w = draw(-3, 3);
        t = make(VN_OPERATOR_PROD, "prod", {{intConstant(w), std::to_string(w), Kind::Int}, t}, Kind::Int);
      }
      terms.push_back(t);
    }
    if (pick == 1) return make(VN_OPERATOR_MIN, "min", terms, Kind::Int);
    if (pick == 2) return make(VN_OPERATOR_MAX, "max", terms, Kind::Int);
    return make(VN_OPERATOR_SUM, "sum", terms, Kind::Int);
  }

  // A sum, a minimum or a maximum of wide terms weighted by doubles.
  Built wideDouble() {
    static constexpr double kWeights[] = {0.1, -0.3, 0.5, -2.5, 1e-7, 0.0, 1.25};
    const int count = wideCount();
    const int pick = draw(0, 2);
    std::vector<Built> terms;
    for (int k = 0; k < count; ++k) {
      const double w = kWeights[draw(0, static_cast<int>(std::size(kWeights)) - 1)];
      const Built t = wideIntTerm();
      terms.push_back(make(VN_OPERATOR_PROD, "prod", {{doubleConstant(w), numberText(w), Kind::Double}, t},
                           Kind::Double));
    }
    if (pick == 1) return make(VN_OPERATOR_MIN, "min", terms, Kind::Double);
    if (pick == 2) return make(VN_OPERATOR_MAX, "max", terms, Kind::Double);
    return make(VN_OPERATOR_SUM, "sum", terms, Kind::Double);
  }

  // An xor, an and or an or of comparisons.
  Built wideBool() {
    static constexpr std::pair<int, const char*> kLogical[] = {
        {VN_OPERATOR_XOR, "xor"}, {VN_OPERATOR_XOR, "xor"}, {VN_OPERATOR_AND, "and"}, {VN_OPERATOR_OR, "or"}};
    const auto& [op, name] = kLogical[draw(0, 3)];
    const int count = wideCount();
    std::vector<Built> terms;
    for (int k = 0; k < count; ++k) terms.push_back(wideBoolTerm());
    return make(op, name, terms, Kind::Bool);
  }

  Built boolExpr(int depth) {
    static constexpr std::pair<int, const char*> kComparisons[] = {
        {VN_OPERATOR_EQ, "eq"},   {VN_OPERATOR_NEQ, "neq"}, {VN_OPERATOR_GEQ, "geq"},
        {VN_OPERATOR_LEQ, "leq"}, {VN_OPERATOR_GT, "gt"},   {VN_OPERATOR_LT, "lt"},
    };
    static constexpr std::pair<int, const char*> kLogical[] = {
        {VN_OPERATOR_AND, "and"}, {VN_OPERATOR_OR, "or"}, {VN_OPERATOR_XOR, "xor"}};
    const int d = std::max(depth - 1, 0);
    if (depth > 0 && drawCall()) return call(d, Kind::Bool);
    if (depth > 0 && drawCollection()) return collectionBool(d);
    if (depth > 0 && drawWide()) return wideBool();
    const int pick = depth <= 0 ? draw(0, 1) : draw(0, 9);
    if (pick == 0) {
      Built a{};
      if (argument(60, [](Kind k) { return k == Kind::Bool; }, &a)) return a;
      for (std::size_t i = 0; i < decisions_.size(); ++i) {
        if (decisions_[i].kind == Kind::Bool && chance(50)) return {decisions_[i].expr, names_[i], Kind::Bool};
      }
    }
    if (pick <= 4) {
      const auto& [op, name] = kComparisons[draw(0, 5)];
      const Built a = numExpr(d);
      const Built b = numExpr(d);
      return make(op, name, {a, b}, Kind::Bool);
    }
    if (pick <= 7) {
      const auto& [op, name] = kLogical[draw(0, 2)];
      return make(op, name, drawOperands(draw(2, 3), d, &RandomModel::boolExpr), Kind::Bool);
    }
    if (pick == 8) return make(VN_OPERATOR_NOT, "not", {boolExpr(d)}, Kind::Bool);
    const Built c = boolExpr(d);
    const Built a = boolExpr(d);
    const Built b = boolExpr(d);
    return make(VN_OPERATOR_IF, "iif", {c, a, b}, Kind::Bool);
  }

  // ---- Constraints of the rules network's forms, drawn from rules_ ----

  int ruleDraw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rules_); }

  Built named(std::size_t i) const { return {decisions_[i].expr, names_[i], decisions_[i].kind}; }
  Built ruleConstant(std::int64_t v) { return {intConstant(v), std::to_string(v), Kind::Int}; }

  // `count` distinct entries of `from`, in the order drawn.
  std::vector<std::size_t> ruleDistinct(std::vector<std::size_t> from, std::size_t count) {
    std::vector<std::size_t> picked;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = static_cast<std::size_t>(ruleDraw(static_cast<int>(k), static_cast<int>(from.size()) - 1));
      std::swap(from[k], from[at]);
      picked.push_back(from[k]);
    }
    return picked;
  }

  // c * e as the modeler writes it: e alone for 1, a product otherwise.
  Built ruleTerm(std::int64_t c, const Built& e) {
    if (c == 1) return e;
    return make(VN_OPERATOR_PROD, "prod", {ruleConstant(c), e}, Kind::Int);
  }

  // The sum of the terms, or the one term.
  Built ruleSum(const std::vector<Built>& terms) {
    if (terms.size() == 1) return terms.front();
    return make(VN_OPERATOR_SUM, "sum", terms, Kind::Int);
  }

  // 1 - y.
  Built oneMinus(const Built& y) { return make(VN_OPERATOR_SUB, "sub", {ruleConstant(1), y}, Kind::Int); }

  // An or, a nand, an implication or an xor of the booleans x and y.
  Built booleanPair(int form, const Built& x, const Built& y) {
    const int shape = ruleDraw(0, 2);
    switch (form) {
      case 0:  // or
        if (shape == 0) return make(VN_OPERATOR_GEQ, "geq", {ruleSum({x, y}), ruleConstant(1)}, Kind::Bool);
        if (shape == 1) return make(VN_OPERATOR_OR, "or", {x, y}, Kind::Bool);
        return make(VN_OPERATOR_GEQ, "geq", {x, oneMinus(y)}, Kind::Bool);
      case 1:  // nand
        if (shape == 0) return make(VN_OPERATOR_LEQ, "leq", {ruleSum({x, y}), ruleConstant(1)}, Kind::Bool);
        if (shape == 1) {
          return make(VN_OPERATOR_NOT, "not", {make(VN_OPERATOR_AND, "and", {x, y}, Kind::Bool)}, Kind::Bool);
        }
        return make(VN_OPERATOR_LEQ, "leq", {x, oneMinus(y)}, Kind::Bool);
      case 2:  // x implies y
        if (shape == 0) return make(VN_OPERATOR_LEQ, "leq", {x, y}, Kind::Bool);
        if (shape == 1) return make(VN_OPERATOR_GEQ, "geq", {y, x}, Kind::Bool);
        return make(VN_OPERATOR_LEQ, "leq", {make(VN_OPERATOR_SUB, "sub", {x, y}, Kind::Int), ruleConstant(0)},
                    Kind::Bool);
      default:  // xor
        if (shape == 0) return make(VN_OPERATOR_XOR, "xor", {x, y}, Kind::Bool);
        if (shape == 1) return make(VN_OPERATOR_EQ, "eq", {ruleSum({x, y}), ruleConstant(1)}, Kind::Bool);
        if (ruleDraw(0, 1) == 0) {
          return make(VN_OPERATOR_EQ, "eq", {x, make(VN_OPERATOR_NOT, "not", {y}, Kind::Bool)}, Kind::Bool);
        }
        return make(VN_OPERATOR_EQ, "eq", {x, oneMinus(y)}, Kind::Bool);
    }
  }

  // The comparison kinds of the drawn relations: "leq", "geq", "lt", "gt"
  // and, for sums of booleans only, "eq".
  static constexpr std::pair<int, const char*> kRuleComparisons[] = {
      {VN_OPERATOR_LEQ, "leq"}, {VN_OPERATOR_GEQ, "geq"}, {VN_OPERATOR_LT, "lt"},
      {VN_OPERATOR_GT, "gt"},   {VN_OPERATOR_EQ, "eq"}};

  // A sum of three or four distinct booleans, mostly of coefficient 1,
  // compared with a constant within the sum's range.
  Built booleanSum(const std::vector<std::size_t>& booleans) {
    const std::size_t count = booleans.size() >= 4 && ruleDraw(0, 1) == 0 ? 4 : 3;
    std::vector<Built> terms;
    int total = 0;
    for (const std::size_t i : ruleDistinct(booleans, count)) {
      const int c = ruleDraw(0, 3) == 0 ? ruleDraw(2, 3) : 1;
      total += c;
      terms.push_back(ruleTerm(c, named(i)));
    }
    const auto& [op, name] = kRuleComparisons[ruleDraw(0, 4)];
    return make(op, name, {ruleSum(terms), ruleConstant(ruleDraw(0, total))}, Kind::Bool);
  }

  // A coefficient in [-3, 3], seldom 0.
  std::int64_t ruleCoefficient() {
    if (ruleDraw(0, 14) == 0) return 0;
    const int c = ruleDraw(1, 3);
    return ruleDraw(0, 1) == 0 ? c : -c;
  }

  // A value of integral decision i.
  std::int64_t ruleValue(std::size_t i) {
    const std::vector<double>& points = decisions_[i].points;
    const int k = ruleDraw(0, static_cast<int>(points.size()) - 1);
    return static_cast<std::int64_t>(points[static_cast<std::size_t>(k)]);
  }

  // c0 x0 + c1 x1 [+ c2 x2] [+ parameter] compared with a constant, the
  // later decision terms sometimes written on the constant's side. The
  // constant makes the relation hold at a point drawn among the values of
  // its decisions, within a slack of 0 to 2.
  Built linearRelation(const std::vector<std::size_t>& integrals, const std::vector<std::size_t>& booleans,
                       std::size_t count) {
    const std::vector<std::size_t> chosen = ruleDistinct(integrals, count);
    const auto unused = [&](const std::vector<std::size_t>& among) {
      std::vector<std::size_t> rest;
      for (const std::size_t i : among) {
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) rest.push_back(i);
      }
      return rest;
    };
    const auto pick = [&](const std::vector<std::size_t>& among) {
      return among[static_cast<std::size_t>(ruleDraw(0, static_cast<int>(among.size()) - 1))];
    };
    std::vector<Built> left;
    std::vector<Built> right;
    std::int64_t difference = 0;  // left minus right at the drawn point
    const bool split = ruleDraw(0, 1) == 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::int64_t c = ruleCoefficient();
      difference += c * ruleValue(chosen[k]);
      if (split && k > 0) {
        right.push_back(ruleTerm(-c, named(chosen[k])));
      } else {
        left.push_back(ruleTerm(c, named(chosen[k])));
      }
    }
    const int parameter = ruleDraw(0, 9);
    const std::int64_t c = ruleCoefficient();
    const std::vector<std::size_t> freeBooleans = unused(booleans);
    const std::vector<std::size_t> freeIntegrals = unused(integrals);
    if (parameter < 3 && !freeBooleans.empty()) {  // a boolean decision outside the relation
      const std::size_t b = pick(freeBooleans);
      difference += c * ruleValue(b);
      left.push_back(ruleTerm(c, named(b)));
    } else if (parameter < 6 && (!freeIntegrals.empty() || ruleDraw(0, 9) == 0)) {
      // A constant array read at an integral decision, seldom one of the
      // relation's own.
      const std::size_t i = pick(freeIntegrals.empty() ? integrals : freeIntegrals);
      const std::int64_t at = ruleValue(i);
      std::vector<std::int64_t> values;
      std::string text = "[";
      for (int k = ruleDraw(2, 4); k > 0; --k) {
        values.push_back(ruleDraw(-3, 5));
        text += (values.size() > 1 ? ", " : "") + std::to_string(values.back());
      }
      // Read past the array the at has no value; the point then holds
      // nothing, and the constant is drawn as for no parameter.
      if (at >= 0 && at < static_cast<std::int64_t>(values.size())) {
        difference += c * values[static_cast<std::size_t>(at)];
      }
      const int array = vn_create_int_const_array(o_, values.data(), static_cast<int>(values.size()));
      const Built read{vn_create_expression_2(o_, VN_OPERATOR_AT, array, decisions_[i].expr),
                       "at(" + text + "], " + names_[i] + ")", Kind::Int};
      left.push_back(ruleTerm(c, read));
    }
    const int comparison = ruleDraw(0, 3);
    const std::int64_t slack = ruleDraw(0, 2);
    // left <= right + k holds at the point for k >= difference, and so on.
    const std::int64_t k = comparison == 0   ? difference + slack
                           : comparison == 1 ? difference - slack
                           : comparison == 2 ? difference + 1 + slack
                                             : difference - 1 - slack;
    right.push_back(ruleConstant(k));
    const auto& [op, name] = kRuleComparisons[comparison];
    return make(op, name, {ruleSum(left), ruleSum(right)}, Kind::Bool);
  }

  void addRuleConstraints() {
    if (!drawsRules_ || ruleDraw(0, 99) >= 75) return;
    std::vector<std::size_t> booleans;
    std::vector<std::size_t> integrals;
    for (std::size_t i = 0; i < decisions_.size(); ++i) {
      if (decisions_[i].kind == Kind::Bool) booleans.push_back(i);
      if (decisions_[i].kind != Kind::Double) integrals.push_back(i);
    }
    // The forms the decisions allow: 0 to 3 the pairs of booleans, 4 the
    // sums of booleans, 5 and 6 the relations of two and three decisions.
    std::vector<int> forms;
    if (booleans.size() >= 2) forms.insert(forms.end(), {0, 1, 2, 3});
    if (booleans.size() >= 3) forms.push_back(4);
    if (integrals.size() >= 2) forms.insert(forms.end(), {5, 5});
    if (integrals.size() >= 3) forms.insert(forms.end(), {6, 6});
    if (forms.empty()) return;
    for (int count = ruleDraw(1, 3); count > 0; --count) {
      const int form = forms[static_cast<std::size_t>(ruleDraw(0, static_cast<int>(forms.size()) - 1))];
      Built c{};
      if (form < 4) {
        const std::vector<std::size_t> pair = ruleDistinct(booleans, 2);
        c = booleanPair(form, named(pair[0]), named(pair[1]));
      } else if (form == 4) {
        c = booleanSum(booleans);
      } else {
        c = linearRelation(integrals, booleans, form == 5 ? 2 : 3);
      }
      vn_add_constraint(o_, c.expr);
      constraints_.push_back(c.expr);
      text_ << "constraint " << c.text << "\n";
      ++nbRuleConstraints_;
    }
  }

  // ---- The set family ----

  // 1 to 4 set decisions over universes of 2 to 5 values, most sharing one
  // (arrays of sets, partition, disjoint and cover take sets of one
  // universe), 0 to 2 boolean or integer decisions in the points the sets
  // leave, sometimes a partition, disjoint or cover constraint over sets
  // sharing a universe, sometimes capacities on the weighted sums of such
  // sets (bin packing), 0 to 2 more constraints and 1 or 2 objectives over
  // counts, memberships, sums and extrema of members or of weights read at
  // them, unions, intersections, arrays of sets read at an index, and finds.
  void buildSets() {
    SetTermWriter w(o_, terms_);
    const int nbSets = draw(1, 4);
    const int shared = draw(2, 5);
    // The sets' points stay within 2^kMaxSetBits.
    const int cap = std::max(2, kMaxSetBits / nbSets);
    std::vector<int> sets;
    int bits = 0;
    for (int k = 0; k < nbSets; ++k) {
      const int universe = std::min(cap, chance(70) ? shared : draw(2, 5));
      bits += universe;
      sets.push_back(addSet(w, universe));
    }
    int budget = 1 << std::max(0, kMaxSetBits - bits);
    const int n = budget >= 2 ? draw(0, 2) : 0;
    std::vector<int> scalars;  // the terms reading the scalar decisions
    for (int i = 0; i < n; ++i) {
      const int room = std::max(1, budget >> (n - i - 1));
      const int size = addDecision(i, false, room);
      budget = std::max(1, budget / size);
      scalars.push_back(w.scalar(decisions_.back().expr, names_.back(), true));
    }
    std::vector<std::vector<int>> groups;  // sets sharing a universe, two or more
    for (const int s : sets) {
      const std::vector<int> group = sameUniverse(w, sets, s);
      if (group.size() >= 2 && group[0] == s) groups.push_back(group);
    }
    if (!groups.empty() && chance(70)) {
      constrainTerm(o_, coverageOf(w, groups[static_cast<std::size_t>(draw(0, static_cast<int>(groups.size()) - 1))]));
    }
    // Bin packing: one non-negative weight per value and a capacity per set
    // of a group, which the local search takes for a packing weight function.
    if (!groups.empty() && chance(35)) {
      const std::vector<int>& bins = groups[static_cast<std::size_t>(draw(0, static_cast<int>(groups.size()) - 1))];
      std::vector<double> weights;
      for (int k = 0; k < universeOf(w, bins[0]); ++k) weights.push_back(draw(0, 5));
      for (const int s : bins) {
        const int load = w.weightedFold(VN_OPERATOR_SUM, s, weights, false, setArgument());
        constrainTerm(o_, w.compare(VN_OPERATOR_LEQ, "leq", load, w.constant(draw(2, 9))));
      }
    }
    for (int k = draw(0, 2); k > 0; --k) constrainTerm(o_, setBool(w, sets, scalars));
    const int objectives = chance(30) ? 2 : 1;
    for (int k = 0; k < objectives; ++k) {
      const int f = setObjective(w, sets, scalars);
      objectiveTerm(o_, f, chance(50));
    }
  }

  int pickOf(const std::vector<int>& among) {
    return among[static_cast<std::size_t>(draw(0, static_cast<int>(among.size()) - 1))];
  }

  static int universeOf(const SetTermWriter& w, int s) { return static_cast<int>(w[s].data[0]); }

  // The sets of s's universe, in order.
  static std::vector<int> sameUniverse(const SetTermWriter& w, const std::vector<int>& sets, int s) {
    std::vector<int> group;
    for (const int t : sets) {
      if (universeOf(w, t) == universeOf(w, s)) group.push_back(t);
    }
    return group;
  }

  std::string setArgument() { return "v" + std::to_string(nbSetArguments_++); }

  std::vector<double> intWeights(int universe) {
    std::vector<double> weights;
    for (int k = 0; k < universe; ++k) weights.push_back(draw(-3, 6));
    return weights;
  }

  // Binary fractions, whose sums are exact.
  std::vector<double> doubleWeights(int universe) {
    static constexpr double kWeights[] = {-1.5, -0.25, 0.0, 0.5, 1.0, 2.75};
    std::vector<double> weights;
    for (int k = 0; k < universe; ++k) weights.push_back(kWeights[draw(0, static_cast<int>(std::size(kWeights)) - 1)]);
    return weights;
  }

  // A scalar the set operators read: a constant in [lo, hi], a scalar
  // decision, or an integer expression of the scalar generator.
  int scalarOperand(SetTermWriter& w, const std::vector<int>& scalars, int lo, int hi) {
    const int pick = draw(0, 9);
    if (pick < 3 && !scalars.empty()) return pickOf(scalars);
    if (pick == 3 && !scalars.empty()) {
      const Built e = intExpr(1);
      return w.scalar(e.expr, e.text, true);
    }
    return w.constant(draw(lo, hi));
  }

  // partition, disjoint or cover of a group, or of two or more of its sets.
  int coverageOf(SetTermWriter& w, const std::vector<int>& group) {
    static constexpr int kOperators[] = {VN_OPERATOR_PARTITION, VN_OPERATOR_DISJOINT, VN_OPERATOR_COVER};
    const int op = kOperators[draw(0, 2)];
    std::vector<int> members;
    for (const int s : group) {
      if (members.size() < 2 || chance(70)) members.push_back(s);
    }
    return w.coverage(op, members, chance(50));
  }

  int setInt(SetTermWriter& w, const std::vector<int>& sets, const std::vector<int>& scalars, int depth) {
    const int s = pickOf(sets);
    const int u = universeOf(w, s);
    switch (draw(0, depth > 0 ? 8 : 7)) {
      case 0:
      case 1: return w.count(s);
      case 2: return w.fold(VN_OPERATOR_SUM, s);
      case 3: {
        const std::vector<double> weights = intWeights(u);
        return w.weightedFold(VN_OPERATOR_SUM, s, weights, false, setArgument());
      }
      case 4: {
        const int op = chance(50) ? VN_OPERATOR_MIN : VN_OPERATOR_MAX;
        if (chance(50)) return w.fold(op, s);
        const std::vector<double> weights = intWeights(u);
        return w.weightedFold(op, s, weights, false, setArgument());
      }
      case 5: {
        const int b = pickOf(sets);
        return w.count(chance(50) ? w.unionOf(s, b) : w.intersection(s, b));
      }
      case 6: {
        const std::vector<int> group = sameUniverse(w, sets, s);
        const int index = scalarOperand(w, scalars, -1, static_cast<int>(group.size()));
        return w.count(w.at(group, index));
      }
      case 7: {
        const std::vector<int> group = sameUniverse(w, sets, s);
        return w.find(group, scalarOperand(w, scalars, -1, u));
      }
      default: {  // a combination with coefficients in [-3, 3] but 0
        std::vector<std::pair<std::int64_t, int>> terms;
        for (int k = draw(2, 3); k > 0; --k) {
          const int c = draw(1, 3);
          const int t = setInt(w, sets, scalars, depth - 1);
          terms.push_back({chance(70) ? c : -c, t});
        }
        if (!scalars.empty() && chance(40)) terms.push_back({draw(-2, 2), pickOf(scalars)});
        return w.linear(terms);
      }
    }
  }

  int setBool(SetTermWriter& w, const std::vector<int>& sets, const std::vector<int>& scalars) {
    static constexpr std::pair<int, const char*> kComparisons[] = {
        {VN_OPERATOR_EQ, "eq"},   {VN_OPERATOR_NEQ, "neq"}, {VN_OPERATOR_LEQ, "leq"},
        {VN_OPERATOR_GEQ, "geq"}, {VN_OPERATOR_LT, "lt"},   {VN_OPERATOR_GT, "gt"}};
    const int s = pickOf(sets);
    const int u = universeOf(w, s);
    const auto& [op, name] = kComparisons[draw(0, 5)];
    switch (draw(0, 6)) {
      case 0:
      case 1:
      case 2: {
        const int a = setInt(w, sets, scalars, 1);
        return w.compare(op, name, a, w.constant(draw(-1, 2 * u)));
      }
      case 3: return w.contains(s, scalarOperand(w, scalars, -1, u));
      case 4: return w.negation(w.contains(s, scalarOperand(w, scalars, -1, u)));
      case 5: {
        const std::vector<int> group = sameUniverse(w, sets, s);
        if (group.size() >= 2) return coverageOf(w, group);
        const int c = w.count(s);
        return w.compare(op, name, c, w.constant(draw(0, u)));
      }
      default: {  // a count tied to a scalar
        const int c = w.count(s);
        return w.compare(op, name, c, scalarOperand(w, scalars, 0, u));
      }
    }
  }

  int setObjective(SetTermWriter& w, const std::vector<int>& sets, const std::vector<int>& scalars) {
    const int pick = draw(0, 9);
    if (pick < 6) return setInt(w, sets, scalars, 2);
    if (pick < 8) {  // weights that are doubles
      const int s = pickOf(sets);
      static constexpr int kFolds[] = {VN_OPERATOR_SUM, VN_OPERATOR_SUM, VN_OPERATOR_MIN, VN_OPERATOR_MAX};
      const int op = kFolds[draw(0, 3)];
      const std::vector<double> weights = doubleWeights(universeOf(w, s));
      const int t = w.weightedFold(op, s, weights, true, setArgument());
      if (chance(50)) return t;
      const int other = setInt(w, sets, scalars, 1);
      return w.linear({{draw(1, 3), t}, {draw(-3, 3), other}});
    }
    std::vector<std::pair<std::int64_t, int>> terms;  // a weighted count of conditions
    for (int k = draw(1, 3); k > 0; --k) {
      const int c = draw(1, 3);
      const int t = setBool(w, sets, scalars);
      terms.push_back({c, t});
    }
    return terms.size() == 1 ? terms[0].second : w.linear(terms);
  }

  // The list family: either one permutation of 3 to 5 values (its count
  // tied to its domain size), or one or two partial lists (domains of 2 to
  // 5 values, 2 or 3 for two lists) with count bounds; 0 to 2 more
  // constraints and 1 or 2 objectives over counts, items read at constant
  // positions, index_of, sums of weights over the members, constant tables
  // read at items (Σ c[k][l[k]] included) and matrices read at two items.
  void buildLists() {
    SetTermWriter w(o_, terms_);
    std::vector<int> lists;
    if (chance(40)) {
      const int n = draw(3, 5);
      const int l = addList(w, n);
      lists.push_back(l);
      leastLengths_.push_back(n);
      constrainTerm(o_, w.compare(VN_OPERATOR_EQ, "eq", w.count(l), w.constant(n)));
    } else {
      const int nbLists = draw(1, 2);
      for (int k = 0; k < nbLists; ++k) {
        const int domain = nbLists == 1 ? draw(2, 5) : draw(2, 3);
        const int l = addList(w, domain);
        lists.push_back(l);
        leastLengths_.push_back(0);
        if (chance(60)) {
          leastLengths_.back() = draw(0, domain);
          constrainTerm(o_, w.compare(VN_OPERATOR_GEQ, "geq", w.count(l), w.constant(leastLengths_.back())));
        }
        if (chance(50)) {
          const int most = chance(85) ? draw(std::max(leastLengths_.back(), 1), domain) : draw(0, domain);
          constrainTerm(o_, w.compare(VN_OPERATOR_LEQ, "leq", w.count(l), w.constant(most)));
        }
      }
    }
    for (int k = draw(0, 2); k > 0; --k) constrainTerm(o_, listBool(w, lists));
    const int objectives = chance(30) ? 2 : 1;
    for (int k = 0; k < objectives; ++k) objectiveTerm(o_, listInt(w, lists, 2), chance(50));
  }

  static int domainOf(const SetTermWriter& w, int l) { return static_cast<int>(w[l].data[0]); }

  // A position of list l: mostly one below the length its count bound
  // ensures (the first one when none is ensured), sometimes any position
  // from -1 to its domain size, which may read past the end.
  int positionOf(SetTermWriter& w, int l) {
    const int least = leastLengths_[static_cast<std::size_t>(w[l].slot)];
    if (chance(85)) return w.constant(draw(0, std::max(least, 1) - 1));
    return w.constant(draw(-1, domainOf(w, l)));
  }

  int listInt(SetTermWriter& w, const std::vector<int>& lists, int depth) {
    const int l = pickOf(lists);
    const int n = domainOf(w, l);
    switch (draw(0, depth > 0 ? 7 : 6)) {
      case 0: return w.count(l);
      case 1: return w.weightedFold(VN_OPERATOR_SUM, l, intWeights(n), false, setArgument());
      case 2: return w.listAt(l, positionOf(w, l));
      case 3: return w.indexOf(l, w.constant(draw(-1, n)));
      case 4: {  // c[l[k]]
        std::vector<std::int64_t> table;
        for (int v = 0; v < n; ++v) table.push_back(draw(-3, 6));
        return w.tableAt(table, 0, {w.listAt(l, positionOf(w, l))});
      }
      case 5: {  // Σ_k c[k][l[k]] over the first positions
        const int least = leastLengths_[static_cast<std::size_t>(w[l].slot)];
        const int positions = chance(85) ? draw(1, std::max(least, 1)) : draw(1, n);
        std::vector<std::int64_t> table;
        for (int k = 0; k < positions * n; ++k) table.push_back(draw(-3, 6));
        std::vector<std::pair<std::int64_t, int>> terms;
        for (int k = 0; k < positions; ++k) {
          const int position = w.constant(k);
          const int item = w.listAt(l, w.constant(k));
          terms.push_back({1, w.tableAt(table, n, {position, item})});
        }
        return terms.size() == 1 ? terms[0].second : w.linear(terms);
      }
      case 6: {  // D[l[a]][l[b]]
        std::vector<std::int64_t> table;
        for (int k = 0; k < n * n; ++k) table.push_back(draw(0, 9));
        const int a = w.listAt(l, positionOf(w, l));
        const int b = w.listAt(l, positionOf(w, l));
        return w.tableAt(table, n, {a, b});
      }
      default: {  // a combination with coefficients in [-3, 3] but 0
        std::vector<std::pair<std::int64_t, int>> terms;
        for (int k = draw(2, 3); k > 0; --k) {
          const int c = draw(1, 3);
          const int t = listInt(w, lists, depth - 1);
          terms.push_back({chance(70) ? c : -c, t});
        }
        return w.linear(terms);
      }
    }
  }

  int listBool(SetTermWriter& w, const std::vector<int>& lists) {
    static constexpr std::pair<int, const char*> kComparisons[] = {
        {VN_OPERATOR_EQ, "eq"},   {VN_OPERATOR_NEQ, "neq"}, {VN_OPERATOR_LEQ, "leq"},
        {VN_OPERATOR_GEQ, "geq"}, {VN_OPERATOR_LT, "lt"},   {VN_OPERATOR_GT, "gt"}};
    const int l = pickOf(lists);
    const int n = domainOf(w, l);
    const auto& [op, name] = kComparisons[draw(0, 5)];
    switch (draw(0, 3)) {
      case 0: {
        const int a = listInt(w, lists, 1);
        return w.compare(op, name, a, w.constant(draw(-1, 2 * n)));
      }
      case 1: {  // one value placed before another
        const int first = draw(0, n - 1);
        const int a = w.indexOf(l, w.constant(first));
        const int b = w.indexOf(l, w.constant((first + draw(1, n - 1)) % n));
        return w.compare(VN_OPERATOR_LT, "lt", a, b);
      }
      case 2: return w.contains(l, w.constant(draw(-1, n)));
      default: return w.compare(op, name, w.listAt(l, positionOf(w, l)), w.constant(draw(0, n - 1)));
    }
  }

  // The route family: 2 to 5 customers visited by one list, or by two
  // lists under a partition, or by one list under a partition or count
  // bounds; a random integer travel matrix with depot legs, and the route
  // distance (consecutive items and the legs from and to the depot)
  // minimised. Sometimes more: the end of each service by a two-argument
  // recursive array (earliest starts, service durations, a departure that
  // is a depot leg, a decision or 0), the per-visit lateness, the lateness
  // of the return against a horizon, a duration limit, a running load
  // below a capacity and a time lag between two customers, each either a
  // constraint or a term of the objective. The shapes vary: mostly those
  // the route dimension detection recognises, sometimes a variant it does
  // not (a constant in the arrival, the operands of a max swapped, a
  // lateness against the start), where only the generic search may act.
  void buildRoutes() {
    SetTermWriter w(o_, terms_);
    const int n = draw(2, 5);
    const int nbLists = n <= 4 && chance(45) ? 2 : 1;
    std::vector<int> lists;
    std::vector<int> listExprs;
    for (int k = 0; k < nbLists; ++k) {
      lists.push_back(addList(w, n));
      listExprs.push_back(w[lists.back()].expr);
      routeNames_[listExprs.back()] = w[lists.back()].text;
    }
    const bool partitioned = nbLists == 2 || chance(50);
    if (partitioned) {
      constrainTerm(o_, w.coverage(VN_OPERATOR_PARTITION, lists, chance(30)));
    } else if (chance(40)) {
      constrainTerm(o_, w.compare(VN_OPERATOR_EQ, "eq", w.count(lists[0]), w.constant(n)));
    } else if (chance(70)) {
      constrainTerm(o_, w.compare(VN_OPERATOR_GEQ, "geq", w.count(lists[0]), w.constant(draw(1, n))));
    }

    // The data.
    const auto intArray = [&](const std::string& name, const std::vector<std::int64_t>& values) {
      const int e = vn_create_int_const_array(o_, values.data(), static_cast<int>(values.size()));
      routeNames_[e] = name;
      text_ << name << " = [";
      for (std::size_t k = 0; k < values.size(); ++k) text_ << (k > 0 ? ", " : "") << values[k];
      text_ << "]\n";
      return e;
    };
    const auto drawArray = [&](int lo, int hi) {
      std::vector<std::int64_t> values;
      for (int k = 0; k < n; ++k) values.push_back(draw(lo, hi));
      return values;
    };
    std::vector<int> rows;
    for (int a = 0; a < n; ++a) {
      std::vector<std::int64_t> row = drawArray(0, 9);
      row[static_cast<std::size_t>(a)] = 0;
      rows.push_back(intArray("M" + std::to_string(a), row));
    }
    const int matrix = routeExpr(VN_OPERATOR_ARRAY, rows, "M");
    const int legs = intArray("legs", drawArray(1, 9));
    const int back = chance(30) ? intArray("back", drawArray(1, 9)) : legs;

    const bool timed = chance(60);
    int service = -1;
    int earliest = -1;
    int due = -1;
    // 0: a depot leg, 1: a decision, 2: the leg and a decision, 3: zero.
    int departureKind = draw(0, 3);
    if ((departureKind == 1 || departureKind == 2) && nbLists == 2 && n > 3) departureKind = 0;
    if (timed) {
      service = intArray("service", drawArray(0, 3));
      earliest = intArray("earliest", drawArray(0, 15));
      std::vector<std::int64_t> dueTimes = drawArray(4, 30);
      due = intArray("due", dueTimes);
    }
    const std::int64_t horizon = draw(10, 50);
    const int weights = chance(35) ? intArray("weight", drawArray(1, 5)) : -1;
    const std::int64_t capacity = draw(3, 12);

    std::vector<int> objectiveTerms;
    std::vector<int> distances;
    std::vector<int> endArrays;
    int argument = 0;
    const auto newArgument = [&](const char* stem) {
      const int e = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
      routeNames_[e] = stem + std::to_string(argument++);
      return e;
    };
    const auto c = [&](std::int64_t v) {
      const int e = intConstant(v);
      routeNames_[e] = intText(v);
      return e;
    };
    // A term either constrained to zero (or below a bound) or added to the
    // objective.
    const auto constrainOrCost = [&](int term, std::int64_t most) {
      if (chance(55)) {
        routeConstraint(routeExpr(most == 0 && chance(70) ? VN_OPERATOR_EQ : VN_OPERATOR_LEQ, {term, c(most)}));
      } else {
        objectiveTerms.push_back(term);
      }
    };
    for (std::size_t v = 0; v < listExprs.size(); ++v) {
      const int route = listExprs[v];
      const std::string suffix = std::to_string(v);
      const int count = routeExpr(VN_OPERATOR_COUNT, {route});
      const int nonEmpty = chance(80) ? routeExpr(VN_OPERATOR_GT, {count, c(0)}) : routeExpr(VN_OPERATOR_LT, {c(0), count});
      const int lastPosition = routeExpr(VN_OPERATOR_SUB, {count, c(1)});
      const int first = routeExpr(VN_OPERATOR_AT, {route, c(0)});
      const int last = routeExpr(VN_OPERATOR_AT, {route, lastPosition});
      const auto itemAt = [&](int position) { return routeExpr(VN_OPERATOR_AT, {route, position}); };

      // The distance: consecutive items and the depot legs.
      const int a = newArgument("a");
      const int step = routeExpr(VN_OPERATOR_AT, {matrix, itemAt(routeExpr(VN_OPERATOR_SUB, {a, c(1)})), itemAt(a)});
      const int arcs = routeExpr(VN_OPERATOR_SUM, {routeExpr(VN_OPERATOR_RANGE, {c(1), count}),
                                                  routeExpr(VN_OPERATOR_LAMBDA_FUNCTION, {a, step})});
      const int bothLegs =
          routeExpr(VN_OPERATOR_SUM, {routeExpr(VN_OPERATOR_AT, {legs, first}), routeExpr(VN_OPERATOR_AT, {back, last})});
      // Without the guard an empty route has no distance (and is infeasible).
      const int depotLegs = chance(90) ? routeExpr(VN_OPERATOR_IF, {nonEmpty, bothLegs, c(0)}) : bothLegs;
      distances.push_back(routeExpr(VN_OPERATOR_SUM, {arcs, depotLegs}, "distance" + suffix));

      if (weights >= 0) {
        if (chance(75)) {  // the running load at every position
          const int i = newArgument("i");
          const int r = newArgument("r");
          const int add = routeExpr(VN_OPERATOR_SUM, {r, routeExpr(VN_OPERATOR_AT, {weights, itemAt(i)})});
          const int loads = routeExpr(VN_OPERATOR_ARRAY, {routeExpr(VN_OPERATOR_RANGE, {c(0), count}),
                                                         routeExpr(VN_OPERATOR_LAMBDA_FUNCTION, {i, r, add})},
                                      "load" + suffix);
          const int k = newArgument("k");
          const int below = routeExpr(VN_OPERATOR_LEQ, {routeExpr(VN_OPERATOR_AT, {loads, k}), c(capacity)});
          routeConstraint(routeExpr(VN_OPERATOR_AND, {routeExpr(VN_OPERATOR_RANGE, {c(0), count}),
                                                     routeExpr(VN_OPERATOR_LAMBDA_FUNCTION, {k, below})}));
        } else {  // the total load
          const int e = newArgument("e");
          const int total = routeExpr(VN_OPERATOR_SUM, {route, routeExpr(VN_OPERATOR_LAMBDA_FUNCTION,
                                                                         {e, routeExpr(VN_OPERATOR_AT, {weights, e})})});
          routeConstraint(routeExpr(VN_OPERATOR_LEQ, {total, c(capacity)}));
        }
      }
      if (!timed) continue;

      // The end of each service.
      int departure = -1;
      if (departureKind == 1 || departureKind == 2) {
        const std::string name = "x" + std::to_string(decisions_.size());
        const int x = vn_create_expression_2(o_, VN_OPERATOR_INT, c(0), c(2));
        decisions_.push_back({x, Kind::Int, {0, 1, 2}});
        names_.push_back(name);
        routeNames_[x] = name;
        text_ << name << " = int(0, 2)\n";
        departure = x;
      }
      const int firstLeg = routeExpr(VN_OPERATOR_AT, {legs, first});
      const int depart = departureKind == 0   ? firstLeg
                         : departureKind == 1 ? departure
                         : departureKind == 2 ? routeExpr(VN_OPERATOR_SUM, {firstLeg, departure})
                                              : c(0);
      const int i = newArgument("i");
      const int p = newArgument("p");
      const int transit =
          routeExpr(VN_OPERATOR_AT, {matrix, itemAt(routeExpr(VN_OPERATOR_SUB, {i, c(1)})), itemAt(i)});
      const int variant = draw(0, 9);  // 0 to 2: shapes the detection does not take
      const int arrival = variant == 0 ? routeExpr(VN_OPERATOR_SUM, {p, transit, c(1)})
                                       : routeExpr(VN_OPERATOR_SUM, {p, transit});
      const int isFirst = chance(80) ? routeExpr(VN_OPERATOR_EQ, {i, c(0)}) : routeExpr(VN_OPERATOR_EQ, {c(0), i});
      const int reach = routeExpr(VN_OPERATOR_IF, {isFirst, depart, arrival});
      const int open = routeExpr(VN_OPERATOR_AT, {earliest, itemAt(i)});
      const int begin = variant == 1 ? routeExpr(VN_OPERATOR_MAX, {reach, open})
                        : variant == 2 ? routeExpr(VN_OPERATOR_MIN, {open, reach})
                                       : routeExpr(VN_OPERATOR_MAX, {open, reach});
      const int body = routeExpr(VN_OPERATOR_SUM, {begin, routeExpr(VN_OPERATOR_AT, {service, itemAt(i)})});
      const int ends = routeExpr(VN_OPERATOR_ARRAY, {routeExpr(VN_OPERATOR_RANGE, {c(0), count}),
                                                    routeExpr(VN_OPERATOR_LAMBDA_FUNCTION, {i, p, body})},
                                 "end" + suffix);
      endArrays.push_back(ends);

      if (chance(60)) {  // per-visit lateness
        const int j = newArgument("j");
        const int endAt = routeExpr(VN_OPERATOR_AT, {ends, j});
        const int dueAt = routeExpr(VN_OPERATOR_AT, {due, itemAt(j)});
        const int pick = draw(0, 9);
        const int past = pick == 0   ? routeExpr(VN_OPERATOR_SUB, {routeExpr(VN_OPERATOR_SUB, {endAt, dueAt}),
                                                                 routeExpr(VN_OPERATOR_AT, {service, itemAt(j)})})
                         : pick == 1 ? routeExpr(VN_OPERATOR_SUM, {endAt, routeExpr(VN_OPERATOR_PROD, {c(-1), dueAt})})
                                     : routeExpr(VN_OPERATOR_SUB, {endAt, dueAt});
        const int late = pick == 2 ? routeExpr(VN_OPERATOR_MAX, {past, c(0)}) : routeExpr(VN_OPERATOR_MAX, {c(0), past});
        const int lateness = routeExpr(VN_OPERATOR_SUM, {routeExpr(VN_OPERATOR_RANGE, {c(0), count}),
                                                        routeExpr(VN_OPERATOR_LAMBDA_FUNCTION, {j, late})},
                                       "lateness" + suffix);
        constrainOrCost(lateness, 0);
      }
      const int routeEnd = routeExpr(VN_OPERATOR_AT, {ends, lastPosition});
      const int backLeg = routeExpr(VN_OPERATOR_AT, {back, last});
      if (chance(40)) {  // the return past the horizon
        const int over = routeExpr(VN_OPERATOR_MAX, {c(0), routeExpr(VN_OPERATOR_SUM, {routeEnd, backLeg, c(-horizon)})});
        constrainOrCost(routeExpr(VN_OPERATOR_IF, {nonEmpty, over, c(0)}, "home" + suffix), 0);
      }
      if (chance(30)) {  // the duration, from the departure decision when there is one
        const int home = routeExpr(VN_OPERATOR_SUM, {routeEnd, backLeg});
        const int since = departure >= 0 ? routeExpr(VN_OPERATOR_SUB, {home, departure}) : home;
        const int duration = routeExpr(VN_OPERATOR_IF, {nonEmpty, since, c(0)}, "duration" + suffix);
        const std::int64_t limit = draw(8, 45);
        if (chance(60)) {
          routeConstraint(routeExpr(VN_OPERATOR_LEQ, {duration, c(limit)}));
        } else {
          objectiveTerms.push_back(routeExpr(VN_OPERATOR_MAX, {c(0), routeExpr(VN_OPERATOR_SUM, {duration, c(-limit)})}));
        }
      }
    }

    // A time lag between two customers: the end of one at most K after
    // the end of the other, wherever they are visited.
    if (timed && chance(35)) {
      const int family = routeExpr(VN_OPERATOR_ARRAY, listExprs, "F");
      const int endsOf = routeExpr(VN_OPERATOR_ARRAY, endArrays, "E");
      const auto timeOf = [&](int customer) {
        const int x = c(customer);
        const int holder = routeExpr(VN_OPERATOR_FIND, {family, x});
        const int position = routeExpr(VN_OPERATOR_INDEXOF, {routeExpr(VN_OPERATOR_AT, {family, holder}), x});
        return routeExpr(VN_OPERATOR_AT, {endsOf, holder, position});
      };
      const int b = draw(0, n - 1);
      const int later = timeOf(b);
      const int earlier = timeOf((b + draw(1, n - 1)) % n);
      const int gap = routeExpr(VN_OPERATOR_SUM, {routeExpr(VN_OPERATOR_SUB, {later, earlier}), c(draw(-6, 6))});
      constrainOrCost(routeExpr(VN_OPERATOR_MAX, {c(0), gap}, "lag"), 0);
    }

    const int distance = distances.size() == 1 ? distances[0] : routeExpr(VN_OPERATOR_SUM, distances);
    if (!objectiveTerms.empty() && chance(25)) {  // the costs first, then the distance
      routeObjective(objectiveTerms.size() == 1 ? objectiveTerms[0] : routeExpr(VN_OPERATOR_SUM, objectiveTerms));
      routeObjective(distance);
      return;
    }
    std::vector<int> parts = {distance};
    for (const int t : objectiveTerms) parts.push_back(chance(50) ? t : routeExpr(VN_OPERATOR_PROD, {c(draw(2, 5)), t}));
    routeObjective(parts.size() == 1 ? distance : routeExpr(VN_OPERATOR_SUM, parts));
  }

  // The capacitated routing shape: 2 or 3 lists tied by a partition of 3 to
  // 6 customers, the sum of integer demands over each list at most one
  // capacity, and the total route distance (consecutive customers and the
  // depot legs of a non-empty route) minimised. The travel matrix is
  // symmetric or not (and so are the depot legs); the capacity is tight
  // (the demand shared evenly fills the trucks), loose (more than that,
  // less than the whole demand), too small for the fleet (the whole demand
  // above the trucks' capacities together: no point is feasible) or, for a
  // few models, no bound at all (the whole demand fits in one truck).
  // With time windows (a stream of their own), every service ends by its
  // due time: ends of services along each route, lateness summed to 0.
  void buildCvrp() {
    SetTermWriter w(o_, terms_);
    const int n = draw(3, 6);
    // Three trucks over six customers make 20160 arrangements to enumerate:
    // kept rarer than the rest.
    const int drawnTrucks = n <= 5 || chance(25) ? draw(2, 3) : 2;
    const int nbTrucks = drawsFleets_ ? 2 : drawnTrucks;
    std::vector<int> lists;
    std::vector<int> listExprs;
    for (int k = 0; k < nbTrucks; ++k) {
      lists.push_back(addList(w, n));
      listExprs.push_back(w[lists.back()].expr);
      routeNames_[listExprs.back()] = w[lists.back()].text;
    }
    constrainTerm(o_, w.coverage(VN_OPERATOR_PARTITION, lists, chance(20)));
    listsPartitionDomain_ = true;

    const bool symmetric = chance(50);
    std::vector<std::vector<std::int64_t>> distances(static_cast<std::size_t>(n),
                                                     std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
    for (std::size_t a = 0; a < distances.size(); ++a) {
      for (std::size_t b = 0; b < distances.size(); ++b) {
        if (a == b || (symmetric && b < a)) continue;
        distances[a][b] = draw(1, 12);
        if (symmetric) distances[b][a] = distances[a][b];
      }
    }
    std::vector<int> rows;
    for (std::size_t a = 0; a < distances.size(); ++a) {
      rows.push_back(routeIntArray("M" + std::to_string(a), distances[a]));
    }
    const int matrix = routeExpr(VN_OPERATOR_ARRAY, rows, "M");
    std::vector<std::int64_t> out;
    std::vector<std::int64_t> in;
    for (int c = 0; c < n; ++c) out.push_back(draw(1, 12));
    for (int c = 0; c < n; ++c) in.push_back(symmetric ? out[static_cast<std::size_t>(c)] : draw(1, 12));
    const int legs = routeIntArray("legs", out);
    const int back = symmetric ? legs : routeIntArray("back", in);
    std::vector<std::int64_t> demand;
    for (int c = 0; c < n; ++c) demand.push_back(draw(1, 5));
    const int demands = routeIntArray("demand", demand);
    const std::int64_t total = std::accumulate(demand.begin(), demand.end(), std::int64_t{0});
    const std::int64_t largest = *std::max_element(demand.begin(), demand.end());
    // 0: no bound at all, 1 to 4: loose, 5 to 7: tight, 8 and 9: too small.
    const int kind = draw(0, 9);
    const std::int64_t even = (total + nbTrucks - 1) / nbTrucks;
    std::int64_t capacity = 0;
    if (kind == 0) {
      capacity = total + draw(0, 3);
    } else if (kind <= 4) {
      const std::int64_t lo = std::max(largest, even + 1);
      capacity = lo >= total ? lo : lo + draw(0, static_cast<int>(total - 1 - lo));
    } else if (kind <= 7) {
      capacity = std::max(largest, even + draw(0, 1));
    } else {
      capacity = std::max<std::int64_t>(1, (total - 1) / nbTrucks - draw(0, 1));
    }
    text_ << "capacity = " << capacity << "\n";
    // A fleet of distinct trucks: the second one's capacity off by -1 to 2
    // (never below 1), and now and then depot legs of its own.
    std::vector<std::int64_t> capacities(static_cast<std::size_t>(nbTrucks), capacity);
    std::vector<int> legsOf(static_cast<std::size_t>(nbTrucks), legs);
    std::vector<int> backOf(static_cast<std::size_t>(nbTrucks), back);
    if (drawsFleets_) {
      const auto fleetDraw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(fleets_); };
      capacities[1] = std::max<std::int64_t>(1, capacity + fleetDraw(-1, 2));
      text_ << "capacity1 = " << capacities[1] << "\n";
      if (fleetDraw(0, 99) < 40) {
        std::vector<std::int64_t> out1;
        std::vector<std::int64_t> in1;
        for (int c = 0; c < n; ++c) out1.push_back(fleetDraw(1, 12));
        for (int c = 0; c < n; ++c) in1.push_back(symmetric ? out1[static_cast<std::size_t>(c)] : fleetDraw(1, 12));
        legsOf[1] = routeIntArray("legs1", out1);
        backOf[1] = symmetric ? legsOf[1] : routeIntArray("back1", in1);
      }
    }
    // Time windows, drawn from a stream of their own: earliest starts,
    // services and due times, the end of each service (arrival, wait,
    // service) computed along the route from its first leg, and no service
    // ending past its due time.
    int earliest = -1;
    int service = -1;
    int due = -1;
    if (drawsWindows_) {
      const auto windowDraw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(windows_); };
      std::vector<std::int64_t> opens;
      std::vector<std::int64_t> services;
      std::vector<std::int64_t> dues;
      for (int k = 0; k < n; ++k) {
        opens.push_back(windowDraw(0, 15));
        services.push_back(windowDraw(0, 3));
        dues.push_back(opens.back() + services.back() + windowDraw(4, 30));
      }
      earliest = routeIntArray("earliest", opens);
      service = routeIntArray("service", services);
      due = routeIntArray("due", dues);
    }

    int argument = 0;
    const auto newArgument = [&](const char* stem) {
      const int e = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
      routeNames_[e] = stem + std::to_string(argument++);
      return e;
    };
    const auto c = [&](std::int64_t v) {
      const int e = intConstant(v);
      routeNames_[e] = intText(v);
      return e;
    };
    std::vector<int> routeDistances;
    for (std::size_t v = 0; v < listExprs.size(); ++v) {
      const int route = listExprs[v];
      const int count = routeExpr(VN_OPERATOR_COUNT, {route});
      const int a = newArgument("a");
      const int previous = routeExpr(VN_OPERATOR_AT, {route, routeExpr(VN_OPERATOR_SUB, {a, c(1)})});
      const int step = routeExpr(VN_OPERATOR_AT, {matrix, previous, routeExpr(VN_OPERATOR_AT, {route, a})});
      const int arcs = routeExpr(VN_OPERATOR_SUM, {routeExpr(VN_OPERATOR_RANGE, {c(1), count}),
                                                  routeExpr(VN_OPERATOR_LAMBDA_FUNCTION, {a, step})});
      const int first = routeExpr(VN_OPERATOR_AT, {route, c(0)});
      const int last = routeExpr(VN_OPERATOR_AT, {route, routeExpr(VN_OPERATOR_SUB, {count, c(1)})});
      const int bothLegs = routeExpr(VN_OPERATOR_SUM, {routeExpr(VN_OPERATOR_AT, {legsOf[v], first}),
                                                       routeExpr(VN_OPERATOR_AT, {backOf[v], last})});
      const int depotLegs = routeExpr(VN_OPERATOR_IF, {routeExpr(VN_OPERATOR_GT, {count, c(0)}), bothLegs, c(0)});
      routeDistances.push_back(routeExpr(VN_OPERATOR_SUM, {arcs, depotLegs}, "distance" + std::to_string(v)));
      const int e = newArgument("e");
      const int load = routeExpr(VN_OPERATOR_SUM, {route, routeExpr(VN_OPERATOR_LAMBDA_FUNCTION,
                                                                    {e, routeExpr(VN_OPERATOR_AT, {demands, e})})},
                                 "load" + std::to_string(v));
      routeConstraint(routeExpr(VN_OPERATOR_LEQ, {load, c(capacities[v])}));
      if (earliest < 0) continue;
      const int i = newArgument("i");
      const int before = newArgument("p");
      const int here = routeExpr(VN_OPERATOR_AT, {route, i});
      const int transit = routeExpr(
          VN_OPERATOR_AT, {matrix, routeExpr(VN_OPERATOR_AT, {route, routeExpr(VN_OPERATOR_SUB, {i, c(1)})}), here});
      const int reach = routeExpr(VN_OPERATOR_IF, {routeExpr(VN_OPERATOR_EQ, {i, c(0)}),
                                                   routeExpr(VN_OPERATOR_AT, {legsOf[v], first}),
                                                   routeExpr(VN_OPERATOR_SUM, {before, transit})});
      const int begin = routeExpr(VN_OPERATOR_MAX, {routeExpr(VN_OPERATOR_AT, {earliest, here}), reach});
      const int body = routeExpr(VN_OPERATOR_SUM, {begin, routeExpr(VN_OPERATOR_AT, {service, here})});
      const int ends = routeExpr(VN_OPERATOR_ARRAY, {routeExpr(VN_OPERATOR_RANGE, {c(0), count}),
                                                     routeExpr(VN_OPERATOR_LAMBDA_FUNCTION, {i, before, body})},
                                 "ends" + std::to_string(v));
      const int j = newArgument("j");
      const int dueOf = routeExpr(VN_OPERATOR_AT, {due, routeExpr(VN_OPERATOR_AT, {route, j})});
      const int late =
          routeExpr(VN_OPERATOR_MAX, {c(0), routeExpr(VN_OPERATOR_SUB, {routeExpr(VN_OPERATOR_AT, {ends, j}), dueOf})});
      const int lateness = routeExpr(VN_OPERATOR_SUM, {routeExpr(VN_OPERATOR_RANGE, {c(0), count}),
                                                       routeExpr(VN_OPERATOR_LAMBDA_FUNCTION, {j, late})},
                                     "lateness" + std::to_string(v));
      routeConstraint(routeExpr(VN_OPERATOR_EQ, {lateness, c(0)}));
    }
    routeObjective(routeExpr(VN_OPERATOR_SUM, routeDistances));
  }

  // The packing family: 2 to 4 sets over 3 to 7 items tied by a partition
  // (or, one model in four, only kept disjoint), each set a bin whose load,
  // a sum of item weights, stays within its capacity. Now and then the bins
  // take two types of their own capacities and costs, bound their item
  // counts, keep pairs of items apart (find(F, a) != find(F, b)) or in bin
  // order (find(F, a) <= find(F, b)), or limit the distinct colours of
  // their items. The load is summed over the bin or over every item with
  // its membership (w[i] * contains(bin, i)), under the capacity as
  // load <= C or through its slack (C - load >= 0, 0 <= C - load,
  // -load >= -C, load - C <= 0), now and then less the bin's count (no
  // load the packing detector reads), the spelling drawn from a stream of
  // its own so that the rest of a seed's model is the one it drew before.
  // A partition minimises the used bins
  // (count(s) > 0 summed), their opening costs or a cost per load read from
  // a table, sometimes the used bins first and the costs next; disjoint
  // bins maximise the weight of what they hold (a profit per item that may
  // differ by bin type), then minimise the used bins. The brute force
  // enumerates the assignments of the items to the bins: at most 4^6 of a
  // partition, 5^5 of disjoint bins.
  void buildPacking() {
    SetTermWriter w(o_, terms_);
    const int nbBins = draw(2, 4);
    const bool partition = chance(75);
    const int maxItems = partition ? (nbBins == 4 ? 6 : 7) : (nbBins == 4 ? 5 : nbBins == 3 ? 6 : 7);
    const int n = draw(3, maxItems);
    std::vector<int> bins;
    for (int b = 0; b < nbBins; ++b) bins.push_back(addSet(w, n));
    constrainTerm(o_, w.coverage(partition ? VN_OPERATOR_PARTITION : VN_OPERATOR_DISJOINT, bins, chance(20)));
    setsCoverUniverse_ = partition ? 1 : 2;

    std::vector<double> weights;
    for (int i = 0; i < n; ++i) weights.push_back(draw(1, 9));
    const auto total = static_cast<std::int64_t>(std::accumulate(weights.begin(), weights.end(), 0.0));
    const auto heaviest = static_cast<std::int64_t>(*std::max_element(weights.begin(), weights.end()));
    const auto capacityDraw = [&] { return packingCapacity(total, heaviest, nbBins); };
    const bool typed = chance(40);  // two bin types
    const std::int64_t capacity = capacityDraw();
    const std::int64_t otherCapacity = typed ? capacityDraw() : capacity;
    std::vector<int> typeOf(static_cast<std::size_t>(nbBins), 0);
    if (typed) {
      const int firstOther = draw(1, nbBins - 1);
      for (int b = firstOther; b < nbBins; ++b) typeOf[static_cast<std::size_t>(b)] = 1;
    }
    std::vector<std::int64_t> capacities;
    for (int b = 0; b < nbBins; ++b) capacities.push_back(typeOf[static_cast<std::size_t>(b)] == 0 ? capacity : otherCapacity);
    std::vector<int> loads;
    const auto spell = [this](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(loads_); };
    const bool overItems = spell(0, 1) == 1;
    const int bound = spell(0, 9) < 4 ? 0 : spell(1, 5);
    for (int b = 0; b < nbBins; ++b) {
      const int bin = bins[static_cast<std::size_t>(b)];
      if (overItems) {
        std::vector<std::pair<std::int64_t, int>> terms;
        for (int i = 0; i < n; ++i) {
          terms.emplace_back(static_cast<std::int64_t>(weights[static_cast<std::size_t>(i)]), w.contains(bin, w.constant(i)));
        }
        loads.push_back(w.linear(terms));
      } else {
        loads.push_back(w.weightedFold(VN_OPERATOR_SUM, bin, weights, false, "i"));
      }
      const std::int64_t c = capacities[static_cast<std::size_t>(b)];
      const int load = loads.back();
      const auto slack = [&]() { return w.linear({{1, w.constant(c)}, {-1, load}}); };
      switch (bound) {
        case 0: constrainTerm(o_, w.compare(VN_OPERATOR_LEQ, "leq", load, w.constant(c))); break;
        case 1: constrainTerm(o_, w.compare(VN_OPERATOR_GEQ, "geq", slack(), w.constant(0))); break;
        case 2: constrainTerm(o_, w.compare(VN_OPERATOR_LEQ, "leq", w.constant(0), slack())); break;
        case 3: constrainTerm(o_, w.compare(VN_OPERATOR_GEQ, "geq", w.linear({{-1, load}}), w.constant(-c))); break;
        case 4:
          constrainTerm(o_, w.compare(VN_OPERATOR_LEQ, "leq", w.linear({{1, load}, {-1, w.constant(c)}}), w.constant(0)));
          break;
        default: {
          const int less = w.linear({{1, w.constant(c)}, {-1, load}, {-1, w.count(bin)}});
          constrainTerm(o_, w.compare(VN_OPERATOR_GEQ, "geq", less, w.constant(0)));
          break;
        }
      }
    }
    if (chance(25)) {
      const int most = draw(1, std::max(1, n - 1));
      for (const int b : bins) constrainTerm(o_, w.compare(VN_OPERATOR_LEQ, "leq", w.count(b), w.constant(most)));
    }
    const auto pairOfItems = [&]() {
      const int a = draw(0, n - 1);
      int b = draw(0, n - 2);
      if (b >= a) ++b;
      return std::make_pair(a, b);
    };
    if (chance(35)) {
      for (int k = draw(1, 3); k > 0; --k) {
        const auto [a, b] = pairOfItems();
        constrainTerm(o_, w.compare(VN_OPERATOR_NEQ, "neq", w.find(bins, w.constant(a)), w.find(bins, w.constant(b))));
      }
    }
    if (chance(30)) {
      for (int k = draw(1, 2); k > 0; --k) {
        const auto [a, b] = pairOfItems();
        constrainTerm(o_, w.compare(VN_OPERATOR_LEQ, "leq", w.find(bins, w.constant(a)), w.find(bins, w.constant(b))));
      }
    }
    if (chance(25)) {
      // Colours: at most 1 or 2 distinct colours of 3 in a bin.
      std::vector<double> colours;
      for (int i = 0; i < n; ++i) colours.push_back(draw(0, 2));
      const int most = draw(1, 2);
      for (const int b : bins) {
        constrainTerm(o_, w.compare(VN_OPERATOR_LEQ, "leq", w.distinctCount(b, colours, "c"), w.constant(most)));
      }
    }
    const auto usedBins = [&](bool priced) {
      std::vector<std::int64_t> costs = {draw(1, 9), typed ? draw(1, 9) : 0};
      if (!typed) costs[1] = costs[0];
      std::vector<std::pair<std::int64_t, int>> terms;
      for (int b = 0; b < nbBins; ++b) {
        const int used = w.compare(VN_OPERATOR_GT, "gt", w.count(bins[static_cast<std::size_t>(b)]), w.constant(0));
        terms.emplace_back(priced ? costs[static_cast<std::size_t>(typeOf[static_cast<std::size_t>(b)])] : 1, used);
      }
      return w.linear(terms);
    };
    if (partition) {
      const int kind = draw(0, 2);
      if (kind == 0 || chance(30)) objectiveTerm(o_, usedBins(false), false);
      if (kind == 1) objectiveTerm(o_, usedBins(true), false);
      if (kind == 2) {
        // A cost per load, rising with it, the table long enough for every
        // load a capacity allows (a heavier load reads no entry).
        std::vector<std::int64_t> table;
        const std::int64_t longest = std::max(capacity, otherCapacity);
        std::int64_t cost = 0;
        for (std::int64_t load = 0; load <= longest; ++load) {
          table.push_back(cost);
          cost += draw(0, 3);
        }
        std::vector<std::pair<std::int64_t, int>> terms;
        for (const int load : loads) terms.emplace_back(1, w.tableAt(table, 0, {load}));
        objectiveTerm(o_, w.linear(terms), false);
      }
    } else {
      std::vector<std::vector<double>> profits(2);
      for (int i = 0; i < n; ++i) profits[0].push_back(weights[static_cast<std::size_t>(i)] + draw(0, 3));
      profits[1] = profits[0];
      if (typed && chance(50)) {
        for (double& p : profits[1]) p = std::max(0.0, p - draw(0, 2));
      }
      std::vector<std::pair<std::int64_t, int>> terms;
      for (int b = 0; b < nbBins; ++b) {
        terms.emplace_back(1, w.weightedFold(VN_OPERATOR_SUM, bins[static_cast<std::size_t>(b)],
                                             profits[static_cast<std::size_t>(typeOf[static_cast<std::size_t>(b)])],
                                             false, "p"));
      }
      objectiveTerm(o_, w.linear(terms), true);
      if (chance(50)) objectiveTerm(o_, usedBins(false), false);
    }
  }

  // The packing family written with one integer decision per item:
  // where[i] in first..first + K - 1 (first 0 or 1) for 3 to 6 items in 2
  // to 4 bins, bin k's load the sum of w[i] * (where[i] == k) (or
  // iif(where[i] == k, w[i], 0), the test sometimes k == where[i], the
  // capacity sometimes first) within its capacity (two bin types now and
  // then), the used bins or(where[i] == k) summed and minimised. One model
  // in six breaks the packing: a use misses an item, a capacity is drawn
  // as a decision, or one bin weighs its items differently; the detector
  // must decline those. The brute force enumerates where[]: at most 4^6.
  void buildIntegerPacking() {
    const int nbBins = draw(2, 4);
    const int n = draw(3, nbBins == 4 ? 6 : 7 - (nbBins == 3 ? 1 : 0));
    const std::int64_t first = draw(0, 1);
    const auto c = [&](std::int64_t v) {
      const int e = intConstant(v);
      routeNames_[e] = intText(v);
      return e;
    };
    std::vector<int> where;
    for (int i = 0; i < n; ++i) {
      const std::string name = "x" + std::to_string(decisions_.size());
      const int x = vn_create_expression_2(o_, VN_OPERATOR_INT, c(first), c(first + nbBins - 1));
      Decision d{x, Kind::Int, {}};
      for (std::int64_t v = first; v < first + nbBins; ++v) d.points.push_back(static_cast<double>(v));
      decisions_.push_back(d);
      names_.push_back(name);
      routeNames_[x] = name;
      text_ << name << " = int(" << first << ", " << first + nbBins - 1 << ")\n";
      where.push_back(x);
    }
    std::vector<std::int64_t> weights;
    for (int i = 0; i < n; ++i) weights.push_back(draw(1, 9));
    const std::int64_t total = std::accumulate(weights.begin(), weights.end(), std::int64_t{0});
    const std::int64_t heaviest = *std::max_element(weights.begin(), weights.end());
    const auto capacityDraw = [&] { return packingCapacity(total, heaviest, nbBins); };
    const std::int64_t capacity = capacityDraw();
    const std::int64_t otherCapacity = chance(40) ? capacityDraw() : capacity;
    const int firstOther = draw(1, nbBins - 1);
    const int broken = chance(17) ? draw(1, 3) : 0;  // 1 use, 2 capacity, 3 weights
    const bool iif = chance(40);
    const bool reversed = chance(40);
    const bool capacityFirst = chance(30);
    const auto test = [&](int i, std::int64_t v) {
      return reversed ? routeExpr(VN_OPERATOR_EQ, {c(v), where[static_cast<std::size_t>(i)]})
                      : routeExpr(VN_OPERATOR_EQ, {where[static_cast<std::size_t>(i)], c(v)});
    };
    std::vector<int> used;
    for (int b = 0; b < nbBins; ++b) {
      const std::int64_t v = first + b;
      std::vector<int> terms;
      for (int i = 0; i < n; ++i) {
        std::int64_t w = weights[static_cast<std::size_t>(i)];
        if (broken == 3 && b == 1 && i == 0) w += 1;
        terms.push_back(iif ? routeExpr(VN_OPERATOR_IF, {test(i, v), c(w), c(0)})
                            : routeExpr(VN_OPERATOR_PROD, {c(w), test(i, v)}));
      }
      const int load = routeExpr(VN_OPERATOR_SUM, terms);
      int limit = c(b < firstOther ? capacity : otherCapacity);
      if (broken == 2 && b == 0) {
        const std::string name = "x" + std::to_string(decisions_.size());
        const std::int64_t most = b < firstOther ? capacity : otherCapacity;
        limit = vn_create_expression_2(o_, VN_OPERATOR_INT, c(std::max<std::int64_t>(1, most - 2)), c(most));
        Decision d{limit, Kind::Int, {}};
        for (std::int64_t x = std::max<std::int64_t>(1, most - 2); x <= most; ++x) d.points.push_back(static_cast<double>(x));
        decisions_.push_back(d);
        names_.push_back(name);
        routeNames_[limit] = name;
        text_ << name << " = int(" << std::max<std::int64_t>(1, most - 2) << ", " << most << ")\n";
      }
      routeConstraint(capacityFirst ? routeExpr(VN_OPERATOR_GEQ, {limit, load}) : routeExpr(VN_OPERATOR_LEQ, {load, limit}));
      std::vector<int> tests;
      for (int i = 0; i < n; ++i) {
        if (broken == 1 && b == 0 && i == n - 1) continue;
        tests.push_back(test(i, v));
      }
      used.push_back(routeExpr(VN_OPERATOR_OR, tests));
    }
    routeObjective(routeExpr(VN_OPERATOR_SUM, used));
  }

  // A constant integer array named `name`, written into the text.
  int routeIntArray(const std::string& name, const std::vector<std::int64_t>& values) {
    const int e = vn_create_int_const_array(o_, values.data(), static_cast<int>(values.size()));
    routeNames_[e] = name;
    text_ << name << " = [";
    for (std::size_t k = 0; k < values.size(); ++k) text_ << (k > 0 ? ", " : "") << values[k];
    text_ << "]\n";
    return e;
  }

  // A route expression and its text; a named one is written once in the
  // model's text and read by its name.
  int routeExpr(int op, const std::vector<int>& operands, const std::string& name = "") {
    const int e = vn_create_expression_n(o_, op, operands.data(), static_cast<int>(operands.size()));
    std::string text = routeOperatorName(op);
    text += "(";
    for (std::size_t k = 0; k < operands.size(); ++k) text += (k > 0 ? ", " : "") + routeText(operands[k]);
    text += ")";
    if (op == VN_OPERATOR_LAMBDA_FUNCTION) {
      text = "lambda(";
      for (std::size_t k = 0; k + 1 < operands.size(); ++k) text += (k > 0 ? ", " : "") + routeText(operands[k]);
      text += "): " + routeText(operands.back());
    }
    if (name.empty()) {
      routeNames_[e] = text;
    } else {
      routeNames_[e] = name;
      text_ << name << " = " << text << "\n";
    }
    return e;
  }

  std::string routeText(int e) {
    const auto found = routeNames_.find(e);
    return found != routeNames_.end() ? found->second : "#" + std::to_string(e);
  }

  static const char* routeOperatorName(int op) {
    switch (op) {
      case VN_OPERATOR_SUM: return "sum";
      case VN_OPERATOR_SUB: return "sub";
      case VN_OPERATOR_PROD: return "prod";
      case VN_OPERATOR_MAX: return "max";
      case VN_OPERATOR_MIN: return "min";
      case VN_OPERATOR_EQ: return "eq";
      case VN_OPERATOR_LEQ: return "leq";
      case VN_OPERATOR_GEQ: return "geq";
      case VN_OPERATOR_OR: return "or";
      case VN_OPERATOR_GT: return "gt";
      case VN_OPERATOR_LT: return "lt";
      case VN_OPERATOR_IF: return "if";
      case VN_OPERATOR_AND: return "and";
      case VN_OPERATOR_ARRAY: return "array";
      case VN_OPERATOR_AT: return "at";
      case VN_OPERATOR_COUNT: return "count";
      case VN_OPERATOR_INDEXOF: return "index_of";
      case VN_OPERATOR_RANGE: return "range";
      case VN_OPERATOR_FIND: return "find";
      default: return "op";
    }
  }

  void routeConstraint(int e) {
    vn_add_constraint(o_, e);
    constraints_.push_back(e);
    text_ << "constraint " << routeText(e) << "\n";
  }

  void routeObjective(int e) {
    vn_add_objective(o_, e, VN_OBJECTIVE_MINIMIZE);
    objectives_.push_back({e, false, true});
    text_ << "minimize " << routeText(e) << "\n";
  }

  VnOptimizer* o_;
  std::mt19937 random_;
  std::mt19937 calls_;  // whether a sub-expression is a call
  bool drawsCalls_;
  std::mt19937 collections_;  // whether a sub-expression is a collection query
  bool drawsCollections_;
  std::mt19937 wide_;  // whether a sub-expression is a wide n-ary one
  bool drawsWide_;
  std::mt19937 rules_;  // the constraints of the rules network's forms
  bool drawsRules_;
  std::mt19937 piecewise_;  // whether a double sub-expression takes the piecewise shape
  bool drawsPiecewise_;
  bool continuous_;        // every decision a float
  std::mt19937 fleets_;    // the trucks' own data in a fleet of distinct trucks
  bool drawsFleets_;
  std::mt19937 windows_;   // the time windows of the capacitated routing shape
  bool drawsWindows_;
  std::mt19937 directed_;  // the objective terms pulling a result towards its relation
  bool drawsDirected_;
  std::mt19937 loads_;  // how the packing family spells its loads and capacities
  std::vector<std::vector<Built>> scopes_;  // the arguments of the bodies being drawn
  int nbSetArguments_ = 0;  // the arguments of the lambdas over sets
  std::vector<int> leastLengths_;  // per list decision: the length its count bound ensures
  std::map<int, std::string> routeNames_;  // the texts of the route family's expressions
};


// ---- The checks ----

struct OptimizerDelete {
  void operator()(VnOptimizer* o) const { vn_delete_optimizer(o); }
};
using Optimizer = std::unique_ptr<VnOptimizer, OptimizerDelete>;

struct Settings {
  std::int64_t iterationLimit = 300;
  int nbThreads = 1;
  std::string folder;  // where the environment file is written
  bool calls = true;   // whether the models draw calls of lambdas
  bool collections = true;  // whether the models draw collection queries
  bool wide = true;         // whether the models draw wide n-ary expressions
  bool rules = true;        // whether the models draw constraints of the rules' forms
  bool piecewise = true;    // whether the models draw conditionals of the piecewise shape
  bool directedTerms = true;  // whether objectives draw terms pulling min, max, abs and piecewise results
  bool minlpAlone = false;  // whether the solve runs the mixed-integer engine alone
  bool localSearch = true;  // false: the solve runs without the local search ("ls" 0)
  bool sets = false;        // whether the models are of the set family
  bool lists = false;       // whether the models are of the list family
  bool routes = false;      // whether the models are of the route family
  bool cvrp = false;        // with `routes`: whether they take its capacitated routing shape
  bool mixed = false;       // whether the models are of the mixed family
  bool blackBox = false;    // whether the models are of the black-box family
  // Whether a solve of the mixed family that ends INFEASIBLE on a feasible
  // model is a failure; else it is only marked (Outcome::missedFeasible).
  bool missesFail = true;
  // Whether the routing engine's trace is read (Outcome::routingModels,
  // Outcome::branchCutPriceRuns, Outcome::arcBounderRuns,
  // Outcome::columnEliminationBounds).
  bool traceRouting = false;
  // The "vrpVerbosity" of a traced solve (2 shows the column elimination's
  // bounds, 3 the critical-multiplier bounder's launches).
  int vrpVerbosity = 1;
  // The routing task's "vrpBounderEngineChoice"; negative: its default.
  int vrpBounderEngineChoice = -1;
  // Whether an OPTIMAL solve must also hold a bound of its single integral
  // objective within the gap limit of the returned value: the proof the
  // status stands for, published beside it.
  bool optimalMeetsBound = false;
  int timeLimit = 0;  // seconds, 0: none
  // Whether lists tied by a partition are enumerated over the whole product
  // of their sequences all the same (a check of the shortcut).
  bool fullEnumeration = false;
  // Whether every decision of the default family is a float (the models
  // the continuous nonlinear engine takes whole).
  bool continuous = false;
  // With `routes` and `cvrp`: fleets of two trucks that may differ in
  // capacity and depot legs.
  bool fleets = false;
  // Whether the solve runs the continuous nonlinear engine alone.
  bool nlpAlone = false;
  // The "nlpPrimalSolver" of the solve; 0: its default.
  int nlpPrimalSolver = 0;
  // With `optimalMeetsBound`: whether a double objective, or one over
  // floats, must also hold its bound beside OPTIMAL (a local solver's
  // optimum is no proof).
  bool optimalMeetsBoundWithFloats = false;
  // With `routes` and `cvrp`: time windows on the customers (earliest
  // starts, services, due times), drawn from a stream of their own.
  bool timeWindows = false;
  // Whether the models are of the packing family (sets over bins tied by a
  // partition or kept disjoint, capacities, bin types, conflicts, orders).
  bool packing = false;
  // Whether the models are bin packings written with one integer decision
  // per item (where[i] == k tested in the loads and the bins' uses).
  bool integerPacking = false;
  // Whether the solve publishes its advanced statistics ("advancedStatsEnabled"),
  // among them the fleets the routing linearization counted.
  bool advancedStats = false;
  // Whether the solve stops on a proof of inconsistency ("stopOnInconsistency"),
  // publishing it as the INCONSISTENT status.
  bool stopOnInconsistency = false;
  // false: the close runs without the normal form ("normalFormEnabled" 0).
  bool normalForm = true;
};

// What one model showed: its text, every refuted claim, and what the
// statistics of a run count.
struct Outcome {
  std::string text;
  std::vector<std::string> failures;
  bool hasFloats = false;
  bool hasCalls = false;
  bool hasPiecewiseShapes = false;
  bool hasDirectedTerms = false;
  int nbRuleConstraints = 0;  // constraints drawn in the rules network's forms
  bool feasible = false;  // some enumerated point is feasible
  int closeStatus = -1;
  int solveStatus = -1;
  // What the first search task's rules network did: the rules it holds
  // and the propagations they made.
  int nbRules = 0;
  std::int64_t nbPropagatedRules = 0;
  bool hasSets = false;  // the model has set decisions
  bool hasLists = false;  // the model has list decisions
  // The route dimension elements the first search task registered: lateness,
  // load and sub-DAG ones.
  int nbLatenessElements = 0;
  int nbWeightElements = 0;
  int nbSubDagElements = 0;
  long long nbPoints = 0;  // points enumerated
  long long nbFeasiblePoints = 0;
  // The objective values of the lexicographically best feasible point, and
  // that point.
  std::vector<long double> optimum;
  std::string optimumText;
  // The objective values at the point the solve returned, and their bounds
  // after the solve (of the families SoundnessCheck checks).
  std::vector<long double> returned;
  std::vector<long double> bounds;
  // The decision values of the point the solve returned (scalar decisions
  // of the families SoundnessCheck checks).
  std::vector<double> returnedPoint;
  // Of the mixed family: the moves the first search task made, and whether
  // it could re-optimise the floats by an LP.
  long long nbLsMoves = 0;
  bool floatsRepairPossible = false;
  // The solve ended INFEASIBLE, yet some boolean vector gives a feasible LP.
  bool missedFeasible = false;
  // With Settings::traceRouting: the routing models the close handed to
  // the routing engine, the branch-cut-price trees that started, and those
  // that gave up on an error.
  int routingModels = 0;
  int branchCutPriceRuns = 0;
  int branchCutPriceErrors = 0;  // trees that stopped on an error of their own
  int arcBounderRuns = 0;        // arc-flow bounds the arc bounder reported
  int columnEliminationBounds = 0;  // improved bounds the column elimination traced
  // Of the black-box family: the calls the host received and the feasible
  // solutions the callbacks saw during the solve.
  int hostCalls = 0;
  int published = 0;
  // The fleets of alike and of distinct trucks the mixed-integer engine's
  // routing linearization counted.
  int homogeneousFleets = 0;
  int heterogeneousFleets = 0;
  // With Settings::advancedStats: whether the close handed a packing model
  // to the routing engine; with Settings::traceRouting, the launches of the
  // critical-multiplier bounder it traced.
  bool packingModel = false;
  int criticalMultiplierRuns = 0;
};

// Whether the library holds an error from the last call; if so it is
// recorded as a failure of `outcome`, raised by `where`.
inline bool recordedLastError(Outcome& outcome, const std::string& where) {
  VnLastError e{};
  if (!vn_check_last_error(&e)) return false;
  outcome.failures.push_back(where + " raised error " + std::to_string(e.code) + ": " +
                             (e.message != nullptr ? e.message : "") + " (" +
                             (e.function != nullptr ? e.function : "") + ")");
  return true;
}

// One value read from a solution: its kind, whether it is undefined, and
// the value (integers are exact in a long double).
struct Value {
  bool defined = false;
  long double number = 0;
};

inline std::string valueText(const Value& v, bool integral) {
  if (!v.defined) return "undefined";
  if (integral) return intText(static_cast<std::int64_t>(v.number));
  return numberText(static_cast<double>(v.number));
}

// Doubles agree up to a relative 1e-9 (the engines may sum in another
// order); -0.0 equals 0.0.
inline bool sameValue(const Value& a, const Value& b, bool integral) {
  if (a.defined != b.defined) return false;
  if (!a.defined || a.number == b.number) return true;
  if (integral || std::isinf(a.number) || std::isinf(b.number)) return false;
  return std::fabs(a.number - b.number) <= 1e-9L * std::max({1.0L, std::fabs(a.number), std::fabs(b.number)});
}

inline Value readValue(VnSolution* solution, int expr, bool integral) {
  Value v;
  v.defined = !vn_solution_is_undefined(solution, expr);
  if (v.defined) {
    v.number = integral ? static_cast<long double>(vn_solution_int_value(solution, expr))
                        : static_cast<long double>(vn_solution_double_value(solution, expr));
  }
  return v;
}

// The reference's reading at one point of the decision space.
struct Point {
  std::vector<double> decisions;
  std::vector<bool> holds;  // per constraint: its value is 1
  std::vector<Value> objectives;
  bool feasible = false;  // every constraint holds and every objective is defined
};

// Writes one model into an optimizer in state Modeling, the same model at
// every call.
using ModelWriter = std::function<std::unique_ptr<ModelRecord>(VnOptimizer*)>;

class SoundnessCheck {
public:
  // The random model the seed draws with the settings' streams and family.
  SoundnessCheck(std::uint32_t seed, const Settings& settings)
      : seed_(seed),
        settings_(settings),
        writer_([seed, settings](VnOptimizer* o) {
          return std::make_unique<RandomModel>(o, seed, settings.calls, settings.collections, settings.wide,
                                               settings.rules, settings.sets, settings.lists, settings.routes,
                                               settings.cvrp, settings.piecewise, settings.continuous,
                                               settings.fleets, settings.packing, settings.timeWindows,
                                               settings.directedTerms, settings.integerPacking);
        }) {}
  // The model `writer` writes (`name` names its environment file).
  SoundnessCheck(ModelWriter writer, const Settings& settings, std::uint32_t name = 0)
      : seed_(name), settings_(settings), writer_(std::move(writer)) {}

  Outcome run() {
    buildReference();
    if (!outcome_.failures.empty()) return outcome_;
    enumerate();
    if (!outcome_.failures.empty()) return outcome_;
    Optimizer subject = buildSubject();
    if (subject == nullptr) return outcome_;
    checkClose(subject.get());
    checkSolve(subject.get());
    checkSaveAndLoad(subject.get());
    checkCore(subject.get());
    return outcome_;
  }

private:
  void fail(const std::string& text) { outcome_.failures.push_back(text); }

  // Records a pending library error as a failure; true when there was one.
  bool failedCall(const std::string& where) { return recordedLastError(outcome_, where); }

  Optimizer newOptimizer() {
    Optimizer o(vn_create_optimizer());
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    return o;
  }

  std::string exprText(VnOptimizer* o, int expr) const {
    std::string buffer(static_cast<std::size_t>(std::max(0, vn_expr_to_string(o, expr, nullptr, 0))) + 1, '\0');
    vn_expr_to_string(o, expr, buffer.data(), static_cast<int>(buffer.size()));
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
  }

  // The scalar decisions' values, then the set decisions' masks, then the
  // list decisions' sequences.
  std::string pointText(const std::vector<double>& values) const {
    std::string text;
    const std::size_t scalars = model_->decisions().size();
    const std::size_t sets = model_->setDecisions().size();
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += i > 0 ? ", " : "";
      if (i < scalars) {
        text += "x" + std::to_string(i) + " = " + numberText(values[i]);
      } else if (i < scalars + sets) {
        text += model_->setDecisions()[i - scalars].name + " = " + maskText(static_cast<std::uint32_t>(values[i]));
      } else {
        const ListDecision& l = model_->listDecisions()[i - scalars - sets];
        text += l.name + " = " + itemsText(l.sequences[static_cast<std::size_t>(values[i])]);
      }
    }
    return text;
  }

  // The list decisions' sequences at `values`.
  std::vector<std::vector<int>> listsAt(const std::vector<double>& values) const {
    std::vector<std::vector<int>> lists;
    const std::size_t first = model_->decisions().size() + model_->setDecisions().size();
    for (std::size_t k = 0; k < model_->listDecisions().size(); ++k) {
      lists.push_back(model_->listDecisions()[k].sequences[static_cast<std::size_t>(values[first + k])]);
    }
    return lists;
  }

  // The reference: the same model, closed without preprocessing, whose
  // solution evaluates the points.
  void buildReference() {
    reference_ = newOptimizer();
    vn_attrs_set_bool(vn_params(reference_.get()), "preprocessingEnabled", false);
    model_ = writer_(reference_.get());
    outcome_.text = model_->text();
    outcome_.hasSets = !model_->setDecisions().empty();
    outcome_.hasLists = !model_->listDecisions().empty();
    outcome_.hasFloats = model_->hasFloats();
    outcome_.hasCalls = model_->hasCalls();
    outcome_.hasPiecewiseShapes = model_->hasPiecewiseShapes();
    outcome_.hasDirectedTerms = model_->hasDirectedTerms();
    outcome_.nbRuleConstraints = model_->nbRuleConstraints();
    if (failedCall("building the model")) return;
    vn_close(reference_.get());
    if (failedCall("closing the reference")) return;
    for (const Objective& f : model_->objectives()) {
      const int type = vn_expr_type(reference_.get(), f.expr);
      integral_.push_back(type == VN_TYPE_BOOL || type == VN_TYPE_INT);
    }
    gapLimit_ = vn_attrs_get_double(vn_params(reference_.get()), "gapLimit");
    markBodies();
    failedCall("reading the reference's types");
  }

  void setPoint(VnSolution* solution, const std::vector<double>& values) {
    const std::vector<Decision>& decisions = model_->decisions();
    for (std::size_t i = 0; i < decisions.size(); ++i) {
      if (decisions[i].kind == Kind::Double) {
        vn_solution_set_double_value(solution, decisions[i].expr, values[i]);
      } else {
        vn_solution_set_int_value(solution, decisions[i].expr, static_cast<std::int64_t>(values[i]));
      }
    }
    const std::vector<SetDecision>& sets = model_->setDecisions();
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const auto mask = static_cast<std::uint32_t>(values[decisions.size() + k]);
      std::vector<std::int64_t> members;
      for (int e = 0; e < sets[k].universe; ++e) {
        if ((mask >> e & 1u) != 0) members.push_back(e);
      }
      vn_solution_collection_clear(solution, sets[k].expr);
      if (!members.empty()) {
        vn_solution_collection_add_all(solution, sets[k].expr, members.data(), static_cast<int>(members.size()));
      }
    }
    const std::vector<std::vector<int>> lists = listsAt(values);
    for (std::size_t k = 0; k < lists.size(); ++k) {
      const int expr = model_->listDecisions()[k].expr;
      vn_solution_collection_clear(solution, expr);
      const std::vector<std::int64_t> items(lists[k].begin(), lists[k].end());
      if (!items.empty()) vn_solution_collection_add_all(solution, expr, items.data(), static_cast<int>(items.size()));
    }
  }

  Point evaluate(const std::vector<double>& values) {
    VnSolution* solution = vn_best_solution(reference_.get());
    setPoint(solution, values);
    Point p;
    p.decisions = values;
    p.feasible = true;
    for (int c : model_->constraints()) {
      const bool holds = !vn_solution_is_violated(solution, c);
      p.holds.push_back(holds);
      p.feasible = p.feasible && holds;
    }
    for (std::size_t k = 0; k < model_->objectives().size(); ++k) {
      p.objectives.push_back(readValue(solution, model_->objectives()[k].expr, integral_[k]));
      p.feasible = p.feasible && p.objectives.back().defined;
    }
    if (!model_->terms().empty()) checkTerms(solution, values);
    return p;
  }

  // The oracle's own values of the set terms at `values` against the
  // reference's (the first few disagreements of a model are reported).
  void checkTerms(VnSolution* solution, const std::vector<double>& values) {
    const std::size_t scalars = model_->decisions().size();
    std::vector<std::uint32_t> masks;
    for (std::size_t k = 0; k < model_->setDecisions().size(); ++k) {
      masks.push_back(static_cast<std::uint32_t>(values[scalars + k]));
    }
    const std::vector<TermValue> own = evaluateTerms(
        model_->terms(), masks,
        [&](const Term& t) {
          const Value v = readValue(solution, t.expr, t.integral);
          return TermValue{v.defined, v.number, 0, {}};
        },
        listsAt(values));
    const std::vector<Term>& terms = model_->terms();
    for (std::size_t i = 0; i < terms.size() && termMismatches_ < 3; ++i) {
      const Term& t = terms[i];
      if (t.op == TermOp::Scalar) continue;
      std::string expected;
      std::string read;
      if (t.collection && t.op == TermOp::List) {
        bool defined = false;
        const std::vector<int> items = collectionItems(solution, t.expr, &defined);
        if (defined == own[i].defined && (!defined || items == own[i].items)) continue;
        expected = own[i].defined ? itemsText(own[i].items) : "undefined";
        read = defined ? itemsText(items) : "undefined";
      } else if (t.collection) {
        bool defined = false;
        const std::uint32_t mask = collectionMask(solution, t.expr, &defined);
        if (defined == own[i].defined && (!defined || mask == own[i].mask)) continue;
        expected = own[i].defined ? maskText(own[i].mask) : "undefined";
        read = defined ? maskText(mask) : "undefined";
      } else {
        const Value v = readValue(solution, t.expr, t.integral);
        const Value o{own[i].defined, own[i].number};
        if (sameValue(v, o, t.integral)) continue;
        expected = valueText(o, t.integral);
        read = valueText(v, t.integral);
      }
      ++termMismatches_;
      fail("at " + pointText(values) + " the reference reads " + t.text + " as " + read + " where the oracle gets " +
           expected);
    }
  }

  // The members of a collection value as a mask (values in [0, 32)).
  static std::uint32_t collectionMask(VnSolution* solution, int expr, bool* defined) {
    *defined = !vn_solution_is_undefined(solution, expr);
    if (!*defined) return 0;
    VnCollection* c = vn_solution_collection_value(solution, expr);
    std::uint32_t mask = 0;
    for (int k = 0; k < vn_collection_count(c); ++k) {
      const std::int64_t v = vn_collection_get(c, k);
      mask |= v >= 0 && v < 32 ? 1u << v : 0u;
    }
    return mask;
  }

  // The values of a collection value in its order.
  static std::vector<int> collectionItems(VnSolution* solution, int expr, bool* defined) {
    *defined = !vn_solution_is_undefined(solution, expr);
    std::vector<int> items;
    if (!*defined) return items;
    VnCollection* c = vn_solution_collection_value(solution, expr);
    for (int k = 0; k < vn_collection_count(c); ++k) items.push_back(static_cast<int>(vn_collection_get(c, k)));
    return items;
  }

  // Every point of the product of the decisions' point sets, of the set
  // decisions' subsets and of the list decisions' sequences.
  // Of lists tied by a partition, only the points that share the domain
  // out among the lists: one tuple of the lists' values per point.
  void enumerate() {
    const std::vector<Decision>& decisions = model_->decisions();
    const std::size_t scalarsAndSets = decisions.size() + model_->setDecisions().size();
    const bool partitioned = model_->listsPartitionDomain() && !settings_.fullEnumeration;
    const std::vector<std::vector<double>> partitions =
        partitioned ? partitionPoints() : std::vector<std::vector<double>>{};
    const bool assigned = model_->setsCoverUniverse() != 0 && !settings_.fullEnumeration;
    const std::vector<std::vector<double>> assignments =
        assigned ? assignmentPoints() : std::vector<std::vector<double>>{};
    std::vector<std::size_t> sizes;
    for (const Decision& d : decisions) sizes.push_back(d.points.size());
    if (assigned) {
      sizes.push_back(assignments.size());
    } else {
      for (const SetDecision& d : model_->setDecisions()) sizes.push_back(std::size_t{1} << d.universe);
    }
    if (partitioned) {
      sizes.push_back(partitions.size());
    } else {
      for (const ListDecision& d : model_->listDecisions()) sizes.push_back(d.sequences.size());
    }
    std::vector<std::size_t> at(sizes.size(), 0);
    for (;;) {
      std::vector<double> values;
      for (std::size_t i = 0; i < at.size(); ++i) {
        if (assigned && i == decisions.size()) {
          values.insert(values.end(), assignments[at[i]].begin(), assignments[at[i]].end());
        } else if (partitioned && i == (assigned ? decisions.size() + 1 : scalarsAndSets)) {
          values.insert(values.end(), partitions[at[i]].begin(), partitions[at[i]].end());
        } else {
          values.push_back(i < decisions.size() ? decisions[i].points[at[i]] : static_cast<double>(at[i]));
        }
      }
      points_.push_back(evaluate(values));
      if (points_.back().feasible) {
        outcome_.feasible = true;
        ++outcome_.nbFeasiblePoints;
        if (best_ < 0 || lexicographicallyBetter(points_.back(), points_[static_cast<std::size_t>(best_)])) {
          best_ = static_cast<int>(points_.size()) - 1;
        }
      }
      std::size_t i = 0;
      for (; i < at.size() && at[i] + 1 == sizes[i]; ++i) at[i] = 0;
      if (i == at.size()) break;
      ++at[i];
    }
    outcome_.nbPoints = static_cast<long long>(points_.size());
    if (best_ >= 0) {
      const Point& best = points_[static_cast<std::size_t>(best_)];
      for (const Value& v : best.objectives) outcome_.optimum.push_back(v.number);
      outcome_.optimumText = pointText(best.decisions);
    }
    failedCall("evaluating the points");
  }

  // Every assignment of the sets' common universe to them: each value in
  // one set (in one or in none when they need only be disjoint), as the
  // sets' masks.
  std::vector<std::vector<double>> assignmentPoints() const {
    const std::vector<SetDecision>& sets = model_->setDecisions();
    std::vector<std::vector<double>> points;
    if (sets.empty()) return points;
    const int n = sets[0].universe;
    const int choices = static_cast<int>(sets.size()) + (model_->setsCoverUniverse() == 2 ? 1 : 0);
    std::vector<int> holder(static_cast<std::size_t>(n), 0);
    for (;;) {
      std::vector<std::uint32_t> masks(sets.size(), 0);
      for (int v = 0; v < n; ++v) {
        const auto h = static_cast<std::size_t>(holder[static_cast<std::size_t>(v)]);
        if (h < sets.size()) masks[h] |= 1u << v;
      }
      points.emplace_back(masks.begin(), masks.end());
      int v = 0;
      for (; v < n && holder[static_cast<std::size_t>(v)] + 1 == choices; ++v) holder[static_cast<std::size_t>(v)] = 0;
      if (v == n) break;
      ++holder[static_cast<std::size_t>(v)];
    }
    return points;
  }

  // Every way of sharing the lists' common domain out among them, each
  // list's values in every order: the customers in every order, cut into
  // as many consecutive runs (some empty) as there are lists. Each
  // arrangement is one permutation with one cut, so none comes twice.
  std::vector<std::vector<double>> partitionPoints() const {
    const std::vector<ListDecision>& lists = model_->listDecisions();
    std::vector<std::vector<double>> points;
    if (lists.empty()) return points;
    const int n = lists[0].domain;
    std::map<std::vector<int>, int> indexOf;
    for (std::size_t k = 0; k < lists[0].sequences.size(); ++k) indexOf[lists[0].sequences[k]] = static_cast<int>(k);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    const std::size_t parts = lists.size();
    do {
      // cuts[j]: where run j + 1 starts, non-decreasing.
      std::vector<int> cuts(parts - 1, 0);
      for (;;) {
        std::vector<double> point;
        int from = 0;
        for (std::size_t j = 0; j < parts; ++j) {
          const int to = j + 1 < parts ? cuts[j] : n;
          point.push_back(indexOf.at(std::vector<int>(order.begin() + from, order.begin() + to)));
          from = to;
        }
        points.push_back(std::move(point));
        // The next non-decreasing cut vector in [0, n].
        std::size_t j = cuts.size();
        while (j > 0 && cuts[j - 1] == n) --j;
        if (j == 0) break;
        ++cuts[j - 1];
        for (std::size_t r = j; r < cuts.size(); ++r) cuts[r] = cuts[j - 1];
      }
    } while (std::next_permutation(order.begin(), order.end()));
    return points;
  }

  // Positive when a is better than b for objective k, negative when worse.
  int compare(const Value& a, const Value& b, std::size_t k) const {
    if (a.number == b.number) return 0;
    const bool less = a.number < b.number;
    return less == model_->objectives()[k].maximize ? -1 : 1;
  }

  bool lexicographicallyBetter(const Point& a, const Point& b) const {
    for (std::size_t k = 0; k < a.objectives.size(); ++k) {
      const int c = compare(a.objectives[k], b.objectives[k], k);
      if (c != 0) return c > 0;
    }
    return false;
  }

  // The feasible points whose objectives before k equal `prefix`'s.
  template <typename Visit>
  void forEachTied(const Point& prefix, std::size_t k, Visit visit) const {
    for (const Point& p : points_) {
      if (!p.feasible) continue;
      bool tied = true;
      for (std::size_t j = 0; tied && j < k; ++j) tied = p.objectives[j].number == prefix.objectives[j].number;
      if (tied) visit(p);
    }
  }

  Optimizer buildSubject() {
    Optimizer o = newOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "nbThreads", settings_.nbThreads);
    vn_attrs_set_llong(params, "iterationLimit", settings_.iterationLimit);
    if (settings_.minlpAlone) {
      for (const char* other : {"ls", "nlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, other, 0);
    }
    if (settings_.nlpAlone) {
      for (const char* other : {"ls", "minlp", "bb", "vrp", "scheduling"}) vn_attrs_set_int(params, other, 0);
    }
    if (settings_.nlpPrimalSolver != 0) vn_attrs_set_int(params, "nlpPrimalSolver", settings_.nlpPrimalSolver);
    if (settings_.advancedStats) vn_attrs_set_bool(params, "advancedStatsEnabled", true);
    if (!settings_.localSearch) vn_attrs_set_int(params, "ls", 0);
    if (settings_.stopOnInconsistency) vn_attrs_set_bool(params, "stopOnInconsistency", true);
    if (!settings_.normalForm) vn_attrs_set_bool(params, "normalFormEnabled", false);
    if (settings_.timeLimit > 0) vn_attrs_set_int(params, "timeLimit", settings_.timeLimit);
    if (settings_.vrpBounderEngineChoice >= 0) {
      vn_attrs_set_int(params, "vrpBounderEngineChoice", settings_.vrpBounderEngineChoice);
    }
    if (settings_.traceRouting) {
      vn_attrs_set_int(params, "vrpVerbosity", settings_.vrpVerbosity);
      vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    }
    const std::unique_ptr<ModelRecord> again = writer_(o.get());
    if (failedCall("building the model again")) return nullptr;
    return o;
  }

  long double boundOf(VnSolution* solution, std::size_t k) const {
    const int index = static_cast<int>(k);
    if (integral_[k]) return static_cast<long double>(vn_solution_int_objective_bound(solution, index));
    return static_cast<long double>(vn_solution_double_objective_bound(solution, index));
  }

  // No bound read from `solution` excludes a feasible value: objective 0
  // against every feasible point, a later objective against the points
  // optimal for the earlier ones (for an enumeration that is complete).
  void checkBounds(VnSolution* solution, const std::string& when) {
    if (best_ < 0) return;
    const Point& best = points_[static_cast<std::size_t>(best_)];
    const std::size_t checked = model_->hasFloats() ? 1 : model_->objectives().size();
    for (std::size_t k = 0; k < checked; ++k) {
      const bool maximize = model_->objectives()[k].maximize;
      const long double bound = boundOf(solution, k);
      const long double slack = integral_[k] ? 0.0L : 1e-9L * std::max(1.0L, std::fabs(bound));
      bool reported = false;
      forEachTied(best, k, [&](const Point& p) {
        const long double v = p.objectives[k].number;
        const bool excluded = maximize ? v > bound + slack : v < bound - slack;
        if (excluded && !reported) {
          reported = true;
          fail(when + ": objective " + std::to_string(k) + " bound " +
               valueText({true, bound}, integral_[k]) + " excludes the feasible value " +
               valueText(p.objectives[k], integral_[k]) + " at " + pointText(p.decisions));
        }
      });
    }
    failedCall(when + ": reading the bounds");
  }

  void checkClose(VnOptimizer* o) {
    vn_close(o);
    if (failedCall("the close")) return;
    VnSolution* solution = vn_best_solution(o);
    outcome_.closeStatus = vn_solution_status(solution);
    if (outcome_.closeStatus == VN_SOLUTION_STATUS_INCONSISTENT && best_ >= 0) {
      fail("the close reports INCONSISTENT, yet " + pointText(points_[static_cast<std::size_t>(best_)].decisions) +
           " is feasible");
    }
    if (outcome_.closeStatus != VN_SOLUTION_STATUS_INCONSISTENT) checkBounds(solution, "after the close");
  }

  std::vector<double> returnedPoint(VnSolution* solution) const {
    std::vector<double> values;
    for (const Decision& d : model_->decisions()) {
      values.push_back(d.kind == Kind::Double ? vn_solution_double_value(solution, d.expr)
                                              : static_cast<double>(vn_solution_int_value(solution, d.expr)));
    }
    for (const SetDecision& d : model_->setDecisions()) {
      bool defined = false;
      values.push_back(static_cast<double>(collectionMask(solution, d.expr, &defined)));
    }
    for (const ListDecision& d : model_->listDecisions()) {
      bool defined = false;
      values.push_back(static_cast<double>(d.indexOf(collectionItems(solution, d.expr, &defined))));
    }
    return values;
  }

  // A returned list holds distinct values of its domain: it is one of the
  // enumerated sequences. False after a failure.
  bool checkListItems(VnSolution* solution) {
    bool sound = true;
    for (const ListDecision& d : model_->listDecisions()) {
      bool defined = false;
      const std::vector<int> items = collectionItems(solution, d.expr, &defined);
      if (!defined) {
        fail("the solution leaves " + d.name + " undefined");
        sound = false;
      } else if (d.indexOf(items) < 0) {
        fail("the solution's " + d.name + " is " + itemsText(items) + ", not a sequence of distinct values below " +
             std::to_string(d.domain));
        sound = false;
      }
    }
    return sound;
  }

  // A returned set holds distinct members of its universe (the point read
  // as masks would hide any other).
  void checkSetMembers(VnSolution* solution) {
    for (const SetDecision& d : model_->setDecisions()) {
      if (vn_solution_is_undefined(solution, d.expr)) {
        fail("the solution leaves " + d.name + " undefined");
        continue;
      }
      VnCollection* c = vn_solution_collection_value(solution, d.expr);
      std::uint32_t seen = 0;
      for (int k = 0; k < vn_collection_count(c); ++k) {
        const std::int64_t v = vn_collection_get(c, k);
        const bool member = v >= 0 && v < d.universe && (seen >> v & 1u) == 0;
        if (!member) {
          fail("the solution's " + d.name + " holds " + std::to_string(v) +
               (v >= 0 && v < d.universe ? " twice" : ", outside its universe"));
          break;
        }
        seen |= 1u << v;
      }
    }
  }

  // The relative difference the gap limit bounds, for a value v against
  // the optimum o (positive when v is worse).
  long double gapTo(const Value& v, const Value& o, std::size_t k) const {
    const long double worse = model_->objectives()[k].maximize ? o.number - v.number : v.number - o.number;
    if (std::isinf(v.number) || std::isinf(o.number)) return worse > 0 ? 1.0L : 0.0L;
    return worse / std::max({1.0L, std::fabs(v.number), std::fabs(o.number)});
  }

  void checkOptimal(const Point& returned) {
    const std::size_t count = model_->objectives().size();
    const long double limit = static_cast<long double>(gapLimit_) * (1 + 1e-9L);
    if (model_->hasFloats()) {
      // The grid optimum is no optimum of the continuum: the returned point
      // may only not be lexicographically worse than it.
      if (best_ < 0) return;
      const Point& best = points_[static_cast<std::size_t>(best_)];
      for (std::size_t k = 0; k < count; ++k) {
        const long double gap = gapTo(returned.objectives[k], best.objectives[k], k);
        if (gap > limit) {
          fail("OPTIMAL, yet objective " + std::to_string(k) + " is " +
               valueText(returned.objectives[k], integral_[k]) + " where the grid point " +
               pointText(best.decisions) + " gives " + valueText(best.objectives[k], integral_[k]));
          return;
        }
        if (gap < -limit) return;
      }
      return;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const Point* optimum = nullptr;
      forEachTied(returned, k, [&](const Point& p) {
        if (optimum == nullptr || compare(p.objectives[k], optimum->objectives[k], k) > 0) optimum = &p;
      });
      if (optimum != nullptr && gapTo(returned.objectives[k], optimum->objectives[k], k) > limit) {
        fail("OPTIMAL, yet objective " + std::to_string(k) + " is " + valueText(returned.objectives[k], integral_[k]) +
             " where " + pointText(optimum->decisions) + " gives " +
             valueText(optimum->objectives[k], integral_[k]));
        return;
      }
    }
  }

  // An OPTIMAL solve of a single integral objective holds the proof of it:
  // its bound is within the gap limit of the returned value.
  void checkOptimalBound(VnSolution* solution, const Point& returned) {
    if (model_->objectives().size() != 1) return;
    if ((!integral_[0] || model_->hasFloats()) && !settings_.optimalMeetsBoundWithFloats) return;
    const long double bound = boundOf(solution, 0);
    const long double limit = static_cast<long double>(gapLimit_) * (1 + 1e-9L);
    if (gapTo(returned.objectives[0], {true, bound}, 0) > limit) {
      fail("OPTIMAL, yet the bound " + valueText({true, bound}, true) + " is not within the gap limit of the value " +
           valueText(returned.objectives[0], true));
    }
  }

  // What makes an infeasible point infeasible.
  std::string violations(const Point& p) const {
    std::string text;
    for (std::size_t c = 0; c < p.holds.size(); ++c) {
      if (!p.holds[c]) text += (text.empty() ? "" : ", ") + ("constraint " + std::to_string(c) + " is violated");
    }
    for (std::size_t k = 0; k < p.objectives.size(); ++k) {
      if (!p.objectives[k].defined) {
        text += (text.empty() ? "" : ", ") + ("objective " + std::to_string(k) + " is undefined");
      }
    }
    return text;
  }

  // Marks the expressions of lambda bodies that depend on an argument: they
  // have no value of their own. Operands come before the expressions that
  // take them, and a lambda's body only takes its own arguments.
  void markBodies() {
    VnOptimizer* o = reference_.get();
    inBody_.assign(static_cast<std::size_t>(vn_nb_expressions(o)), false);
    for (int e = 0; e < vn_nb_expressions(o); ++e) {
      const VnOperator op = vn_expr_operator(o, e);
      if (op == VN_OPERATOR_LAMBDA_FUNCTION) continue;
      bool bound = op == VN_OPERATOR_ARGUMENT;
      for (int k = 0; !bound && k < vn_expr_nb_operands(o, e); ++k) {
        bound = inBody_[static_cast<std::size_t>(vn_expr_operand(o, e, k))];
      }
      inBody_[static_cast<std::size_t>(e)] = bound;
    }
  }

  // Every scalar value of `read` outside the lambda bodies equals the
  // reference's at the same decision values; in models with set decisions,
  // every collection value too.
  void compareValues(VnOptimizer* o, VnSolution* read, VnSolution* expected, const std::string& what) {
    int mismatches = 0;
    for (int e = 0; e < vn_nb_expressions(o) && mismatches < 3; ++e) {
      if (static_cast<std::size_t>(e) < inBody_.size() && inBody_[static_cast<std::size_t>(e)]) continue;
      const int type = vn_expr_type(o, e);
      if (type == VN_TYPE_COLLECTION && !model_->listDecisions().empty()) {
        bool definedA = false;
        bool definedB = false;
        const std::vector<int> a = collectionItems(read, e, &definedA);
        const std::vector<int> b = collectionItems(expected, e, &definedB);
        if (definedA == definedB && a == b) continue;
        ++mismatches;
        fail(what + ": expression " + std::to_string(e) + " " + exprText(reference_.get(), e) + " reads " +
             (definedA ? itemsText(a) : "undefined") + " where " + (definedB ? itemsText(b) : "undefined") +
             " is expected");
        continue;
      }
      if (type == VN_TYPE_COLLECTION && !model_->setDecisions().empty()) {
        bool definedA = false;
        bool definedB = false;
        const std::uint32_t a = collectionMask(read, e, &definedA);
        const std::uint32_t b = collectionMask(expected, e, &definedB);
        if (definedA == definedB && a == b) continue;
        ++mismatches;
        fail(what + ": expression " + std::to_string(e) + " " + exprText(reference_.get(), e) + " reads " +
             (definedA ? maskText(a) : "undefined") + " where " + (definedB ? maskText(b) : "undefined") +
             " is expected");
        continue;
      }
      if (type != VN_TYPE_BOOL && type != VN_TYPE_INT && type != VN_TYPE_DOUBLE) continue;
      const bool integral = type != VN_TYPE_DOUBLE;
      const Value a = readValue(read, e, integral);
      const Value b = readValue(expected, e, integral);
      if (sameValue(a, b, integral)) continue;
      ++mismatches;
      fail(what + ": expression " + std::to_string(e) + " " + exprText(reference_.get(), e) + " reads " +
           valueText(a, integral) + " where " + valueText(b, integral) + " is expected");
    }
  }

  static void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
    static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
  }

  // How often the routing engine's trace says `line`.
  int tracedLines(std::string_view line) const {
    int count = 0;
    for (std::size_t at = log_.find(line); at != std::string::npos; at = log_.find(line, at + line.size())) ++count;
    return count;
  }

  void checkSolve(VnOptimizer* o) {
    vn_solve(o);
    if (failedCall("the solve")) return;
    if (settings_.traceRouting) {
      // The close reports each routing model it found as its customers and
      // trucks; each bounder of the routing task that runs its tree traces
      // its start first.
      outcome_.routingModels = tracedLines(" customers using at most ");
      outcome_.branchCutPriceRuns = tracedLines("VRP branch cut price started");
      outcome_.branchCutPriceErrors = tracedLines("BCP solver has received an internal stop (ERROR)");
      outcome_.arcBounderRuns = tracedLines("distance lower bound: ");
      outcome_.columnEliminationBounds = tracedLines("Column elimination: Improved best bound: ");
      outcome_.criticalMultiplierRuns = tracedLines("CriticalMultiplier algorithm is launched");
    }
    VnSolution* solution = vn_best_solution(o);
    outcome_.solveStatus = vn_solution_status(solution);
    const std::vector<double> values = returnedPoint(solution);
    checkSetMembers(solution);
    if (failedCall("reading the solution")) return;
    if (!checkListItems(solution)) return;
    VnAttributes* statistics = vn_stats(o);
    if (vn_attrs_is_defined(statistics, "ls0.rules.nbRules")) {
      outcome_.nbRules = vn_attrs_get_int(statistics, "ls0.rules.nbRules");
      outcome_.nbPropagatedRules = vn_attrs_get_llong(statistics, "ls0.rules.totalNbPropagatedRules");
    }
    if (failedCall("reading the rules statistics")) return;
    if (vn_attrs_is_defined(statistics, "ls0.dimensionsff.nbLatenessDimensionElements")) {
      outcome_.nbLatenessElements = vn_attrs_get_int(statistics, "ls0.dimensionsff.nbLatenessDimensionElements");
      outcome_.nbWeightElements =
          vn_attrs_get_int(statistics, "ls0.dimensionsff.nbPickUpAndDeliveryWeightDimensionElements");
      outcome_.nbSubDagElements = vn_attrs_get_int(statistics, "ls0.dimensionsff.nbSubDagDimensionElements");
    }
    if (failedCall("reading the route dimension statistics")) return;
    if (vn_attrs_is_defined(statistics, "minlp.reformulation.routing.nbHomogeneousPb")) {
      outcome_.homogeneousFleets =
          static_cast<int>(vn_attrs_get_llong(statistics, "minlp.reformulation.routing.nbHomogeneousPb"));
    }
    if (vn_attrs_is_defined(statistics, "minlp.reformulation.routing.nbHeterogeneousPb")) {
      outcome_.heterogeneousFleets =
          static_cast<int>(vn_attrs_get_llong(statistics, "minlp.reformulation.routing.nbHeterogeneousPb"));
    }
    outcome_.packingModel = vn_attrs_is_defined(statistics, "packingNbBins");
    if (failedCall("reading the routing linearization statistics")) return;
    outcome_.returnedPoint = values;
    const Point returned = evaluate(values);
    if (failedCall("evaluating the returned point")) return;
    for (std::size_t k = 0; k < returned.objectives.size(); ++k) {
      outcome_.returned.push_back(returned.objectives[k].number);
      outcome_.bounds.push_back(boundOf(solution, k));
    }
    const std::string at = " at the returned point " + pointText(values);
    switch (outcome_.solveStatus) {
      case VN_SOLUTION_STATUS_INCONSISTENT:
        if (best_ >= 0) {
          fail("the solve reports INCONSISTENT, yet " +
               pointText(points_[static_cast<std::size_t>(best_)].decisions) + " is feasible");
        }
        break;
      case VN_SOLUTION_STATUS_INFEASIBLE:
        if (returned.feasible) fail("INFEASIBLE, yet nothing is violated" + at);
        break;
      case VN_SOLUTION_STATUS_FEASIBLE:
      case VN_SOLUTION_STATUS_OPTIMAL:
        if (!returned.feasible) {
          fail(std::string(outcome_.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? "OPTIMAL" : "FEASIBLE") +
               ", yet " + violations(returned) + at);
        } else if (outcome_.solveStatus == VN_SOLUTION_STATUS_OPTIMAL) {
          checkOptimal(returned);
          if (settings_.optimalMeetsBound) checkOptimalBound(solution, returned);
        }
        break;
      default: fail("unknown status " + std::to_string(outcome_.solveStatus));
    }
    compareValues(o, solution, vn_best_solution(reference_.get()), "after the solve" + at);
    if (outcome_.solveStatus != VN_SOLUTION_STATUS_INCONSISTENT) checkBounds(solution, "after the solve");
    failedCall("reading the values");
  }

  void checkSaveAndLoad(VnOptimizer* o) {
    const std::string path =
        (std::filesystem::path(settings_.folder) / ("model-" + std::to_string(seed_) + ".vnb")).string();
    vn_save_environment(o, path.c_str());
    if (failedCall("the save")) return;
    Optimizer loaded = newOptimizer();
    vn_load_environment(loaded.get(), path.c_str());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (failedCall("the load")) return;
    VnSolution* before = vn_best_solution(o);
    VnSolution* after = vn_best_solution(loaded.get());
    const int status = vn_solution_status(after);
    if (status != outcome_.solveStatus) {
      fail("after a save and a load the status is " + std::to_string(status) + " instead of " +
           std::to_string(outcome_.solveStatus));
    }
    if (vn_nb_expressions(loaded.get()) != vn_nb_expressions(o)) {
      fail("the loaded model has " + std::to_string(vn_nb_expressions(loaded.get())) + " expressions instead of " +
           std::to_string(vn_nb_expressions(o)));
      return;
    }
    compareValues(o, after, before, "after a save and a load");
    if (status == VN_SOLUTION_STATUS_INCONSISTENT) return;
    for (std::size_t k = 0; k < model_->objectives().size(); ++k) {
      const long double a = boundOf(after, k);
      const long double b = boundOf(before, k);
      if (!sameValue({true, a}, {true, b}, integral_[k]) && !(std::isnan(a) && std::isnan(b))) {
        fail("after a save and a load the bound of objective " + std::to_string(k) + " is " +
             valueText({true, a}, integral_[k]) + " instead of " + valueText({true, b}, integral_[k]));
      }
    }
    failedCall("reading the loaded optimizer");
  }

  // A core is computed when one is to be expected: the close proved the
  // model inconsistent, or no point is feasible. Its causes must not all
  // hold together at any point.
  void checkCore(VnOptimizer* o) {
    if (outcome_.closeStatus != VN_SOLUTION_STATUS_INCONSISTENT && outcome_.feasible) return;
    vn_compute_iis(o);
    if (failedCall("the inconsistency core")) return;
    std::vector<std::size_t> constraints;
    std::vector<std::size_t> objectives;
    std::string causes;
    for (int i = 0; i < vn_iis_nb_causes(o); ++i) {
      const int cause = vn_iis_cause(o, i);
      causes += (i > 0 ? ", " : "") + std::to_string(cause);
      const std::vector<int>& cs = model_->constraints();
      for (std::size_t c = 0; c < cs.size(); ++c) {
        if (cs[c] == cause) constraints.push_back(c);
      }
      for (std::size_t k = 0; k < model_->objectives().size(); ++k) {
        if (model_->objectives()[k].expr == cause) objectives.push_back(k);
      }
    }
    if (failedCall("reading the inconsistency core") || causes.empty()) return;
    for (const Point& p : points_) {
      const bool all = std::all_of(constraints.begin(), constraints.end(), [&](std::size_t c) { return p.holds[c]; }) &&
                       std::all_of(objectives.begin(), objectives.end(),
                                   [&](std::size_t k) { return p.objectives[k].defined; });
      if (all) {
        fail("the inconsistency core {" + causes + "} holds at " + pointText(p.decisions));
        return;
      }
    }
  }

  std::uint32_t seed_;
  Settings settings_;
  ModelWriter writer_;
  Outcome outcome_;
  Optimizer reference_;
  std::unique_ptr<ModelRecord> model_;
  std::vector<bool> integral_;  // per objective
  double gapLimit_ = 0;
  std::vector<Point> points_;
  std::vector<bool> inBody_;  // per expression of the model
  int best_ = -1;  // the lexicographically best feasible point
  int termMismatches_ = 0;  // disagreements on the set terms reported
  std::string log_;  // the subject's log, with Settings::traceRouting
};

// ---- The mixed family ----

// The checks of the mixed family on one model (SoundnessMixedModels.h): its
// exact optimum by enumeration of the booleans, then a close and a solve in
// an optimizer with the settings' threads and iterations. Every claim
// published on the way must hold against that optimum, the returned point
// being read by the oracle's own evaluation of the rows:
//  - a close or a solve that reports INCONSISTENT, and a solve that reports
//    INFEASIBLE (unless Settings::missesFail is false: the solve stops at
//    its iteration limit, and INFEASIBLE then says that the returned point
//    violates something, no more), leave no boolean vector with a feasible
//    LP;
//  - an INFEASIBLE point violates something;
//  - a FEASIBLE or OPTIMAL point holds booleans of 0 or 1 and floats within
//    their bounds (within 1e-6), and satisfies every row within the
//    library's tolerance for comparisons of doubles (the two sides within
//    2e-6 of the largest of 1, their magnitudes and a constant in a sum);
//  - the objective read through the solution is the point's own;
//  - no point is better than the optimum by more than 1e-4 of the
//    objective's magnitude over the decisions' domains (what the rows'
//    tolerance may gain), and an OPTIMAL one is no worse than it by more
//    than 1e-6 relative (the solve runs with that "gapLimit");
//  - no objective bound read after the close or the solve is above the
//    optimum by more than 1e-6 relative.
class MixedCheck {
public:
  using Writer = std::function<std::unique_ptr<MixedModel>(VnOptimizer*)>;

  // The random model the seed draws.
  MixedCheck(std::uint32_t seed, const Settings& settings)
      : settings_(settings), writer_([seed](VnOptimizer* o) { return std::make_unique<RandomMixedModel>(o, seed); }) {}
  // The model `writer` writes.
  MixedCheck(Writer writer, const Settings& settings) : settings_(settings), writer_(std::move(writer)) {}

  static constexpr double kTolerance = 1e-6;
  // How much better than the optimum a point the rows' tolerance admits
  // may be, relative to the objective's magnitude (gainScale).
  static constexpr double kGain = 1e-4;

  // The largest magnitude of the objective's terms summed over the
  // decisions' domains, and of the optimum, and 1.
  double gainScale() const {
    double scale = std::max(1.0, std::fabs(optimum_.value));
    double terms = 0;
    for (const MixedTerm& t : model_->objectiveTerms()) {
      const MixedDecision& d = model_->decisions()[t.index];
      terms += std::fabs(t.coefficient) * std::max({1.0, std::fabs(d.lower), std::fabs(d.upper)});
    }
    return std::max(scale, terms);
  }

  Outcome run() {
    Optimizer o(vn_create_optimizer());
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", settings_.nbThreads);
    vn_attrs_set_llong(params, "iterationLimit", settings_.iterationLimit);
    // OPTIMAL then promises the tolerance the checks hold it to.
    vn_attrs_set_double(params, "gapLimit", kTolerance);
    model_ = writer_(o.get());
    outcome_.text = model_->text();
    outcome_.hasFloats = true;
    if (failedCall("building the model")) return outcome_;
    optimum_ = model_->exactOptimum();
    if (!optimum_.failure.empty()) {
      fail("the oracle's optimum is unknown: " + optimum_.failure);
      return outcome_;
    }
    outcome_.feasible = optimum_.feasible;
    outcome_.nbPoints = optimum_.nbVectors;
    outcome_.nbFeasiblePoints = optimum_.nbFeasibleVectors;
    if (optimum_.feasible) {
      outcome_.optimum = {optimum_.value};
      outcome_.optimumText = model_->pointText(optimum_.point);
    }
    checkClose(o.get());
    checkSolve(o.get());
    return outcome_;
  }

private:
  void fail(const std::string& text) { outcome_.failures.push_back(text); }

  bool failedCall(const std::string& where) { return recordedLastError(outcome_, where); }

  static double slack(double reference) { return kTolerance * std::max(1.0, std::fabs(reference)); }

  std::string optimumText() const {
    return model_->pointText(optimum_.point) + " (value " + mixedNumberText(optimum_.value) + ")";
  }

  // Whether the objective is read as an integer (all its terms integral).
  bool integralObjective(VnOptimizer* o) const {
    const int type = vn_expr_type(o, model_->objectiveExpr());
    return type == VN_TYPE_BOOL || type == VN_TYPE_INT;
  }

  // A published bound (NaN: none) is never above the optimum.
  void checkBound(VnOptimizer* o, VnSolution* solution, const std::string& when) {
    const double bound = integralObjective(o) ? static_cast<double>(vn_solution_int_objective_bound(solution, 0))
                                              : vn_solution_double_objective_bound(solution, 0);
    if (failedCall(when + ": reading the bound")) return;
    if (!optimum_.feasible || std::isnan(bound)) return;
    if (bound > optimum_.value + slack(optimum_.value)) {
      fail(when + ": the objective bound " + mixedNumberText(bound) + " is above the optimum at " + optimumText());
    }
  }

  void checkClose(VnOptimizer* o) {
    vn_close(o);
    if (failedCall("the close")) return;
    VnSolution* solution = vn_best_solution(o);
    outcome_.closeStatus = vn_solution_status(solution);
    if (outcome_.closeStatus == VN_SOLUTION_STATUS_INCONSISTENT) {
      if (optimum_.feasible) fail("the close reports INCONSISTENT, yet " + optimumText() + " is feasible");
      return;
    }
    checkBound(o, solution, "after the close");
  }

  // What the returned point violates, in the oracle's own reading; empty
  // when nothing.
  std::string violations(const std::vector<double>& point) const {
    std::string text;
    const auto add = [&](const std::string& what) { text += (text.empty() ? "" : "; ") + what; };
    const std::vector<MixedDecision>& decisions = model_->decisions();
    for (std::size_t i = 0; i < decisions.size(); ++i) {
      const MixedDecision& d = decisions[i];
      const double v = point[i];
      const bool within = d.boolean ? v == 0 || v == 1
                                    : v >= d.lower - slack(d.lower) && v <= d.upper + slack(d.upper);
      if (!within) add(d.name + " = " + mixedNumberText(v) + " is outside its domain");
    }
    for (const MixedRow& row : model_->rows()) {
      std::pair<double, double> sides;
      if (!MixedModel::holds(row, point, &sides)) {
        add(row.text + " reads " + mixedNumberText(sides.first) + " against " + mixedNumberText(sides.second));
      }
    }
    return text;
  }

  void readStatistics(VnOptimizer* o) {
    VnAttributes* statistics = vn_stats(o);
    if (vn_attrs_is_defined(statistics, "ls0.heuristic.nbMoves")) {
      outcome_.nbLsMoves = vn_attrs_get_llong(statistics, "ls0.heuristic.nbMoves");
    }
    if (vn_attrs_is_defined(statistics, "ls0.floatsRepair.isPossible")) {
      outcome_.floatsRepairPossible = vn_attrs_get_int(statistics, "ls0.floatsRepair.isPossible") != 0;
    }
    failedCall("reading the statistics");
  }

  void checkSolve(VnOptimizer* o) {
    vn_solve(o);
    if (failedCall("the solve")) return;
    readStatistics(o);
    VnSolution* solution = vn_best_solution(o);
    outcome_.solveStatus = vn_solution_status(solution);
    const char* status = outcome_.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? "OPTIMAL" : "FEASIBLE";
    switch (outcome_.solveStatus) {
      case VN_SOLUTION_STATUS_INCONSISTENT:
        if (optimum_.feasible) fail("the solve reports INCONSISTENT, yet " + optimumText() + " is feasible");
        return;
      case VN_SOLUTION_STATUS_INFEASIBLE: checkInfeasible(solution); break;
      case VN_SOLUTION_STATUS_FEASIBLE:
      case VN_SOLUTION_STATUS_OPTIMAL: checkReturned(o, solution, status); break;
      default: fail("unknown status " + std::to_string(outcome_.solveStatus));
    }
    checkBound(o, solution, "after the solve");
  }

  std::vector<double> returnedPoint(VnSolution* solution) const {
    std::vector<double> point;
    for (const MixedDecision& d : model_->decisions()) {
      point.push_back(d.boolean ? static_cast<double>(vn_solution_int_value(solution, d.expr))
                                : vn_solution_double_value(solution, d.expr));
    }
    return point;
  }

  void checkInfeasible(VnSolution* solution) {
    const std::vector<double> point = returnedPoint(solution);
    if (failedCall("reading the solution")) return;
    if (violations(point).empty()) {
      fail("INFEASIBLE, yet nothing is violated at the returned point " + model_->pointText(point));
    }
    if (!optimum_.feasible) return;
    outcome_.missedFeasible = true;
    if (settings_.missesFail) fail("the solve reports INFEASIBLE, yet " + optimumText() + " is feasible");
  }

  void checkReturned(VnOptimizer* o, VnSolution* solution, const std::string& status) {
    const std::vector<double> point = returnedPoint(solution);
    const double reported = integralObjective(o)
                                ? static_cast<double>(vn_solution_int_value(solution, model_->objectiveExpr()))
                                : vn_solution_double_value(solution, model_->objectiveExpr());
    if (failedCall("reading the solution")) return;
    const std::string at = " at the returned point " + model_->pointText(point);
    const std::string violated = violations(point);
    if (!violated.empty()) {
      fail(status + ", yet " + violated + at);
      return;
    }
    const double own = model_->objectiveValue(point);
    if (!(std::fabs(reported - own) <= slack(own))) {
      fail(status + " with the objective " + mixedNumberText(reported) + ", yet the point's own is " +
           mixedNumberText(own) + at);
    }
    if (!optimum_.feasible) {
      fail(status + ", yet no boolean vector gives a feasible LP" + at);
    } else if (own < optimum_.value - kGain * gainScale()) {
      fail(status + " with the objective " + mixedNumberText(own) + ", below the optimum at " + optimumText() + at);
    } else if (outcome_.solveStatus == VN_SOLUTION_STATUS_OPTIMAL && own > optimum_.value + slack(optimum_.value)) {
      fail("OPTIMAL with the objective " + mixedNumberText(own) + ", above the optimum at " + optimumText() + at);
    }
  }

  Settings settings_;
  Writer writer_;
  std::unique_ptr<MixedModel> model_;
  MixedOptimum optimum_;
  Outcome outcome_;
};

// ---- The black-box family ----

// The checks of the black-box family on one model (SoundnessBlackBoxModels.h):
// the brute force over every integer point with the oracle's own host, then
// a close and a solve with short inner solves and the seed of the model.
// Every solution the callbacks see during the solve and the final one must
// satisfy the model in the oracle's own reading (domains, the analytic
// constraints, the black-box constraint at the host's values), carry the
// host's own values at its point, and be no better than the brute-force
// optimum; the status is OPTIMAL only at that optimum with a bound that
// proves it (the black-box engine proves none); no published bound excludes
// the optimum; the host is called within the box, never twice at one point,
// and no more often than the evaluation limit (its budget plus the initial
// solution).
class BlackBoxCheck {
public:
  BlackBoxCheck(std::uint32_t seed, const Settings& settings) : seed_(seed), settings_(settings) {}

  Outcome run() {
    Optimizer o(vn_create_optimizer());
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", settings_.nbThreads);
    vn_attrs_set_int(params, "seed", static_cast<int>(seed_ % 1000));
    vn_attrs_set_int(params, "timeLimit", settings_.timeLimit > 0 ? settings_.timeLimit : 20);
    // Inner solves by the mixed-integer tree alone, with a few nodes.
    vn_attrs_set_int(params, "bbInnerSolverChoiceForReproducibility", 1);
    vn_attrs_set_int(params, "bbMaxIterForReproducibleSolver", 10);
    model_ = std::make_unique<RandomBlackBoxModel>(o.get(), seed_);
    outcome_.text = model_->text();
    if (failedCall("building the model")) return outcome_;
    optimum_ = model_->bruteForce();
    outcome_.feasible = optimum_.feasible;
    outcome_.nbPoints = optimum_.nbPoints;
    outcome_.nbFeasiblePoints = optimum_.nbFeasible;
    if (optimum_.feasible) {
      outcome_.optimum = {static_cast<long double>(optimum_.value)};
      outcome_.optimumText = optimumText();
    }
    VnCallbackOptions options{1, 1, false};
    vn_add_callback_2(o.get(), VN_CALLBACK_ITERATION_TICKED, published, &options, this);
    if (failedCall("registering the callback")) return outcome_;
    vn_close(o.get());
    if (failedCall("the close")) return outcome_;
    outcome_.closeStatus = vn_solution_status(vn_best_solution(o.get()));
    if (outcome_.closeStatus == VN_SOLUTION_STATUS_INCONSISTENT) {
      if (optimum_.feasible) fail("the close reports INCONSISTENT, yet " + optimumText() + " is feasible");
      return outcome_;
    }
    checkBound(vn_best_solution(o.get()), "after the close");
    vn_solve(o.get());
    if (failedCall("the solve")) return outcome_;
    VnSolution* solution = vn_best_solution(o.get());
    outcome_.solveStatus = vn_solution_status(solution);
    if (outcome_.solveStatus == VN_SOLUTION_STATUS_INCONSISTENT && optimum_.feasible) {
      fail("the solve reports INCONSISTENT, yet " + optimumText() + " is feasible");
    }
    checkSolution(solution, "the final solution", outcome_.solveStatus);
    checkBound(solution, "after the solve");
    checkCalls();
    failedCall("reading the solution");
    return outcome_;
  }

private:
  void fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(failuresMutex_);
    outcome_.failures.push_back(text);
  }
  bool failedCall(const std::string& where) { return recordedLastError(outcome_, where); }

  std::string optimumText() const {
    return RandomBlackBoxModel::pointText(optimum_.point) + " (value " + mixedNumberText(optimum_.value) + ")";
  }

  static bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

  // Better than `reference` in the objective's direction by more than the
  // comparison tolerance.
  bool better(double value, double reference) const {
    const double slack = 1e-9 * std::max(1.0, std::fabs(reference));
    return model_->minimize() ? value < reference - slack : value > reference + slack;
  }

  static void published(VnOptimizer* o, VnCallbackType, void* data) {
    auto* check = static_cast<BlackBoxCheck*>(data);
    VnSolution* solution = vn_best_solution(o);
    const int status = vn_solution_status(solution);
    if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return;
    ++check->outcome_.published;
    check->checkSolution(solution, "a solution seen by a callback", status);
  }

  void checkSolution(VnSolution* solution, const std::string& what, int status) {
    if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return;
    const char* name = status == VN_SOLUTION_STATUS_OPTIMAL ? "OPTIMAL" : "FEASIBLE";
    std::vector<long long> x;
    for (const int d : model_->decisions()) x.push_back(vn_solution_int_value(solution, d));
    const std::string at = " at " + RandomBlackBoxModel::pointText(x);
    const std::string violated = model_->violations(x);
    if (!violated.empty()) {
      fail(what + " is " + name + ", yet it violates " + violated + at);
      return;
    }
    model_->setReading(true);
    const double value = vn_solution_double_value(solution, model_->objectiveExpr());
    const double second = model_->arrayHost() ? vn_solution_double_value(solution, model_->secondExpr()) : 0;
    model_->setReading(false);
    const double own = model_->objectiveValue(x);
    if (!close(value, own)) {
      fail(what + " reads the objective " + mixedNumberText(value) + ", yet the host returns " +
           mixedNumberText(own) + at);
    }
    if (model_->arrayHost()) {
      if (!close(second, model_->secondValue(x))) {
        fail(what + " reads the second value " + mixedNumberText(second) + ", yet the host returns " +
             mixedNumberText(model_->secondValue(x)) + at);
      }
    }
    if (!optimum_.feasible) {
      fail(what + " is " + name + ", yet no point is feasible" + at);
    } else if (better(own, optimum_.value)) {
      fail(what + " is better than the optimum at " + optimumText() + at);
    } else if (status == VN_SOLUTION_STATUS_OPTIMAL) {
      const double bound = vn_solution_double_objective_bound(solution, 0);
      if (better(optimum_.value, own) || std::isnan(bound) || !close(bound, own)) {
        fail(what + " is OPTIMAL with the objective " + mixedNumberText(own) + " and the bound " +
             mixedNumberText(bound) + ", the optimum being " + optimumText() + at);
      }
    }
  }

  // A published bound (NaN: none) never excludes the optimum.
  void checkBound(VnSolution* solution, const std::string& when) {
    const double bound = vn_solution_double_objective_bound(solution, 0);
    if (failedCall(when + ": reading the bound")) return;
    if (!optimum_.feasible || std::isnan(bound) || std::isinf(bound)) return;
    if (better(bound, optimum_.value) || close(bound, optimum_.value)) return;
    fail(when + ": the objective bound " + mixedNumberText(bound) + " excludes the optimum at " + optimumText());
  }

  void checkCalls() {
    const std::vector<std::vector<long long>> calls = model_->calls();
    outcome_.hostCalls = static_cast<int>(calls.size());
    if (outcome_.hostCalls > model_->evaluationLimit()) {
      fail("the host was called " + std::to_string(calls.size()) + " times, beyond the evaluation limit");
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!model_->withinDomains(calls[i])) {
        fail("call " + std::to_string(i) + " is outside the domains at " + RandomBlackBoxModel::pointText(calls[i]));
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (calls[i] == calls[j]) {
          fail("calls " + std::to_string(j) + " and " + std::to_string(i) + " are at the same point " +
               RandomBlackBoxModel::pointText(calls[i]));
        }
      }
    }
  }

  std::uint32_t seed_;
  Settings settings_;
  std::unique_ptr<RandomBlackBoxModel> model_;
  BlackBoxOptimum optimum_;
  Outcome outcome_;
  std::mutex failuresMutex_;
};

// Runs every check on the model drawn from `seed`: one of the mixed family
// with Settings::mixed, of the black-box family with Settings::blackBox,
// else one of SoundnessCheck's families.
inline Outcome checkModel(std::uint32_t seed, const Settings& settings) {
  if (settings.mixed) return MixedCheck(seed, settings).run();
  if (settings.blackBox) return BlackBoxCheck(seed, settings).run();
  return SoundnessCheck(seed, settings).run();
}

// The folder for the environment files: $TMPDIR when set, else /dev/shm
// when there is one (saves synchronise the file to its disk), else the
// system's temporary folder.
inline std::filesystem::path scratchRoot() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// The value of a positive integer environment variable, or `fallback`.
inline long long environmentCount(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return *end == '\0' && value >= 0 ? value : fallback;
}

}  // namespace vorlan::test::soundness
