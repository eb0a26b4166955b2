// Random models of set, list and integer decisions under unions, distincts
// and fun_distincts (over each other too), driven by random moves, commits
// and rollbacks: after every evaluation, commit and rollback each operator's
// value equals a recomputation from the decisions (a std::set), the record
// is settled after commit and rollback, and the function compiled over the
// operator gives the same value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/NodeDistinct.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/collections/NodeUnion.h"
#include "localsearch/kernel/collections/SetOperatorModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace set_operators_oracle_test {

using namespace testing_set_operators;

constexpr std::uint32_t kDomain = 8;  // set and list values 0 .. 7
constexpr double kIntMax = 6;         // integer decisions in [0, 6]

// The rows of one random model, with the indices the oracle and the edits need: decisions by kind,
// the operators to check, and the functions whose effect the reference recomputes by hand.
struct Instance {
  std::vector<Row> rows;
  std::vector<NodeIndex> ints, sets, lists, operators;
  NodeIndex modulo = 0;
  NodeIndex sixModulo = 0;  // the function y -> 6 mod y (undefined at 0)
  NodeIndex freeModulo = 0;  // the function w -> w mod ints[1], never tabulated
  std::int64_t functionModulus = 2;
  CollectionEvalThresholds thresholds = defaultThresholds();
  std::string description;
};

