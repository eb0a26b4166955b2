/*
 * Builds pseudo-random expression graphs from a seed, along with points inside their bounds and a
 * readable description for failure messages. An instance starts with a fixed set of decisions;
 * then one Stream per included constraint and one for the objective write nodes into the same
 * builder. Every stream has its own generator and its own lists of reusable nodes, so leaving out
 * a constraint changes node numbers but not what the other streams draw. Inside a stream the node
 * methods call one another with a smaller depth until they reach decisions or constants. Each draw
 * advances the generator, so adding or moving one changes everything the stream makes afterwards.
 */
#include "RandomLinearQuadraticDff.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "../dff/DffTestBuilder.h"

namespace vorlan {
namespace random_linear_quadratic_dff {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;
using Node = std::uint64_t;

namespace detail {

// The decisions every instance starts with, by family.
struct Decisions {
  // Integer variables with bounds [0, 1]; logical operators and If conditions take these directly.
  std::vector<Node> bools;
  std::vector<Node> nonnegativeInts;  // [0, 4]
  std::vector<Node> nonpositiveInts;  // [-3, 0]
  std::vector<Node> signedInts;       // [-2, 3]
  // The order matters: positions 0 and 1 hold the floats in [-2, 2] and position 2 the one in [0,
  // 3]. Roots and positive sums read floats[2] because it is never negative.
  std::vector<Node> floats;           // [-2, 2] and [0, 3]
  // Kept in increasing order, which proportionalProduct relies on when it lists its variables.
  std::vector<Node> all;              // every decision by index
  // Nonlinear instances only: floats in [0.5, 3] and [-3, -0.5].
  Node positiveFloat = kDffNone;
  // pattern() reads both floats without a check, so nonlinear() may be called only on decisions
  // for which they have been set.
  Node negativeFloat = kDffNone;
};

// The twelve decisions do not depend on the seed, so instances differ in their expressions and
// never in these bounds.
Decisions addDecisions(DffTestBuilder& b) {
  Decisions d;
  for (int k = 0; k < 4; ++k) d.bools.push_back(b.intVar(0, 1));
  for (int k = 0; k < 2; ++k) d.nonnegativeInts.push_back(b.intVar(0, 4));
  d.nonpositiveInts.push_back(b.intVar(-3, 0));
  for (int k = 0; k < 2; ++k) d.signedInts.push_back(b.intVar(-2, 3));
  d.floats.push_back(b.floatVar(-2, 2));
  d.floats.push_back(b.floatVar(-2, 2));
  d.floats.push_back(b.floatVar(0, 3));
  for (const auto* family : {&d.bools, &d.nonnegativeInts, &d.nonpositiveInts, &d.signedInts, &d.floats}) {
    d.all.insert(d.all.end(), family->begin(), family->end());
  }
  // The loop above collects family by family; sorting makes the increasing order hold whatever
  // order the families are listed in.
  std::sort(d.all.begin(), d.all.end());
  return d;
}

// Writes random expressions of one stream into the builder. Nodes made by
// the stream may be reused as operands, so that some have several parents.
class Stream {
public:
  // Keeps references to the builder and the decisions, so both must outlive the stream, and the
  // decisions must be complete before it draws.
  Stream(DffTestBuilder& b, const Decisions& d, std::uint64_t seed) : b_(b), d_(d), rng_(seed) {}

  // Uniform over 0 to n - 1, so n has to be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // The draw lies in [0, 1), so a probability of 0 never succeeds and a probability of 1 always
  // does.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  // The list must not be empty. When it is written in braces with b_.add calls inside, all the
  // candidates become nodes of the graph, although only one is returned.
  template <class T>
  T pickOf(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
  }
  // A multiple of 1/4 in [-3, 3].
  double quarter() { return (pick(25) - 12) / 4.0; }
  double smallInteger() { return pick(7) - 3; }
  // Zero is left out so that a term does not vanish unnoticed. The values are multiples of 1/2 and
  // therefore exact in binary, as are the multiples of 1/4 used as constants.
  double nonzeroCoefficient() {
    const double c = pickOf(std::vector<double>{-3, -2, -1, -0.5, 0.5, 1, 2, 3});
    return c;
  }

  Node constant(double c) { return remember(b_.constant(c)); }
  Node anyDecision() { return pickOf(d_.all); }
  // The booleans count as integers here, so each of the nine integer decisions is equally likely.
  Node integerDecision() {
    std::vector<Node> ints = d_.nonnegativeInts;
    ints.insert(ints.end(), d_.nonpositiveInts.begin(), d_.nonpositiveInts.end());
    ints.insert(ints.end(), d_.signedInts.begin(), d_.signedInts.end());
    ints.insert(ints.end(), d_.bools.begin(), d_.bools.end());
    return pickOf(ints);
  }

