// Random expression trees of integers for the oracles of the integer value
// space: leaves are constants and decisions of a few values each, used
// once, so that every bound the close computes is met at some point, and
// every point is evaluated exactly (in 128 bits) in the evaluator's order:
// partial sums and products, only the branch iif selects, the truncating
// remainder. The close test checks its overflow refusal against them; the
// solve test checks every claim of a solve against their enumeration.
//
// The plain family draws magnitudes from 0 to near 2^62 and the operators
// sum, sub, prod, dist, abs, min and iif. The large family (Family::Large)
// adds what the doubles of the engines cannot hold exactly: integers just
// past 2^53 and near +-2^63, decisions fixed at such values, ranges and
// products past 1e15, big-M values from 1e6 to 1e15 (where the LP/MIP
// library's integrality tolerance holds whole units), and remainders by
// constant divisors (scaled by large constants where a product takes them).
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test {

class IntegerTree {
public:
  using Wide = __int128;
  // LargeFirst is the large family before the magnitudes from 1e9 to 1e15
  // joined it: the draw the seeds of its past faults were recorded in.
  enum class Family { Plain, Large, LargeFirst };

  static constexpr Wide kLargest = (Wide{1} << 63) - 2;

  IntegerTree(std::uint32_t seed, Family family) : rng_(seed), family_(family) {}

  struct Node {
    int op = -1;     // -1 constant, -2 int decision, -3 bool decision
    Wide value = 0;  // constant, or the decision's lower bound
    Wide width = 2;  // an int decision's upper bound minus its lower bound
    std::vector<int> children;
    int expr = -1;
  };

  // Builds a tree in `o` and returns the index of its root node.
  int build(VnOptimizer* o, int depth) {
    const bool large = family_ != Family::Plain;
    const int pick = depth == 0 ? uniform(0, 2) : uniform(0, large ? 12 : 11);
    Node n;
    if (pick <= 2) {
      n.value = base();
      if (pick == 0) {
        n.op = -1;
        n.expr = vn_create_int_constant(o, static_cast<std::int64_t>(n.value));
      } else if (pick == 1) {
        n.op = -2;
        // A large tree fixes some decisions (x in [v, v]) and keeps the
        // others three values wide, inside the finite integers.
        if (large) n.width = uniform(0, 2) == 0 ? 0 : 2;
        if (n.value + n.width > kLargest) n.value = kLargest - n.width;
        n.expr = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, static_cast<std::int64_t>(n.value)),
                                        vn_create_int_constant(o, static_cast<std::int64_t>(n.value + n.width)));
        decisions_.push_back(static_cast<int>(nodes_.size()));
      } else {
        n.op = -3;
        n.value = 0;
        n.width = 1;
        n.expr = vn_create_expression(o, VN_OPERATOR_BOOL);
        decisions_.push_back(static_cast<int>(nodes_.size()));
      }
      nodes_.push_back(n);
      return static_cast<int>(nodes_.size()) - 1;
    }
    static const int kOps[] = {VN_OPERATOR_SUM, VN_OPERATOR_SUM, VN_OPERATOR_SUB, VN_OPERATOR_PROD, VN_OPERATOR_PROD,
                               VN_OPERATOR_DIST, VN_OPERATOR_ABS, VN_OPERATOR_MIN, VN_OPERATOR_IF, VN_OPERATOR_MOD};
    n.op = kOps[pick - 3];
    const int arity = n.op == VN_OPERATOR_ABS ? 1 : n.op == VN_OPERATOR_SUM ? uniform(2, 3) : 2;
    if (n.op == VN_OPERATOR_IF) {
      Node condition;
      condition.op = -3;
      condition.width = 1;
      condition.expr = vn_create_expression(o, VN_OPERATOR_BOOL);
      decisions_.push_back(static_cast<int>(nodes_.size()));
      nodes_.push_back(condition);
      n.children.push_back(static_cast<int>(nodes_.size()) - 1);
    }
    if (n.op == VN_OPERATOR_MOD) {
      // The dividend is a subtree, the divisor a nonzero constant.
      n.children.push_back(build(o, depth - 1));
      static const Wide kDivisors[] = {3, 10, -7, 1000, Wide{1} << 31};
      Node divisor;
      divisor.value = kDivisors[uniform(0, 4)];
      divisor.expr = vn_create_int_constant(o, static_cast<std::int64_t>(divisor.value));
      nodes_.push_back(divisor);
      n.children.push_back(static_cast<int>(nodes_.size()) - 1);
    } else {
      for (int k = 0; k < arity; ++k) n.children.push_back(build(o, depth - 1));
    }
    std::vector<int> operands;
    for (int c : n.children) operands.push_back(nodes_[static_cast<std::size_t>(c)].expr);
    n.expr = vn_create_expression_n(o, n.op, operands.data(), static_cast<int>(operands.size()));
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }

  // Builders for draws that shape their own trees (IntegerRows): each adds
  // one node, creates its expression in `o` and returns the node's index.
  int addConstant(VnOptimizer* o, Wide v) {
    Node n;
    n.value = v;
    n.expr = vn_create_int_constant(o, static_cast<std::int64_t>(v));
    return push(n);
  }
  // An int decision in [lo, lo + width].
  int addDecision(VnOptimizer* o, Wide lo, Wide width) {
    Node n;
    n.op = -2;
    n.value = lo;
    n.width = width;
    n.expr = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, static_cast<std::int64_t>(lo)),
                                    vn_create_int_constant(o, static_cast<std::int64_t>(lo + width)));
    decisions_.push_back(static_cast<int>(nodes_.size()));
    return push(n);
  }
  int addBool(VnOptimizer* o) {
    Node n;
    n.op = -3;
    n.width = 1;
    n.expr = vn_create_expression(o, VN_OPERATOR_BOOL);
    decisions_.push_back(static_cast<int>(nodes_.size()));
    return push(n);
  }
  // An operator of the C interface over nodes already built: sum, sub,
  // prod, dist, abs, min, max, mod, iif and the comparisons.
  int addOperation(VnOptimizer* o, int op, const std::vector<int>& children) {
    Node n;
    n.op = op;
    n.children = children;
    std::vector<int> operands;
    for (int c : children) operands.push_back(nodes_[static_cast<std::size_t>(c)].expr);
    n.expr = vn_create_expression_n(o, op, operands.data(), static_cast<int>(operands.size()));
    return push(n);
  }

  // Sets the decisions to point number `index` of forEachPoint's order.
  void setPointAt(Wide index) {
    for (int d : decisions_) {
      const Node& n = nodes_[static_cast<std::size_t>(d)];
      values_[d] = n.value + index % (n.width + 1);
      index /= n.width + 1;
    }
  }

  // The number of points of the decisions drawn so far.
  Wide pointCount() const {
    Wide count = 1;
    for (int d : decisions_) count *= nodes_[static_cast<std::size_t>(d)].width + 1;
    return count;
  }

  // Calls visit() at every point of the decisions, in a fixed order, the
  // decisions' values set for value(); stops when visit answers false.
  template <class Visit>
  void forEachPoint(Visit visit) {
    std::vector<Wide> point(decisions_.size(), 0);
    for (;;) {
      for (std::size_t d = 0; d < decisions_.size(); ++d) {
        const Node& n = nodes_[static_cast<std::size_t>(decisions_[d])];
        values_[decisions_[d]] = n.value + point[d];
      }
      if (!visit()) return;
      std::size_t d = 0;
      for (; d < decisions_.size(); ++d) {
        if (++point[d] <= nodes_[static_cast<std::size_t>(decisions_[d])].width) break;
        point[d] = 0;
      }
      if (d == decisions_.size()) return;
    }
  }

  // Sets the decisions' values to those a solution holds.
  template <class Read>
  void setPoint(Read read) {
    for (int d : decisions_) values_[d] = read(nodes_[static_cast<std::size_t>(d)].expr);
  }

  // The exact value of node `index` at the current point; `overflow` is set
  // when it, or a partial sum or product on the way, leaves the finite
  // integers.
  Wide value(int index, bool& overflow) { return evaluate(index, overflow); }

  // Whether some point makes a value of the tree at `root` leave the finite
  // integers.
  bool someOverflow(int root) {
    bool found = false;
    forEachPoint([&] {
      bool overflow = false;
      evaluate(root, overflow);
      found = overflow;
      return !found;
    });
    return found;
  }

  std::string describe(int root) const {
    const Node& n = nodes_[static_cast<std::size_t>(root)];
    if (n.op == -1) return text(n.value);
    if (n.op == -2) return "int(" + text(n.value) + ", " + text(n.value + n.width) + ")";
    if (n.op == -3) return "bool()";
    std::string out = n.op == VN_OPERATOR_SUM    ? "sum("
                      : n.op == VN_OPERATOR_SUB  ? "sub("
                      : n.op == VN_OPERATOR_PROD ? "prod("
                      : n.op == VN_OPERATOR_DIST ? "dist("
                      : n.op == VN_OPERATOR_ABS  ? "abs("
                      : n.op == VN_OPERATOR_MIN  ? "min("
                      : n.op == VN_OPERATOR_MAX  ? "max("
                      : n.op == VN_OPERATOR_MOD  ? "mod("
                      : n.op == VN_OPERATOR_LEQ  ? "leq("
                      : n.op == VN_OPERATOR_LT   ? "lt("
                      : n.op == VN_OPERATOR_EQ   ? "eq("
                      : n.op == VN_OPERATOR_GEQ  ? "geq("
                      : n.op == VN_OPERATOR_GT   ? "gt("
                                                 : "iif(";
    for (std::size_t k = 0; k < n.children.size(); ++k) out += (k ? ", " : "") + describe(n.children[k]);
    return out + ")";
  }

  int root() const { return static_cast<int>(nodes_.size()) - 1; }
  int expression(int index) const { return nodes_[static_cast<std::size_t>(index)].expr; }
  const std::vector<int>& decisions() const { return decisions_; }
  const Node& node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }

  static std::string text(Wide v) {
    if (v == 0) return "0";
    std::string digits;
    const bool negative = v < 0;
    for (Wide m = negative ? -v : v; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + m % 10));
    return (negative ? "-" : "") + digits;
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
  // Magnitudes from small to near 2^62, so that some trees overflow and
  // some come close; the large family adds values doubles round.
  Wide base() {
    static const Wide kBases[] = {0, 1, 3, 1000, Wide{1} << 31, 3037000499, Wide{1} << 40, Wide{1} << 61,
                                  (Wide{1} << 62) - 1, Wide{1} << 62, 3 * (Wide{1} << 60)};
    static const Wide kLargeBases[] = {0,
                                       1,
                                       3,
                                       39999998,
                                       999999,
                                       999999999999,
                                       999999999999999,
                                       1000000000000001,
                                       2000000000000000,
                                       (Wide{1} << 53) + 1,
                                       900719925474099300,
                                       100000000000000000,
                                       (Wide{1} << 62) + 1,
                                       kLargest - 2,
                                       kLargest};
    // The first large family drew from the table without its 1e12 and 1e15
    // entries.
    static const Wide kFirstLargeBases[] = {kLargeBases[0], kLargeBases[1], kLargeBases[2],  kLargeBases[3],
                                            kLargeBases[4], kLargeBases[7], kLargeBases[8],  kLargeBases[9],
                                            kLargeBases[10], kLargeBases[11], kLargeBases[12], kLargeBases[13],
                                            kLargeBases[14]};
    const Wide b = family_ == Family::Large        ? kLargeBases[uniform(0, 14)]
                   : family_ == Family::LargeFirst ? kFirstLargeBases[uniform(0, 12)]
                                                   : kBases[uniform(0, 10)];
    return uniform(0, 1) ? -b : b;
  }

  Wide evaluate(int index, bool& overflow) {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    const auto check = [&](Wide v) {
      if (v > kLargest || v < -kLargest) overflow = true;
      return v;
    };
    const auto child = [&](std::size_t k) { return evaluate(n.children[k], overflow); };
    switch (n.op) {
      case -1:
        return n.value;
      case -2:
      case -3:
        return values_.at(index);
      case VN_OPERATOR_SUM: {
        Wide total = 0;
        for (std::size_t k = 0; k < n.children.size() && !overflow; ++k) {
          const Wide c = child(k);
          if (!overflow) total = check(total + c);
        }
        return total;
      }
      case VN_OPERATOR_PROD: {
        Wide total = 1;
        // An operand that left the finite integers is not multiplied in:
        // its value may be past what the wide product holds.
        for (std::size_t k = 0; k < n.children.size() && !overflow; ++k) {
          const Wide c = child(k);
          if (!overflow) total = check(total * c);
        }
        return total;
      }
      case VN_OPERATOR_SUB: {
        const Wide a = child(0);
        const Wide b = child(1);
        return overflow ? 0 : check(a - b);
      }
      case VN_OPERATOR_DIST: {
        const Wide a = child(0);
        const Wide b = child(1);
        return overflow ? 0 : check(a > b ? a - b : b - a);
      }
      case VN_OPERATOR_ABS: {
        const Wide a = child(0);
        return a < 0 ? -a : a;
      }
      case VN_OPERATOR_MIN: {
        const Wide a = child(0);
        const Wide b = child(1);
        return a < b ? a : b;
      }
      case VN_OPERATOR_MAX: {
        const Wide a = child(0);
        const Wide b = child(1);
        return a > b ? a : b;
      }
      case VN_OPERATOR_LEQ:
      case VN_OPERATOR_LT:
      case VN_OPERATOR_EQ:
      case VN_OPERATOR_GEQ:
      case VN_OPERATOR_GT: {
        const Wide a = child(0);
        const Wide b = child(1);
        if (overflow) return 0;
        return n.op == VN_OPERATOR_LEQ  ? a <= b
               : n.op == VN_OPERATOR_LT ? a < b
               : n.op == VN_OPERATOR_EQ ? a == b
               : n.op == VN_OPERATOR_GEQ ? a >= b
                                         : a > b;
      }
      case VN_OPERATOR_MOD: {
        const Wide a = child(0);
        const Wide b = child(1);
        return overflow ? 0 : a % b;
      }
      default:  // iif: only the selected branch
        return child(0) != 0 ? child(1) : child(2);
    }
  }

  int push(const Node& n) {
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }

  std::mt19937 rng_;
  Family family_;
  std::vector<Node> nodes_;
  std::vector<int> decisions_;
  std::map<int, Wide> values_;
};

