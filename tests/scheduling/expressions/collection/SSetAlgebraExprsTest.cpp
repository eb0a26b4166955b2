// Set algebra over collections: unions and intersections of two collections
// and of a collection with constant values, and distinct values. Required
// cases, then an oracle over small random instances: every membership
// assignment of the operands and the result is enumerated; propagation must
// keep each assignment that satisfies the relation and the decisions, and
// (the expressions being exact on membership) remove every element state
// that no such assignment has.
#include "scheduling/expressions/collection/SSetAlgebraExprs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace ssetalgtest {

// A set or a list variable seen through its membership.
struct Coll {
  // Exactly one of the two pointers must be set; each method tests set first and otherwise uses
  // list. The changing methods can be const because they act on the pointed-to variable, and
  // copies of a Coll share it.
  SSetVar* set = nullptr;
  SListVar* list = nullptr;
  std::uint32_t size() const { return set != nullptr ? set->universeSize() : list->domain.size(); }
  bool required(std::uint32_t e) const { return set != nullptr ? set->isRequired(e) : list->domain.isRequired(e); }
  bool excluded(std::uint32_t e) const { return set != nullptr ? set->isExcluded(e) : list->domain.isExcluded(e); }
  void require(std::uint32_t e) const { set != nullptr ? set->require(e) : list->require(e); }
  void exclude(std::uint32_t e) const { set != nullptr ? set->exclude(e) : list->exclude(e); }
  // One character per element, element 0 first: "1" required, "0" excluded, "?" undecided. A
  // universe of 3 with 0 required and 2 excluded reads "1?0".
  std::string state() const {
    std::string s;
    for (std::uint32_t e = 0; e < size(); ++e) s += required(e) ? '1' : excluded(e) ? '0' : '?';
    return s;
  }
};

Coll makeColl(SModel& model, bool list, std::uint32_t n) {
  Coll c;
  if (list) {
    c.list = model.createListVar(n);
  } else {
    c.set = model.createSetVar(n);
  }
  return c;
}

// The element states of every collection, to compare runs.
std::string snapshot(const std::vector<Coll>& cs) {
  std::string s;
  for (const Coll& c : cs) s += c.state() + "|";
  return s;
}

// Back to the saved state, then the fix-point.
void restoreAll(SModel& model) {
  // The caller replays only the decisions made after posting, so the saved state has to hold the
  // earlier ones already. Clearing the conflict and the queues first drops work left from the
  // abandoned run.
  model.conflict = nullptr;
  model.clearQueues();
  model.setFlag(SModel::kSuspended);
  for (const auto& object : model.objects) object->restore();
  model.clearFlag(SModel::kSuspended);
  model.propagate();
}

struct Decision {
  // Position in the vector of collections, which is also the position of its mask in the tuple a
  // Relation receives.
  std::size_t coll;
  std::uint32_t element;
  bool require;
};

// Random decisions on undecided elements of the collections.
std::vector<Decision> randomDecisions(const std::vector<Coll>& cs, std::mt19937& rng, int percent) {
  // Draws the decisions without applying them, so that the same vector can be applied, checked and
  // replayed. Elements decided already are skipped, and percent is the chance for each of the
  // others.
  std::vector<Decision> ds;
  for (std::size_t c = 0; c < cs.size(); ++c) {
    for (std::uint32_t e = 0; e < cs[c].size(); ++e) {
      if (cs[c].required(e) || cs[c].excluded(e)) continue;
      if (static_cast<int>(rng() % 100) >= percent) continue;
      ds.push_back({c, e, (rng() % 2) == 0});
    }
  }
  return ds;
}

void applyDecisions(const std::vector<Coll>& cs, const std::vector<Decision>& ds) {
  for (const Decision& d : ds) {
    if (d.require) {
      cs[d.coll].require(d.element);
    } else {
      cs[d.coll].exclude(d.element);
    }
  }
}

