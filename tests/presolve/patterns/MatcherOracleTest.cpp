// The matcher against a brute-force oracle on small random graphs: a node
// matches a rule exactly when some assignment of the capture slots (each
// unbound or any node of the graph) satisfies the rule read as a plain
// logical formula. The random rules use each slot at most once and never
// under a pattern that applies its child to several nodes, the class of
// rules on which the greedy first-success search is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace matcher_oracle_test {

// The leaves first: the generator picks among the first kLeafOps at the
// bottom of a tree.
enum class Op { Type, NotType, Key, Sub, ValueType, Constraint, True, IntConst, Capture,
                // Everything from And on has children, so rule() draws these only while depth is
                // above zero.
                And, Or, Children, Partial, Unordered, Any, All };
// kLeafOps is the position of And, so below(kLeafOps) yields 0 to 8, Type to Capture. An operator
// added to Op has to move these two counts and the names in describe() with it.
constexpr int kLeafOps = 9;
constexpr int kAllOps = 16;

// A random rule, kept as a tree the oracle reads and the matcher's
// patterns are built from.
struct Rule {
  Op op = Op::True;
  std::vector<std::uint16_t> list;  // types, keys, sub value types or value classes
  // Read only by IntConst, Capture and All; the other operators leave it at zero.
  std::int64_t number = 0;          // constant value, slot or minimum count
  std::vector<Rule> children;
};

// An empty list contains nothing, so Type with an empty list holds nowhere and NotType with an
// empty list holds everywhere.
bool listed(const Rule& r, unsigned x) { return std::find(r.list.begin(), r.list.end(), x) != r.list.end(); }

// The oracle: `r` holds at `n` when the slots are fixed to `slots`.
bool holds(const Rule& r, PNode n, const std::vector<PNode>& slots) {
  const std::uint32_t count = n.operandCount();
  // Tests child rule c at operand i. The slots are passed down unchanged: nothing is bound while
  // evaluating, so the order of the tests cannot affect the result.
  const auto child = [&](std::size_t c, std::uint32_t i) { return holds(r.children[c], n.operand(i), slots); };
  switch (r.op) {
    case Op::Type: return listed(r, n.type());
    case Op::NotType: return !listed(r, n.type());
    case Op::Key: return listed(r, typeKeyOf(n.type(), n.subValueType()));
    case Op::Sub: return listed(r, n.subValueType());
    case Op::ValueType: return listed(r, static_cast<unsigned>(nodeValueTypeOf(n.type())));
    case Op::Constraint: return n.isConstraint();
    case Op::True: return true;
    case Op::IntConst:
      // A constant of sub value type kFloat fails even when its value is numerically equal to the
      // number, such as 3.0 against 3.
      return n.type() == kind::kConstant && n.subValueType() != subvalue::kFloat &&
             n.value() == static_cast<double>(r.number);
    // The range test must come before the indexing, because the test also passes in the matcher's
    // own captures, which can be shorter than three. An unbound slot equals no real node, so the
    // capture fails there.
    case Op::Capture: return static_cast<std::size_t>(r.number) < slots.size() && slots[r.number] == n;
    case Op::And:
      return std::all_of(r.children.begin(), r.children.end(), [&](const Rule& c) { return holds(c, n, slots); });
    case Op::Or:
      return std::any_of(r.children.begin(), r.children.end(), [&](const Rule& c) { return holds(c, n, slots); });
    case Op::Children:
      if (count != r.children.size()) return false;
      for (std::uint32_t i = 0; i < count; ++i)
        if (!child(i, i)) return false;
      return true;
    case Op::Partial:
      // Children past the last one reuse it: with two children and four operands, the operands are
      // tested against children 0, 1, 1, 1. At least one child is required, since size() - 1 would
      // wrap around for none; the generator keeps to that.
      if (count < r.children.size()) return false;
      for (std::uint32_t i = 0; i < count; ++i)
        if (!child(std::min<std::size_t>(i, r.children.size() - 1), i)) return false;
      return true;
    case Op::Unordered: {
      if (count != r.children.size()) return false;
      // perm[i] is the child tried at operand i. It starts sorted because next_permutation stops
      // after the last order in sequence and would skip the earlier ones from any other start.
      // Three children give at most six orders.
      std::vector<std::size_t> perm(count);
      for (std::size_t i = 0; i < count; ++i) perm[i] = i;
      // The body runs before the first permutation step so that the identity order is tried too;
      // with no operands and no children it succeeds at once.
      do {
        bool all = true;
        for (std::uint32_t i = 0; i < count && all; ++i) all = child(perm[i], i);
        if (all) return true;
      } while (std::next_permutation(perm.begin(), perm.end()));
      return false;
    }
    // Without operands Any fails, while All below succeeds if its minimum count is zero.
    case Op::Any:
      for (std::uint32_t i = 0; i < count; ++i)
        if (child(0, i)) return true;
      return false;
    case Op::All:
      if (count < r.number) return false;
      for (std::uint32_t i = 0; i < count; ++i)
        if (!child(0, i)) return false;
      return true;
  }
  return false;
}