// Random rows of large integers: one to three integer decisions, each fixed
// or a few values wide (or a boolean), with values log-uniform from 1 to
// 2^63 and near +-2^53, +-1e15, +-2^62 and +-2^63 (Draw); one or two rows, each a
// comparison (<=, <, ==, >=, >) of sums of products of a decision by a
// constant, log-uniform up to what keeps the product finite (sometimes
// beyond, or a pair of large coefficients that nearly cancel), written as
// sums or chains of differences with terms on either side and a constant
// on one of them, chosen so that the row holds with slack -1, 0 or 1 at a
// drawn point; an objective over a decision, a side of a row, or dist,
// abs, min or max of them. The tree (IntegerTree) evaluates every point
// exactly.
class IntegerRows {
public:
  using Wide = IntegerTree::Wide;
  static constexpr Wide kLargest = IntegerTree::kLargest;

  // First is the draw the seeds of its first faults were recorded in;
  // Dense draws half its values near +-2^53, +-1e15, +-2^62, +-3 * 2^60
  // and +-2^63.
  enum class Draw { First, Dense };

  explicit IntegerRows(std::uint32_t seed, Draw draw = Draw::Dense)
      : rng_(seed), tree_(seed, IntegerTree::Family::Plain), draw_(draw) {}

  // Draws and builds the decisions, the rows (added as constraints) and
  // the objective's expression (not added).
  void build(VnOptimizer* o) {
    const int count = uniform(1, 3);
    for (int k = 0; k < count; ++k) {
      if (uniform(0, 7) == 0) {
        decisions_.push_back(tree_.addBool(o));
        continue;
      }
      const Wide width = uniform(0, 1) == 0 ? 0 : uniform(1, 3);
      Wide lo = signedMagnitude();
      if (lo + width > kLargest) lo = kLargest - width;
      decisions_.push_back(tree_.addDecision(o, lo, width));
    }
    // The rows are tight at one drawn point, which most of them admit.
    point_ = std::uniform_int_distribution<long long>(0, static_cast<long long>(tree_.pointCount()) - 1)(rng_);
    const int rows = uniform(0, 2) == 0 ? 2 : 1;
    for (int r = 0; r < rows; ++r) rows_.push_back(buildRow(o));
    for (int row : rows_) vn_add_constraint(o, tree_.expression(row));
    objective_ = buildObjective(o);
    maximize_ = uniform(0, 1) == 1;
  }

