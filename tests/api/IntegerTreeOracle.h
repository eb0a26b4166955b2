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
                      : n.op == VN_OPERATOR_MOD  ? "mod("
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
      case VN_OPERATOR_MOD: {
        const Wide a = child(0);
        const Wide b = child(1);
        return overflow ? 0 : a % b;
      }
      default:  // iif: only the selected branch
        return child(0) != 0 ? child(1) : child(2);
    }
  }

  std::mt19937 rng_;
  Family family_;
  std::vector<Node> nodes_;
  std::vector<int> decisions_;
  std::map<int, Wide> values_;
};

}  // namespace vorlan::test