// Declared ahead because build() and buildAll() call each other.
std::vector<PPatternPtr> buildAll(const std::vector<Rule>& rules);

// Gives each operator its own pattern class and recurses through buildAll(). It must read list,
// number and children just as holds() does, or the test would compare two different rules.
PPatternPtr build(const Rule& r) {
  switch (r.op) {
    case Op::Type: return std::make_shared<const PTypePattern>(std::vector<NodeKind>(r.list.begin(), r.list.end()));
    case Op::NotType:
      return std::make_shared<const PNotTypePattern>(std::vector<NodeKind>(r.list.begin(), r.list.end()));
    case Op::Key: return std::make_shared<const PTypeAndSubValueTypePattern>(r.list);
    case Op::Sub:
      return std::make_shared<const PSubValueTypePattern>(std::vector<SubValueType>(r.list.begin(), r.list.end()));
    case Op::ValueType: {
      std::vector<NodeValueType> classes;
      for (const std::uint16_t v : r.list) classes.push_back(static_cast<NodeValueType>(v));
      return std::make_shared<const PValueTypePattern>(classes);
    }
    case Op::Constraint: return std::make_shared<const PConstraintPattern>();
    case Op::True: return std::make_shared<const PTrueFilter>();
    case Op::IntConst: return std::make_shared<const PNodeIntConstantPattern>(r.number);
    case Op::Capture: return std::make_shared<const PSubMatchFilter>(static_cast<std::uint32_t>(r.number));
    case Op::And: return std::make_shared<const PAndPattern>(buildAll(r.children));
    case Op::Or: return std::make_shared<const POrPattern>(buildAll(r.children));
    case Op::Children: return std::make_shared<const PChildrenPattern>(buildAll(r.children));
    case Op::Partial: return std::make_shared<const PartialChildrenPattern>(buildAll(r.children));
    case Op::Unordered: return std::make_shared<const PUnorderedChildrenPattern>(buildAll(r.children));
    // Any and All carry exactly one child from the generator, and only that one is read.
    case Op::Any: return std::make_shared<const PAnyChildrenPattern>(build(r.children[0]));
    case Op::All:
      return std::make_shared<const PAllChildrenPattern>(build(r.children[0]), static_cast<std::uint32_t>(r.number));
  }
  return nullptr;
}

std::vector<PPatternPtr> buildAll(const std::vector<Rule>& rules) {
  std::vector<PPatternPtr> built;
  for (const Rule& r : rules) built.push_back(build(r));
  return built;
}

// Writes the name, then the list, the number and the children, where present: an All with minimum
// 2 over a True comes out as All(2){True}.
std::string describe(const Rule& r) {
  // Indexed by the numeric value of Op, so the order has to be that of the enum.
  static const char* const names[] = {"Type",    "NotType",   "Key",     "Sub", "ValueType", "Constraint",
                                      "True",    "IntConst",  "Capture", "And", "Or",        "Children",
                                      "Partial", "Unordered", "Any",     "All"};
  std::ostringstream out;
  out << names[static_cast<int>(r.op)];
  if (!r.list.empty()) {
    out << "[";
    for (std::size_t i = 0; i < r.list.size(); ++i) out << (i ? " " : "") << r.list[i];
    out << "]";
  }
  if (r.op == Op::IntConst || r.op == Op::Capture || r.op == Op::All) out << "(" << r.number << ")";
  if (!r.children.empty()) {
    out << "{";
    for (std::size_t i = 0; i < r.children.size(); ++i) out << (i ? ", " : "") << describe(r.children[i]);
    out << "}";
  }
  return out.str();
}

