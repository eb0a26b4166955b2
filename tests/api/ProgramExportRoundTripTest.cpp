// Random models built through the C interface, closed, saved as programs
// (.vnm) and run through the modeler in-process: the model the program
// rebuilds must equal the original expression by expression.
//
// The models are drawn so that the language's own rewrites do not apply:
// the modeler folds calls whose operands are all numbers, drops the
// identities x + 0, x * 0, x / 1 and the logical operators with a constant,
// and grows a temporary chain a + b into a + b + c. Operand constants are
// therefore never 0 or 1, each expression has an expression among its
// first two operands, sum, prod, and and or never take an operand of their
// own operator, and the aggregates written as calls (max, min) take at most
// one constant, first. The modeler reads numbers with a conversion that is
// not correctly rounded: double constants agree within one ulp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace program_export_round_trip_test {

// Each instance draws its own model from a base seed plus its index, so a failing instance number
// is enough to draw the same model again. The standard distributions are not specified bit for
// bit, so this holds only with the same standard library.
constexpr int kModels = 200;

// The data carries its reference as a plain number in `value`; call this only on data that holds a
// reference, since any other value would become a meaningless pointer.
VnmReference* refOf(const VnmData& d) {
  return reinterpret_cast<VnmReference*>(static_cast<std::uintptr_t>(d.value));
}

// The value of a constant: the generator's record for the original, the
// solution's for the rebuilt model.
struct ConstantValue {
  // Selects the meaningful field: `real` when true, `integer` when false. The other one stays 0.
  bool isDouble = false;
  std::int64_t integer = 0;
  double real = 0.0;
};

// Draws a model into an optimizer and keeps what the comparison needs.
class ModelGenerator {
public:
  ModelGenerator(VnOptimizer* o, std::uint64_t seed) : o_(o), random_(seed) {}

