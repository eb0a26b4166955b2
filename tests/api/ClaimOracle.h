// The judge of the claims oracles: every claim a solve makes (INCONSISTENT
// after the close or the solve, an objective bound after either, FEASIBLE or
// OPTIMAL with a point) against the exact optimum of the model, computed by
// the family's own enumeration in 128-bit integers or rationals.
//
// The rules, for a maximisation (a minimisation is judged negated):
//  - INCONSISTENT needs a model without any feasible point;
//  - a finite bound is never below the exact optimum, but for the double
//    rounding of the optimum itself (`boundSlack`: 0 for an integer
//    objective);
//  - FEASIBLE and OPTIMAL need a returned point that the model's own rules
//    accept, checked exactly by the family;
//  - a feasible point's value passes the exact optimum only by what the
//    model's feasibility tolerance admits: `top` is the exact optimum of the
//    model relaxed by that tolerance (the optimum itself where the model has
//    none, as for integer rows);
//  - OPTIMAL needs a value within the gap limit of the exact optimum (the
//    gap's divisor is max(1, |value|, |optimum|)), or of the relaxed one
//    where only the tolerance admits points.
// Where a family's truth depends on the double comparisons' tolerance (2e-6
// relative, the model's own rule), it is read with and without it: the
// optimum judged above is the worse of the two readings' optima and `top`
// the better, so that a solve may take either reading but pass neither.
// Each refuted claim is counted by its kind and described in a line.
// Nothing here depends on GoogleTest: the tests and the long run among the
// benchmark programs share it.
#pragma once

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "vorlan/vorlan.h"

namespace vorlan::test::claims {

using Wide = __int128;
using Rational = mpq_class;

// The largest finite integer of the value space (2^63 - 1 is its infinity).
inline constexpr Wide kLargest = (Wide{1} << 63) - 2;

inline std::string wideText(Wide v) {
  if (v == 0) return "0";
  std::string digits;
  const bool negative = v < 0;
  for (Wide m = negative ? -v : v; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + m % 10));
  return (negative ? "-" : "") + digits;
}

inline Rational wideRational(Wide v) { return Rational(wideText(v)); }

// A double exactly as a rational; the infinities as +-2^1100, past every
// double (GMP refuses them), NaN as 0.
// n / d in lowest terms. GMP's two-argument constructor keeps the fraction
// as given, while its comparisons and arithmetic take canonical operands
// only: 2/4 == 4/8 reads false.
inline Rational fraction(long n, long d) {
  Rational q(n, d);
  q.canonicalize();
  return q;
}

inline Rational exact(double d) {
  if (std::isnan(d)) return 0;
  if (std::isinf(d)) return Rational(mpz_class(1) << 1100) * (d > 0 ? 1 : -1);
  Rational q(d);
  return q;
}

// A double in the shortest text that reads back as the same double, with a
// point or an exponent so that the modeling language reads a double.
inline std::string doubleText(double d) {
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, d);
    if (std::strtod(text, nullptr) == d) break;
  }
  std::string s = text;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

inline std::string rationalText(const Rational& q) {
  std::string s = q.get_str();
  const double d = q.get_d();
  if (q.get_den() != 1) s += " (" + doubleText(d) + ")";
  return s;
}

// What a run of many models counts, per family.
struct Tally {
  long long models = 0;   // seeds drawn
  long long skipped = 0;  // models outside what the enumeration decides (too many points, a value past the integers)
  long long refused = 0;  // solves whose close refused the model (a value that can leave the integers)
  long long solves = 0;
  // Claims made.
  long long optimal = 0;
  long long bounds = 0;  // finite objective bounds read after a close or a solve
  long long inconsistent = 0;
  long long feasibleModels = 0;
  // Refuted claims, by kind.
  long long falseInconsistent = 0;
  long long falseOptimal = 0;
  long long boundsPast = 0;
  long long badPoints = 0;   // FEASIBLE or OPTIMAL at a point the model rejects
  long long valuesPast = 0;  // a feasible point better than the tolerance admits
  long long misread = 0;     // the objective read back is not the model's value at the returned point
  long long errors = 0;      // a call of the library failed

  void add(const Tally& t) {
    models += t.models;
    skipped += t.skipped;
    refused += t.refused;
    solves += t.solves;
    optimal += t.optimal;
    bounds += t.bounds;
    inconsistent += t.inconsistent;
    feasibleModels += t.feasibleModels;
    falseInconsistent += t.falseInconsistent;
    falseOptimal += t.falseOptimal;
    boundsPast += t.boundsPast;
    badPoints += t.badPoints;
    valuesPast += t.valuesPast;
    misread += t.misread;
    errors += t.errors;
  }
  long long wrong() const { return falseInconsistent + falseOptimal + boundsPast + badPoints + valuesPast + misread + errors; }

