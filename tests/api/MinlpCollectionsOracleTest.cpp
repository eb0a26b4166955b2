// Models with set, list and interval decisions solved through libvorlan.so,
// checked against enumeration, with the local search off ("ls" 0) and with
// the default engines. The families (fixed seed):
//   - random set models: up to 3 sets over universes of at most 4 values,
//     under count bounds, memberships, exclusions and a partition, with an
//     objective of counts, memberships, sums over the set and defaulted
//     minima and maxima over the set;
//   - tours of 5 to 7 cities as one list holding every city;
//   - open paths from and back to a depot over one list (a permutation
//     objective);
//   - two intervals with length bounds (at least half their windows, so
//     that presolve turns their accessors into integer arithmetic), maybe
//     a precedence, and a linear objective over their starts and ends,
//     solved without the scheduling engine (which, ahead of the
//     mixed-integer engine in engine order, takes the whole task budget
//     when it applies).
// Each model must be taken by the mixed-integer task (no " aborted due to
// linearization" line, the task starts its objective), the solve must end
// optimal with the enumerated optimum, the returned values must satisfy
// the model by the test's own evaluation, no decoded solution may have been
// rejected by the model's check ("Decoded solution rejected by the model"),
// and every bound read during the solve (each second, at each phase's end,
// at the solve's end) must lie on the right side of the optimum. A set
// solution of the local search handed to the engine as the initial
// solution is encoded into its element variables and taken (no refusal
// line), and no solution the local search posts during a default solve of a
// set model is dropped by the encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "api/SetModelSupport.h"
#include "core/SanitizerSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_collections_oracle_test {

using Values = std::vector<std::int64_t>;

// --- Solving and reading ------------------------------------------------------

struct Engines {
  const char* name;
  bool localSearch;
};
constexpr Engines kEngines[] = {{"ls 0", false}, {"default engines", true}};

// A safety net, not a measure: each model is proven in well under a second
// (the sanitized build is many times slower).
int timeLimit() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  return 120;
#else
  return kUnderAddressSanitizer ? 120 : 20;
#endif
}

// The bounds read by the callbacks of one solve.
struct BoundReadings {
  std::mutex mutex;
  std::vector<std::int64_t> bounds;
};

void readBound(VnOptimizer* o, VnCallbackType, void* data) {
  auto* readings = static_cast<BoundReadings*>(data);
  VnSolution* s = vn_best_solution(o);
  const std::int64_t bound = vn_solution_int_objective_bound(s, 0);
  if (vn_check_last_error(nullptr)) return;
  std::lock_guard<std::mutex> lock(readings->mutex);
  readings->bounds.push_back(bound);
}

std::vector<std::string> channelLines(const std::string& log, const std::string& tag) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag, 0) == 0) lines.push_back(line.substr(tag.size()));
  }
  return lines;
}

bool anyStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