  IntegerTree& tree() { return tree_; }
  int objective() const { return objective_; }
  bool maximize() const { return maximize_; }
  const std::vector<int>& rows() const { return rows_; }

  std::string describe() const {
    std::string out = std::string(maximize_ ? "maximize " : "minimize ") + tree_.describe(objective_);
    for (std::size_t r = 0; r < rows_.size(); ++r) out += (r ? " and " : " subject to ") + tree_.describe(rows_[r]);
    return out;
  }

private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // 2^b plus a uniform part below it, b uniform in [0, bits): log-uniform
  // from 1 to 2^bits.
  Wide logUniform(int bits) {
    if (bits <= 0) return 1;
    const int b = uniform(0, bits - 1);
    const Wide low = static_cast<Wide>(std::uniform_int_distribution<std::uint64_t>(0, ~std::uint64_t{0})(rng_)) &
                     ((Wide{1} << b) - 1);
    const Wide v = (Wide{1} << b) + low;
    return v > kLargest ? kLargest : v;
  }

  Wide magnitude() {
    if (draw_ == Draw::Dense) {
      // Half the values at the ends the doubles hold worst.
      switch (uniform(0, 11)) {
        case 0: return uniform(0, 3);
        case 1:
        case 2: return (Wide{1} << 62) + uniform(-1024, 1024);
        case 3: return kLargest - uniform(0, 1024);
        case 4: return (Wide{1} << 53) + uniform(-3, 3);
        case 5: return Wide{1000000000000000} + uniform(-3, 3);
        case 6: return 3 * (Wide{1} << 60) + uniform(-1024, 1024);
        default: return logUniform(63);
      }
    }
    switch (uniform(0, 11)) {
      case 0: return uniform(0, 3);
      case 1: return (Wide{1} << 62) + uniform(-1024, 1024);
      case 2: return kLargest - uniform(0, 1024);
      case 3: return (Wide{1} << 53) + uniform(-3, 3);
      case 4: return Wide{1000000000000000} + uniform(-3, 3);
      default: return logUniform(63);
    }
  }