  // Decisions come first because every later operand is drawn from the pools they fill; at least
  // two exist, so numeric_ and decisions_ are never empty afterwards. booleans_ and integers_ may
  // still be empty, hence the guards in expression(). Objectives, constraints and names are drawn
  // last, over the finished pools. The optimizer must still be open.
  void build() {
    const int decisions = draw(2, 6);
    for (int i = 0; i < decisions; ++i) decision();
    // An upper bound rather than the exact count: expression() uses up its turn without creating
    // anything when it finds no suitable boolean or integer operand.
    const int expressions = draw(3, 25);
    for (int i = 0; i < expressions; ++i) expression();
    const int objectives = draw(1, 2);
    for (int i = 0; i < objectives; ++i) {
      // Booleans are in numeric_ too, so an objective may be a comparison or a bare decision, and
      // both objectives may be the same expression.
      const int e = pick(numeric_);
      vn_add_objective(o_, e, chance(0.5) ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
      log_ << (i == 0 ? "objectives" : ",") << " n" << e;
    }
    log_ << "\n";
    // A copy, so that erasing a chosen boolean keeps it from becoming a constraint twice while
    // booleans_ stays whole. The loop ends early once the copy is used up.
    std::vector<int> candidates = booleans_;
    const int constraints = draw(0, 3);
    for (int i = 0; i < constraints && !candidates.empty(); ++i) {
      const std::size_t k = static_cast<std::size_t>(draw(0, static_cast<int>(candidates.size()) - 1));
      vn_add_constraint(o_, candidates[k]);
      log_ << "constraint n" << candidates[k] << "\n";
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
    }
    for (const int e : numeric_) {
      // Brackets and a dot, as in "x[12].v", make a name that cannot stand as a plain identifier
      // in the program.
      if (chance(0.1)) vn_expr_set_name(o_, e, ("x[" + std::to_string(e) + "].v").c_str());
    }
    // Seven entries for draw(0, 6): the limit is 100 in three models out of seven on average, and
    // each small value in one out of seven.
    const int limits[] = {100, 100, 100, 1, 2, 3, 7};
    limit_ = limits[draw(0, 6)];
    vn_attrs_set_int(vn_params(o_), "cvpExpansionLimit", limit_);
    log_ << "cvpExpansionLimit " << limit_ << "\n";
  }

  // A reference into the generator, which must outlive any comparison made with it.
  const std::map<int, ConstantValue>& constants() const { return constants_; }
  std::string description() const { return log_.str(); }

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int pick(const std::vector<int>& pool) { return pool[static_cast<std::size_t>(draw(0, static_cast<int>(pool.size()) - 1))]; }

  // Four ranges that print differently: whole values, ordinary fractions, tiny values and values
  // of 1e15 and more. Whole values matter because a 7.0 written as 7 would come back as an integer
  // constant, which sameConstant() rejects.
  double randomDouble() {
    switch (draw(0, 3)) {
      case 0: return static_cast<double>(draw(2, 40)) * (chance(0.5) ? 1.0 : -1.0);  // whole: 7.0
      case 1: return std::uniform_real_distribution<double>(-1000.0, 1000.0)(random_);
      case 2: return std::uniform_real_distribution<double>(1e-9, 1e-3)(random_);
      default: return std::uniform_real_distribution<double>(1e15, 1e18)(random_) * (chance(0.5) ? 1.0 : -1.0);
    }
  }

  // Every scalar constant goes through here or doubleConstant(): record() needs the entry to print
  // the operand by value, and the comparison looks it up with at(), which throws for an unrecorded
  // constant.
  int intConstant(std::int64_t value) {
    const int e = vn_create_int_constant(o_, value);
    constants_[e] = {false, value, 0.0};
    return e;
  }
  int doubleConstant(double value) {
    const int e = vn_create_double_constant(o_, value);
    constants_[e] = {true, 0, value};
    return e;
  }
  // A constant operand: never 0 or 1.
  int constantOperand() {
    if (chance(0.5)) {
      // The draw leaves a gap for 0 and 1: -50 to -1 stay as they are and 0 to 48 move up by 2, so
      // 0 becomes 2 and 48 becomes 50.
      std::int64_t v = draw(-50, 48);
      if (v >= 0) v += 2;
      return intConstant(v);
    }
    // Only the range from -1000 to 1000 could yield 0 or 1 at all; the loop redraws in that case.
    double v = randomDouble();
    while (v == 0.0 || v == 1.0) v = randomDouble();
    return doubleConstant(v);
  }

  // A numeric operand for an expression of operator `op`: a constant when
  // allowed, otherwise an expression of another operator for the chains.
  // An element lookup is never a first operand: the modeler takes an
  // expression of one or two operands whose first is one as a reduction
  // over a collection, which a chain does not grow.
  int numericOperand(int op, bool constantAllowed, bool first) {
    if (constantAllowed && chance(0.25)) return constantOperand();
    std::vector<int> pool;
    for (const int e : numeric_) {
      // Every member of numeric_ has its operator stored before it can be drawn, so this lookup
      // never inserts a default entry.
      if (isChain(op) && ops_[e] == op) continue;
      // A chain does not grow over a reduction either.
      if (isChain(op) && std::find(reductions_.begin(), reductions_.end(), e) != reductions_.end()) continue;
      // Only the first place is barred: with n7 a lookup, n3 + n7 can be drawn but n7 + n3 cannot.
      if (first && ops_[e] == VN_OPERATOR_AT) continue;
      pool.push_back(e);
    }
    // Decisions pass all the filters above, being neither chains, reductions nor lookups, so
    // falling back on them keeps the same rules.
    return pool.empty() ? pick(decisions_) : pick(pool);
  }
  // Returns -1 when every boolean so far is itself an `op`, or when there is none; callers must
  // test for it before using the result. Asked for a NOT operand, it also rules out a double
  // negation.
  int booleanOperand(int op) {
    std::vector<int> pool;
    for (const int e : booleans_) {
      if (ops_[e] != op) pool.push_back(e);
    }
    return pool.empty() ? -1 : pick(pool);
  }
  static bool isChain(int op) {
    return op == VN_OPERATOR_SUM || op == VN_OPERATOR_PROD || op == VN_OPERATOR_AND || op == VN_OPERATOR_OR;
  }

  // Files a new expression in the pools later draws use and appends its line to the description.
  // Booleans enter numeric_ as well, so a comparison can be added or multiplied like a number.
  void record(int e, int op, const std::vector<int>& operands, bool boolean) {
    ops_[e] = op;
    if (op == VN_OPERATOR_BOOL || op == VN_OPERATOR_INT || op == VN_OPERATOR_FLOAT) decisions_.push_back(e);
    numeric_.push_back(e);
    if (boolean) booleans_.push_back(e);
    log_ << "n" << e << " = op" << op << "(";
    for (std::size_t i = 0; i < operands.size(); ++i) {
      const int x = operands[i];
      log_ << (i == 0 ? "" : ", ");
      const auto c = constants_.find(x);
      if (c == constants_.end()) {
        log_ << "n" << x;
      } else if (c->second.isDouble) {
        // Hexadecimal floats show the exact bits, which a difference of one ulp needs; the stream
        // is then set back for whatever follows.
        log_ << std::hexfloat << c->second.real << std::defaultfloat;
      } else {
        log_ << c->second.integer;
      }
    }
    log_ << ")\n";
  }

  // Creation comes before recording, so a failed check prints the model as it stood just before
  // this expression.
  int create(int op, const std::vector<int>& operands, bool boolean) {
    const int e = vn_create_expression_n(o_, op, operands.data(), static_cast<int>(operands.size()));
    EXPECT_GE(e, 0) << "op " << op << "\n" << log_.str();
    record(e, op, operands, boolean);
    return e;
  }

  void decision() {
    switch (draw(0, 3)) {
      case 0:
      case 1:
        create(VN_OPERATOR_BOOL, {}, true);
        return;
      case 2: {
        const std::int64_t lo = draw(-20, 5);
        // Bounds may be 0 or 1, unlike the operands from constantOperand(). Braced lists are
        // evaluated left to right, so the order of creation and of random draws is fixed.
        const int e = create(VN_OPERATOR_INT, {intConstant(lo), intConstant(lo + draw(1, 30))}, false);
        // Kept apart from decisions_ because table lookups take only integer decisions as their
        // index.
        integers_.push_back(e);
        return;
      }
      default: {
        const double lo = std::uniform_real_distribution<double>(-50.0, 0.0)(random_);
        create(VN_OPERATOR_FLOAT, {doubleConstant(lo), doubleConstant(lo + std::uniform_real_distribution<double>(0.5, 100.0)(random_))}, false);
        return;
      }
    }
  }

  // Operands of an infix operator: any of them may be a constant, but not
  // both of the first two.
  std::vector<int> infixOperands(int op, int count) {
    std::vector<int> operands;
    for (int i = 0; i < count; ++i) {
      // The second place loses its constant only when the first took one: (3.5, n4, 7) can be
      // drawn, (3.5, 7, n4) cannot. From the third place on, an expression is already among the
      // first two.
      const bool constantAllowed = i != 1 || constants_.count(operands[0]) == 0;
      operands.push_back(numericOperand(op, constantAllowed, i == 0));
    }
    return operands;
  }

  void expression() {
    const int comparisons[] = {VN_OPERATOR_EQ, VN_OPERATOR_NEQ, VN_OPERATOR_GEQ, VN_OPERATOR_LEQ, VN_OPERATOR_GT, VN_OPERATOR_LT};
    switch (draw(0, 13)) {
      case 0:
      case 1: create(VN_OPERATOR_SUM, infixOperands(VN_OPERATOR_SUM, draw(2, 4)), false); return;
      case 2: create(VN_OPERATOR_PROD, infixOperands(VN_OPERATOR_PROD, draw(2, 3)), false); return;
      case 3: create(VN_OPERATOR_SUB, infixOperands(VN_OPERATOR_SUB, 2), false); return;
      case 4: create(VN_OPERATOR_DIV, infixOperands(VN_OPERATOR_DIV, 2), false); return;
      case 5:
      case 6: {
        const int op = comparisons[draw(0, 5)];
        create(op, infixOperands(op, 2), true);
        return;
      }
      case 7: {
        const int op = chance(0.5) ? VN_OPERATOR_AND : VN_OPERATOR_OR;
        std::vector<int> operands;
        // The pool does not change between these draws, so either all of them find an operand or
        // none does. The same boolean may be drawn more than once.
        for (int i = draw(2, 3); i > 0; --i) {
          const int x = booleanOperand(op);
          if (x >= 0) operands.push_back(x);
        }
        if (operands.size() >= 2) create(op, operands, true);
        return;
      }
      case 8: {
        const int x = booleanOperand(VN_OPERATOR_NOT);
        if (x >= 0) create(VN_OPERATOR_NOT, {x}, true);
        return;
      }
      case 9: {
        const int op = chance(0.5) ? VN_OPERATOR_MAX : VN_OPERATOR_MIN;
        std::vector<int> operands;
        if (chance(0.4)) operands.push_back(constantOperand());
        // operands.empty() tells whether this operand takes the first place. After a leading
        // constant it does not, so a lookup is then allowed here.
        for (int i = draw(1, 3); i > 0; --i) operands.push_back(numericOperand(op, false, operands.empty()));
        create(op, operands, false);
        return;
      }
      case 10: {
        if (chance(0.5)) {
          create(VN_OPERATOR_ABS, {numericOperand(VN_OPERATOR_ABS, false, true)}, false);
        } else {
          create(VN_OPERATOR_DIST, infixOperands(VN_OPERATOR_DIST, 2), false);
        }
        return;
      }
      case 11: {
        if (booleans_.empty()) return;
        const int condition = pick(booleans_);
        // The condition holds the first place and is always an expression, so both branches may be
        // constants and neither counts as a first operand.
        create(VN_OPERATOR_IF,
               {condition, numericOperand(VN_OPERATOR_IF, true, false), numericOperand(VN_OPERATOR_IF, true, false)},
               false);
        return;
      }
      case 12:
        reduction();
        return;
      default: {
        if (integers_.empty()) return;
        const int count = draw(2, 5);
        int table;
        std::ostringstream values;
        // Table elements may be 0 or 1 and do not enter constants_: sameArray() reads them from
        // the two solutions instead.
        if (chance(0.5)) {
          std::vector<std::int64_t> v;
          for (int i = 0; i < count; ++i) v.push_back(draw(-1000, 1000));
          table = vn_create_int_const_array(o_, v.data(), count);
          for (const std::int64_t x : v) values << x << " ";
        } else {
          std::vector<double> v;
          for (int i = 0; i < count; ++i) v.push_back(randomDouble());
          table = vn_create_double_const_array(o_, v.data(), count);
          for (const double x : v) values << std::hexfloat << x << " ";
        }
        log_ << "n" << table << " = constArray " << values.str() << "\n";
        create(VN_OPERATOR_AT, {table, pick(integers_)}, false);
        return;
      }
    }
  }

  // sum(l, f) over a new list decision l through a new lambda f(i): f is
  // used once, since each use of a function in a program makes a lambda of
  // its own.
  void reduction() {
    // The list, its argument, the body and the lambda stay out of the operand pools; only the
    // finished sum is offered to later expressions. The table variant has exactly `size` entries,
    // matching the list's size.
    const int size = draw(2, 5);
    const int list = vn_create_expression_1(o_, VN_OPERATOR_LIST, intConstant(size));
    ops_[list] = VN_OPERATOR_LIST;
    log_ << "n" << list << " = list(" << size << ")\n";
    const int i = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
    ops_[i] = VN_OPERATOR_ARGUMENT;
    int body;
    switch (draw(0, 2)) {
      case 0: {
        std::vector<std::int64_t> v;
        for (int k = 0; k < size; ++k) v.push_back(draw(-100, 100));
        const int table = vn_create_int_const_array(o_, v.data(), size);
        log_ << "n" << table << " = constArray of " << size << " integers\n";
        body = vn_create_expression_2(o_, VN_OPERATOR_AT, table, i);
        log_ << "n" << body << " = at(n" << table << ", n" << i << ")\n";
        break;
      }
      case 1: {
        // Starts at 2 to keep to the rule for operand constants.
        std::int64_t c = draw(2, 9);
        body = vn_create_expression_2(o_, VN_OPERATOR_PROD, i, intConstant(c));
        log_ << "n" << body << " = prod(n" << i << ", " << c << ")\n";
        break;
      }
      default: {
        // Drawn from decisions_ alone, so the body never adds a sum to the argument and stays a
        // chain of two operands.
        const int x = pick(decisions_);
        body = vn_create_expression_2(o_, VN_OPERATOR_SUM, i, x);
        log_ << "n" << body << " = sum(n" << i << ", n" << x << ")\n";
        break;
      }
    }
    ops_[body] = VN_OPERATOR_ARGUMENT;  // never an operand elsewhere
    const int lambda = vn_create_expression_2(o_, VN_OPERATOR_LAMBDA_FUNCTION, i, body);
    ops_[lambda] = VN_OPERATOR_LAMBDA_FUNCTION;
    log_ << "n" << lambda << " = lambda(n" << i << ", n" << body << ")\n";
    const int sum = vn_create_expression_2(o_, VN_OPERATOR_SUM, list, lambda);
    log_ << "n" << sum << " = sum(n" << list << ", n" << lambda << ")\n";
    ops_[sum] = VN_OPERATOR_SUM;
    numeric_.push_back(sum);
    // Products need this entry: the sum would already be kept out of other sums by its operator,
    // but not out of a product.
    reductions_.push_back(sum);
  }

  VnOptimizer* o_;
  std::mt19937_64 random_;
  std::ostringstream log_;
  std::map<int, ConstantValue> constants_;
  // Operator of each expression, by its index; the operand filters read it to keep chains and
  // lookups apart.
  std::map<int, int> ops_;
  std::vector<int> numeric_;
  std::vector<int> decisions_;
  std::vector<int> reductions_;
  std::vector<int> booleans_;
  std::vector<int> integers_;
  int limit_ = 100;
};

// Matches the original model with the rebuilt one from the constraints,
// the objectives and the unused expressions down, one expression for one.
class ModelComparison {
public:
  ModelComparison(VnOptimizer* original, const std::map<int, ConstantValue>& constants, VnOptimizer* rebuilt)
      : a_(original), constants_(constants), b_(rebuilt) {}