// Builds the rows children first: a row refers only to indices already returned by `add`, so the
// model has no cycle and recursion over it ends.
Instance randomInstance(std::mt19937& rng) {
  Instance in;
  // Uniform over 0 to n - 1. n must be at least 1, since 0 - 1 wraps around in an unsigned type.
  auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto add = [&in](Row row) {
    in.rows.push_back(std::move(row));
    return static_cast<NodeIndex>(in.rows.size() - 1);
  };
  add({kind::kInteger, kInt, 0, 10});  // objective
  for (int i = 0; i < 4; ++i) in.ints.push_back(add({kind::kInteger, kInt, 0, kIntMax}));
  in.modulo = add({kind::kModulo, kInt, 0, 5, {in.ints[0], in.ints[1]}});  // undefined when ints[1] = 0
  for (int i = 0; i < 3; ++i) in.sets.push_back(add({kind::kSet, kInt, 0, kDomain - 1, {}, {}, 0, kDomain}));
  for (int i = 0; i < 2; ++i) in.lists.push_back(add({kind::kList, kInt, 0, kDomain - 1, {}, {}, 0, kDomain}));
  std::vector<NodeIndex> arrays;
  for (int i = 0; i < 2; ++i) {
    std::vector<NodeIndex> elements;
    const std::size_t n = 1 + pick(4);
    // About a third of the elements are the shared modulo, so arrays can hold repeated elements
    // and, when ints[1] is 0, undefined ones.
    for (std::size_t e = 0; e < n; ++e) elements.push_back(pick(3) == 0 ? in.modulo : in.ints[pick(in.ints.size())]);
    arrays.push_back(add({kind::kArray, kInt, 0, kIntMax, elements}));
  }
  std::vector<double> constants;
  // n is drawn once, in the loop's initialiser; drawing it in the condition would change the bound
  // at each step. Values may repeat.
  for (std::size_t e = 0, n = 1 + pick(5); e < n; ++e) constants.push_back(static_cast<double>(pick(10)));
  const NodeIndex constArray = add({kind::kConstArray, kInt, 0, 9, {}, constants});
  const NodeIndex range = add({kind::kRange, kInt, 0, kIntMax, {in.ints[2], in.ints[3]}});
  // The modulus is 2 or 3, never 0, so this function is undefined only where its argument is.
  in.functionModulus = 2 + static_cast<std::int64_t>(pick(2));
  const NodeIndex argument = add({kind::kFunArg, kInt, 0, 9});
  const NodeIndex modulus = add({kind::kConstant, kInt, 0, 3, {}, {}, static_cast<double>(in.functionModulus)});
  const NodeIndex body = add({kind::kModulo, kInt, 0, 2, {argument, modulus}});
  const bool tabulate = pick(2) == 0;
  // A table range of 0 to 9 asks for a table; 1 to 0 is empty, and structureOf then attaches no
  // function structure.
  const NodeIndex function = add({kind::kFunction, kInt, 0, 2, {argument, body}, {}, 0, 0, tabulate ? 0 : 1, tabulate ? 9 : 0});
  const NodeIndex y = add({kind::kFunArg, kInt, 0, 9});
  const NodeIndex six = add({kind::kConstant, kInt, 6, 6, {}, {}, 6});
  const NodeIndex sixBody = add({kind::kModulo, kInt, 0, 6, {six, y}});
  const bool tabulateSix = pick(2) == 0;
  in.sixModulo = add({kind::kFunction, kInt, 0, 6, {y, sixBody}, {}, 0, 0, tabulateSix ? 0 : 1, tabulateSix ? 9 : 0});
  const NodeIndex w = add({kind::kFunArg, kInt, 0, 9});
  // The body reads a decision besides its argument, so a fun_distinct over it must change when
  // ints[1] moves even if its collection does not.
  const NodeIndex freeBody = add({kind::kModulo, kInt, 0, 6, {w, in.ints[1]}});
  in.freeModulo = add({kind::kFunction, kInt, 0, 6, {w, freeBody}});

  // The range is left out because a union rejects it as a child; it serves only as the first child
  // of a fun_distinct.
  std::vector<NodeIndex> collections = in.sets;
  collections.insert(collections.end(), in.lists.begin(), in.lists.end());
  collections.insert(collections.end(), arrays.begin(), arrays.end());
  collections.push_back(constArray);
  const std::size_t nbOperators = 4 + pick(6);
  for (std::size_t o = 0; o < nbOperators; ++o) {
    Row row{kind::kUnion, kInt, 0, 9};
    row.failable = pick(2) == 0;
    if (pick(4) == 0) row.lo = kNaN;  // a hash store for the contains strategy
    const std::size_t which = pick(3);
    if (which == 0) {
      const std::size_t n = pick(5);  // 0 .. 4 children, the operators above half of the time
      for (std::size_t c = 0; c < n; ++c) {
        // Operators sit at the end of `collections`. With 8 base collections and 2 operators,
        // `from` is 8 and the draw gives index 8 or 9; otherwise it is 0 and any collection may
        // come up. The same child can be drawn twice, so a union must cope with duplicates.
        const std::size_t from = pick(2) == 0 && !in.operators.empty() ? collections.size() - in.operators.size() : 0;
        row.children.push_back(collections[from + pick(collections.size() - from)]);
      }
    } else if (which == 1) {
      row.kind = kind::kDistinct;
      row.children = {collections[pick(collections.size())]};
    } else {
      row.kind = kind::kFunDistinct;
      row.children = {pick(5) == 0 ? range : collections[pick(collections.size())], std::vector<NodeIndex>{function, in.sixModulo, in.freeModulo}[pick(3)]};
    }
    const NodeIndex node = add(row);
    // Both lists must grow together: the offset computed for union children relies on the
    // operators being the last entries of `collections`. Adding the node after its children are
    // chosen also keeps it from being its own child.
    in.operators.push_back(node);
    collections.push_back(node);
  }
  switch (pick(3)) {
    case 0: in.thresholds.maxNbChildrenUnionContainsEval = 0; break;  // classic unions only
    case 1: in.thresholds.maxSizeIterableBitSet = 2; break;           // no bitset stores, no tables
    default: break;
  }

  // The text lists every row with its index, bounds and children, so a failing random model can be
  // read and rebuilt from the assertion message.
  std::ostringstream os;
  for (NodeIndex i = 0; i < in.rows.size(); ++i) {
    const Row& r = in.rows[i];
    os << i << ": " << kernelKindName(r.kind) << " [" << r.lo << ", " << r.hi << "] children";
    for (NodeIndex c : r.children) os << " " << c;
    if (!r.coefficients.empty()) os << " values " << text(r.coefficients);
    if (r.kind == kind::kFunction) os << " table [" << r.tableLo << ", " << r.tableHi << "]";
    os << (r.failable ? " failable" : "") << "\n";
  }
  os << "modulus " << in.functionModulus << ", union contains limit " << in.thresholds.maxNbChildrenUnionContainsEval
     << ", bitset limit " << in.thresholds.maxSizeIterableBitSet << "\n";
  in.description = os.str();
  return in;
}