OptimizerPtr optimizer(const Engines& engines, std::string& log, int minlpVerbosity = 1) {
  OptimizerPtr o = createOptimizer();
  vn_set_log_writer(o.get(), &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", minlpVerbosity);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_int(params, "timeLimit", timeLimit());
  if (!engines.localSearch) vn_attrs_set_int(params, "ls", 0);
  return o;
}

Values collectionValues(VnSolution* solution, int e) {
  Values values;
  VnCollection* c = vn_solution_collection_value(solution, e);
  if (c == nullptr) return values;
  for (int k = 0; k < vn_collection_count(c); ++k) values.push_back(vn_collection_get(c, k));
  return values;
}

// What one family gives the shared check: the model built, the optimum,
// and the evaluation of the returned solution (none when it violates the
// model).
struct Solvable {
  std::string text;
  bool maximize = false;
  std::int64_t optimum = 0;
  std::function<int(VnOptimizer*)> build;  // returns the objective
  std::function<std::optional<std::int64_t>(VnSolution*)> evaluate;
  // Integer parameters of the family, set over the engines' own.
  std::vector<std::pair<const char*, int>> parameters;
};

// Solves `model` with `engines` and checks everything the header lists.
// Returns whether the mixed-integer task searched it.
bool solveAndCheck(const Solvable& model, const Engines& engines) {
  SCOPED_TRACE(testing::Message() << engines.name << ", optimum " << model.optimum << "\n" << model.text);
  std::string log;
  OptimizerPtr owner = optimizer(engines, log);
  VnOptimizer* o = owner.get();
  for (const auto& [name, value] : model.parameters) vn_attrs_set_int(vn_params(o), name, value);
  const int objective = model.build(o);
  BoundReadings readings;
  VnCallbackOptions everySecond{};
  everySecond.timeBetweenTicks = 1;
  vn_add_callback_2(o, VN_CALLBACK_TIME_TICKED, readBound, &everySecond, &readings);
  vn_add_callback(o, VN_CALLBACK_PHASE_ENDED, readBound, &readings);
  vn_add_callback(o, VN_CALLBACK_SOLVE_ENDED, readBound, &readings);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  const std::vector<std::string> minlp = channelLines(log, "<minlp> ");
  EXPECT_FALSE(anyStartsWith(minlp, " aborted due to linearization")) << log;
  EXPECT_FALSE(anyStartsWith(minlp, "Decoded solution rejected by the model")) << log;
  const bool searched = holdsLine(minlp, "Starting solve of objective 0");
  VnSolution* solution = vn_best_solution(o);
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
  EXPECT_EQ(vn_solution_int_value(solution, objective), model.optimum) << log;
  const std::optional<std::int64_t> value = model.evaluate(solution);
  EXPECT_TRUE(value.has_value()) << "the returned values violate the model\n" << log;
  if (value) {
    EXPECT_EQ(*value, model.optimum);
  }
  const auto rightSide = [&](std::int64_t bound) {
    return model.maximize ? bound >= model.optimum : bound <= model.optimum;
  };
  EXPECT_FALSE(readings.bounds.empty()) << "no callback read the bound";
  for (const std::int64_t bound : readings.bounds) EXPECT_TRUE(rightSide(bound)) << "bound " << bound;
  const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
  EXPECT_TRUE(rightSide(bound)) << "final bound " << bound;
  EXPECT_EQ(bound, model.optimum);
  return searched;
}

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

int uniform(std::mt19937& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

std::string printed(const Values& v) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i ? ", " : "") << v[i];
  os << "]";
  return os.str();
}

// --- Sets -----------------------------------------------------------------------

enum class SetRule { CountAtMost, CountAtLeast, Contains, Excludes };
enum class SetTerm { Count, Contains, Sum, DefaultedMin, DefaultedMax };

struct SetInstance {
  int n = 0;  // universe of every set
  int k = 0;  // number of sets
  bool partition = false;
  struct Rule {
    int set;
    SetRule kind;
    std::int64_t value;
  };
  struct Term {
    int set;
    SetTerm kind;
    std::int64_t coefficient;
    std::int64_t value;  // the value tested, or the default
    Values table;
  };
  std::vector<Rule> rules;
  std::vector<Term> terms;
  bool maximize = false;

  static SetInstance draw(std::mt19937& random) {
    SetInstance x;
    x.n = uniform(random, 1, 4);
    x.k = uniform(random, 1, 3);
    x.partition = x.k >= 2 && uniform(random, 0, 1) == 1;
    x.maximize = uniform(random, 0, 1) == 1;
    for (int r = uniform(random, 0, 3); r > 0; --r) {
      Rule rule{uniform(random, 0, x.k - 1), static_cast<SetRule>(uniform(random, 0, 3)), 0};
      rule.value = rule.kind == SetRule::CountAtMost || rule.kind == SetRule::CountAtLeast ? uniform(random, 0, x.n)
                                                                                          : uniform(random, 0, x.n - 1);
      x.rules.push_back(rule);
    }
    for (int t = uniform(random, 1, 4); t > 0; --t) {
      Term term{uniform(random, 0, x.k - 1), static_cast<SetTerm>(uniform(random, 0, 4)), uniform(random, -3, 3), 0, {}};
      if (term.coefficient == 0) term.coefficient = 2;
      if (term.kind == SetTerm::Contains) term.value = uniform(random, 0, x.n - 1);
      if (term.kind == SetTerm::Sum || term.kind == SetTerm::DefaultedMin || term.kind == SetTerm::DefaultedMax) {
        for (int v = 0; v < x.n; ++v) term.table.push_back(uniform(random, -5, 9));
        term.value = uniform(random, -5, 9);
      }
      x.terms.push_back(term);
    }
    return x;
  }

