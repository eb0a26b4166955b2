// The oracle of the collection structure detection: random small models of
// set and list decisions with random contains, index_of, find and
// family_contains constraints go through the relation rules, the kernel
// model, the super-group and the value-group detections; every super group,
// implication and value group found must hold in every assignment of the
// collections that a brute-force enumeration finds feasible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/collections/values/CollectionValueRelationRules.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan::collection_structure_oracle_test {

constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;

// randomModel casts a draw in 0 to 7 to this type, so a new shape needs that range widened along
// with a case in describe, feasible and build.
enum class Shape { Compare, IfThen, IfNot, SameCollection, IndexOrder, Find, FamilyContains, CrossFind };

struct Constraint {
  Shape shape;
  // Drawn for each constraint but read only by Compare and IndexOrder; the other shapes always
  // build an equality or an if.
  NodeKind op;         // comparison kind where one is used
  std::uint32_t a, b;  // collections (a only for SameCollection and IndexOrder)
  std::int64_t x, y;   // values
};

struct Model {
  // Values run from 0 to nbValues - 1. The count drives the cost of the enumeration: with 3 values
  // a set has 8 contents and a list 16, so three lists already give 4096 assignments to test.
  std::uint32_t nbValues = 3;
  std::vector<bool> lists;             // per collection
  // The order matters as well as the membership, because find answers with a position in this
  // vector and not with a collection number.
  std::vector<std::uint32_t> family;   // member collections, empty: none
  double lo = 0, hi = 0;               // the family's global occurrence
  std::vector<std::uint32_t> second;   // a second family G, empty: none
  double secondLo = 0, secondHi = 0;
  std::vector<Constraint> constraints;

  // The text becomes the scoped trace of each round, so a failing assertion prints the whole model
  // it failed on.
  std::string describe() const {
    std::ostringstream os;
    for (std::size_t i = 0; i < lists.size(); ++i) os << "c" << i << (lists[i] ? " list" : " set") << "\n";
    if (!family.empty()) {
      os << "F over";
      for (const std::uint32_t m : family) os << " c" << m;
      os << " occurrence [" << lo << ", " << hi << "]\n";
    }
    if (!second.empty()) {
      os << "G over";
      for (const std::uint32_t m : second) os << " c" << m;
      os << " occurrence [" << secondLo << ", " << secondHi << "]\n";
    }
    for (const Constraint& c : constraints) {
      const std::string op = kernelKindName(c.op);
      switch (c.shape) {
        case Shape::Compare: os << op << "(contains(c" << c.a << ", " << c.x << "), contains(c" << c.b << ", " << c.y << "))"; break;
        case Shape::IfThen: os << "if(contains(c" << c.a << ", " << c.x << "), contains(c" << c.b << ", " << c.y << "), 1)"; break;
        case Shape::IfNot: os << "if(not(contains(c" << c.a << ", " << c.x << ")), 1, contains(c" << c.b << ", " << c.y << "))"; break;
        case Shape::SameCollection: os << "contains(c" << c.a << ", " << c.x << ") == contains(c" << c.a << ", " << c.y << ")"; break;
        case Shape::IndexOrder: os << op << "(index_of(c" << c.a << ", " << c.x << "), index_of(c" << c.a << ", " << c.y << "))"; break;
        case Shape::Find: os << "find(F, " << c.x << ") == find(F, " << c.y << ")"; break;
        case Shape::FamilyContains: os << "family_contains(F, " << c.x << ") == family_contains(F, " << c.y << ")"; break;
        case Shape::CrossFind: os << "find(F, " << c.x << ") == find(G, " << c.y << ")"; break;
      }
      os << "\n";
    }
    return os.str();
  }
};