  std::string line(const std::string& family) const {
    char text[600];
    std::snprintf(text, sizeof text,
                  "%s: models %lld (skipped %lld, feasible %lld), solves %lld (refused by the close %lld); claims: OPTIMAL %lld, bounds %lld, "
                  "INCONSISTENT %lld; wrong: false INCONSISTENT %lld, false OPTIMAL %lld, bounds past the optimum "
                  "%lld, infeasible points published %lld, values past the tolerance %lld, values misread %lld, "
                  "errors %lld",
                  family.c_str(), models, skipped, feasibleModels, solves, refused, optimal, bounds, inconsistent,
                  falseInconsistent, falseOptimal, boundsPast, badPoints, valuesPast, misread, errors);
    return text;
  }
};

// How one model is solved: 1 s, on 1 or 4 threads, with or without the
// local search ("ls" 0 leaves the mixed-integer engine and the others that
// take the model).
struct SolveSettings {
  int threads = 1;
  bool localSearch = true;
  int timeLimit = 1;
  std::string text() const {
    return std::to_string(threads) + (threads == 1 ? " thread" : " threads") + (localSearch ? ", defaults" : ", \"ls\" 0");
  }
};

// The settings of the k-th solve of a seed: each seed is solved with and
// without the local search, on 1 thread for even seeds and 4 for odd ones.
inline SolveSettings settingsOf(std::uint32_t seed, int k) {
  SolveSettings s;
  s.threads = seed % 2 == 0 ? 1 : 4;
  s.localSearch = k == 0;
  return s;
}

// The exact truth of one model: its optimum, the optimum of the model
// relaxed by its feasibility tolerance, and the slack of the optimum's own
// double rounding.
struct Truth {
  bool maximize = true;
  std::optional<Rational> optimum;  // none: no feasible point
  std::optional<Rational> top;      // the relaxed model's optimum (none: the optimum's)
  // The relaxed model's optimum over the values points reach (no spike of
  // a single breakpoint that is no double); unset where the family does
  // not tell them apart from `top`.
  std::optional<Rational> reachedTop;
  Rational boundSlack = 0;
  // What a returned point only the doubles accept (one the exact reading
  // puts past a window's edge by their rounding) may pass the relaxed
  // optimum by: that rounding of the decisions, carried through the
  // objective's slope (0: boundSlack).
  Rational pointSlack = 0;
};

// What one solve claimed.
struct SolveClaims {
  bool closeInconsistent = false;
  std::optional<Rational> closeBound;  // finite bounds only
  int status = -1;
  std::optional<Rational> bound;
  bool hasPoint = false;
  bool pointFeasible = false;  // checked exactly by the family
  bool acceptedByDoublesOnly = false;  // rejected exactly, accepted by the model's own evaluator
  Rational value = 0;          // the model's exact value at the returned point
  std::optional<Rational> readValue;  // what the solution reads, when it differs from `value`
  double gapLimit = 1e-4;
};

// With CLAIM_ORACLE_KEEP_ALL set, every model drawn keeps its program
// text, not only a failing one (the long run then writes each to its cases
// folder, to compare two builds seed by seed).
inline bool keepEveryModel() {
  static const bool keep = std::getenv("CLAIM_ORACLE_KEEP_ALL") != nullptr;
  return keep;
}