  std::string text() const {
    static const char* kRules[] = {"count <=", "count >=", "contains", "excludes"};
    static const char* kTerms[] = {"count", "contains", "sum", "min or default", "max or default"};
    std::ostringstream os;
    os << k << " sets over " << n << (partition ? ", partitioned" : "") << (maximize ? "; maximize" : "; minimize");
    for (const Term& t : terms) {
      os << " + " << t.coefficient << " * " << kTerms[static_cast<int>(t.kind)] << "(S" << t.set;
      if (!t.table.empty()) os << ", " << printed(t.table);
      if (t.kind != SetTerm::Count && t.kind != SetTerm::Sum) os << ", " << t.value;
      os << ")";
    }
    os << "; subject to";
    for (const Rule& r : rules) os << " S" << r.set << " " << kRules[static_cast<int>(r.kind)] << " " << r.value << ";";
    return os.str();
  }

  int build(VnOptimizer* o, std::vector<int>& sets) const {
    for (int s = 0; s < k; ++s) sets.push_back(vn_create_expression_1(o, VN_OPERATOR_SET, constant(o, n)));
    if (partition) vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, sets.data(), k));
    for (const Rule& r : rules) {
      const int s = sets[static_cast<std::size_t>(r.set)];
      const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, s);
      const int contains = vn_create_expression_2(o, VN_OPERATOR_CONTAINS, s, constant(o, r.value));
      switch (r.kind) {
        case SetRule::CountAtMost:
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, constant(o, r.value)));
          break;
        case SetRule::CountAtLeast:
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, count, constant(o, r.value)));
          break;
        case SetRule::Contains:
          vn_add_constraint(o, contains);
          break;
        case SetRule::Excludes:
          vn_add_constraint(o, vn_create_expression_1(o, VN_OPERATOR_NOT, contains));
          break;
      }
    }
    const int objective = vn_create_expression(o, VN_OPERATOR_SUM);
    for (const Term& t : terms) {
      const int s = sets[static_cast<std::size_t>(t.set)];
      int e = -1;
      switch (t.kind) {
        case SetTerm::Count:
          e = vn_create_expression_1(o, VN_OPERATOR_COUNT, s);
          break;
        case SetTerm::Contains:
          e = vn_create_expression_2(o, VN_OPERATOR_CONTAINS, s, constant(o, t.value));
          break;
        case SetTerm::Sum:
          e = set_models::overSet(o, VN_OPERATOR_SUM, s, t.table);
          break;
        case SetTerm::DefaultedMin:
        case SetTerm::DefaultedMax:
          e = set_models::defaultedExtremum(o, s, t.table, t.kind == SetTerm::DefaultedMax, t.value);
          break;
      }
      vn_expr_add_operand(o, objective, vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, t.coefficient), e));
    }
    vn_add_objective(o, objective, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    return objective;
  }

  std::optional<std::int64_t> evaluate(const std::vector<unsigned>& masks) const {
    const set_models::Contents sets{masks, n};
    for (const unsigned mask : masks) {
      if ((mask >> n) != 0) return std::nullopt;
    }
    if (partition && !sets.partitioned()) return std::nullopt;
    for (const Rule& r : rules) {
      const bool ok = r.kind == SetRule::CountAtMost    ? sets.count(r.set) <= r.value
                      : r.kind == SetRule::CountAtLeast ? sets.count(r.set) >= r.value
                      : r.kind == SetRule::Contains     ? sets.in(r.set, r.value)
                                                        : !sets.in(r.set, r.value);
      if (!ok) return std::nullopt;
    }
    std::int64_t total = 0;
    for (const Term& t : terms) {
      std::int64_t value = 0;
      switch (t.kind) {
        case SetTerm::Count:
          value = sets.count(t.set);
          break;
        case SetTerm::Contains:
          value = sets.in(t.set, t.value) ? 1 : 0;
          break;
        case SetTerm::Sum:
          value = sets.sum(t.set, t.table);
          break;
        case SetTerm::DefaultedMin:
        case SetTerm::DefaultedMax:
          value = sets.extremumOr(t.set, t.table, t.kind == SetTerm::DefaultedMax, t.value);
          break;
      }
      total += t.coefficient * value;
    }
    return total;
  }

  std::optional<std::int64_t> bruteForceOptimum() const {
    return set_models::bestOverContents(n, k, maximize, [this](const std::vector<unsigned>& masks) { return evaluate(masks); });
  }

  // The model as the shared check needs it; the sets the build made land in
  // `sets`.
  Solvable solvable(std::int64_t optimum, std::shared_ptr<std::vector<int>> sets) const {
    Solvable s;
    s.text = text();
    s.maximize = maximize;
    s.optimum = optimum;
    s.build = [this, sets](VnOptimizer* o) {
      sets->clear();
      return build(o, *sets);
    };
    s.evaluate = [this, sets](VnSolution* solution) -> std::optional<std::int64_t> {
      std::vector<unsigned> masks;
      for (const int set : *sets) {
        unsigned mask = 0;
        for (const std::int64_t v : collectionValues(solution, set)) {
          if (v < 0 || v >= n || ((mask >> v) & 1u) != 0) return std::nullopt;
          mask |= 1u << v;
        }
        masks.push_back(mask);
      }
      return evaluate(masks);
    };
    return s;
  }
};