// A value recomputed from the decisions: its elements (with repeats) and
// whether it is undefined or holds an undefined element.
struct Reference {
  bool undefined = false;
  std::vector<double> elements;
};

// Recomputes the value from the tentative decisions by recursion, without asking any operator for
// its value. Sets, lists, arrays, constants and ranges return raw elements; operators collect
// those of their children into a sorted set.
Reference reference(const SetOperatorModel& m, const Instance& in, NodeIndex node) {
  const KernelDag& k = *m.kernel;
  const Dag& dag = *m.dag;
  Reference r;
  const NodeKind kd = k.kind[node];
  if (kd == kind::kSet) {
    const auto& set = m.handler<NodeSetVar>(node);
    for (std::uint32_t v = 0; v < kDomain; ++v) {
      if (set.isTentativeMember(v)) r.elements.push_back(v);
    }
  } else if (kd == kind::kList) {
    const auto& list = m.handler<NodeListVar>(node);
    for (std::uint32_t p = 0; p < list.tentativeLength(); ++p) r.elements.push_back(list.tentativeElementAt(p));
  } else if (kd == kind::kArray) {
    // An undefined element stays in the list as NaN and does not set the flag here; the operator
    // reading the array turns it into an undefined result.
    for (NodeIndex c : k.childrenOf(node)) r.elements.push_back(dag.tValue(c));
  } else if (kd == kind::kConstArray) {
    const auto row = k.coefficientsOf(node);
    r.elements.assign(row.begin(), row.end());
  } else if (kd == kind::kRange) {
    const double a = dag.tValue(k.child(node, 0));
    const double b = dag.tValue(k.child(node, 1));
    // The upper end is excluded: bounds 2 and 5 give 2, 3, 4, and a start at or above the end
    // gives nothing.
    for (double x = a; x < b; ++x) r.elements.push_back(x);
  } else {
    const bool fun = kd == kind::kFunDistinct;
    const bool six = fun && k.child(node, 1) == in.sixModulo;
    const bool free = fun && k.child(node, 1) == in.freeModulo;
    const double divisor = dag.tValue(in.ints[1]);
    // The second child of a fun_distinct is its function, not a collection, so only child 0 is
    // walked.
    const std::uint32_t n = fun ? 1 : k.nbChildren(node);
    std::set<double> values;
    // The walk may stop at the first undefined child, because checkOperators compares elements
    // only for defined results.
    for (std::uint32_t p = 0; p < n && !r.undefined; ++p) {
      const Reference c = reference(m, in, k.child(node, p));
      if (c.undefined) r.undefined = true;
      for (double x : c.elements) {
        double y = x;
        if (free) {
          // Zero is tested before the integer remainder, which has no defined result for it. With
          // divisor 4, element 7 gives 3. An empty collection stays defined even with divisor 0,
          // as the function is then never applied.
          y = std::isnan(x) || divisor == 0 ? kNaN
                                            : static_cast<double>(static_cast<std::int64_t>(x) %
                                                                  static_cast<std::int64_t>(divisor));
        } else if (six) {
          y = std::isnan(x) || x == 0 ? kNaN : static_cast<double>(6 % static_cast<std::int64_t>(x));
        } else if (fun) {
          y = std::isnan(x) ? x : static_cast<double>(static_cast<std::int64_t>(x) % in.functionModulus);
        }
        // NaN must stay out of the set: it compares false with everything and would break the
        // ordering std::set needs.
        if (std::isnan(y)) {
          r.undefined = true;
        } else {
          values.insert(y);
        }
      }
    }
    r.elements.assign(values.begin(), values.end());
  }
  return r;
}