  // Empty when the models are equal, else what differs.
  std::string run() {
    const int n = vn_nb_expressions(a_);
    const int m = vn_nb_expressions(b_);
    if (vn_nb_constraints(a_) != vn_nb_constraints(b_)) return "constraint counts differ";
    if (vn_nb_objectives(a_) != vn_nb_objectives(b_)) return "objective counts differ";
    for (int i = 0; i < vn_nb_constraints(a_); ++i) {
      if (!match(vn_constraint(a_, i), vn_constraint(b_, i))) return "constraint " + std::to_string(i) + ": " + why_;
    }
    for (int i = 0; i < vn_nb_objectives(a_); ++i) {
      if (vn_objective_direction(a_, i) != vn_objective_direction(b_, i)) return "objective directions differ";
      if (!match(vn_objective(a_, i), vn_objective(b_, i))) return "objective " + std::to_string(i) + ": " + why_;
    }
    const std::vector<int> rootsA = roots(a_);
    const std::vector<int> rootsB = roots(b_);
    if (rootsA.size() != rootsB.size()) return "unused expression counts differ";
    // Paired by position, so the relative order of the unused expressions must be the same in both
    // models.
    for (std::size_t i = 0; i < rootsA.size(); ++i) {
      if (!match(rootsA[i], rootsB[i])) return "unused expression n" + std::to_string(rootsA[i]) + ": " + why_;
    }
    // Catches what no root reaches, such as a constant without users, which roots() leaves out.
    for (int e = 0; e < n; ++e) {
      if (forward_.count(e) == 0) return "n" + std::to_string(e) + " has no counterpart";
    }
    if (n != m) return "expression counts differ: " + std::to_string(n) + " and " + std::to_string(m);
    return "";
  }

private:
  // Expressions no other uses, that are neither constants nor in a list.
  static std::vector<int> roots(VnOptimizer* o) {
    const int n = vn_nb_expressions(o);
    std::vector<int> users(static_cast<std::size_t>(n), 0);
    for (int e = 0; e < n; ++e) {
      // Each occurrence counts, so x + x gives x two users; only zero matters below.
      for (int i = 0; i < vn_expr_nb_operands(o, e); ++i) ++users[static_cast<std::size_t>(vn_expr_operand(o, e, i))];
    }
    std::vector<int> result;
    for (int e = 0; e < n; ++e) {
      // Constraints and objectives are skipped because run() has already matched them by their own
      // positions.
      if (users[static_cast<std::size_t>(e)] == 0 && vn_expr_operator(o, e) != VN_OPERATOR_CONST &&
          !vn_expr_is_constraint(o, e) && !vn_expr_is_objective(o, e)) {
        result.push_back(e);
      }
    }
    return result;
  }