// --- Lists: tours and open paths --------------------------------------------------

// The cost of the order L of all n values:
//   sum over k < n - 1 of M[L[k]][L[k + 1]]
//   + M[L[n - 1]][L[0]]   (a tour)
//   + out[L[0]] + back[L[n - 1]]   (an open path from and to a depot)
struct ListInstance {
  int n = 0;
  std::vector<Values> m;
  bool tour = true;
  Values out, back;  // empty for a tour
  bool maximize = false;

  static ListInstance draw(std::mt19937& random, int n, bool tour) {
    ListInstance x;
    x.n = n;
    x.tour = tour;
    x.m.assign(static_cast<std::size_t>(n), Values(static_cast<std::size_t>(n), 0));
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) x.m[a][b] = a == b ? 0 : uniform(random, 1, 20);
    if (!tour) {
      for (int a = 0; a < n; ++a) {
        x.out.push_back(uniform(random, 0, 15));
        x.back.push_back(uniform(random, 0, 15));
      }
      x.maximize = uniform(random, 0, 2) == 0;
    }
    return x;
  }

  std::int64_t cost(const Values& order) const {
    std::int64_t c = 0;
    for (int k = 0; k + 1 < n; ++k) c += m[order[k]][order[k + 1]];
    if (tour) c += m[order[n - 1]][order[0]];
    if (!out.empty()) c += out[order[0]] + back[order[n - 1]];
    return c;
  }

  std::int64_t bruteForceOptimum() const {
    Values order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::optional<std::int64_t> best;
    do {
      const std::int64_t c = cost(order);
      if (!best || (maximize ? c > *best : c < *best)) best = c;
    } while (std::next_permutation(order.begin(), order.end()));
    return *best;
  }

  std::string text() const {
    std::ostringstream os;
    os << (tour ? "tour" : "open path") << " over " << n << (maximize ? ", maximize" : ", minimize") << "\nM";
    for (const Values& row : m) os << "\n  " << printed(row);
    if (!out.empty()) os << "\nout " << printed(out) << "\nback " << printed(back);
    return os.str();
  }

  int build(VnOptimizer* o, int& list) const {
    list = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(o, n));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, list),
                                                constant(o, n)));
    std::vector<int> rows;
    for (const Values& row : m) rows.push_back(vn_create_int_const_array(o, row.data(), n));
    const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
    const auto element = [&](int index) { return vn_create_expression_2(o, VN_OPERATOR_AT, list, index); };
    const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int next = vn_create_expression_2(o, VN_OPERATOR_SUM, i, constant(o, 1));
    const int step = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(i), element(next));
    const int total = vn_create_expression(o, VN_OPERATOR_SUM);
    vn_expr_add_operand(
        o, total,
        vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_RANGE, constant(o, 0), constant(o, n - 1)),
                               vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, step)));
    if (tour) {
      vn_expr_add_operand(o, total,
                          vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(constant(o, n - 1)), element(constant(o, 0))));
    }
    if (!out.empty()) {
      const int first = vn_create_int_const_array(o, out.data(), n);
      const int last = vn_create_int_const_array(o, back.data(), n);
      vn_expr_add_operand(o, total, vn_create_expression_2(o, VN_OPERATOR_AT, first, element(constant(o, 0))));
      vn_expr_add_operand(o, total, vn_create_expression_2(o, VN_OPERATOR_AT, last, element(constant(o, n - 1))));
    }
    vn_add_objective(o, total, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    return total;
  }

  Solvable solvable(std::int64_t optimum, std::shared_ptr<int> list) const {
    Solvable s;
    s.text = text();
    s.maximize = maximize;
    s.optimum = optimum;
    s.build = [this, list](VnOptimizer* o) { return build(o, *list); };
    s.evaluate = [this, list](VnSolution* solution) -> std::optional<std::int64_t> {
      const Values order = collectionValues(solution, *list);
      Values sorted = order;
      std::sort(sorted.begin(), sorted.end());
      Values all(static_cast<std::size_t>(n));
      std::iota(all.begin(), all.end(), 0);
      if (sorted != all) return std::nullopt;
      return cost(order);
    };
    return s;
  }
};