// Node types of the random graphs; the rules also ask for two absent ones.
constexpr NodeKind kGraphTypes[] = {kind::kBoolean, kind::kInteger, kind::kFloat, kind::kConstant,
                                    kind::kSum,     kind::kProduct, kind::kLeq,   kind::kArray};
constexpr NodeKind kRuleTypes[] = {kind::kBoolean, kind::kInteger, kind::kFloat, kind::kConstant, kind::kSum,
                                   kind::kProduct, kind::kLeq,     kind::kArray, kind::kXor,      kind::kMax};

// Graphs and rules draw from one random stream, so adding, removing or reordering a single draw
// changes every later case of the run. The standard leaves the algorithm of
// uniform_int_distribution open, so another library may produce other cases from the same seed.
class Generator {
public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // Yields 0 to n - 1. n must be at least 1, since the distribution needs its lower bound not to
  // exceed its upper one; callers with a possibly empty choice check first.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Up to eight nodes; operators take up to three earlier nodes as operands.
  void fillGraph(PDag& dag) {
    const int n = 1 + below(8);
    for (int i = 0; i < n; ++i) {
      const NodeKind type = kGraphTypes[below(std::size(kGraphTypes))];
      PNode node;
      if (type == kind::kConstant) {
        // Integer constants run from 0 to 3, the same range IntConst rules ask for. The float 3.0
        // is there to be confused with the integer 3.
        node = below(4) == 0 ? dag.addFloatConstant(3.0) : dag.addIntConstant(below(4));
      } else {
        const SubValueType sub = type == kind::kBoolean || type == kind::kLeq ? subvalue::kBool
                                 : type == kind::kFloat                       ? subvalue::kFloat
                                 : type == kind::kInteger                     ? subvalue::kInt
                                                                              : static_cast<SubValueType>(1 + below(2));
        node = dag.addNode(type, sub);
        // The first node gets no operands because there is no earlier node to choose; this also
        // keeps below(i) from being called with zero.
        const int operands =
            type == kind::kBoolean || type == kind::kInteger || type == kind::kFloat || i == 0 ? 0 : below(4);
        // Choosing only indexes below i keeps the graph free of cycles. The draws are independent,
        // so one node can be an operand several times.
        for (int k = 0; k < operands; ++k) node.addOperand(dag.node(static_cast<std::uint32_t>(below(i))));
      }
      if (node.subValueType() == subvalue::kBool && below(3) == 0) dag.addConstraint(node);
    }
  }

  // A rule of at most `depth` levels below its root.
  Rule rule(int depth, bool captures) {
    Rule r;
    // At depth zero only leaves can be drawn, which ends the recursion.
    r.op = static_cast<Op>(depth == 0 ? below(kLeafOps) : below(kAllOps));
    switch (r.op) {
      case Op::Type:
      case Op::NotType:
        // Counting down from below(3) to zero inclusive adds one to three entries, possibly with
        // duplicates.
        for (int k = below(3); k >= 0; --k) r.list.push_back(kRuleTypes[below(std::size(kRuleTypes))]);
        // One list in eight is emptied to cover tests that name no type at all.
        if (below(8) == 0) r.list.clear();
        break;
      case Op::Key:
        for (int k = below(3); k >= 0; --k)
          r.list.push_back(typeKeyOf(kRuleTypes[below(std::size(kRuleTypes))], static_cast<SubValueType>(below(3))));
        break;
      case Op::Sub:
        for (int k = below(2); k >= 0; --k) r.list.push_back(static_cast<std::uint16_t>(below(3)));
        break;
      case Op::ValueType: r.list.push_back(static_cast<std::uint16_t>(below(2))); break;
      case Op::IntConst: r.number = below(4); break;
      case Op::Capture:
        // With captures switched off or all slots spent, the leaf becomes True, so a slot is never
        // reused and below() is never called with zero.
        if (!captures || freeSlots_.empty()) {
          r.op = Op::True;
        } else {
          const std::size_t k = static_cast<std::size_t>(below(static_cast<int>(freeSlots_.size())));
          r.number = freeSlots_[k];
          // Removing the slot from the shared pool keeps it unique across the whole rule, not just
          // within one branch.
          freeSlots_.erase(freeSlots_.begin() + static_cast<std::ptrdiff_t>(k));
        }
        break;
      case Op::And:  // never empty: an empty conjunction is refused whole
      case Op::Or:
      case Op::Children:
      case Op::Unordered:
      case Op::Partial: {
        const int least = r.op == Op::And || r.op == Op::Partial ? 1 : 0;
        // And and Partial get one to three children, the others zero to three: 1 + below(3)
        // against 0 + below(4).
        const int n = least + below(4 - least);
        for (int k = 0; k < n; ++k) {
          // A partial pattern applies its last child to every further operand.
          const bool repeated = r.op == Op::Partial && k == n - 1;
          // A child of Or may be replaced right afterwards; slots it drew stay spent, so such a
          // rule can end up with fewer captures.
          r.children.push_back(rule(depth - 1, captures && !repeated));
          // Disjunctions of type tests are what the compilation merges.
          if (r.op == Op::Or && below(2) == 0) r.children.back() = typeTest();
        }
        break;
      }
      // Any needs its child at one operand, so a capture below it has a single node to bind. All
      // needs it at every operand, which one slot could not satisfy for different operands, so
      // captures are switched off there.
      case Op::Any: r.children.push_back(rule(depth - 1, captures)); break;
      case Op::All:
        r.number = below(4);
        r.children.push_back(rule(depth - 1, false));
        break;
      default: break;
    }
    return r;
  }