// The models depend on the exact sequence of draws: adding, removing or reordering a draw changes
// every later model of the run and with it the totals checked at the end of the test.
Model randomModel(std::mt19937& rng) {
  Model m;
  const std::uint32_t k = 2 + rng() % 2;
  for (std::uint32_t i = 0; i < k; ++i) m.lists.push_back(rng() % 2 == 0);
  if (rng() % 3 != 0) {
    for (std::uint32_t i = 0; i < k; ++i) {
      if (rng() % 3 != 0) m.family.push_back(i);
    }
    // Fewer than two members were drawn, so the family falls back to the first two collections,
    // which always exist because k is at least 2.
    if (m.family.size() < 2) m.family = {0, 1};
    const double n = static_cast<double>(m.family.size());
    // In order: members disjoint, members partitioning the values, members covering the values,
    // and no restriction at all.
    const std::pair<double, double> occurrences[] = {{0, 1}, {1, 1}, {1, n}, {0, n}};
    std::tie(m.lo, m.hi) = occurrences[rng() % 4];
    if (rng() % 2 == 0) {
      // G over two collections in a random order, disjoint or a partition.
      const std::uint32_t x = rng() % k;
      // The offset lies between 1 and k - 1, so y never equals x. With k = 3, x = 2 and a draw of
      // 1, y is (2 + 1 + 1) % 3 = 1.
      const std::uint32_t y = (x + 1 + rng() % (k - 1)) % k;
      m.second = {x, y};
      m.secondLo = rng() % 2 == 0 ? 0 : 1;
      m.secondHi = 1;
    }
  }
  std::vector<std::uint32_t> lists;
  for (std::uint32_t i = 0; i < k; ++i) {
    if (m.lists[i]) lists.push_back(i);
  }
  const NodeKind comparisons[] = {kind::kEq, kind::kLeq, kind::kGeq, kind::kLt, kind::kGt};
  const NodeKind orders[] = {kind::kLeq, kind::kGeq, kind::kLt, kind::kGt};
  const std::uint32_t count = 1 + rng() % 4;
  // Rejected draws are retried until the count is reached. The loop ends because Compare and the
  // if shapes are accepted in any model. The paired constraint below can push the size one past
  // the count, so a model holds up to five constraints.
  while (m.constraints.size() < count) {
    Constraint c{};
    c.shape = static_cast<Shape>(rng() % 8);
    c.op = comparisons[rng() % 5];
    c.a = rng() % k;
    c.b = rng() % k;
    c.x = rng() % m.nbValues;
    // x and y may coincide, as may a and b. Some constraints are then trivially true, and others
    // cannot hold, such as a strict order of a value with itself; such a model has no feasible
    // assignment and its groups are not compared with anything.
    c.y = rng() % m.nbValues;
    if (c.shape == Shape::IndexOrder) {
      if (lists.empty()) continue;
      // Positions are only asked of lists, so the collection drawn above is replaced by one of the
      // lists, and the model is left without this shape when it has none.
      c.a = lists[rng() % lists.size()];
      c.op = orders[rng() % 4];
    }
    if ((c.shape == Shape::Find || c.shape == Shape::FamilyContains) && m.family.empty()) continue;
    // G is only created inside the branch that creates F, so a non-empty second family means that
    // F exists too.
    if (c.shape == Shape::CrossFind && m.second.empty()) continue;
    m.constraints.push_back(c);
    // Orders between values that are together make ordered groups.
    if (c.shape == Shape::IndexOrder && rng() % 2 == 0) {
      // An order alone does not tie the two values together: index_of is -1 for an absent value,
      // so index_of(x) < index_of(y) also holds with x absent and y at position 0. The added
      // equality excludes that case.
      m.constraints.push_back(Constraint{Shape::SameCollection, kind::kEq, c.a, c.a, c.x, c.y});
    }
  }
  return m;
}

// One content per collection: a sequence of distinct values (a set's in
// ascending order).
using Assignment = std::vector<std::vector<std::int64_t>>;

bool holds(const std::vector<std::int64_t>& content, std::int64_t v) {
  return std::find(content.begin(), content.end(), v) != content.end();
}

// Positions start at 0 and an absent value gives -1, which the order constraints compare like any
// other number.
std::int64_t indexOf(const std::vector<std::int64_t>& content, std::int64_t v) {
  const auto it = std::find(content.begin(), content.end(), v);
  return it == content.end() ? -1 : it - content.begin();
}

// Memberships arrive here as 0 or 1, so kLeq on two of them is an implication: present <= absent
// is 1 <= 0 and fails, while the other three combinations pass.
bool compare(NodeKind op, std::int64_t x, std::int64_t y) {
  switch (op) {
    case kind::kEq: return x == y;
    case kind::kLeq: return x <= y;
    case kind::kGeq: return x >= y;
    case kind::kLt: return x < y;
    case kind::kGt: return x > y;
    default: return false;
  }
}