  Wide signedMagnitude() { return uniform(0, 1) ? -magnitude() : magnitude(); }

  static int bitLength(Wide v) {
    int bits = 0;
    for (Wide m = v < 0 ? -v : v; m > 0; m >>= 1) ++bits;
    return bits;
  }

  // The largest magnitude decision d takes.
  Wide reach(int d) const {
    const IntegerTree::Node& n = tree_.node(d);
    const Wide lo = n.value < 0 ? -n.value : n.value;
    const Wide hi = n.value + n.width < 0 ? -(n.value + n.width) : n.value + n.width;
    return lo > hi ? lo : hi;
  }

  // A coefficient for decision d: +-1, or log-uniform up to what keeps
  // the product finite, sometimes beyond.
  Wide coefficient(int d) {
    const int pick = uniform(0, 8);
    if (pick <= 2) return pick == 0 ? -1 : 1;
    const int room = pick == 8 ? 63 : 62 - bitLength(reach(d));
    const Wide c = room <= 0 ? 1 : logUniform(room);
    return uniform(0, 1) ? -c : c;
  }

  struct Term {
    Wide coefficient;
    int decision;
  };

  // The term written as the decision, or a product by the constant on
  // either side.
  int termNode(VnOptimizer* o, const Term& t) {
    if (t.coefficient == 1 && uniform(0, 1) == 0) return t.decision;
    const int c = tree_.addConstant(o, t.coefficient);
    return uniform(0, 1) ? tree_.addOperation(o, VN_OPERATOR_PROD, {c, t.decision})
                         : tree_.addOperation(o, VN_OPERATOR_PROD, {t.decision, c});
  }