  // Always returns false, so `condition || fail(...)` stores a reason only when the condition does
  // not hold.
  bool fail(const std::string& why) {
    why_ = why;
    return false;
  }

  bool sameConstant(int a, int b) {
    const ConstantValue& va = constants_.at(a);
    const bool doubleB = vn_expr_type(b_, b) == VN_TYPE_DOUBLE;
    // The kind is compared before the value: 7.0 against 7 is a difference although the numbers
    // are equal.
    if (va.isDouble != doubleB) return fail("constant kinds differ at n" + std::to_string(a));
    VnSolution* solution = vn_best_solution(b_);
    if (!va.isDouble) {
      const std::int64_t vb = vn_solution_int_value(solution, b);
      return va.integer == vb || fail("n" + std::to_string(a) + ": " + std::to_string(va.integer) + " and " + std::to_string(vb));
    }
    const double vb = vn_solution_double_value(solution, b);
    // One step from the original towards the rebuilt value must land on it, which allows one ulp
    // either way. Integers above get no such tolerance.
    if (va.real == vb || std::nextafter(va.real, vb) == vb) return true;
    std::ostringstream text;
    // 17 significant digits are enough to tell any two neighbouring doubles apart.
    text.precision(17);
    text << "n" << a << ": " << va.real << " and " << vb;
    return fail(text.str());
  }