// The relation over membership masks of the collections, in their order.
using Relation = std::function<bool(const std::vector<std::uint32_t>&)>;

// Enumerates every mask tuple; checks soundness and, when exact, equal
// supports against the state of the collections after propagation.
void checkAgainstEnumeration(const std::vector<Coll>& cs, const std::vector<Decision>& decisions,
                             const Relation& relation, bool conflict, bool exact) {
  std::vector<std::uint32_t> sizes;
  std::uint32_t bits = 0;
  for (const Coll& c : cs) {
    sizes.push_back(c.size());
    bits += c.size();
  }
  // Bounds the enumeration to 2^20 tuples and keeps every size below the 32 bits of a mask. Three
  // collections of five elements need 15 bits.
  ASSERT_LE(bits, 20u);
  // For each element, the number of solutions that contain it and the number that leave it out; a
  // zero in one of them forces the element's state.
  std::vector<std::vector<int>> inCount(cs.size()), outCount(cs.size());
  for (std::size_t c = 0; c < cs.size(); ++c) {
    inCount[c].assign(sizes[c], 0);
    outCount[c].assign(sizes[c], 0);
  }
  std::vector<std::uint32_t> masks(cs.size());
  std::size_t solutions = 0;
  for (std::uint64_t all = 0; all < (std::uint64_t{1} << bits); ++all) {
    std::uint64_t rest = all;
    for (std::size_t c = 0; c < cs.size(); ++c) {
      // Cuts the counter into one mask per collection, lowest bits first: sizes 2 and 3 with all =
      // 0b10110 give the masks 0b10 and 0b101.
      masks[c] = static_cast<std::uint32_t>(rest & ((1u << sizes[c]) - 1));
      rest >>= sizes[c];
    }
    bool ok = true;
    for (const Decision& d : decisions) ok = ok && (((masks[d.coll] >> d.element) & 1u) != 0) == d.require;
    if (!ok || !relation(masks)) continue;
    ++solutions;
    for (std::size_t c = 0; c < cs.size(); ++c) {
      for (std::uint32_t e = 0; e < sizes[c]; ++e) {
        const bool in = ((masks[c] >> e) & 1u) != 0;
        ++(in ? inCount[c][e] : outCount[c][e]);
        // After a conflict the element states are not judged; solutions are just counted, to show
        // that there are none.
        if (conflict) continue;
        // A solution may not use an element that propagation excluded, nor leave out one that it
        // required.
        ASSERT_FALSE(in && cs[c].excluded(e)) << "collection " << c << " lost element " << e;
        ASSERT_FALSE(!in && cs[c].required(e)) << "collection " << c << " required element " << e;
      }
    }
  }
  if (conflict) {
    EXPECT_EQ(solutions, 0u) << "a conflict although the decisions have a solution";
    return;
  }
  if (!exact) return;
  // Without a solution both counts stay 0 and the comparison below would ask for elements required
  // and excluded at once, so this is ruled out first.
  ASSERT_GT(solutions, 0u) << "no solution, yet no conflict";
  for (std::size_t c = 0; c < cs.size(); ++c) {
    for (std::uint32_t e = 0; e < sizes[c]; ++e) {
      // Equality demands both directions: required if and only if no solution leaves the element
      // out, excluded if and only if none contains it.
      EXPECT_EQ(cs[c].required(e), outCount[c][e] == 0) << "collection " << c << " element " << e;
      EXPECT_EQ(cs[c].excluded(e), inCount[c][e] == 0) << "collection " << c << " element " << e;
    }
  }
}

std::string describe(const std::vector<Coll>& cs, const std::vector<Decision>& ds, const std::vector<std::int64_t>& a) {
  std::ostringstream os;
  os << "states " << snapshot(cs) << " array (";
  for (std::int64_t v : a) os << v << " ";
  os << ") decisions";
  for (const Decision& d : ds) os << " c" << d.coll << (d.require ? "+" : "-") << d.element;
  return os.str();
}