  // A side: its terms as one sum, or folded one by one into sums and
  // differences (a term subtracted with its coefficient negated), the
  // constant last when it has one.
  int sideNode(VnOptimizer* o, const std::vector<Term>& terms, bool withConstant, Wide constant) {
    if (terms.empty()) return tree_.addConstant(o, withConstant ? constant : 0);
    int node = -1;
    if (uniform(0, 1) == 0) {
      std::vector<int> children;
      for (const Term& t : terms) children.push_back(termNode(o, t));
      if (withConstant) children.push_back(tree_.addConstant(o, constant));
      return children.size() == 1 ? children[0] : tree_.addOperation(o, VN_OPERATOR_SUM, children);
    }
    for (const Term& t : terms) {
      if (node < 0) {
        node = termNode(o, t);
      } else if (uniform(0, 1) == 0 || t.coefficient < -kLargest + 1) {
        node = tree_.addOperation(o, VN_OPERATOR_SUM, {node, termNode(o, t)});
      } else {
        node = tree_.addOperation(o, VN_OPERATOR_SUB, {node, termNode(o, {-t.coefficient, t.decision})});
      }
    }
    if (withConstant) {
      node = uniform(0, 1) == 0 ? tree_.addOperation(o, VN_OPERATOR_SUM, {node, tree_.addConstant(o, constant)})
                                : tree_.addOperation(o, VN_OPERATOR_SUB, {node, tree_.addConstant(o, -constant)});
    }
    return node;
  }