// "" when every operator's value is its reference; `settled`: after a
// commit or rollback.
std::string checkOperators(const SetOperatorModel& m, const Instance& in, bool settled, bool compiled) {
  std::ostringstream os;
  for (NodeIndex node : in.operators) {
    const Reference expected = reference(m, in, node);
    const CollectionData<double>& view = m.view(node);
    Node& handler = m.dag->handler(node);
    // When the flags disagree the values cannot be compared, so this operator is reported once and
    // the rest still get checked.
    if (view.isUndefined() != expected.undefined) {
      os << "node " << node << ": undefined " << view.isUndefined() << ", expected " << expected.undefined << "\n";
      continue;
    }
    // Being undefined is a violation only for an operator that may not fail.
    if (handler.isViolatedTentative(*m.dag, node) != (expected.undefined && !m.kernel->isFailable(node))) {
      os << "node " << node << ": wrong tentative violation\n";
    }
    // Both sides are sorted, but the view keeps repeats: a value listed twice by an operator shows
    // up as a difference instead of being merged away.
    if (!expected.undefined && tentativeElements(view) != expected.elements) {
      os << "node " << node << ": " << text(tentativeElements(view)) << ", expected " << text(expected.elements)
         << "\n";
    }
    // The size is checked apart from the elements, as a stored count could drift from what the
    // iteration yields.
    if (!expected.undefined && view.size() != static_cast<std::int64_t>(expected.elements.size())) {
      os << "node " << node << ": size " << view.size() << "\n";
    }
    // The reference reads tentative decisions, so it can stand for the committed value only when
    // the two states agree, which holds right after a commit or rollback.
    if (settled) {
      if (!handler.isCorrectlyCommitted(*m.dag, node)) os << "node " << node << ": not correctly committed\n";
      if (view.hasUndefined() != expected.undefined) os << "node " << node << ": committed undefined differs\n";
      if (!expected.undefined && committedElements(view) != expected.elements) {
        os << "node " << node << ": committed " << text(committedElements(view)) << "\n";
      }
    }
    if (compiled) {
      bool undefined = false;
      const std::vector<double> values = compiledValue(*m.dag, node, undefined);
      // Values are compared only when defined, because a compiled union may keep some values
      // beside its undefined flag.
      if (undefined != expected.undefined || (!undefined && values != expected.elements)) {
        os << "node " << node << ": compiled " << text(values) << (undefined ? " undefined" : "") << "\n";
      }
    }
  }
  return os.str();
}