// One random instance: pre-decisions, post, decisions after the post, the
// enumeration check, then a restore and a replay that must land on the
// same states.
void runInstance(SModel& model, const std::vector<Coll>& cs, const Relation& relation, std::mt19937& rng,
                 const std::vector<std::int64_t>& array) {
  // These are made before the expressions are posted, on operands and result alike, so the initial
  // propagation starts from partly decided collections.
  std::vector<Decision> before = randomDecisions(cs, rng, 30);
  applyDecisions(cs, before);
  SCOPED_TRACE(describe(cs, before, array));
  const bool posted = stest::postExpressions(model);
  if (!posted) {
    // Posting may fail when the decisions contradict each other, as with an element required in a
    // union but excluded from both operands; the enumeration must then find no solution.
    checkAgainstEnumeration(cs, before, relation, true, true);
    return;
  }
  checkAgainstEnumeration(cs, before, relation, false, true);
  // Drawn after propagation, so elements it has decided are skipped. Each decision alone still has
  // a solution, as the check above showed, but several together can conflict.
  std::vector<Decision> after = randomDecisions(cs, rng, 30);
  SCOPED_TRACE(describe(cs, after, array));
  applyDecisions(cs, after);
  model.propagate();
  std::vector<Decision> all = before;
  all.insert(all.end(), after.begin(), after.end());
  const bool conflict = model.conflict != nullptr;
  checkAgainstEnumeration(cs, all, relation, conflict, true);
  const std::string reached = snapshot(cs);
  restoreAll(model);
  ASSERT_EQ(model.conflict, nullptr);
  applyDecisions(cs, after);
  model.propagate();
  EXPECT_EQ(model.conflict != nullptr, conflict);
  if (!conflict) {
    EXPECT_EQ(snapshot(cs), reached);
  }
}

bool bit(std::uint32_t mask, std::uint32_t e) { return ((mask >> e) & 1u) != 0; }

}  // namespace ssetalgtest

using ssetalgtest::Coll;

// --- required cases ----------------------------------------------------------------------------

TEST(SSetAlgebra, DistinctRefusesANegativeValueAndGroupsTheValues) {
  SModel model;
  SSetVar* x = model.createSetVar(3);
  EXPECT_THROW(model.createSetDistinct(x, model.createConstantArray({-1, 2})), SError);
  EXPECT_THROW(model.createListDistinct(model.createListVar(2), model.createConstantArray({-1, 2})), SError);
  SSetVar* r = model.createSetDistinct(x, model.createConstantArray({2, 2, 5}));
  auto* e = dynamic_cast<SSetDistinctExpr<SSetVar>*>(r->definingExpression());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(r->universeSize(), 6u);
  // Offsets per value with one closing entry: value v owns the entries from groupStart[v] up to,
  // but not including, groupStart[v + 1]. In (2, 2, 5) value 2 owns entries 0 and 1, value 5 owns
  // entry 2, and the other values own none.
  EXPECT_EQ(e->groupStart, (std::vector<std::uint32_t>{0, 0, 0, 2, 2, 2, 3}));
  EXPECT_FALSE(r->hasFlag(sflag::kDecision));
  EXPECT_EQ(e->exprKind(), 0);
}