  int buildRow(VnOptimizer* o) {
    std::vector<Term> terms;
    const int count = uniform(1, 3);
    for (int k = 0; k < count; ++k) {
      const int d = decisions_[static_cast<std::size_t>(uniform(0, static_cast<int>(decisions_.size()) - 1))];
      terms.push_back({coefficient(d), d});
    }
    if (uniform(0, 5) == 0) {
      // Two large coefficients of one decision that nearly cancel.
      const int d = decisions_[static_cast<std::size_t>(uniform(0, static_cast<int>(decisions_.size()) - 1))];
      const Wide c = logUniform(63 - bitLength(reach(d)));
      const Wide other = c + uniform(-2, 2);
      terms.push_back({c, d});
      if (other <= kLargest) terms.push_back({-other, d});
    }
    // Each term on the left or on the right, the constant on one side.
    std::vector<Term> left, right;
    for (const Term& t : terms) (uniform(0, 2) == 0 ? right : left).push_back(t);
    const bool constantLeft = uniform(0, 3) == 0;
    static const int kComparisons[] = {VN_OPERATOR_LEQ, VN_OPERATOR_LT, VN_OPERATOR_EQ, VN_OPERATOR_GEQ,
                                       VN_OPERATOR_GT};
    const int comparison = kComparisons[uniform(0, 4)];
    // The constant that gives slack -1, 0 or 1 at the drawn point: one the
    // comparison admits three times in four.
    tree_.setPointAt(point_);
    // Each term is clamped to +-2^64, so the sum stays inside 128 bits (a
    // row beyond the finite integers only gets its constant clamped).
    const auto clamped = [](Wide v) {
      const Wide limit = Wide{1} << 64;
      return v > limit ? limit : v < -limit ? -limit : v;
    };
    Wide difference = 0;
    for (const Term& t : left) difference += clamped(t.coefficient * valueAt(t.decision));
    for (const Term& t : right) difference -= clamped(t.coefficient * valueAt(t.decision));
    Wide slack = uniform(-1, 1);
    if (uniform(0, 3) != 0) {
      const bool below = comparison == VN_OPERATOR_LEQ || comparison == VN_OPERATOR_LT;
      const bool above = comparison == VN_OPERATOR_GEQ || comparison == VN_OPERATOR_GT;
      const bool strict = comparison == VN_OPERATOR_LT || comparison == VN_OPERATOR_GT;
      slack = below ? (strict ? -1 : -uniform(0, 1)) : above ? (strict ? 1 : uniform(0, 1)) : 0;
    }
    Wide constant = constantLeft ? slack - difference : difference - slack;
    if (constant > kLargest) constant = kLargest;
    if (constant < -kLargest) constant = -kLargest;
    const int l = sideNode(o, left, constantLeft, constant);
    const int r = sideNode(o, right, !constantLeft, constant);
    sides_.push_back(l);
    return tree_.addOperation(o, comparison, {l, r});
  }

  Wide valueAt(int d) {
    bool overflow = false;
    return tree_.value(d, overflow);
  }

  int anyDecision() { return decisions_[static_cast<std::size_t>(uniform(0, static_cast<int>(decisions_.size()) - 1))]; }

  // A decision, a side of a row or a constant.
  int operand(VnOptimizer* o) {
    const int pick = uniform(0, 4);
    if (pick <= 1) return anyDecision();
    if (pick <= 3) return sides_[static_cast<std::size_t>(uniform(0, static_cast<int>(sides_.size()) - 1))];
    return tree_.addConstant(o, signedMagnitude());
  }

  int buildObjective(VnOptimizer* o) {
    switch (uniform(0, 6)) {
      case 0: return anyDecision();
      case 1: return sides_[0];
      case 2: return tree_.addOperation(o, VN_OPERATOR_DIST, {anyDecision(), tree_.addConstant(o, signedMagnitude())});
      case 3: return tree_.addOperation(o, VN_OPERATOR_DIST, {operand(o), operand(o)});
      case 4: return tree_.addOperation(o, VN_OPERATOR_ABS, {operand(o)});
      case 5: return tree_.addOperation(o, VN_OPERATOR_MIN, {operand(o), operand(o)});
      default: return tree_.addOperation(o, VN_OPERATOR_MAX, {operand(o), operand(o)});
    }
  }

  std::mt19937 rng_;
  IntegerTree tree_;
  Draw draw_;
  std::vector<int> decisions_;
  std::vector<int> rows_;
  std::vector<int> sides_;
  long long point_ = 0;
  int objective_ = -1;
  bool maximize_ = false;
};

}  // namespace vorlan::test