// Evaluates the model directly from its contents, without the graph or any detection, which makes
// it the reference the detected structures are measured against. Each case must mean the same as
// the expression build creates for that shape.
bool feasible(const Model& m, const Assignment& s) {
  const auto inFamily = [&](std::int64_t v) {
    std::int64_t n = 0;
    for (const std::uint32_t c : m.family) n += holds(s[c], v) ? 1 : 0;
    return n;
  };
  // Gives the position of the first member that holds v, in the family's own order, or -1. For
  // members {2, 0} and a value held only by collection 0 the answer is 1.
  const auto findAmong = [&](const std::vector<std::uint32_t>& members, std::int64_t v) -> std::int64_t {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (holds(s[members[i]], v)) return static_cast<std::int64_t>(i);
    }
    return -1;
  };
  const auto findIn = [&](std::int64_t v) { return findAmong(m.family, v); };
  if (!m.second.empty()) {
    // The occurrence bounds apply to every value, including those that no constraint mentions.
    // With bounds [1, 1] a value missing from all members rejects the assignment just as one held
    // twice does.
    for (std::int64_t v = 0; v < m.nbValues; ++v) {
      std::int64_t n = 0;
      for (const std::uint32_t c : m.second) n += holds(s[c], v) ? 1 : 0;
      if (static_cast<double>(n) < m.secondLo || static_cast<double>(n) > m.secondHi) return false;
    }
  }
  if (!m.family.empty()) {
    for (std::int64_t v = 0; v < m.nbValues; ++v) {
      const auto n = static_cast<double>(inFamily(v));
      if (n < m.lo || n > m.hi) return false;
    }
  }
  for (const Constraint& c : m.constraints) {
    const bool inA = holds(s[c.a], c.x);
    const bool inB = holds(s[c.b], c.y);
    bool ok = true;
    switch (c.shape) {
      case Shape::Compare: ok = compare(c.op, inA, inB); break;
      // if(A, B, 1) is true whenever A is false, and if(not A, 1, B) below has the same truth
      // table, so both reduce to A implies B.
      case Shape::IfThen: ok = !inA || inB; break;
      case Shape::IfNot: ok = !inA || inB; break;
      case Shape::SameCollection: ok = inA == holds(s[c.a], c.y); break;
      case Shape::IndexOrder: ok = compare(c.op, indexOf(s[c.a], c.x), indexOf(s[c.a], c.y)); break;
      // Two values that are both absent from the family satisfy this as well, since -1 equals -1.
      case Shape::Find: ok = findIn(c.x) == findIn(c.y); break;
      case Shape::FamilyContains: ok = (inFamily(c.x) > 0) == (inFamily(c.y) > 0); break;
      // Positions of two different families are compared. With F = {0, 1} and G = {1, 0}, a first
      // value found in collection 0 requires the second to be found in collection 1, as both are
      // at position 0.
      case Shape::CrossFind: ok = findIn(c.x) == findAmong(m.second, c.y); break;
    }
    if (!ok) return false;
  }
  return true;
}

// Every content a collection of n values may take.
std::vector<std::vector<std::int64_t>> contentsOf(bool list, std::uint32_t n) {
  std::vector<std::vector<std::int64_t>> out;
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    std::vector<std::int64_t> values;
    for (std::uint32_t v = 0; v < n; ++v) {
      // Values are added in ascending order, which next_permutation needs to start from: beginning
      // anywhere else it would stop before reaching every order.
      if (mask & (1u << v)) values.push_back(v);
    }
    // The body runs before the test, so the empty content is emitted once and a set gets exactly
    // one order per mask. A list of 3 values gets 1 + 3 + 6 + 6 = 16 contents.
    do {
      out.push_back(values);
    } while (list && std::next_permutation(values.begin(), values.end()));
  }
  return out;
}

std::vector<Assignment> feasibleAssignments(const Model& m) {
  std::vector<std::vector<std::vector<std::int64_t>>> options;
  for (const bool list : m.lists) options.push_back(contentsOf(list, m.nbValues));
  std::vector<Assignment> out;
  Assignment s(m.lists.size());
  // Walks the product of all contents depth first. One assignment is shared by all levels; each
  // level overwrites its own entry before descending, so nothing has to be undone on the way back.
  std::function<void(std::size_t)> walk = [&](std::size_t i) {
    if (i == s.size()) {
      if (feasible(m, s)) out.push_back(s);
      return;
    }
    for (const auto& content : options[i]) {
      s[i] = content;
      walk(i + 1);
    }
  };
  walk(0);
  return out;
}

// Must stay where it was built: build stores the address of dag in relations, and copying or
// moving the struct would leave that pointer on the old object.
struct Built {
  PDag dag;
  std::vector<std::uint32_t> collections;  // node of each collection
  // Keeps the unset value in a model without F. The test compares nodes with it to tell a
  // membership in the family from one in a single collection.
  std::uint32_t family = kUnsetRelationNode;
  CollectionValueRelations relations;
  std::unique_ptr<KernelDag> kernel;
};