// Judges one solve; adds to `tally` and returns the refuted claims, one line each.
inline std::string judge(const Truth& truth, const SolveClaims& c, Tally& tally) {
  std::string failures;
  const auto fail = [&](const std::string& what) { failures += "  " + what + "\n"; };
  // Everything as a maximisation.
  const Rational sign = truth.maximize ? 1 : -1;
  const auto up = [&](const Rational& v) { return Rational(sign * v); };
  const std::string optimumText = truth.optimum ? rationalText(*truth.optimum) : std::string("none (no feasible point)");
  const auto checkBound = [&](const std::optional<Rational>& bound, const char* when) {
    if (!bound) return;
    ++tally.bounds;
    if (truth.optimum && up(*bound) < up(*truth.optimum) - truth.boundSlack) {
      ++tally.boundsPast;
      fail(std::string("the bound ") + rationalText(*bound) + " " + when + " excludes the optimum " + optimumText);
    }
  };
  if (c.closeInconsistent) {
    ++tally.inconsistent;
    if (truth.optimum) {
      ++tally.falseInconsistent;
      fail("the close reports INCONSISTENT, yet the optimum " + optimumText + " is feasible");
    }
    return failures;
  }
  checkBound(c.closeBound, "after the close");
  if (c.status == VN_SOLUTION_STATUS_INCONSISTENT) {
    ++tally.inconsistent;
    if (truth.optimum) {
      ++tally.falseInconsistent;
      fail("the solve reports INCONSISTENT, yet the optimum " + optimumText + " is feasible");
    }
    return failures;
  }
  checkBound(c.bound, "after the solve");
  if (!c.hasPoint) return failures;
  const bool published = c.status == VN_SOLUTION_STATUS_FEASIBLE || c.status == VN_SOLUTION_STATUS_OPTIMAL;
  if (published && !c.pointFeasible) {
    ++tally.badPoints;
    fail("status " + std::to_string(c.status) + " at a point the model rejects (value " + rationalText(c.value) + ")");
  }
  if (c.readValue) {
    ++tally.misread;
    fail("the objective reads " + rationalText(*c.readValue) + " where the returned point gives " + rationalText(c.value));
  }
  // A model infeasible as written may hold points within its tolerance:
  // then the relaxed optimum is the one an OPTIMAL status stands for, over
  // the values points reach. A spike no double reaches is no such value:
  // minimize dist(b, iif(x > -3.75, n, x)) under b + x == -2.749999 holds
  // exactly only at x = -3.749999, no double, where x > -3.75 gives 1; at
  // every double the equality accepts, x > -3.75 is read within its
  // window, as false, and 4.749999 is the least value (float seed 2518385).
  const std::optional<Rational> reference =
      truth.optimum ? truth.optimum : truth.reachedTop ? truth.reachedTop : truth.top;
  const std::string referenceText = reference ? rationalText(*reference) : std::string("none (no feasible point)");
  if (c.pointFeasible) {
    const std::optional<Rational> limit = truth.top ? truth.top : reference;
    const Rational slack = c.acceptedByDoublesOnly ? std::max(truth.boundSlack, truth.pointSlack) : truth.boundSlack;
    if (!limit || up(c.value) > up(*limit) + slack) {
      ++tally.valuesPast;
      fail("the returned point's value " + rationalText(c.value) + " passes the optimum " + optimumText +
           (truth.top ? " and the relaxed optimum " + rationalText(*truth.top) : std::string()));
    }
  }
  if (c.status == VN_SOLUTION_STATUS_OPTIMAL) {
    ++tally.optimal;
    bool wrong = !reference || !c.pointFeasible;
    if (!wrong) {
      const Rational worse = up(*reference) - up(c.value);
      Rational scale = 1;
      scale = std::max(scale, Rational(abs(c.value)));
      scale = std::max(scale, Rational(abs(*reference)));
      wrong = worse > Rational(c.gapLimit) * scale * Rational(1000000001, 1000000000) + truth.boundSlack;
    }
    if (wrong) {
      ++tally.falseOptimal;
      fail("OPTIMAL at " + rationalText(c.value) + " where the optimum is " + referenceText);
    }
  }
  return failures;
}

// The bound of objective 0 of a solution, exact, when finite.
inline std::optional<Rational> readBound(VnSolution* solution, bool integral) {
  if (integral) {
    const std::int64_t b = vn_solution_int_objective_bound(solution, 0);
    if (b == INT64_MAX || b == INT64_MIN || b == INT64_MIN + 1) return std::nullopt;
    return wideRational(b);
  }
  const double b = vn_solution_double_objective_bound(solution, 0);
  if (!std::isfinite(b)) return std::nullopt;
  return exact(b);
}

// The attribute settings every oracle solve takes.
inline void applySettings(VnOptimizer* o, const SolveSettings& s) {
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", s.threads);
  vn_attrs_set_int(params, "timeLimit", s.timeLimit);
  if (!s.localSearch) vn_attrs_set_int(params, "ls", 0);
}

// The library's last error, as text; empty when none is pending.
inline std::string lastError() {
  VnLastError e{};
  if (!vn_check_last_error(&e)) return "";
  return std::string(e.message != nullptr ? e.message : "") + " (" + (e.function != nullptr ? e.function : "") + ")";
}

// With CLAIM_ORACLE_SHOW set, a check prints each model before it solves it
// (to find the model of a seed whose solve ends the process).
inline void showModel(const std::string& text) {
  if (std::getenv("CLAIM_ORACLE_SHOW") != nullptr) std::fprintf(stderr, "%s\n", text.c_str());
}

// One seed's outcome: the model's text, the refuted claims (empty when all
// hold) and the counts.
struct SeedOutcome {
  std::string model;
  std::string source;  // a C program of vn_* calls that builds the same model, when the family writes one
  std::string failures;
  Tally tally;
};

}  // namespace vorlan::test::claims