  // A node of degree at most 1.
  Node affine(int depth) {
    // Returning an earlier node is what gives a node several parents. The test for an empty list
    // comes first because pickOf needs at least one element.
    if (!madeAffine_.empty() && chance(0.12)) return pickOf(madeAffine_);
    // Depth 0 ends the recursion with a leaf: a decision in four cases out of five, otherwise a
    // constant.
    if (depth <= 0) return chance(0.8) ? anyDecision() : constant(quarter());
    // Of the fifteen equally likely draws, 12 and 13 both fold a constant, and 14 falls to the
    // default.
    switch (pick(15)) {
      case 0: return anyDecision();
      case 1: return sum(depth, false);
      case 2: return scaledSum(depth, false);
      case 3: return divide(affine(depth - 1));
      case 4: return rememberAffine(b_.add(N::Pow, {anyDecision(), b_.constant(1)}));
      case 5: return rememberAffine(b_.add(N::Prod, {affine(depth - 1)}, {nonzeroCoefficient()}));
      case 6: return constantTimes(depth);
      case 7: return ifNode(depth);
      case 8: return boolean(depth);
      case 9: return rounding();
      case 10: return modulo();
      case 11: return arrayRead();
      case 12:
      case 13: return foldedConstant();
      default: return constant(quarter());
    }
  }

  // A node of degree at most 2.
  Node quadratic(int depth) {
    if (depth <= 0) return affine(0);
    // Draws 0 and 1 share the general product, which makes it twice as likely as the other forms.
    // Draw 7 goes to the default.
    switch (pick(8)) {
      case 0:
      case 1: return rememberAffine(b_.add(N::Prod, {affine(depth - 1), affine(depth - 1)}, {nonzeroCoefficient()}));
      case 2: return proportionalProduct();
      case 3: return square();
      case 4: return sum(depth, true);
      case 5: return scaledSum(depth, true);
      case 6: return divide(quadratic(depth - 1));
      default: return affine(depth);
    }
  }

  // A node whose value is 0 or 1.
  Node boolean(int depth) {
    // At depth 0 no operator is added, so the nesting of logical nodes is bounded by the depth
    // passed in.
    if (depth <= 0) return chance(0.9) ? pickOf(d_.bools) : constant(pick(2));
    switch (pick(6)) {
      case 0: return rememberAffine(b_.add(N::Not, {pickOf(d_.bools)}));
      case 1: return logical(N::And, depth);
      case 2: return logical(N::Or, depth);
      case 3: return xorNode(depth);
      case 4:
        return rememberAffine(
            b_.add(N::If, {pickOf(d_.bools), b_.constant(pick(2)), b_.constant(pick(2))}));
      default: return pickOf(d_.bools);
    }
  }

  // An integer-valued node flagged integer: an integer decision, an
  // integral constant or an integral combination of integer decisions.
  Node integerNode() {
    switch (pick(3)) {
      case 0: return integerDecision();
      case 1: {
        const Node c = b_.constant(smallInteger());
        // The flag is set by hand because the value alone does not mark the node as integer.
        b_.setInteger(c, true);
        return c;
      }
      default: {
        // Coefficients and constant are whole numbers from -3 to 3 and both operands are integer
        // decisions, so the sum is integral at every integer point, even if a coefficient is 0.
        const Node s = b_.add(N::SSum, {integerDecision(), integerDecision()},
                              {smallInteger(), smallInteger(), smallInteger()});
        b_.setInteger(s, true);
        return s;
      }
    }
  }

  // A constraint node of this stream.
  Node constraint() {
    // Returns the node without registering it as a constraint; makeInstance and
    // makeNonlinearInstance do that.
    Node c = 0;
    switch (pick(12)) {
      case 0:
      case 1: c = b_.add(N::Eq, {quadratic(2), chance(0.5) ? affine(1) : constant(quarter())}); break;
      case 2: c = b_.add(N::Leq, {quadratic(2), affine(1)}); break;
      case 3: c = b_.add(N::Geq, {affine(2), quadratic(1)}); break;
      // Strict comparisons are made over integer nodes only. There a < b is the same as a <= b -
      // 1, while over floats the strict bound would not be attained.
      case 4: c = b_.add(chance(0.5) ? N::Lt : N::Gt, {integerNode(), integerNode()}); break;
      case 5:
        // Xor is separate because it takes a constant of 0 or 1 besides its operands, which And
        // and Or do not have.
        if (pick(3) == 0) {
          c = b_.add(N::Xor, booleans(1), {static_cast<double>(pick(2))});
        } else {
          c = b_.add(chance(0.5) ? N::And : N::Or, booleans(1));
        }
        break;
      case 6: c = b_.add(N::Not, {pickOf(d_.bools)}); break;
      case 7: c = b_.add(N::If, {pickOf(d_.bools), b_.constant(pick(2)), b_.constant(pick(2))}); break;
      case 8: c = arrayRead(); break;
      case 9:
      case 10: {  // at most or exactly one of some booleans
        // Two to four booleans, all different: a repeated one would count twice in the sum, and
        // the row would no longer mean at most or exactly one.
        std::vector<Node> chosen = distinctBools(2 + pick(3));
        const Node s = b_.add(N::Sum, chosen, {0});
        c = b_.add(chance(0.5) ? N::Eq : N::Leq, {s, b_.constant(1)});
        break;
      }
      default: c = b_.add(N::Or, distinctBools(2 + pick(3))); break;
    }
    return c;
  }