void build(const Model& m, Built& out) {
  rewrite_test::Builder b(out.dag);
  std::map<std::int64_t, PNode> constants;
  // Creates each constant on first use and hands out the same node afterwards, whether the number
  // serves as a value or as the constant branch of an if.
  const auto c = [&](std::int64_t v) {
    const auto it = constants.find(v);
    return it != constants.end() ? it->second : constants.emplace(v, b.constant(double(v))).first->second;
  };
  std::vector<PNode> nodes;
  for (const bool list : m.lists) {
    nodes.push_back(addCollectionDecision(out.dag, list ? kind::kList : kind::kSet, m.nbValues));
    out.collections.push_back(nodes.back().index);
  }
  PNode family;
  if (!m.family.empty()) {
    family = addCollectionFamily(out.dag, m.nbValues);
    // Operands are added in the order of m.family, so a position returned by find in the graph is
    // the one findAmong computes.
    for (const std::uint32_t i : m.family) family.addOperand(nodes[i]);
    dynamic_cast<CollectionFamilyDomain*>(family.domain())->restrictGlobalOccurrence(family, {m.lo, m.hi});
    out.family = family.index;
  }
  PNode second;
  if (!m.second.empty()) {
    second = addCollectionFamily(out.dag, m.nbValues);
    for (const std::uint32_t i : m.second) second.addOperand(nodes[i]);
    dynamic_cast<CollectionFamilyDomain*>(second.domain())->restrictGlobalOccurrence(second, {m.secondLo, m.secondHi});
  }
  const auto contains = [&](std::uint32_t i, std::int64_t v) { return b.op(kind::kContains, kB, {nodes[i], c(v)}); };
  for (const Constraint& k : m.constraints) {
    PNode root;
    switch (k.shape) {
      case Shape::Compare: root = b.op(k.op, kB, {contains(k.a, k.x), contains(k.b, k.y)}); break;
      case Shape::IfThen: root = b.op(kind::kIf, kB, {contains(k.a, k.x), contains(k.b, k.y), c(1)}); break;
      case Shape::IfNot:
        root = b.op(kind::kIf, kB, {b.op(kind::kNot, kB, {contains(k.a, k.x)}), c(1), contains(k.b, k.y)});
        break;
      case Shape::SameCollection: root = b.op(kind::kEq, kB, {contains(k.a, k.x), contains(k.a, k.y)}); break;
      case Shape::IndexOrder:
        root = b.op(k.op, kB, {b.op(kind::kIndexOf, kI, {nodes[k.a], c(k.x)}), b.op(kind::kIndexOf, kI, {nodes[k.a], c(k.y)})});
        break;
      case Shape::Find:
        root = b.op(kind::kEq, kB, {b.op(kind::kFind, kI, {family, c(k.x)}), b.op(kind::kFind, kI, {family, c(k.y)})});
        break;
      case Shape::CrossFind:
        root = b.op(kind::kEq, kB, {b.op(kind::kFind, kI, {family, c(k.x)}), b.op(kind::kFind, kI, {second, c(k.y)})});
        break;
      case Shape::FamilyContains:
        root = b.op(kind::kEq, kB,
                    {b.op(kind::kFamilyContains, kB, {family, c(k.x)}), b.op(kind::kFamilyContains, kB, {family, c(k.y)})});
        break;
    }
    out.dag.addConstraint(root);
  }
  out.relations.dag = &out.dag;
  // Runs once all constraints are in the graph, since relations are derived from them.
  detectValueRelations(out.relations);
  out.kernel = std::make_unique<KernelDag>(takeKernelColumns(out.dag, 8));
}