  // Walks both graphs together and compares sharing as well as shape. If the original uses n3
  // twice but the program rebuilt two copies, the second visit finds another counterpart and
  // fails; if two originals fell together into one, backward_ catches it. Operands are compared in
  // order, so a - b does not match b - a.
  bool match(int a, int b) {
    const auto known = forward_.find(a);
    if (known != forward_.end()) return known->second == b || fail("n" + std::to_string(a) + " met twice with different counterparts");
    const auto taken = backward_.find(b);
    if (taken != backward_.end()) return fail("n" + std::to_string(a) + " and n" + std::to_string(taken->second) + " share a counterpart");
    const int op = vn_expr_operator(a_, a);
    if (op != vn_expr_operator(b_, b)) {
      return fail("n" + std::to_string(a) + ": operators " + std::to_string(op) + " and " +
                  std::to_string(vn_expr_operator(b_, b)));
    }
    const int count = vn_expr_nb_operands(a_, a);
    if (count != vn_expr_nb_operands(b_, b)) return fail("n" + std::to_string(a) + ": operand counts differ");
    // The pair is stored before the operands are visited, so a shared expression, such as a
    // lambda's argument used again in its body, is compared only once.
    forward_[a] = b;
    backward_[b] = a;
    if (op == VN_OPERATOR_CONST) return sameConstant(a, b);
    if (op == VN_OPERATOR_CONST_ARRAY) return sameArray(a, b);
    for (int i = 0; i < count; ++i) {
      if (!match(vn_expr_operand(a_, a, i), vn_expr_operand(b_, b, i))) return false;
    }
    return true;
  }