  // A node of one nonlinear operator over decisions and affine nodes,
  // defined at every point of the decisions' boxes (logarithms, roots and
  // divisors read positive nodes, array indices stay within the arrays).
  Node nonlinear(int depth) {
    switch (pick(19)) {
      // The operand stays small: smallAffine reaches at most 2 * 3 + 3 = 9, so the exponential is
      // about 8100 at most and cannot overflow.
      case 0: return remember(b_.add(N::Exp, {chance(0.5) ? pickOf(d_.floats) : smallAffine()}));
      case 1: {
        if (chance(0.5)) return remember(b_.add(N::Log, {positive()}));
        const Node p = positiveNode();
        // Doubling the node doubles its bound. For p = x + 0.25 with x >= 0 the bound is 0.25, and
        // the operand 2p gets 0.5.
        return remember(b_.add(N::Log, {atLeast(b_.add(N::SSum, {p}, {2, 0}), 2 * b_.dff().lower[p])}));
      }
      case 2: {
        // The first and last candidates reach 0, where the root is defined but its slope is
        // infinite; the middle one stays at 0.25 or more.
        const Node base = pickOf(std::vector<Node>{d_.floats[2], positive(), b_.add(N::SSum, {d_.floats[2]}, {4, 0})});
        return remember(b_.add(N::Sqrt, {base}));
      }
      case 3: {  // odd powers, of a decision or of -2x
        // Odd whole powers are defined for negative bases, so the base may have either sign.
        const Node base = chance(0.5) ? anyDecision() : b_.add(N::SSum, {pickOf(d_.floats)}, {-2, 0});
        return remember(b_.add(N::Pow, {base, b_.constant(chance(0.7) ? 3 : 5)}));
      }
      case 4: {  // powers of a positive node shared by the instance
        // Negative and fractional exponents need a base above 0. positiveNode() is at least 0.25,
        // so even the exponent -3 gives at most 64.
        const double p = pickOf(std::vector<double>{-1, -2, -3, 3, 2.5, 0.5, 0.4, -0.5, 4});
        return remember(b_.add(N::Pow, {positiveNode(), b_.constant(p)}));
      }
      case 5: {
        // Both kinds of denominator are at least 0.25. The last numerator may be built on the same
        // node as the denominator, as in (2p + 1) / p.
        const Node denominator = chance(0.5) ? positiveNode() : positive();
        const Node numerator = pickOf(std::vector<Node>{b_.constant(quarter()), anyDecision(), smallAffine(),
                                                        b_.add(N::SSum, {positiveNode()}, {2, 1})});
        return remember(b_.add(N::Div, {numerator, denominator}));
      }
      case 6: return remember(b_.add(N::Abs, {chance(0.5) ? smallAffine() : anyDecision()}));
      case 7: {
        const N type = pickOf(std::vector<N>{N::Sin, N::Cos, N::Tan});
        return remember(b_.add(type, {chance(0.6) ? pickOf(d_.floats) : smallAffine()}));
      }
      case 8: {
        std::vector<Node> ops;
        for (int k = 0, n = 1 + pick(3); k < n; ++k) ops.push_back(chance(0.2) ? constant(quarter()) : anyDecision());
        // The constant 10 lies above every decision, whose largest bound is 4, and above every
        // quarter, at most 3. It never decides a Min and always decides a Max.
        return remember(b_.add(chance(0.5) ? N::Min : N::Max, ops, {chance(0.5) ? quarter() : 10.0}));
      }
      case 9: {
        std::vector<Node> ops;
        std::vector<double> cs;
        for (int k = 0, n = 1 + pick(3); k < n; ++k) {
          ops.push_back(chance(0.3) ? affine(depth - 1) : anyDecision());
          cs.push_back(chance(0.4) ? 1.0 : nonzeroCoefficient());
        }
        // The constant goes in last, after one coefficient per operand, as in an SSum.
        cs.push_back(quarter());
        return remember(b_.add(chance(0.5) ? N::SMin : N::SMax, ops, cs));
      }
      case 10: {  // three or four factors, repeats allowed
        std::vector<Node> ops;
        for (int k = 0, n = 3 + pick(2); k < n; ++k) {
          // Most factors come from a pool of three decisions, so squares and higher powers arise
          // often; four factors from that pool must repeat one.
          ops.push_back(chance(0.15) ? b_.constant(quarter())
                                     : chance(0.3) ? b_.add(N::SSum, {anyDecision()}, {nonzeroCoefficient(), 0})
                                                   : pickOf(std::vector<Node>{d_.floats[0], d_.signedInts[0],
                                                                              d_.nonnegativeInts[0]}));
        }
        return remember(b_.add(N::Prod, ops, {nonzeroCoefficient()}));
      }
      case 11: {  // a comparison used as a value
        const N type = pickOf(std::vector<N>{N::Eq, N::Neq, N::Leq, N::Lt, N::Geq, N::Gt});
        const Node left = chance(0.5) ? anyDecision() : affine(depth - 1);
        return remember(b_.add(type, {left, chance(0.5) ? constant(quarter()) : affine(depth - 1)}));
      }
      case 12: {
        const N type = pickOf(std::vector<N>{N::Floor, N::Ceil, N::Round});
        return remember(b_.add(type, {chance(0.5) ? pickOf(d_.floats) : smallAffine()}));
      }
      case 13: {  // remainders of unknown sign or by a variable divisor
        // The dividend ranges over [-2, 3], or over [-6, 4] once scaled by -2, so its sign is not
        // known from its bounds.
        const Node dividend = chance(0.5) ? pickOf(d_.signedInts) : b_.add(N::SSum, {pickOf(d_.signedInts)}, {-2, 0});
        Node divisor = b_.constant(pickOf(std::vector<double>{3, -2}));
        if (chance(0.6)) {
          // With x in [0, 4] the divisor is x + 1 in [1, 5] or -x - 1 in [-5, -1], so it is never
          // 0.
          divisor = chance(0.5) ? b_.add(N::Sum, {pickOf(d_.nonnegativeInts)}, {1})
                                : b_.add(N::SSum, {pickOf(d_.nonnegativeInts)}, {-1, -1});
        }
        return remember(b_.add(N::Mod, {dividend, divisor}));
      }
      case 14: return variableArrayRead(depth);
      case 15: {
        const bool wide = chance(0.5);
        // The first and last entries of xs match the bounds of the decision used with them: [-2,
        // 2] for floats 0 and 1, and [0, 3] for float 2. The wide list has 0.3 twice, with the
        // different ys 2 and -1.
        const Node xs = wide ? b_.add(N::CteA, {}, {-2, -0.5, 0.3, 0.3, 2}) : b_.add(N::CteA, {}, {0, 1, 3});
        const Node ys = wide ? b_.add(N::CteA, {}, {1, 0, 2, -1, 3}) : b_.add(N::CteA, {}, {2, 0, 1});
        return remember(b_.add(N::Pw, {xs, ys, wide ? d_.floats[pick(2)] : d_.floats[2]}));
      }
      case 16: {  // If over a boolean with variable branches
        const Node a = chance(0.5) ? anyDecision() : constant(quarter());
        const Node e = chance(0.5) ? anyDecision() : constant(quarter());
        return remember(b_.add(N::If, {pickOf(d_.bools), a, e}));
      }
      default: return pattern();
    }
  }

private:
  // x/2 + 1/4 or -x + c over a float decision.
  Node smallAffine() {
    return b_.add(N::SSum, {pickOf(d_.floats)}, {pickOf(std::vector<double>{0.5, -1, 2}), quarter()});
  }
  // The graph's lower bound of `node`, as bound propagation would give it
  // (the extraction reads it, e.g. to tell whether a logarithm's operand
  // reaches 0).
  Node atLeast(Node node, double lower) {
    // The bound is stored as given, without a check, so the caller must pass a value that really
    // holds at every point.
    b_.dff().lower[node] = lower;
    return node;
  }
  // A node of value at least 1/4: a nonnegative decision plus a constant.
  Node positive() {
    // Both choices have the lower bound 0, so the sum is at least c, and c is the bound recorded
    // below.
    const Node x = chance(0.5) ? d_.floats[2] : pickOf(d_.nonnegativeInts);
    const double c = pickOf(std::vector<double>{0.25, 1, 1.5});
    return atLeast(b_.add(N::Sum, {x}, {c}), c);
  }
  // The instance's shared positive node, so that powers of one base meet.
  Node positiveNode() {
    if (d_.positiveFloat != kDffNone && chance(0.5)) return d_.positiveFloat;
    // Made on first use and then kept, so a stream that never asks for it adds no node, and later
    // calls can return the same base.
    if (shared_ == kDffNone) shared_ = positive();
    return shared_;
  }
  // A product of positive factors with powers among them (a pattern when
  // every factor has this product as its only parent).
  Node pattern() {
    // Three or four factors, each of them positive over the decisions' boxes.
    std::vector<Node> ops;
    for (int k = 0, n = 3 + pick(2); k < n; ++k) {
      switch (pick(4)) {
        case 0: ops.push_back(d_.positiveFloat); break;
        case 1: {
          // negativeFloat lies in [-3, -0.5], so -2 times it lies in [1, 6], which justifies the
          // bound 1.
          const Node base = chance(0.5) ? d_.positiveFloat : atLeast(b_.add(N::SSum, {d_.negativeFloat}, {-2, 0}), 1);
          const Node power = b_.add(N::Pow, {base, b_.constant(pickOf(std::vector<double>{1.5, -1, 2, 0.5}))});
          // A loose but valid bound: the smallest value these powers reach is 6^-1, about 0.17.
          // What it has to show is that the factor is above 0.
          b_.dff().lower[power] = 1e-3;
          ops.push_back(power);
          break;
        }
        case 2: {
          // A power of two constants, 2^1.5 or about 2.83, so a factor without any decision can
          // occur among the others.
          const Node power = b_.add(N::Pow, {b_.constant(2), b_.constant(1.5)});
          b_.dff().lower[power] = 1;
          ops.push_back(power);
          break;
        }
        default: {
          const Node power = b_.add(N::Pow, {d_.positiveFloat, b_.constant(pickOf(std::vector<double>{3, -2}))});
          // Here the smallest value is 3^-2, about 0.11, with 0.5^3 = 0.125 close by.
          b_.dff().lower[power] = 1e-3;
          ops.push_back(power);
          break;
        }
      }
    }
    return remember(b_.add(N::Prod, ops, {nonzeroCoefficient()}));
  }
  // Reads at a variable index of constant, element, compressed and
  // multi-dimensional arrays, the index within the array at every point.
  Node variableArrayRead(int depth) {
    std::vector<double> values;
    for (int k = 0; k < 6; ++k) values.push_back(quarter());
    switch (pick(5)) {
      case 0: {
        // Five cells, because the index has the range [0, 4]. A change to the bounds of
        // nonnegativeInts has to be matched by the array lengths in this method.
        const Node a = b_.add(N::CteA, {}, std::vector<double>(values.begin(), values.begin() + 5));
        return remember(b_.add(N::At, {a, pickOf(d_.nonnegativeInts)}));
      }
      case 1: {  // index s + 2 in [0, 5]
        const Node a = b_.add(N::CteA, {}, values);
        return remember(b_.add(N::At, {a, b_.add(N::Sum, {pickOf(d_.signedInts)}, {2})}));
      }
      case 2: {
        std::vector<Node> elements;
        // The elements may be decisions or affine nodes, so both the index and the value read can
        // vary.
        for (int k = 0; k < 5; ++k) elements.push_back(chance(0.5) ? anyDecision() : affine(depth - 1));
        return remember(b_.add(N::At, {b_.add(N::OneDArr, elements), pickOf(d_.nonnegativeInts)}));
      }
      case 3: {
        const Node runs = b_.add(N::CompA, {});
        // Seven cells in runs of 2, 3 and 2 equal values. They are attached to the node after it
        // is made, under its node number.
        std::vector<double> cells = {values[0], values[0], values[1], values[1], values[1], values[2], values[2]};
        b_.dff().floatArrays.emplace(runs, DffFloatArray::fromValues(cells));
        // index 6 - x in [2, 6] or x in [0, 4]
        const Node index = chance(0.5) ? pickOf(d_.nonnegativeInts)
                                       : b_.add(N::SSum, {pickOf(d_.nonnegativeInts)}, {-1, 6});
        return remember(b_.add(N::At, {runs, index}));
      }
      default: {  // a 2 x 2 (x 5) array read at booleans (and a nonnegative integer)
        const bool three = chance(0.5);
        std::vector<Node> planes;
        for (int i = 0; i < 2; ++i) {
          std::vector<Node> rows;
          for (int j = 0; j < 2; ++j) {
            if (three) {
              std::vector<double> row;
              for (int k = 0; k < 5; ++k) row.push_back(quarter());
              rows.push_back(b_.add(N::CteA, {}, row));
            } else {
              rows.push_back(b_.constant(quarter()));
            }
          }
          planes.push_back(three ? b_.add(N::NDArr, rows) : b_.add(N::CteA, {}, {quarter(), quarter()}));
        }
        const Node array = b_.add(N::NDArr, planes);
        // The indices follow the nesting from the outside in: first the plane, then the row, and
        // in the three-dimensional case the cell.
        std::vector<Node> operands = {array, pickOf(d_.bools), chance(0.3) ? b_.constant(pick(2)) : pickOf(d_.bools)};
        if (three) operands.push_back(pickOf(d_.nonnegativeInts));
        return remember(b_.add(N::At, operands));
      }
    }
  }