// --- Intervals ---------------------------------------------------------------------

// Two intervals a and b, each within its window [w0_k, w1_k) and of length
// in [lo_k, hi_k], maybe a before b (end(a) <= start(b)), maybe start(a) >=
// r; the objective sum_k cs_k * start(k) + ce_k * end(k). Each length is at
// least half its window, so that the bounds of an interval's start and end
// alone order them (its accessors then become integer arithmetic).
struct IntervalInstance {
  std::int64_t w0[2] = {0, 0};
  std::int64_t w1[2] = {0, 0};
  std::int64_t lo[2] = {1, 1};
  std::int64_t hi[2] = {1, 1};
  bool precedence = false;
  std::int64_t release = 0;  // of a; 0 for none
  std::int64_t cs[2] = {0, 0};
  std::int64_t ce[2] = {0, 0};
  bool maximize = false;

  static IntervalInstance draw(std::mt19937& random) {
    IntervalInstance x;
    for (int k = 0; k < 2; ++k) {
      x.w0[k] = k == 0 ? 0 : uniform(random, 1, 5);
      const std::int64_t width = uniform(random, 4, 8);
      x.w1[k] = x.w0[k] + width;
      x.lo[k] = (width + 1) / 2 + uniform(random, 0, 1);
      x.hi[k] = std::min(width, x.lo[k] + uniform(random, 0, 2));
      x.cs[k] = uniform(random, -3, 3);
      x.ce[k] = uniform(random, -3, 3);
    }
    x.precedence = uniform(random, 0, 1) == 1;
    x.release = uniform(random, 0, 1) == 1 ? uniform(random, 1, 2) : 0;
    x.maximize = uniform(random, 0, 1) == 1;
    return x;
  }

  std::optional<std::int64_t> evaluate(const VnInterval (&t)[2]) const {
    for (int k = 0; k < 2; ++k) {
      const std::int64_t length = t[k].end - t[k].start;
      if (t[k].start < w0[k] || t[k].end > w1[k] || length < lo[k] || length > hi[k]) return std::nullopt;
    }
    if (precedence && t[0].end > t[1].start) return std::nullopt;
    if (t[0].start < release) return std::nullopt;
    std::int64_t total = 0;
    for (int k = 0; k < 2; ++k) total += cs[k] * t[k].start + ce[k] * t[k].end;
    return total;
  }

  std::optional<std::int64_t> bruteForceOptimum() const {
    std::optional<std::int64_t> best;
    VnInterval t[2];
    for (t[0].start = w0[0]; t[0].start <= w1[0]; ++t[0].start)
      for (t[0].end = t[0].start; t[0].end <= w1[0]; ++t[0].end)
        for (t[1].start = w0[1]; t[1].start <= w1[1]; ++t[1].start)
          for (t[1].end = t[1].start; t[1].end <= w1[1]; ++t[1].end) {
            const std::optional<std::int64_t> v = evaluate(t);
            if (v && (!best || (maximize ? *v > *best : *v < *best))) best = v;
          }
    return best;
  }

