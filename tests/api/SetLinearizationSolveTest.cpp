// Set models solved by the mixed-integer engine alone through libvorlan.so:
// at close its preprocessing turns the set decisions into element literals
// (the group "Linearization" traces its set member), a MINLP task searches
// the linearized model, and its solution comes back with set values. The
// admission test refuses models with too many or too large sets before any
// preprocessing. Random small set models are checked against enumeration:
// the decoded sets are feasible and reach the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "api/SetModelSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace set_linearization_solve_test {

// An optimizer on which only the mixed-integer engine searches.
OptimizerPtr minlpOnly(std::string& log, int preprocessingVerbosity = 0, int minlp = 1) {
  OptimizerPtr o = createOptimizer();
  // The writer is handed the address of `log`, so the string has to outlive the optimizer. The
  // tests declare the string before the OptimizerPtr, and reverse destruction order then keeps it
  // alive long enough.
  vn_set_log_writer(o.get(), &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", 1);
  vn_attrs_set_int(params, "preprocessingVerbosity", preprocessingVerbosity);
  // With "ls" and "nlp" at 0 a good result cannot come from another engine and hide a failed
  // linearization.
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "minlp", minlp);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", 20);
  return o;
}

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

// The set draws its values from 0 .. n - 1: setDecision(o, 5) ranges over the subsets of {0, 1, 2,
// 3, 4}.
int setDecision(VnOptimizer* o, std::int64_t n) { return vn_create_expression_1(o, VN_OPERATOR_SET, constant(o, n)); }

using set_models::overSet;

// A null collection gives an empty vector, just as an empty set does, so callers cannot tell the
// two apart from the result.
std::vector<std::int64_t> collectionValues(VnSolution* solution, int e) {
  std::vector<std::int64_t> values;
  VnCollection* c = vn_solution_collection_value(solution, e);
  if (c == nullptr) return values;
  for (int k = 0; k < vn_collection_count(c); ++k) values.push_back(vn_collection_get(c, k));
  return values;
}

// Keeps the lines that begin with `tag`, in log order and with the tag cut off. The tags passed
// end in one space, so deeper indentation survives: "<minlp>  aborted" becomes " aborted", which
// is why the tests look for that text with a leading space.
std::vector<std::string> channelLines(const std::string& log, const std::string& tag) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // Searching backwards from position 0 can match only at the start of the line, so a tag in the
    // middle of a message is not taken for a channel.
    if (line.rfind(tag, 0) == 0) lines.push_back(line.substr(tag.size()));
  }
  return lines;
}

// Compares whole lines, not substrings: the expected text must match the trace exactly, leading
// spaces included.
bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// --- Random set models and their enumeration ---

enum class ConstraintKind { CountAtMost, CountAtLeast, Contains, Excludes, LoadAtMost };
// The order of the enumerators matters: Instance::draw casts a number from 0 to 5 to this type,
// and keeps Find out of unpartitioned models by lowering the upper limit to 4. Find must therefore
// stay last.
enum class TermKind { Sum, Count, Contains, DefaultedMax, DefaultedMin, Find };

// `weights` is filled for LoadAtMost alone and stays empty for the other kinds, while `bound` is
// set for each kind.
struct SetConstraint {
  int set;
  ConstraintKind kind;
  std::int64_t bound;  // count bound, the value tested, or the capacity
  std::vector<std::int64_t> weights;
};

// Which fields carry meaning depends on `kind`: Sum reads the table, Contains and Find the value,
// the two defaulted extrema both, and Count neither. Find looks through the whole family of sets
// and ignores `set`. Read `table` and `value` only under a kind that sets them.
struct Term {
  TermKind kind;
  int set;
  std::int64_t coefficient;
  std::int64_t value;  // the value tested or found, the default
  std::vector<std::int64_t> table;
};

// One random model in three forms that must agree: text() for failure messages, build() for the
// engine and evaluate() for the enumeration. A new constraint or term kind needs a case in each of
// them and in draw(), or the oracle compares two different models.
struct Instance {
  int n = 0;  // universe of every set
  int k = 0;  // number of sets
  bool partition = false;
  std::vector<SetConstraint> constraints;
  std::vector<Term> terms;
  bool maximize = false;