  // Length and type are checked first, so the loop can use one index and one getter for both
  // arrays. Doubles get the same tolerance of one ulp as scalar constants.
  bool sameArray(int a, int b) {
    VnArray* va = vn_solution_array_value(vn_best_solution(a_), a);
    VnArray* vb = vn_solution_array_value(vn_best_solution(b_), b);
    if (vn_array_count(va) != vn_array_count(vb)) return fail("n" + std::to_string(a) + ": array lengths differ");
    if (vn_array_type(va) != vn_array_type(vb)) return fail("n" + std::to_string(a) + ": array types differ");
    for (int i = 0; i < vn_array_count(va); ++i) {
      if (vn_array_type(va) == VN_TYPE_DOUBLE) {
        const double x = vn_array_get_double(va, i);
        const double y = vn_array_get_double(vb, i);
        if (x != y && std::nextafter(x, y) != y) return fail("n" + std::to_string(a) + ": array values differ");
      } else if (vn_array_get_int(va, i) != vn_array_get_int(vb, i)) {
        return fail("n" + std::to_string(a) + ": array values differ");
      }
    }
    return true;
  }

  VnOptimizer* a_;
  // Held by reference: the generator's map must live as long as the comparison.
  const std::map<int, ConstantValue>& constants_;
  VnOptimizer* b_;
  std::map<int, int> forward_;
  std::map<int, int> backward_;
  std::string why_;
};

class ProgramExportRoundTripTest : public ScratchFolderApiTest {};

TEST_F(ProgramExportRoundTripTest, RebuiltModelEqualsTheOriginal) {
  const std::string path = file("model.vnm");
  for (int instance = 0; instance < kModels; ++instance) {
    SCOPED_TRACE("instance " + std::to_string(instance));
    OptimizerPtr original = createOptimizer();
    vn_attrs_set_int(vn_params(original.get()), "verbosity", 0);
    ModelGenerator generator(original.get(), 20261229u + static_cast<std::uint64_t>(instance));
    generator.build();
    vn_close(original.get());
    // The fatal checks all stand before the modeler is created; from there on only EXPECT is used,
    // so the release at the end of the loop body is always reached.
    ASSERT_FALSE(takeLastError().pending) << generator.description();
    vn_save_environment(original.get(), path.c_str());
    const TakenError saved = takeLastError();
    ASSERT_FALSE(saved.pending) << saved.message << "\n" << generator.description();
    std::ifstream in(path);
    std::stringstream program;
    program << in.rdbuf();

    VnmModeler* modeler = vnm_create_modeler();
    const VnmData module = vnm_load_module_from_file(modeler, "exported", path.c_str());
    const VnmData optimizer = vnm_create_optimizer(modeler);
    // Takes a reference of the test's own for the run and the comparison; vnm_dec_ref below gives
    // it back.
    vnm_inc_ref(refOf(optimizer));
    std::string args;
    // Arguments are passed as one buffer in which each ends with a NUL, the last one included, so
    // args.size() counts three terminators. No iterations are needed: the comparison reads only
    // the model and its constants.
    for (const char* argument : {"vnVerbosity=0", "vnIterationLimit=0", "vnNbThreads=1"}) {
      args += argument;
      args += '\0';
    }
    vnm_module_run(refOf(module), refOf(optimizer), args.data(), static_cast<int>(args.size()));
    const TakenError run = takeLastError();
    EXPECT_FALSE(run.pending) << run.message << "\n" << generator.description() << program.str();
    // After a failed run there may be no complete model to compare, so the error alone is
    // reported.
    if (!run.pending) {
      VnOptimizer* rebuilt = vnm_handle_optimizer(refOf(vnm_optimizer_handle(refOf(optimizer))));
      // The rebuilt optimizer is reached through `optimizer`, so the comparison finishes before
      // that reference is dropped and the modeler deleted.
      const std::string difference = ModelComparison(original.get(), generator.constants(), rebuilt).run();
      EXPECT_EQ(difference, "") << generator.description() << program.str();
    }
    vnm_dec_ref(refOf(optimizer));
    vnm_delete_modeler(modeler);
  }
}

// n0 and n1 booleans, their sum at most 5.0 (unnamed), n0 minimised; left
// open.
OptimizerPtr twoBooleans() {
  OptimizerPtr o = createOptimizer();
  vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
  const int x = vn_create_expression(o.get(), VN_OPERATOR_BOOL);
  const int y = vn_create_expression(o.get(), VN_OPERATOR_BOOL);
  const int sum = vn_create_expression_2(o.get(), VN_OPERATOR_SUM, x, y);
  // A double constant on purpose: the expected program must show 5.0, not 5.
  vn_add_constraint(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_LEQ, sum, vn_create_double_constant(o.get(), 5.0)));
  vn_add_objective(o.get(), x, VN_OBJECTIVE_MINIMIZE);
  return o;
}