TEST(SSetAlgebra, DistinctCountRelation) {
  // In the first case three chosen entries, at most two sharing a value, need at least ceil(3 / 2)
  // = 2 distinct values. In the second, one distinct value comes from one or two entries, so the
  // collection holds 1 to 2 elements.
  struct Case {
    bool boundCollection;  // else bound the result's count
    std::int64_t lo, hi;
    std::int64_t wantLo, wantHi;
  };
  // A = (0, 0, 1): at most two entries share a value.
  for (const Case& c : {Case{true, 3, 3, 2, 3}, Case{false, 1, 1, 1, 2}}) {
    SModel model;
    SSetVar* x = model.createSetVar(3);
    SSetVar* r = model.createSetDistinct(x, model.createConstantArray({0, 0, 1}));
    SIntegerVar* xc = x->countVar();
    SIntegerVar* rc = r->countVar();
    ASSERT_TRUE(stest::postExpressions(model));
    if (c.boundCollection) {
      xc->setRange(c.lo, c.hi);
      model.propagate();
      EXPECT_EQ(rc->getMin(), c.wantLo);
      EXPECT_LE(rc->getMax(), c.wantHi);
    } else {
      rc->setRange(c.lo, c.hi);
      model.propagate();
      EXPECT_GE(xc->getMin(), c.wantLo);
      EXPECT_EQ(xc->getMax(), c.wantHi);
    }
    EXPECT_EQ(model.conflict, nullptr);
  }
}

TEST(SSetAlgebra, ConstantArrayFormsAtPost) {
  // A = (2, 7, 2, -1), X over 5 elements.
  SModel model;
  SConstantArray<long long>* a = model.createConstantArray({2, 7, 2, -1});
  SSetVar* x = model.createSetVar(5);
  SSetVar* inter = model.createSetIntersectionWithArray(x, a);
  SSetVar* uni = model.createSetUnionWithArray(x, a);
  ASSERT_TRUE(stest::postExpressions(model));
  // Of the values in A just 2 lies in X's universe 0..4, as 7 is too large and -1 is no element,
  // so the intersection leaves 2 open and excludes the rest.
  EXPECT_EQ((Coll{inter, nullptr}.state()), "00?00");
  // The union reaches up to 7. Values 2 and 7 come from A and are required; 5 and 6 are in neither
  // operand and are excluded; 0, 1, 3 and 4 depend on X.
  EXPECT_EQ((Coll{uni, nullptr}.state()), "??1??001");
  // Union: excluding another value from R excludes it from X.
  uni->exclude(3);
  model.propagate();
  EXPECT_TRUE(x->isExcluded(3));
  EXPECT_TRUE(inter->isExcluded(3));
  // Intersection: requiring 2 in R requires it in X.
  inter->require(2);
  model.propagate();
  EXPECT_TRUE(x->isRequired(2));
  EXPECT_EQ(model.conflict, nullptr);
  // Union: excluding a value of A from R is a conflict.
  uni->exclude(7);
  model.propagate();
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SSetAlgebra, EmptyArrayIntersectionExcludesItsOneElement) {
  SModel model;
  SListVar* x = model.createListVar(4);
  SSetVar* r = model.createListIntersectionWithArray(x, model.createConstantArray(std::vector<std::int64_t>{}));
  EXPECT_EQ(r->universeSize(), 1u);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(r->isExcluded(0));
}

TEST(SSetAlgebra, MixedFactoriesSizeTheResultAndLeaveOuterElements) {
  SModel model;
  SListVar* l = model.createListVar(5);
  SSetVar* s = model.createSetVar(8);
  SSetVar* i = model.createCollectionIntersection(l, s);
  SSetVar* u = model.createCollectionUnion(l, s);
  // An intersection can hold what lies in both universes, a union what lies in either: min(5, 8) =
  // 5 and max(5, 8) = 8.
  EXPECT_EQ(i->universeSize(), 5u);
  EXPECT_EQ(u->universeSize(), 8u);
  ASSERT_TRUE(stest::postExpressions(model));
  // Outside the list's universe, the set alone decides the union.
  u->require(6);
  model.propagate();
  EXPECT_TRUE(s->isRequired(6));
  s->exclude(7);
  model.propagate();
  EXPECT_TRUE(u->isExcluded(7));
  // Intersection: excluding e from R while the list requires e excludes it
  // from the set.
  l->require(1);
  i->exclude(1);
  model.propagate();
  EXPECT_TRUE(s->isExcluded(1));
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SSetAlgebra, IntersectionCountsFollowEachOther) {
  SModel model;
  SSetVar* p = model.createSetVar(5);
  SSetVar* q = model.createSetVar(5);
  // Built with create() and addExpression() instead of a factory, so that the typed pointer is at
  // hand to read secondCount.
  auto* e = model.create<SSetIntersectionCollectionsExpr<SSetVar, SSetVar>>(p, q);
  auto* r = static_cast<SSetVar*>(model.addExpression(e));
  SIntegerVar* rc = r->countVar();
  SIntegerVar* pc = p->countVar();
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(e->secondCount, nullptr);
  // The result is a subset of p: at least 2 elements in it need at least 2 in p, and at most 4 in
  // p allow at most 4 in it.
  rc->setMin(2);
  pc->setMax(4);
  model.propagate();
  EXPECT_GE(pc->getMin(), 2);
  EXPECT_LE(rc->getMax(), 4);
  EXPECT_EQ(model.conflict, nullptr);
}