  // Every choice comes from the one generator in a fixed order, so adding, removing or moving a
  // draw changes all later instances of a run. Nothing here ensures feasibility: one set may be
  // told both to contain and to exclude value 0, and the caller has to drop such instances.
  static Instance draw(std::mt19937& random) {
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const auto table = [&](int n, int lo, int hi) {
      std::vector<std::int64_t> t;
      for (int i = 0; i < n; ++i) t.push_back(uniform(lo, hi));
      return t;
    };
    Instance x;
    x.n = uniform(1, 4);
    x.k = uniform(1, 3);
    // A single set is never partitioned; with two or three sets one model in three is, on average.
    // For k = 1 the short circuit also skips the draw.
    x.partition = x.k >= 2 && uniform(0, 2) == 0;
    x.maximize = uniform(0, 1) == 1;
    const int nbConstraints = uniform(0, 3);
    for (int c = 0; c < nbConstraints; ++c) {
      SetConstraint sc;
      sc.set = uniform(0, x.k - 1);
      sc.kind = static_cast<ConstraintKind>(uniform(0, 4));
      switch (sc.kind) {
        case ConstraintKind::CountAtMost:
        case ConstraintKind::CountAtLeast:
          // Both ends of the range are wanted: at most 0 forces the set empty, and at least n
          // forces it to hold the whole universe.
          sc.bound = uniform(0, x.n);
          break;
        case ConstraintKind::Contains:
        case ConstraintKind::Excludes:
          // The tested value stays inside the universe, so either kind fixes one real element of
          // the set.
          sc.bound = uniform(0, x.n - 1);
          break;
        case ConstraintKind::LoadAtMost:
          sc.weights = table(x.n, 1, 6);
          // As the weights are at least 1, a capacity of 0 forces the set empty, while 10 can
          // still exclude contents of two or more elements, such as weights 5 and 6.
          sc.bound = uniform(0, 10);
          break;
      }
      x.constraints.push_back(sc);
    }
    const int nbTerms = uniform(1, 4);
    for (int t = 0; t < nbTerms; ++t) {
      Term term;
      term.set = uniform(0, x.k - 1);
      // Find is drawn only under a partition, where exactly one set holds the value and the index
      // found is unique.
      term.kind = static_cast<TermKind>(uniform(0, x.partition ? 5 : 4));
      term.coefficient = uniform(-3, 3);
      // A zero would remove the term from the objective. Mapping it to 1 keeps the term and makes
      // 1 twice as likely as any other coefficient.
      if (term.coefficient == 0) term.coefficient = 1;
      switch (term.kind) {
        case TermKind::Sum:
          term.table = table(x.n, -5, 5);
          break;
        case TermKind::Count:
          break;
        case TermKind::Contains:
        case TermKind::Find:
          term.value = uniform(0, x.n - 1);
          break;
        case TermKind::DefaultedMax:
        case TermKind::DefaultedMin:
          term.table = table(x.n, 0, 9);
          // The default shares the range of the table, so leaving the set empty can be better or
          // worse than filling it. With table [2, 7] and default 9, the empty set gives the
          // largest maximum.
          term.value = uniform(0, 9);
          break;
      }
      x.terms.push_back(term);
    }
    return x;
  }