  Rule typeTest() {
    Rule r;
    r.op = below(2) == 0 ? Op::Type : Op::Key;
    for (int k = below(3); k >= 0; --k) {
      const NodeKind type = kRuleTypes[below(std::size(kRuleTypes))];
      r.list.push_back(r.op == Op::Type ? type : typeKeyOf(type, static_cast<SubValueType>(below(3))));
    }
    return r;
  }

  // A rule with three fresh slots, often under a type test at its root.
  Rule topRule() {
    // The slot numbers have to stay below three, the number of slots matchesSomehow() enumerates.
    freeSlots_ = {0, 1, 2};
    Rule body = rule(3, true);
    if (below(2) == 0) return body;
    Rule top;
    top.op = Op::And;
    // Depth zero gives some leaf without a capture, not necessarily a type test, so the body keeps
    // all slots it drew.
    top.children.push_back(rule(0, false));
    top.children.push_back(std::move(body));
    return top;
  }

private:
  std::mt19937 rng_;
  // Slots not yet used in the rule being generated.
  std::vector<std::int64_t> freeSlots_;
};

std::string graphText(const PDag& dag) {
  std::string text;
  // The cast is needed to obtain node handles through a const reference; they are only read here,
  // and the test's graph is not a const object.
  PDag& g = const_cast<PDag&>(dag);
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) text += g.node(i).toString() + "\n";
  return text;
}

// Whether some assignment of slots 0..2 (each unbound or a node) makes the
// rule hold at n.
bool matchesSomehow(const Rule& r, PNode n) {
  // One choice more than there are nodes, for the unbound slot. Eight nodes give 9 * 9 * 9 = 729
  // assignments, few enough to try them all.
  const std::uint32_t choices = n.dag->nodeCount() + 1;
  std::vector<PNode> slots(3);
  for (std::uint32_t code = 0; code < choices * choices * choices; ++code) {
    // The code is read as three digits in base `choices`, where 0 means unbound and d means node d
    // - 1. With three nodes the base is 4, and code 27 = 3 + 2 * 4 + 1 * 16 sets the slots to
    // nodes 2, 1 and 0.
    std::uint32_t c = code;
    for (PNode& s : slots) {
      s = c % choices == 0 ? PNode{} : n.dag->node(c % choices - 1);
      c /= choices;
    }
    if (holds(r, n, slots)) return true;
  }
  return false;
}