std::string contents(const std::string& path) {
  // Binary mode keeps the bytes as written, which the compressed case needs and which makes the
  // program comparison exact on platforms that translate line ends.
  std::ifstream in(path, std::ios_base::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ProgramExportRoundTripTest, SavingByFileNameWritesProgramsAndGraphs) {
  const std::string program =
      "function model() {\n"
      "    n1 <- bool();\n"
      "    n0 <- bool();\n"
      "    constraint (n0 + n1) <= 5.0;\n"
      "    minimize n0;\n"
      "}\n";
  OptimizerPtr o = twoBooleans();
  const std::string vnm = file("model.vnm");
  vn_save_environment(o.get(), vnm.c_str());
  expectError(VN_ERROR_API, "The model must be closed before being exported to VNM format", "vn_save_environment");
  // A refused save must not leave an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(vnm));
  vn_close(o.get());
  expectNoError();

  struct Case {
    const char* name;
    bool advanced;
    std::string start;  // what the file starts with; empty: refused
  };
  // The upper-case extension must give the same text as .vnm, the compressed file is recognised by
  // the two bytes every gzip stream starts with, and .dot is tried with the parameter off and then
  // on.
  const Case cases[] = {
      {"model.vnm", false, program},
      {"model.CVP", false, program},
      {"model.vnm.gz", false, "\x1f\x8b"},
      {"model.dot", false, ""},
      {"model.dot", true, "digraph {\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.advanced ? " with advanced formats" : ""));
    const std::string path = file(c.name);
    // Removes what an earlier case may have left, so the checks below see only the result of this
    // save.
    std::filesystem::remove(path);
    vn_attrs_set_bool(vn_params(o.get()), "useAdvancedFormats", c.advanced);
    vn_save_environment(o.get(), path.c_str());
    if (c.start.empty()) {
      expectError(VN_ERROR_FILE, "The output file format is not recognized for [" + path + "]", "vn_save_environment");
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    expectNoError();
    const std::string text = contents(path);
    // Only the start is compared for the compressed file and the graph; the two program cases are
    // then compared in full, so trailing text would fail them.
    EXPECT_EQ(text.substr(0, c.start.size()), c.start);
    if (c.start == program) {
      EXPECT_EQ(text, program);
    }
  }
}

}  // namespace program_export_round_trip_test
}  // namespace vorlan::test