  // Writes the model on one line, for example "2 sets over 3, partitioned; minimize + -2 *
  // count(S0); subject to S1 contains 2;".
  std::string text() const {
    std::ostringstream os;
    const auto list = [&](const std::vector<std::int64_t>& t) {
      os << "[";
      for (std::size_t i = 0; i < t.size(); ++i) os << (i ? ", " : "") << t[i];
      os << "]";
    };
    os << k << " sets over " << n << (partition ? ", partitioned" : "") << "; "
       << (maximize ? "maximize" : "minimize");
    for (const Term& t : terms) {
      os << " + " << t.coefficient << " * ";
      switch (t.kind) {
        case TermKind::Sum:
          os << "sum(S" << t.set << ", ";
          list(t.table);
          os << ")";
          break;
        case TermKind::Count:
          os << "count(S" << t.set << ")";
          break;
        case TermKind::Contains:
          os << "contains(S" << t.set << ", " << t.value << ")";
          break;
        case TermKind::Find:
          os << "find(sets, " << t.value << ")";
          break;
        case TermKind::DefaultedMax:
        case TermKind::DefaultedMin:
          os << "if(count(S" << t.set << ") > 0, " << (t.kind == TermKind::DefaultedMax ? "max" : "min") << "(S"
             << t.set << ", ";
          list(t.table);
          os << "), " << t.value << ")";
          break;
      }
    }
    os << "; subject to";
    for (const SetConstraint& c : constraints) {
      os << " S" << c.set;
      switch (c.kind) {
        case ConstraintKind::CountAtMost:
          os << " count <= " << c.bound;
          break;
        case ConstraintKind::CountAtLeast:
          os << " count >= " << c.bound;
          break;
        case ConstraintKind::Contains:
          os << " contains " << c.bound;
          break;
        case ConstraintKind::Excludes:
          os << " excludes " << c.bound;
          break;
        case ConstraintKind::LoadAtMost:
          os << " load ";
          list(c.weights);
          os << " <= " << c.bound;
          break;
      }
      os << ";";
    }
    return os.str();
  }

  // Builds the model; returns the set expressions and the objective.
  std::pair<std::vector<int>, int> build(VnOptimizer* o) const {
    std::vector<int> sets;
    // Position s in this vector is set number s for the constraints, the terms, the family
    // searched by Find and the masks given to evaluate().
    for (int s = 0; s < k; ++s) sets.push_back(setDecision(o, n));
    if (partition) vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, sets.data(), k));
    for (const SetConstraint& c : constraints) {
      const int s = sets[static_cast<std::size_t>(c.set)];
      const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, s);
      switch (c.kind) {
        case ConstraintKind::CountAtMost:
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, constant(o, c.bound)));
          break;
        case ConstraintKind::CountAtLeast:
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, count, constant(o, c.bound)));
          break;
        case ConstraintKind::Contains:
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_CONTAINS, s, constant(o, c.bound)));
          break;
        case ConstraintKind::Excludes:
          vn_add_constraint(o, vn_create_expression_1(o, VN_OPERATOR_NOT, vn_create_expression_2(o, VN_OPERATOR_CONTAINS, s,
                                                                                               constant(o, c.bound))));
          break;
        case ConstraintKind::LoadAtMost:
          vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, overSet(o, VN_OPERATOR_SUM, s, c.weights),
                                                      constant(o, c.bound)));
          break;
      }
    }
    // The sum starts without operands and receives one product per term in the loop below.
    const int objective = vn_create_expression(o, VN_OPERATOR_SUM);
    for (const Term& t : terms) {
      const int s = sets[static_cast<std::size_t>(t.set)];
      int e = -1;
      switch (t.kind) {
        case TermKind::Sum:
          e = overSet(o, VN_OPERATOR_SUM, s, t.table);
          break;
        case TermKind::Count:
          e = vn_create_expression_1(o, VN_OPERATOR_COUNT, s);
          break;
        case TermKind::Contains:
          e = vn_create_expression_2(o, VN_OPERATOR_CONTAINS, s, constant(o, t.value));
          break;
        case TermKind::Find: {
          // The family lists the sets in index order, so the position found is the same set number
          // that evaluate() computes.
          const int family = vn_create_expression_n(o, VN_OPERATOR_ARRAY, sets.data(), k);
          e = vn_create_expression_2(o, VN_OPERATOR_FIND, family, constant(o, t.value));
          break;
        }
        case TermKind::DefaultedMax:
        case TermKind::DefaultedMin:
          e = set_models::defaultedExtremum(o, s, t.table, t.kind == TermKind::DefaultedMax, t.value);
          break;
      }
      vn_expr_add_operand(o, objective, vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, t.coefficient), e));
    }
    vn_add_objective(o, objective, maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
    return {sets, objective};
  }

  // The objective of the sets given as element masks, none when a
  // constraint is violated.
  std::optional<std::int64_t> evaluate(const std::vector<unsigned>& masks) const {
    // Bit v of masks[s] says that set s holds value v: mask 5 is the set {0, 2}.
    const set_models::Contents sets{masks, n};
    if (partition && !sets.partitioned()) return std::nullopt;
    for (const SetConstraint& c : constraints) {
      bool ok = true;
      switch (c.kind) {
        case ConstraintKind::CountAtMost:
          ok = sets.count(c.set) <= c.bound;
          break;
        case ConstraintKind::CountAtLeast:
          ok = sets.count(c.set) >= c.bound;
          break;
        case ConstraintKind::Contains:
          ok = sets.in(c.set, c.bound);
          break;
        case ConstraintKind::Excludes:
          ok = !sets.in(c.set, c.bound);
          break;
        case ConstraintKind::LoadAtMost:
          ok = sets.sum(c.set, c.weights) <= c.bound;
          break;
      }
      if (!ok) return std::nullopt;
    }
    std::int64_t total = 0;
    for (const Term& t : terms) {
      std::int64_t value = 0;
      switch (t.kind) {
        case TermKind::Sum:
          value = sets.sum(t.set, t.table);
          break;
        case TermKind::Count:
          value = sets.count(t.set);
          break;
        case TermKind::Contains:
          // A membership test enters the objective as 1 or 0, scaled by the coefficient like any
          // other term.
          value = sets.in(t.set, t.value) ? 1 : 0;
          break;
        case TermKind::Find:
          value = -1;
          // Stops at the first set holding the value. With masks {1, 6} and value 2, set 0 leaves
          // -1, set 1 gives 1 and the loop ends. The -1 would remain only if no set held the
          // value, which a partition rules out.
          for (int s = 0; s < k && value < 0; ++s) value = sets.in(s, t.value) ? s : -1;
          break;
        case TermKind::DefaultedMax:
        case TermKind::DefaultedMin:
          value = sets.extremumOr(t.set, t.table, t.kind == TermKind::DefaultedMax, t.value);
          break;
      }
      total += t.coefficient * value;
    }
    return total;
  }

  // The best objective over every content of the sets; none when no
  // content is feasible.
  std::optional<std::int64_t> bruteForceOptimum() const {
    // The drawn sizes keep this affordable: 4 values give 16 masks per set, and 3 sets give 16 *
    // 16 * 16 = 4096 contents. Larger ranges in draw() multiply that quickly.
    return set_models::bestOverContents(n, k, maximize, [this](const std::vector<unsigned>& masks) { return evaluate(masks); });
  }
};