TEST(MatcherOracleTest, FindsExactlyTheMatchesOfEveryCaptureAssignment) {
  Generator gen(20241217);
  std::size_t matches = 0, capturing = 0, refused = 0;
  for (int round = 0; round < 1000; ++round) {
    PDag dag;
    gen.fillGraph(dag);
    std::vector<Rule> rules;
    for (int k = 0; k < 4; ++k) rules.push_back(gen.topRule());

    using Match = std::pair<std::size_t, std::uint32_t>;  // rule, node
    std::set<Match> expected;
    // Filled in ascending node order, which the comparison with the postponed matches relies on.
    std::vector<std::vector<std::uint32_t>> expectedPerRule(rules.size());
    for (std::size_t r = 0; r < rules.size(); ++r)
      for (std::uint32_t i = 0; i < dag.nodeCount(); ++i)
        if (matchesSomehow(rules[r], dag.node(i))) {
          expected.insert({r, i});
          expectedPerRule[r].push_back(i);
        }

    // Both matchers are created after the graph is filled, because addRule() refuses rules by what
    // the graph contains.
    PMatcher matcher(dag);
    PPostponedMatcher postponed(dag);
    std::vector<Match> found;
    std::vector<std::string> problems;
    std::vector<std::size_t> accepted;  // postponed rule index -> rule
    for (std::size_t r = 0; r < rules.size(); ++r) {
      // r is captured by value since the callback runs in matchAll(), after this loop has ended;
      // the containers captured by reference are still alive then.
      const auto record = [&, r](const PMatcherContext& c) {
        found.push_back({r, c.root.index});
        // Feeding the reported captures back into the oracle checks the bindings themselves, not
        // only that the node matched.
        if (!holds(rules[r], c.root, c.captures))
          problems.push_back("captures do not satisfy rule " + std::to_string(r));
      };
      // A conjunction of one means the same as its child and gives addRule() a concrete pattern
      // class for whatever rule was built.
      const PAndPattern pattern(std::vector<PPatternPtr>{build(rules[r])});
      matcher.addRule(pattern, record);
      // Refused rules get no index in the postponed matcher. If rule 1 of four is refused,
      // accepted is {0, 2, 3} and postponed index 1 stands for rule 2.
      if (postponed.addRule(pattern, [](const PMatcherContext&) {})) accepted.push_back(r);
    }
    matcher.matchAll();
    postponed.run();

    matches += found.size();
    refused += rules.size() - accepted.size();
    for (std::size_t p = 0; p < accepted.size(); ++p)
      for (const PMatcherContext& c : postponed.matchesPerRule()[p])
        if (std::any_of(c.captures.begin(), c.captures.end(), [](PNode s) { return !s.isEmpty(); })) ++capturing;
    const std::set<Match> foundSet(found.begin(), found.end());
    // The set drops repeated pairs, so a smaller size reveals a double call that the comparison
    // with the oracle would miss.
    if (foundSet.size() != found.size()) problems.push_back("a rule fired twice at one node");
    // Found keeps the call order, so the node index may repeat from one entry to the next but must
    // not fall.
    for (std::size_t k = 0; k < found.size(); ++k)
      if (k > 0 && found[k].second < found[k - 1].second) problems.push_back("nodes visited out of order");
    if (foundSet != expected) problems.push_back("the matches differ from the oracle's");
    for (std::size_t p = 0; p < accepted.size(); ++p) {
      std::vector<std::uint32_t> roots;
      for (const PMatcherContext& c : postponed.matchesPerRule()[p]) roots.push_back(c.root.index);
      // Compared as sequences, so a wrong order or a repeated root fails as well as a missing one.
      if (roots != expectedPerRule[accepted[p]])
        problems.push_back("postponed matches of rule " + std::to_string(accepted[p]) + " differ");
    }
    // The loop above skips refused rules; a refusal is right only if the oracle found no match for
    // the rule.
    for (std::size_t r = 0; r < rules.size(); ++r)
      if (std::find(accepted.begin(), accepted.end(), r) == accepted.end() && !expectedPerRule[r].empty())
        problems.push_back("rule " + std::to_string(r) + " refused but matches");

    if (!problems.empty()) {
      std::ostringstream report;
      report << "round " << round << ": " << problems.front() << "\ngraph:\n" << graphText(dag) << "rules:\n";
      for (std::size_t r = 0; r < rules.size(); ++r) {
        report << r << ": " << describe(rules[r]) << "\n  oracle:";
        for (const std::uint32_t i : expectedPerRule[r]) report << " #" << i;
        report << "\n  matcher:";
        for (const Match& m : found)
          if (m.first == r) report << " #" << m.second;
        report << "\n";
      }
      // FAIL returns from the test, so only the first bad round is reported, with its graph and
      // all of its rules.
      FAIL() << report.str();
    }
  }
  // The random rules are neither all refused nor all trivial.
  EXPECT_GT(refused, 200u);
  // These totals keep the test from passing on cases where hardly anything matches or binds a
  // slot.
  EXPECT_GT(matches, 1000u);
  EXPECT_GT(capturing, 200u);
}

}  // namespace
}  // namespace vorlan