  std::string text() const {
    std::ostringstream os;
    os << "intervals a in [" << w0[0] << ", " << w1[0] << ") of length [" << lo[0] << ", " << hi[0] << "], b in ["
       << w0[1] << ", " << w1[1] << ") of length [" << lo[1] << ", " << hi[1] << "]"
       << (precedence ? ", a before b" : "") << ", start(a) >= " << release
       << (maximize ? "; maximize " : "; minimize ") << cs[0] << " start(a) + " << ce[0] << " end(a) + " << cs[1]
       << " start(b) + " << ce[1] << " end(b)";
    return os.str();
  }

  int build(VnOptimizer* o, std::vector<int>& intervals) const {
    for (int k = 0; k < 2; ++k) {
      const int t = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, constant(o, w0[k]), constant(o, w1[k]));
      intervals.push_back(t);
      const int length = vn_create_expression_1(o, VN_OPERATOR_LENGTH, t);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, length, constant(o, lo[k])));
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, length, constant(o, hi[k])));
    }
    const auto start = [&](int k) { return vn_create_expression_1(o, VN_OPERATOR_START, intervals[k]); };
    const auto end = [&](int k) { return vn_create_expression_1(o, VN_OPERATOR_END, intervals[k]); };
    if (precedence) vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, end(0), start(1)));
    if (release > 0) vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, start(0), constant(o, release)));
    const int objective = vn_create_expression(o, VN_OPERATOR_SUM);
    for (int k = 0; k < 2; ++k) {
      vn_expr_add_operand(o, objective, vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, cs[k]), start(k)));
      vn_expr_add_operand(o, objective, vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, ce[k]), end(k)));
    }
    vn_add_objective(o, objective, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    return objective;
  }

  Solvable solvable(std::int64_t optimum, std::shared_ptr<std::vector<int>> intervals) const {
    Solvable s;
    s.text = text();
    s.maximize = maximize;
    s.optimum = optimum;
    s.build = [this, intervals](VnOptimizer* o) {
      intervals->clear();
      return build(o, *intervals);
    };
    s.evaluate = [this, intervals](VnSolution* solution) -> std::optional<std::int64_t> {
      const VnInterval t[2] = {vn_solution_interval_value(solution, (*intervals)[0]),
                               vn_solution_interval_value(solution, (*intervals)[1])};
      return evaluate(t);
    };
    return s;
  }
};

class MinlpCollectionsOracleTest : public ApiTest {};

TEST_F(MinlpCollectionsOracleTest, RandomSetModelsReachTheEnumeratedOptimum) {
  std::mt19937 random(20270101);
  int models = 0;
  int searched = 0;
  for (int round = 0; round < 60 && models < 24; ++round) {
    const SetInstance x = SetInstance::draw(random);
    const std::optional<std::int64_t> optimum = x.bruteForceOptimum();
    if (!optimum) continue;
    ++models;
    const Solvable model = x.solvable(*optimum, std::make_shared<std::vector<int>>());
    for (const Engines& engines : kEngines) searched += solveAndCheck(model, engines) ? 1 : 0;
  }
  EXPECT_EQ(models, 24);
  // The common presolve settles a few models before any task; most reach
  // the mixed-integer task.
  EXPECT_GE(searched, models);
}

TEST_F(MinlpCollectionsOracleTest, ToursOfFiveToSevenCitiesAsOneListReachTheEnumeratedOptimum) {
  std::mt19937 random(20270102);
  for (const int n : {5, 6, 7}) {
    const ListInstance x = ListInstance::draw(random, n, true);
    const Solvable model = x.solvable(x.bruteForceOptimum(), std::make_shared<int>(-1));
    for (const Engines& engines : kEngines) EXPECT_TRUE(solveAndCheck(model, engines));
  }
}

TEST_F(MinlpCollectionsOracleTest, OpenPathsFromADepotReachTheEnumeratedOptimum) {
  std::mt19937 random(20270103);
  for (int round = 0; round < 6; ++round) {
    const ListInstance x = ListInstance::draw(random, 3 + round % 3, false);
    const Solvable model = x.solvable(x.bruteForceOptimum(), std::make_shared<int>(-1));
    for (const Engines& engines : kEngines) EXPECT_TRUE(solveAndCheck(model, engines));
  }
}