class SetLinearizationSolveTest : public ApiTest {};

// The oracle: on random set models the engine's decoded sets are feasible
// and their objective is the enumerated optimum.
TEST_F(SetLinearizationSolveTest, RandomSetModelsReachTheEnumeratedOptimum) {
  std::mt19937 random(20261230);
  int solved = 0;
  int searched = 0;
  int proven = 0;
  for (int round = 0; round < 40; ++round) {
    const Instance x = Instance::draw(random);
    const std::optional<std::int64_t> optimum = x.bruteForceOptimum();
    // Infeasible instances have no optimum to compare with. They are skipped and not counted in
    // `solved`.
    if (!optimum) continue;
    SCOPED_TRACE(x.text());
    std::string log;
    OptimizerPtr owner = minlpOnly(log);
    VnOptimizer* o = owner.get();
    const auto [sets, objective] = x.build(o);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    const std::vector<std::string> minlp = channelLines(log, "<minlp> ");
    // An aborted task fails the round here, before its solution is read.
    for (const std::string& line : minlp) ASSERT_NE(line.rfind(" aborted", 0), 0u) << log;
    VnSolution* solution = vn_best_solution(o);
    std::vector<unsigned> masks;
    for (const int s : sets) {
      unsigned mask = 0;
      for (const std::int64_t v : collectionValues(solution, s)) {
        // The range is checked before the shift below, which is undefined for a negative or too
        // large count.
        ASSERT_TRUE(v >= 0 && v < x.n) << "value " << v;
        mask |= 1u << v;
      }
      masks.push_back(mask);
    }
    const std::optional<std::int64_t> value = x.evaluate(masks);
    ASSERT_TRUE(value.has_value()) << "the decoded sets violate a constraint\n" << log;
    // Two separate comparisons: this one recomputes the objective from the decoded sets, the next
    // takes the value the solution reports. A decoding error can break one and leave the other
    // intact.
    EXPECT_EQ(*value, *optimum) << log;
    EXPECT_EQ(vn_solution_int_value(solution, objective), *optimum);
    // A model the common presolve settles is left without a proof.
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
    if (status == VN_SOLUTION_STATUS_OPTIMAL) ++proven;
    if (holds(minlp, "Starting solve of objective 0")) ++searched;
    ++solved;
  }
  // Keeps the test from passing on skipped rounds alone: at least 20 of the 40 instances must have
  // been feasible and solved.
  EXPECT_GE(solved, 20);
  // Most models reach the engine's task, which proves their optimum.
  EXPECT_GE(searched, solved / 2);
  // The division rounds down: 25 solved models require 12 proofs.
  EXPECT_GE(proven, solved / 2);
}