// One random edit of one decision; its text in `log`.
void randomEdit(const SetOperatorModel& m, const Instance& in, std::mt19937& rng, std::ostringstream& log) {
  auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  Dag& dag = *m.dag;
  switch (pick(3)) {
    case 0: {
      const NodeIndex x = in.ints[pick(in.ints.size())];
      // Draws 0 to 6 inclusive. A 0 for ints[1] is what makes the modulo and the free function
      // undefined.
      const auto v = static_cast<double>(pick(static_cast<std::size_t>(kIntMax) + 1));
      dag.setScalarValue(x, v);
      log << " x" << x << "=" << v;
      return;
    }
    case 1: {
      const NodeIndex s = in.sets[pick(in.sets.size())];
      if (pick(10) == 0) {
        dag.clearSet(s);
        log << " clear" << s;
        return;
      }
      const auto v = static_cast<double>(pick(kDomain));
      dag.flipSetElement(s, v);
      log << " flip" << s << ":" << v;
      return;
    }
    default: {
      const NodeIndex l = in.lists[pick(in.lists.size())];
      const auto& list = m.handler<NodeListVar>(l);
      // Several edits can hit the same list within one move, so the length must be the tentative
      // one, not that of the last commit.
      const std::uint32_t length = list.tentativeLength();
      std::vector<double> unused;
      // Lists are kept free of repeats: push and set draw only from values not yet present. A list
      // of all 8 values leaves `unused` empty, which rules out both.
      for (std::uint32_t v = 0; v < kDomain; ++v) {
        bool present = false;
        for (std::uint32_t p = 0; p < length; ++p) present = present || list.tentativeElementAt(p) == v;
        if (!present) unused.push_back(v);
      }
      const std::size_t what = pick(4);
      if (what == 0 && length > 0) {
        dag.truncateList(l, length - 1);
        log << " shrink" << l;
      } else if (what == 1 && !unused.empty()) {
        const double v = unused[pick(unused.size())];
        // The list grows first so that position `length` exists when the value is written: a list
        // of 3 becomes 4 long, then position 3 is set.
        dag.truncateList(l, length + 1);
        dag.setListElement(l, length, v);
        log << " push" << l << ":" << v;
      } else if (what == 2 && length > 0 && !unused.empty()) {
        const auto p = static_cast<std::uint32_t>(pick(length));
        const double v = unused[pick(unused.size())];
        dag.setListElement(l, p, v);
        log << " set" << l << "[" << p << "]=" << v;
      } else if (length > 1) {
        const auto a = static_cast<std::uint32_t>(pick(length));
        const auto b = static_cast<std::uint32_t>(pick(length));
        dag.swapListElements(l, a, b);
        log << " swap" << l << ":" << a << "," << b;
      }
    }
  }
}

TEST(SetOperatorsOracleTest, OperatorsEqualARecomputationAfterEveryMove) {
  // The fixed seed repeats the same instances from run to run with one standard library; the
  // distributions are implementation-defined, so another library may draw other models.
  std::mt19937 rng(20261219);
  constexpr int kInstances = 150;
  constexpr int kMoves = 80;
  for (int instance = 0; instance < kInstances; ++instance) {
    const Instance in = randomInstance(rng);
    SetOperatorModel m(in.rows, 0, in.thresholds);
    // The initial state counts as settled, so the committed values and the compiled functions are
    // checked before any move.
    std::string failure = checkOperators(m, in, true, true);
    ASSERT_EQ(failure, "") << "instance " << instance << " at set-up\n" << in.description;
    // The log spans all moves of the instance, since a failure may depend on state left by much
    // earlier commits and rollbacks.
    std::ostringstream log;
    for (int move = 0; move < kMoves; ++move) {
      // One to three edits go into a single evaluation, so changes may overlap or cancel, such as
      // flipping the same value twice.
      const int edits = 1 + static_cast<int>(rng() % 3);
      log << "move " << move << ":";
      for (int e = 0; e < edits; ++e) randomEdit(m, in, rng, log);
      m.evaluate();
      // The committed side still shows the state before the move, so it is not compared here.
      // Compiled functions are checked on moves 0, 4, 8 and so on.
      failure = checkOperators(m, in, false, move % 4 == 0);
      ASSERT_EQ(failure, "") << "instance " << instance << " after evaluation\n" << in.description << log.str();
      const bool commit = rng() % 5 < 3;
      log << (commit ? " commit\n" : " rollback\n");
      if (commit) {
        m.dag->commit();
      } else {
        m.dag->rollback();
      }
      // After a rollback the decisions are back at their earlier values, so the recomputed
      // reference reveals any operator that did not return with them.
      failure = checkOperators(m, in, true, false);
      ASSERT_EQ(failure, "") << "instance " << instance << " after " << (commit ? "commit" : "rollback") << "\n"
                             << in.description << log.str();
    }
  }
}

}  // namespace set_operators_oracle_test
}  // namespace vorlan