TEST_F(MinlpCollectionsOracleTest, IntervalModelsReachTheEnumeratedOptimum) {
  std::mt19937 random(20270104);
  int models = 0;
  for (int round = 0; round < 40 && models < 10; ++round) {
    const IntervalInstance x = IntervalInstance::draw(random);
    const std::optional<std::int64_t> optimum = x.bruteForceOptimum();
    if (!optimum) continue;
    ++models;
    Solvable model = x.solvable(*optimum, std::make_shared<std::vector<int>>());
    // The scheduling engine, ahead of the mixed-integer one in engine
    // order, would take the whole task budget.
    model.parameters.push_back({"scheduling", 0});
    for (const Engines& engines : kEngines) EXPECT_TRUE(solveAndCheck(model, engines));
  }
  EXPECT_EQ(models, 10);
}

// A set solution the local search found, handed to the mixed-integer engine
// alone as the initial solution, is encoded into the element variables and
// taken: the engine writes no refusal ("Solution ignored", "Solution
// dropped") at verbosity 2. In a default solve of the same model, no
// solution the local search posts is dropped by the encoding.
TEST_F(MinlpCollectionsOracleTest, ASetSolutionOfTheLocalSearchIsEncodedAndTaken) {
  std::mt19937 random(20270105);
  int checked = 0;
  int searched = 0;
  for (int round = 0; round < 60 && searched < 3; ++round) {
    const SetInstance x = SetInstance::draw(random);
    const std::optional<std::int64_t> optimum = x.bruteForceOptimum();
    if (!optimum || x.n < 3 || x.k < 2 || x.terms.size() < 2) continue;
    SCOPED_TRACE(x.text());
    // The local search alone.
    std::vector<int> sets;
    std::vector<Values> found;
    {
      std::string log;
      OptimizerPtr owner = optimizer(Engines{"local search alone", true}, log);
      VnOptimizer* o = owner.get();
      vn_attrs_set_int(vn_params(o), "minlp", 0);
      vn_attrs_set_int(vn_params(o), "timeLimit", timeLimit() / 20);
      x.build(o, sets);
      vn_close(o);
      vn_solve(o);
      expectNoError();
      VnSolution* solution = vn_best_solution(o);
      if (vn_solution_status(solution) < VN_SOLUTION_STATUS_FEASIBLE) continue;
      for (const int s : sets) found.push_back(collectionValues(solution, s));
    }
    ++checked;
    // Its sets as the initial solution of the mixed-integer engine alone.
    std::string log;
    OptimizerPtr owner = optimizer(kEngines[0], log, 2);
    VnOptimizer* o = owner.get();
    sets.clear();
    const int objective = x.build(o, sets);
    vn_close(o);
    VnSolution* initial = vn_best_solution(o);
    for (std::size_t s = 0; s < sets.size(); ++s) {
      vn_solution_collection_clear(initial, sets[s]);
      for (const std::int64_t v : found[s]) vn_solution_collection_add(initial, sets[s], v);
    }
    expectNoError();
    vn_solve(o);
    expectNoError();
    const std::vector<std::string> minlp = channelLines(log, "<minlp> ");
    if (holdsLine(minlp, "Starting solve of objective 0")) {
      ++searched;
      EXPECT_FALSE(anyStartsWith(minlp, "Solution ignored")) << log;
      EXPECT_FALSE(anyStartsWith(minlp, "Solution dropped")) << log;
    }
    EXPECT_EQ(vn_solution_int_value(vn_best_solution(o), objective), *optimum) << log;
    // A default solve: whatever the local search posts is encoded.
    std::string defaultLog;
    OptimizerPtr withDefaults = optimizer(kEngines[1], defaultLog, 2);
    sets.clear();
    x.build(withDefaults.get(), sets);
    vn_close(withDefaults.get());
    vn_solve(withDefaults.get());
    expectNoError();
    EXPECT_FALSE(anyStartsWith(channelLines(defaultLog, "<minlp> "), "Solution dropped")) << defaultLog;
  }
  EXPECT_GE(checked, 3);
  EXPECT_EQ(searched, 3);
}

}  // namespace minlp_collections_oracle_test
}  // namespace vorlan::test