  Node remember(Node n) {
    made_.push_back(n);
    return n;
  }
  Node rememberAffine(Node n) {
    madeAffine_.push_back(n);
    return remember(n);
  }

  Node sum(int depth, bool quadraticOperands) {
    std::vector<Node> ops;
    const int n = 1 + pick(3);
    // Only the first operand may be quadratic; the others come from affine().
    for (int k = 0; k < n; ++k) ops.push_back(quadraticOperands && k == 0 ? quadratic(depth - 1) : affine(depth - 1));
    const Node s = b_.add(N::Sum, ops, {quarter()});
    return quadraticOperands ? remember(s) : rememberAffine(s);
  }
  Node scaledSum(int depth, bool quadraticOperands) {
    std::vector<Node> ops;
    std::vector<double> cs;
    const int n = 1 + pick(3);
    for (int k = 0; k < n; ++k) {
      ops.push_back(quadraticOperands && k == 0 ? quadratic(depth - 1) : affine(depth - 1));
      // One coefficient in ten is 0, so that terms which must drop out of the extracted expression
      // occur too.
      cs.push_back(chance(0.1) ? 0.0 : nonzeroCoefficient());
    }
    cs.push_back(quarter());
    const Node s = b_.add(N::SSum, ops, cs);
    return quadraticOperands ? remember(s) : rememberAffine(s);
  }
  Node divide(Node numerator) {
    // The divisor is a nonzero constant, so the quotient is defined whatever the numerator is.
    const double d = pickOf(std::vector<double>{2, -2, 4, 0.5, 1});
    return remember(b_.add(N::Div, {numerator, b_.constant(d)}));
  }
  Node constantTimes(int depth) {
    const Node c = b_.constant(quarter());
    const Node a = affine(depth - 1);
    // The constant comes first or second at random, so neither position can be taken for granted
    // when a product is folded.
    return rememberAffine(b_.add(N::Prod, chance(0.5) ? std::vector<Node>{c, a} : std::vector<Node>{a, c},
                                 {nonzeroCoefficient()}));
  }
  // (a_1 x_1 + ... + c) * (k a_1 x_1 + ... + c'), over distinct decisions
  // in increasing order.
  Node proportionalProduct() {
    std::vector<Node> vars;
    for (Node v : d_.all) {
      if (chance(0.3)) vars.push_back(v);
    }
    // With a chance of 0.3 for each decision none may be chosen; one is then drawn so that both
    // factors have a variable.
    if (vars.empty()) vars.push_back(anyDecision());
    const double k = pickOf(std::vector<double>{2, -1, 0.5, -4});
    std::vector<double> a, bcs;
    for (std::size_t i = 0; i < vars.size(); ++i) {
      a.push_back(nonzeroCoefficient());
      // Scaling every coefficient by the same k makes the linear parts proportional: with k = -4,
      // 2 x + 3 y becomes -8 x - 12 y. The two constants are drawn separately and need not share
      // the ratio.
      bcs.push_back(a.back() * k);
    }
    a.push_back(quarter());
    bcs.push_back(quarter());
    const Node left = b_.add(N::SSum, vars, a);
    const Node right = b_.add(N::SSum, vars, bcs);
    return remember(b_.add(N::Prod, {left, right}, {chance(0.5) ? 1.0 : nonzeroCoefficient()}));
  }
  Node square() {
    // The scaled base gives squares such as (3x)^2, where the coefficient has to be squared as
    // well.
    const Node base = chance(0.5) ? anyDecision() : b_.add(N::SSum, {anyDecision()}, {nonzeroCoefficient(), 0});
    return remember(b_.add(N::Pow, {base, b_.constant(2)}));
  }
  Node ifNode(int depth) {
    if (chance(0.5)) {
      return rememberAffine(b_.add(N::If, {pickOf(d_.bools), constant(quarter()), constant(quarter())}));
    }
    // A constant condition of 0 or 1 settles the choice of branch before any decision has a value.
    const double condition = pick(2);
    const Node a = chance(0.5) ? anyDecision() : affine(depth - 1);
    const Node e = chance(0.5) ? constant(quarter()) : quadratic(depth - 1);
    return remember(b_.add(N::If, {b_.constant(condition), a, e}));
  }
  std::vector<Node> booleans(int depth) {
    // Operands are drawn independently, so the same boolean may occur twice, unlike in
    // distinctBools().
    std::vector<Node> ops;
    const int n = 1 + pick(3);
    for (int k = 0; k < n; ++k) ops.push_back(boolean(depth - 1));
    return ops;
  }
  std::vector<Node> distinctBools(int n) {
    std::vector<Node> chosen = d_.bools;
    // Shuffling a copy and keeping its first n elements gives distinct booleans. The size is
    // capped at the number available, and sorting restores increasing order.
    std::shuffle(chosen.begin(), chosen.end(), rng_);
    chosen.resize(static_cast<std::size_t>(std::min<int>(n, static_cast<int>(chosen.size()))));
    std::sort(chosen.begin(), chosen.end());
    return chosen;
  }
  Node logical(N type, int depth) { return rememberAffine(b_.add(type, booleans(depth))); }
  Node xorNode(int depth) { return rememberAffine(b_.add(N::Xor, booleans(depth), {static_cast<double>(pick(2))})); }
  Node rounding() {
    const N type = pickOf(std::vector<N>{N::Floor, N::Ceil, N::Round});
    // Rounding an integer decision leaves it unchanged, so this form stays linear.
    if (chance(0.6)) return rememberAffine(b_.add(type, {integerDecision()}));
    // Shifts of 1e-7 place some constants just beside an integer. For 2 - 1e-7 an exact floor
    // gives 1, while a tolerance wider than the shift gives 2.
    return rememberAffine(b_.add(type, {b_.constant(quarter() + pickOf(std::vector<double>{0, 1e-7, -1e-7}))}));
  }
  Node modulo() {
    const double divisor = pickOf(std::vector<double>{3, -3, 2, 5, -2});
    if (chance(0.3)) {
      // The two draws cover the whole numbers from -9 = -3 * 3 + 0 to 11 = 3 * 3 + 2, each exactly
      // once.
      return rememberAffine(b_.add(N::Mod, {b_.constant(smallInteger() * 3 + pick(3)), b_.constant(divisor)}));
    }
    // A dividend of known sign: a decision of one-signed bounds, maybe
    // scaled.
    Node x = chance(0.5) ? pickOf(d_.nonnegativeInts) : pickOf(d_.nonpositiveInts);
    // Scaling by a nonzero constant may flip the sign but keeps it uniform: -1 takes [0, 4] to
    // [-4, 0].
    if (chance(0.4)) x = b_.add(N::SSum, {x}, {pickOf(std::vector<double>{2, -1, 3}), 0});
    return rememberAffine(b_.add(N::Mod, {x, b_.constant(divisor)}));
  }
  Node arrayRead() {
    std::vector<double> values;
    const int m = 1 + pick(4);
    for (int k = 0; k < m; ++k) values.push_back(chance(0.3) ? 1.0 : quarter());
    const Node a = b_.add(N::CteA, {}, values);
    // The index is below m, so the read stays within the array even when it has a single cell.
    if (chance(0.75)) return rememberAffine(b_.add(N::At, {a, b_.constant(pick(m))}));
    // A 2 x 2 x m array of its own, read at constant indices.
    std::vector<Node> planes;
    for (int i = 0; i < 2; ++i) {
      std::vector<Node> rows;
      for (int j = 0; j < 2; ++j) {
        std::vector<double> row;
        for (int k = 0; k < m; ++k) row.push_back(chance(0.3) ? 1.0 : quarter());
        rows.push_back(b_.add(N::CteA, {}, row));
      }
      planes.push_back(b_.add(N::NDArr, rows));
    }
    const Node cube = b_.add(N::NDArr, planes);
    return rememberAffine(
        b_.add(N::At, {cube, b_.constant(pick(2)), b_.constant(pick(2)), b_.constant(pick(m))}));
  }
  // A function of constant operands, folded by the extractor.
  Node foldedConstant() {
    const double c = quarter();
    // From 0.25 to 3, so that logarithms, roots and powers with fractional or negative exponents
    // are defined.
    const double positive = 0.25 + pick(12) / 4.0;
    switch (pick(13)) {
      case 11: {
        const N type = pickOf(std::vector<N>{N::Eq, N::Neq, N::Leq, N::Lt, N::Geq, N::Gt});
        // Equal operands are forced in about a third of the cases, because strict and non-strict
        // comparisons differ only there.
        return rememberAffine(b_.add(type, {b_.constant(c), b_.constant(chance(0.3) ? c : quarter())}));
      }
      case 12: {
        const Node xs = b_.add(N::CteA, {}, {-1, 0, 0, 2});
        const Node ys = b_.add(N::CteA, {}, {1, 0, 2, 3});
        // The five values cover both ends of xs, the repeated entry 0 and one value strictly
        // between entries on each side of it.
        return rememberAffine(b_.add(N::Pw, {xs, ys, b_.constant(pickOf(std::vector<double>{-1, -0.5, 0, 1, 2}))}));
      }
      case 0: return rememberAffine(b_.add(N::Exp, {b_.constant(c)}));
      case 1: return rememberAffine(b_.add(N::Log, {b_.constant(positive)}));
      case 2: return rememberAffine(b_.add(N::Sqrt, {b_.constant(positive)}));
      case 3: return rememberAffine(b_.add(pickOf(std::vector<N>{N::Sin, N::Cos, N::Tan}), {b_.constant(c)}));
      case 4: return rememberAffine(b_.add(N::Abs, {b_.constant(c)}));
      case 5: return rememberAffine(b_.add(N::Pow, {b_.constant(positive), b_.constant(quarter())}));
      // The exponent 2 accepts any base, so c may be negative here, unlike in the case before.
      case 6: return rememberAffine(b_.add(N::Pow, {b_.constant(c), b_.constant(2)}));
      case 7:
        return rememberAffine(b_.add(chance(0.5) ? N::Min : N::Max, {b_.constant(c)}, {quarter()}));
      case 8:
        return rememberAffine(
            b_.add(chance(0.5) ? N::Min : N::Max, {b_.constant(c), b_.constant(quarter())}, {quarter()}));
      case 9:
        return rememberAffine(b_.add(chance(0.5) ? N::SMin : N::SMax, {b_.constant(c)}, {quarter(), quarter()}));
      default: return rememberAffine(b_.add(N::Div, {b_.constant(c), b_.constant(pickOf(std::vector<double>{2, -4}))}));
    }
  }