// Checks soundness only: a structure that is reported must hold, while one that is missed raises
// no error in its round. The totals at the end are what notices a detection that stops finding
// things.
TEST(CollectionStructureOracleTest, DetectedGroupsHoldInEveryFeasibleAssignment) {
  std::mt19937 rng(20261231);
  std::uint32_t superGroups = 0;
  std::uint32_t multiMember = 0;
  std::uint32_t implications = 0;
  std::uint32_t unordered = 0;
  std::uint32_t ordered = 0;
  for (int round = 0; round < 600; ++round) {
    const Model m = randomModel(rng);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + m.describe());
    Built built;
    build(m, built);
    const std::vector<Assignment> assignments = feasibleAssignments(m);
    // Maps graph nodes back to the model's collection numbers, because the detections speak of
    // nodes and the assignments are indexed by collection.
    const std::map<std::uint32_t, std::uint32_t> collectionOf = [&] {
      std::map<std::uint32_t, std::uint32_t> out;
      for (std::uint32_t i = 0; i < built.collections.size(); ++i) out[built.collections[i]] = i;
      return out;
    }();
    // A member on the family's node means that at least one collection of F holds the value. Any
    // other node has to be a collection, as at() throws for an unknown key.
    const auto member = [&](const Assignment& s, std::uint32_t node, std::int64_t v) {
      if (node == built.family) {
        return std::any_of(m.family.begin(), m.family.end(), [&](std::uint32_t i) { return holds(s[i], v); });
      }
      return holds(s[collectionOf.at(node)], v);
    };

    CollectionVarFixedFields fields(*built.kernel, {}, {});
    const SuperGroupFixedFields groups(*built.kernel, fields, built.relations);
    for (std::uint32_t g = 0; g < groups.superGroupCount(); ++g) {
      const SuperGroup& group = groups.superGroup(g);
      ++superGroups;
      multiMember += group.members.size() > 1 ? 1 : 0;
      for (const Assignment& s : assignments) {
        // Members of a super group are all present or all absent, so comparing each with the first
        // one is enough. A group of one member passes trivially, which is why larger groups are
        // counted separately.
        const bool first = member(s, group.members[0].collectionId, group.members[0].value);
        for (const SuperGroupMember& x : group.members) {
          ASSERT_EQ(member(s, x.collectionId, x.value), first) << groups.report(6);
        }
      }
    }
    const auto present = [&](const Assignment& s, const SuperGroup& g) {
      return std::all_of(g.members.begin(), g.members.end(),
                         [&](const SuperGroupMember& x) { return member(s, x.collectionId, x.value); });
    };
    for (const auto& [from, to] : groups.graph().edges()) {
      ++implications;
      for (const Assignment& s : assignments) {
        // An edge only claims something when its source group is present; assignments without it
        // are passed over.
        if (present(s, groups.superGroup(from))) {
          ASSERT_TRUE(present(s, groups.superGroup(to))) << groups.report(6);
        }
      }
    }

    std::vector<ValueGroup> valueGroups;
    detectUnorderedGroups(valueGroups, built.relations.relations, *built.kernel);
    detectOrderedGroups(valueGroups, built.relations.relations, *built.kernel);
    const AgregatedCategory& decisions = built.kernel->aggregate(KernelAggregate::ListAndSetDecisions);
    for (const ValueGroup& g : valueGroups) {
      (g.ordered ? ordered : unordered) += 1;
      // These are positions among the list and set decisions, not node indices. An empty vector
      // stands for all of them and is expanded here.
      std::vector<std::uint32_t> positions = g.collections;
      if (positions.empty()) {
        for (std::uint32_t p = 0; p < decisions.count(); ++p) positions.push_back(p);
      }
      for (const std::uint32_t p : positions) {
        // Goes from position to node to collection number. This relies on the kernel numbering the
        // decisions with the same node indices that build recorded from the graph.
        const std::uint32_t c = collectionOf.at(decisions.at(p));
        for (const Assignment& s : assignments) {
          const bool first = holds(s[c], g.values[0]);
          for (const std::uint32_t v : g.values) {
            ASSERT_EQ(holds(s[c], v), first) << "value " << v << " position " << p;
          }
          // Order is only tested where the values are present. The loop above has shown them to be
          // all present or all absent, so indexOf cannot return -1 below.
          if (!g.ordered || !first) continue;
          // Heads before the chain (or the tails), the chain in order,
          // tails after it.
          for (std::size_t i = 0; i < g.values.size(); ++i) {
            for (std::size_t j = 0; j < g.values.size(); ++j) {
              // With five values, chainBegin = 1 and chainLast = 2, value 0 precedes the other
              // four, 1 precedes 2, 3 and 4, and 2 precedes 3 and 4. Nothing is required between 3
              // and 4, nor between two heads.
              const bool before = (i < g.chainBegin && j >= g.chainBegin) ||
                                  (i >= g.chainBegin && i <= g.chainLast && j > i);
              if (before) {
                ASSERT_LT(indexOf(s[c], g.values[i]), indexOf(s[c], g.values[j]))
                    << g.values[i] << " before " << g.values[j] << " in position " << p;
              }
            }
          }
        }
      }
    }
  }
  // The models are not vacuous: every kind of structure shows up.
  EXPECT_GT(superGroups, 100u);
  // These are expectations and not assertions, so one low total does not hide the others. The
  // thresholds belong to this seed and number of rounds and may need another look when the
  // generator changes.
  EXPECT_GT(multiMember, 20u);
  EXPECT_GT(implications, 20u);
  EXPECT_GT(unordered, 10u);
  EXPECT_GT(ordered, 10u);
  std::cout << "super groups " << superGroups << " (" << multiMember << " with several members), implications "
            << implications << ", unordered groups " << unordered << ", ordered groups " << ordered << "\n";
}

}  // namespace vorlan::collection_structure_oracle_test