// --- oracles --------------------------------------------------------------------------------------

TEST(SSetAlgebra, TwoCollectionsOracle) {
  std::mt19937 rng(31102);
  for (int instance = 0; instance < 600; ++instance) {
    const int form = instance % 3;  // set-set, list-list, list-set
    // The form changes with each instance and the operation after every three, so six instances in
    // a row cover all combinations.
    const bool unionForm = (instance / 3) % 2 == 0;
    SModel model;
    const auto n1 = static_cast<std::uint32_t>(rng() % 5) + 1;
    const auto n2 = static_cast<std::uint32_t>(rng() % 5) + 1;
    Coll p = ssetalgtest::makeColl(model, form != 0, n1);
    Coll q = ssetalgtest::makeColl(model, form == 1, n2);
    SSetExpr* e = nullptr;
    if (form == 0) {
      e = unionForm ? static_cast<SSetExpr*>(model.create<SSetUnionCollectionsExpr<SSetVar, SSetVar>>(p.set, q.set))
                    : model.create<SSetIntersectionCollectionsExpr<SSetVar, SSetVar>>(p.set, q.set);
    } else if (form == 1) {
      e = unionForm
              ? static_cast<SSetExpr*>(model.create<SSetUnionCollectionsExpr<SListVar, SListVar>>(p.list, q.list))
              : model.create<SSetIntersectionCollectionsExpr<SListVar, SListVar>>(p.list, q.list);
    }
    SSetVar* r = nullptr;
    if (e != nullptr) {
      r = static_cast<SSetVar*>(model.addExpression(e));
    } else {
      r = unionForm ? model.createCollectionUnion(p.list, q.set) : model.createCollectionIntersection(p.list, q.set);
    }
    // Each operand form has its own kind number: 5, 6, 7 for the unions and 2, 3, 4 for the
    // intersections, in the order of form.
    ASSERT_EQ(r->definingExpression()->exprKind(), (unionForm ? 5 : 2) + form);
    // The order here fixes the mask indices in the relation: 0 and 1 are the operands, 2 is the
    // result.
    const std::vector<Coll> cs{p, q, Coll{r, nullptr}};
    const std::uint32_t nr = r->universeSize();
    ssetalgtest::Relation relation = [=](const std::vector<std::uint32_t>& m) {
      const std::uint32_t want = unionForm ? (m[0] | m[1]) : (m[0] & m[1]);
      // The intersection says nothing of the larger operand's outer elements.
      const std::uint32_t mask = (1u << nr) - 1;
      return (want & mask) == m[2];
    };
    SCOPED_TRACE("instance " + std::to_string(instance) + " form " + std::to_string(form) +
                 (unionForm ? " union" : " intersection"));
    ssetalgtest::runInstance(model, cs, relation, rng, {});
    // A failed ASSERT in a helper returns from that helper alone, so the loop has to stop itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(SSetAlgebra, CollectionWithConstantArrayOracle) {
  std::mt19937 rng(31103);
  for (int instance = 0; instance < 600; ++instance) {
    const bool list = instance % 2 == 1;
    const bool unionForm = (instance / 2) % 2 == 0;
    SModel model;
    const auto n = static_cast<std::uint32_t>(rng() % 5) + 1;
    std::vector<std::int64_t> values(rng() % 5);
    // Values run from -1 to 6, so some lie beyond X's universe of at most five elements and -1 has
    // to be ignored.
    for (std::int64_t& v : values) v = static_cast<std::int64_t>(rng() % 8) - 1;
    SConstantArray<long long>* a = model.createConstantArray(values);
    Coll x = ssetalgtest::makeColl(model, list, n);
    SSetVar* r = nullptr;
    if (list) {
      r = unionForm ? model.createListUnionWithArray(x.list, a) : model.createListIntersectionWithArray(x.list, a);
    } else {
      r = unionForm ? model.createSetUnionWithArray(x.set, a) : model.createSetIntersectionWithArray(x.set, a);
    }
    ASSERT_EQ(r->definingExpression()->exprKind(), (unionForm ? 10 : 8) + (list ? 1 : 0));
    std::uint32_t s = 0;
    for (std::int64_t v : values) {
      if (v >= 0) s |= 1u << v;
    }
    const std::uint32_t nr = r->universeSize();
    ASSERT_LE(nr, 8u);
    const std::vector<Coll> cs{x, Coll{r, nullptr}};
    ssetalgtest::Relation relation = [=](const std::vector<std::uint32_t>& m) {
      const std::uint32_t want = unionForm ? (m[0] | s) : (m[0] & s);
      // The second part asks that the result's universe has room for every value the operation
      // yields; an assignment with a value outside it does not count as a solution.
      return (want & ((1u << nr) - 1)) == m[1] && (want >> nr) == 0;
    };
    SCOPED_TRACE("instance " + std::to_string(instance) + (list ? " list" : " set") +
                 (unionForm ? " union" : " intersection"));
    ssetalgtest::runInstance(model, cs, relation, rng, values);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(SSetAlgebra, DistinctOracle) {
  std::mt19937 rng(31101);
  for (int instance = 0; instance < 600; ++instance) {
    const bool list = instance % 2 == 1;
    SModel model;
    const auto n = static_cast<std::uint32_t>(rng() % 5) + 1;
    // Arrays as long as X, shorter or longer.
    std::vector<std::int64_t> values(static_cast<std::size_t>(n) + (rng() % 3) - 1);
    for (std::int64_t& v : values) v = static_cast<std::int64_t>(rng() % 5);
    SConstantArray<long long>* a = model.createConstantArray(values);
    Coll x = ssetalgtest::makeColl(model, list, n);
    SSetVar* r = list ? model.createListDistinct(x.list, a) : model.createSetDistinct(x.set, a);
    // Two instances of every four, one set and one list, ask for the counts before posting;
    // membership has to come out exact with and without them.
    if (instance % 4 < 2) {
      // The count relation.
      if (list) {
        x.list->countVar();
      } else {
        x.set->countVar();
      }
      r->countVar();
    }
    ASSERT_EQ(r->definingExpression()->exprKind(), list ? 1 : 0);
    const std::vector<Coll> cs{x, Coll{r, nullptr}};
    ssetalgtest::Relation relation = [=](const std::vector<std::uint32_t>& m) {
      std::uint32_t want = 0;
      // Entry i of the array is the value that element i of X yields; elements past the end yield
      // nothing. With values (0, 0, 1), choosing elements 0 and 1 gives just the value 0.
      for (std::uint32_t i = 0; i < n && i < values.size(); ++i) {
        if (ssetalgtest::bit(m[0], i)) want |= 1u << values[i];
      }
      return want == m[1];
    };
    SCOPED_TRACE("instance " + std::to_string(instance) + (list ? " list" : " set"));
    ssetalgtest::runInstance(model, cs, relation, rng, values);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace vorlan