  DffTestBuilder& b_;
  const Decisions& d_;
  std::mt19937_64 rng_;
  std::vector<Node> made_;
  // Holds nodes of this stream only, so constraints and objective have no nodes in common through
  // reuse except decisions.
  std::vector<Node> madeAffine_;
  Node shared_ = kDffNone;
};

}  // namespace detail

// Between 0 and 3 constraints, for example 2 for seed 6. The value depends on the seed alone, so a
// caller can size the included list before building anything.
std::size_t constraintCount(std::uint64_t seed) { return static_cast<std::size_t>(seed % 4); }

// Entries missing at the end of included count as false, and entries beyond the constraint count
// are ignored. An empty list therefore gives the objective alone.
Instance makeInstance(std::uint64_t seed, const std::vector<bool>& included) {
  DffTestBuilder b;
  const detail::Decisions decisions = detail::addDecisions(b);
  Instance instance;
  // The offset 17 differs from 101, 202 and 303, the offsets of the constraint streams, so each
  // stream starts from a different seed.
  detail::Stream objective(b, decisions, seed * 1000003u + 17u);
  const std::size_t count = constraintCount(seed);
  for (std::size_t j = 0; j < count; ++j) {
    detail::Stream s(b, decisions, seed * 1000003u + 101u * (j + 1));
    if (j < included.size() && included[j]) {
      const Node c = s.constraint();
      b.constraint(c);
      instance.constraintNodes.push_back(c);
    } else {
      // A skipped constraint keeps its place, so constraintNodes[j] belongs to constraint j
      // whichever others are left out.
      instance.constraintNodes.push_back(kDffNone);
    }
  }
  // Written after the constraints, so the node numbers depend on the mask, while the stream's own
  // generator keeps the expression the same.
  instance.objectiveNode = objective.quadratic(3);
  instance.minimize = objective.chance(0.6);
  b.objective(instance.objectiveNode, instance.minimize);
  instance.dff = b.build();
  return instance;
}

Instance makeNonlinearInstance(std::uint64_t seed, const std::vector<bool>& included) {
  DffTestBuilder b;
  // Not const, unlike in makeInstance, because two floats are added before the first stream is
  // created.
  detail::Decisions decisions = detail::addDecisions(b);
  decisions.positiveFloat = b.floatVar(0.5, 3);
  decisions.negativeFloat = b.floatVar(-3, -0.5);
  // Both join the list of all decisions, so anyDecision() can return them, but not the floats
  // family, whose positions have fixed bounds. Appending keeps the list in increasing order, as
  // these are the newest nodes.
  decisions.all.push_back(decisions.positiveFloat);
  decisions.all.push_back(decisions.negativeFloat);
  Instance instance;
  detail::Stream objective(b, decisions, seed * 1000003u + 29u);
  const std::size_t count = constraintCount(seed);
  for (std::size_t j = 0; j < count; ++j) {
    detail::Stream s(b, decisions, seed * 1000003u + 131u * (j + 1));
    if (j < included.size() && included[j]) {
      // About half of the constraints compare a nonlinear node with an affine one; the rest use
      // the same forms as the linear-quadratic instances.
      const Node c = s.chance(0.5) ? b.add(s.chance(0.5) ? N::Leq : N::Geq, {s.nonlinear(1), s.affine(1)})
                                   : s.constraint();
      b.constraint(c);
      instance.constraintNodes.push_back(c);
    } else {
      instance.constraintNodes.push_back(kDffNone);
    }
  }
  std::vector<Node> terms;
  // Two to four nonlinear terms and one quadratic term are summed, so several relations meet in
  // one objective.
  for (int k = 0, n = 2 + objective.pick(3); k < n; ++k) terms.push_back(objective.nonlinear(2));
  terms.push_back(objective.quadratic(1));
  instance.objectiveNode = b.add(N::Sum, terms, {objective.quarter()});
  instance.minimize = objective.chance(0.6);
  b.objective(instance.objectiveNode, instance.minimize);
  instance.dff = b.build();
  return instance;
}

// Returns one value per variable, in the order of dff.variables. The bounds must be finite, since
// the number of steps is computed from their difference.
std::vector<double> randomPoint(const LightDff& dff, std::mt19937_64& rng) {
  std::vector<double> x;
  for (const std::uint64_t v : dff.variables) {
    const double lo = dff.lower[v];
    const double hi = dff.upper[v];
    const bool integer = dff.isIntegerNode(v);
    const double step = integer ? 1.0 : 0.25;
    // Adding 0.5 before the floor rounds to the nearest count, so a tiny error in the division
    // cannot lose the last step. A float in [-2, 2] has 16 steps of 0.25 and thus 17 possible
    // values, both ends included.
    const auto steps = static_cast<int>(std::floor((hi - lo) / step + 0.5));
    x.push_back(lo + step * std::uniform_int_distribution<int>(0, steps)(rng));
  }
  return x;
}

// Puts the seed and the included constraints first, as these are the two arguments needed to build
// the instance again, and then lists the decisions and nodes.
std::string describe(std::uint64_t seed, const std::vector<bool>& included, const LightDff& dff) {
  std::ostringstream out;
  out << "seed " << seed << ", constraints {";
  bool first = true;
  for (std::size_t j = 0; j < included.size(); ++j) {
    if (!included[j]) continue;
    out << (first ? "" : ", ") << j;
    first = false;
  }
  out << "}, objective #";
  // A graph without an objective has no entry 0 to read, so nothing follows the number sign in
  // that case.
  if (dff.nbObjectives > 0) out << dff.objectives[0] << (dff.minimizeObjective[0] ? " minimised" : " maximised");
  out << ", constraint nodes:";
  for (const std::uint64_t c : dff.constraints) out << " #" << c;
  out << "\ndecisions:";
  for (const std::uint64_t v : dff.variables) {
    out << " #" << v << (dff.isIntegerNode(v) ? " int [" : " float [") << dff.lower[v] << ", " << dff.upper[v] << "]";
  }
  out << "\n" << dff_test_builder::nodesText(dff);
  return out.str();
}

}  // namespace random_linear_quadratic_dff
}  // namespace vorlan