// The largest set of 5 values holding at most 3: a set model that reaches
// the MINLP task. At preprocessing verbosity 2 the group traces its set
// member as executed, at 1 it writes no member line.
TEST_F(SetLinearizationSolveTest, TheGroupExecutesItsSetMemberAndTheTaskSolvesTheModel) {
  for (const int verbosity : {1, 2}) {
    SCOPED_TRACE(verbosity);
    std::string log;
    OptimizerPtr owner = minlpOnly(log, verbosity);
    VnOptimizer* o = owner.get();
    const int s = setDecision(o, 5);
    const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, s);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, constant(o, 3)));
    vn_add_objective(o, count, VN_OBJECTIVE_MAXIMIZE);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    const std::vector<std::string> pp = channelLines(log, "<pp...> ");
    // Checks both directions: the line must be present at verbosity 2 and absent at 1.
    EXPECT_EQ(holds(pp, "--- Executing Linearization/SetReformulator ---"), verbosity >= 2);
    EXPECT_FALSE(holds(pp, "--- Skipping Linearization/SetReformulator: not available ---"));
    const std::vector<std::string> minlp = channelLines(log, "<minlp> ");
    EXPECT_FALSE(holds(minlp, " aborted due to linearization fail")) << log;
    EXPECT_TRUE(holds(minlp, "Starting solve of objective 0")) << log;
    VnSolution* solution = vn_best_solution(o);
    EXPECT_EQ(vn_solution_int_value(solution, count), 3) << log;
    // The objective alone would not show that the set was decoded, so its size is checked as well.
    EXPECT_EQ(collectionValues(solution, s).size(), 3u);
  }
}

// More sets with a free element than "maxSetReformulationNbSet" fail the
// admission: the MINLP preprocessing does not start, the close succeeds.
// At "minlp" 2 nothing is checked and the preprocessing runs.
TEST_F(SetLinearizationSolveTest, TooManySetsAreRefusedBeforeThePreprocessing) {
  struct Case {
    int nbSets;
    int minlp;
    bool preprocessed;
  };
  // The setting itself is not changed here, so the first two cases pin its default limit: 300 sets
  // are admitted and 301 are not. The third repeats 301 with the check off.
  for (const Case c : {Case{300, 1, true}, Case{301, 1, false}, Case{301, 2, true}}) {
    SCOPED_TRACE(testing::Message() << c.nbSets << " sets, minlp " << c.minlp);
    std::string log;
    OptimizerPtr owner = minlpOnly(log, 1, c.minlp);
    VnOptimizer* o = owner.get();
    vn_attrs_set_int(vn_params(o), "timeLimit", 5);
    const int total = vn_create_expression(o, VN_OPERATOR_SUM);
    for (int i = 0; i < c.nbSets; ++i) {
      const int s = setDecision(o, 2);
      const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, s);
      // Each set may still be {}, {0} or {1}, so both its elements stay free and the set counts
      // towards the limit.
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, constant(o, 1)));
      vn_expr_add_operand(o, total, count);
    }
    vn_add_objective(o, total, VN_OBJECTIVE_MAXIMIZE);
    vn_close(o);
    // A refusal is not an error of the close. It shows only as the absence of the preprocessing
    // line checked below, and no solve is needed to see it.
    expectNoError();
    const std::vector<std::string> pp = channelLines(log, "<pp...> ");
    EXPECT_EQ(holds(pp, "Run MINLP preprocessing"), c.preprocessed);
  }
}

}  // namespace set_linearization_solve_test
}  // namespace vorlan::test
