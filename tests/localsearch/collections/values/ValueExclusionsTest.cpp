// The pairwise value exclusions: each constraint form and the forms it
// declines, the collapse of a pair found on every collection, the
// at-most-one alternative sets, the partners of required values, and, on
// random partition models, the record's exclusion tables against a scan of
// the detected pairs and the pairs against the constraints generated.
#include "localsearch/collections/values/ValueExclusions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/NodeModelBuilder.h"
#include "localsearch/collections/values/ValueAlternatives.h"

namespace vorlan::value_exclusions_test {

using testing_nodes::kBool;
using testing_nodes::kFloat;
using testing_nodes::kInt;
using testing_nodes::NodeModelBuilder;

using Pairs = std::vector<ValueExclusion>;

// Sets S0, S1, S2 over 0 .. 9 in the partitioned family P, and a list L
// over 0 .. 9 outside it: four collections, the list first (position 0),
// then the sets (positions 1, 2, 3).
struct Base {
  // The builder is declared first because the initialisers below use it in declaration order, and
  // the sets must exist before the family that joins them.
  NodeModelBuilder b;
  NodeIndex s0 = b.set(10);
  NodeIndex s1 = b.set(10);
  NodeIndex s2 = b.set(10);
  NodeIndex l = b.list(10);
  // The list stays outside the family, so a pair found through P covers three of the four
  // collections and is recorded once per set instead of collapsing.
  NodeIndex p = b.family({s0, s1, s2}, 10, kind::kPartition);

  NodeIndex c(double v, std::uint8_t type = kInt) { return b.constant(v, type); }
  NodeIndex in(NodeIndex x, double v) { return b.contains(x, c(v)); }
  // Comparing this node with -1 is how the cases below express that the value is absent from the
  // family.
  NodeIndex find(NodeIndex f, double v) { return b.node(kind::kFind, kInt, {f, c(v)}, {}, 0, -1, 2); }
  // Says that v and w are not found at the same place, so no set of the family may hold both.
  NodeIndex findsDiffer(NodeIndex f, double v, double w) { return b.compare(kind::kNeq, find(f, v), find(f, w)); }
  NodeIndex unary(NodeKind k, NodeIndex x) { return b.node(k, kBool, {x}, {}, 0, 0, 1); }
  NodeIndex nary(NodeKind k, std::vector<NodeIndex> xs) { return b.node(k, kBool, std::move(xs), {}, 0, 0, 1); }
  NodeIndex ifThen(NodeIndex cond, NodeIndex a, NodeIndex e) {
    return b.node(kind::kIf, kBool, {cond, a, e}, {}, 0, 0, 1);
  }
};

// Runs the whole detection on one model. The constraints have to be added before build(), and the
// alternatives are computed from the same kernel, since they are a second source of pairs besides
// the constraint forms.
Pairs detect(Base& m, const std::function<void(Base&)>& constraints) {
  constraints(m);
  const std::unique_ptr<KernelDag> kernel = m.b.build();
  const ValueAlternatives alternatives(*kernel);
  Pairs out{{1, 2, 3}};  // cleared by the detection
  findValueExclusions(out, *kernel, alternatives);
  return out;
}

// Makes the pairs readable in failure messages, as (lo, hi, scope).
std::string text(const Pairs& pairs) {
  std::ostringstream os;
  for (const ValueExclusion& e : pairs) os << "(" << e.lo << ", " << e.hi << ", " << e.scope << ") ";
  return os.str();
}

TEST(ValueExclusionsTest, ConstraintFormsAndTheFormsDeclined) {
  struct Case {
    const char* name;
    std::function<void(Base&)> constraints;
    // The comparison depends on order: lo before hi within a pair, and the records sorted by lo,
    // then hi, then scope. The scope is a collection's position, so S1 appears as 2.
    Pairs expected;
  };
  const Case cases[] = {
      {"neq of two contains on one set", [](Base& m) { m.b.constraint(m.b.compare(kind::kNeq, m.in(m.s1, 7), m.in(m.s1, 3))); },
       {{3, 7, 2}}},
      {"neq of two contains on two sets",
       [](Base& m) { m.b.constraint(m.b.compare(kind::kNeq, m.in(m.s1, 7), m.in(m.s2, 3))); }, {}},
      {"neq of contains with a float constant",
       [](Base& m) { m.b.constraint(m.b.compare(kind::kNeq, m.in(m.l, 7), m.b.contains(m.l, m.c(3, kFloat)))); }, {}},
      {"neq of two finds: each collection of the family",
       [](Base& m) { m.b.constraint(m.findsDiffer(m.p, 2, 5)); }, {{2, 5, 1}, {2, 5, 2}, {2, 5, 3}}},
      {"neq of two finds of one value", [](Base& m) { m.b.constraint(m.findsDiffer(m.p, 3, 3)); },
       {{3, 3, 1}, {3, 3, 2}, {3, 3, 3}}},
      {"not of and of two contains",
       [](Base& m) { m.b.constraint(m.unary(kind::kNot, m.nary(kind::kAnd, {m.in(m.l, 9), m.in(m.l, 4)}))); },
       {{4, 9, 0}}},
      {"not of and of three contains",
       [](Base& m) {
         // Only the three values together are forbidden. Each two of them may still share the
         // list, so no pair follows.
         m.b.constraint(m.unary(kind::kNot, m.nary(kind::kAnd, {m.in(m.l, 9), m.in(m.l, 4), m.in(m.l, 1)})));
       },
       {}},
      {"or: absent by find, finds differ",
       [](Base& m) {
         // Either 4 is in no set or 4 and 6 are apart; in both cases no set holds the two
         // together, which makes the pair valid on the three sets.
         m.b.constraint(m.nary(kind::kOr, {m.b.compare(kind::kEq, m.find(m.p, 4), m.c(-1)), m.findsDiffer(m.p, 6, 4)}));
       },
       {{4, 6, 1}, {4, 6, 2}, {4, 6, 3}}},
      {"or: finds differ, not family_contains",
       [](Base& m) {
         // The same meaning with the operands swapped and the absence written as a negated
         // membership test; neither the order nor the spelling may change the result.
         m.b.constraint(m.nary(kind::kOr, {m.findsDiffer(m.p, 4, 6), m.unary(kind::kNot, m.b.familyContains(m.p, m.c(4)))}));
       },
       {{4, 6, 1}, {4, 6, 2}, {4, 6, 3}}},
      {"or over one value twice",
       [](Base& m) {
         // A value never differs from its own place, so this only says that 3 is absent. It is
         // declined, whereas the bare comparison of two finds of one value above gives the pair
         // (3, 3).
         m.b.constraint(m.nary(kind::kOr, {m.b.compare(kind::kEq, m.find(m.p, 3), m.c(-1)), m.findsDiffer(m.p, 3, 3)}));
       },
       {}},
      {"or whose condition names a third value",
       [](Base& m) {
         // When value 1 is absent the condition already holds, and 4 and 6 may then share a set.
         // The absence test must name one of the two values for the pair to follow.
         m.b.constraint(m.nary(kind::kOr, {m.b.compare(kind::kEq, m.find(m.p, 1), m.c(-1)), m.findsDiffer(m.p, 6, 4)}));
       },
       {}},
      {"if present by find, else a constant",
       [](Base& m) {
         // If 8 is present it must be apart from 0, otherwise nothing is asked. Both constants are
         // floats here, and the form is still accepted.
         m.b.constraint(m.ifThen(m.b.compare(kind::kNeq, m.find(m.p, 8), m.c(-1, kFloat)), m.findsDiffer(m.p, 8, 0),
                                 m.c(1, kFloat)));
       },
       {{0, 8, 1}, {0, 8, 2}, {0, 8, 3}}},
      {"if absent by not family_contains, then a constant",
       [](Base& m) {
         // With the condition turned into an absence test the branches change places: the constant
         // comes first and the comparison of the finds last.
         m.b.constraint(
             m.ifThen(m.unary(kind::kNot, m.b.familyContains(m.p, m.c(8))), m.c(1), m.findsDiffer(m.p, 0, 8)));
       },
       {{0, 8, 1}, {0, 8, 2}, {0, 8, 3}}},
      {"if whose other branch is no constant",
       [](Base& m) {
         // The branch taken when 8 is absent is a membership test and not a constant, so the form
         // is declined although its first branch is the usual one.
         m.b.constraint(m.ifThen(m.b.familyContains(m.p, m.c(8)), m.findsDiffer(m.p, 8, 0), m.in(m.s0, 1)));
       },
       {}},
      {"if over one value twice",
       [](Base& m) { m.b.constraint(m.ifThen(m.b.familyContains(m.p, m.c(3)), m.findsDiffer(m.p, 3, 3), m.c(1))); }, {}},
      {"xor of three contains", [](Base& m) { m.b.constraint(m.nary(kind::kXor, {m.in(m.s0, 5), m.in(m.s0, 1), m.in(m.s0, 3)})); },
       {{1, 3, 1}, {1, 5, 1}, {3, 5, 1}}},
      {"xor with one operand no contains",
       [](Base& m) { m.b.constraint(m.nary(kind::kXor, {m.in(m.s0, 5), m.in(m.s0, 1), m.unary(kind::kNot, m.in(m.s0, 3))})); },
       {}},
      {"xor over two sets", [](Base& m) { m.b.constraint(m.nary(kind::kXor, {m.in(m.s0, 5), m.in(m.s1, 1)})); }, {}},
      {"the same pair twice is one record",
       [](Base& m) {
         // Two different forms name the same pair on S1 with the values in opposite order. Putting
         // the smaller value first makes both (3, 7, 2), so they can be recognised as duplicates.
         m.b.constraint(m.b.compare(kind::kNeq, m.in(m.s1, 7), m.in(m.s1, 3)));
         m.b.constraint(m.unary(kind::kNot, m.nary(kind::kAnd, {m.in(m.s1, 3), m.in(m.s1, 7)})));
       },
       {{3, 7, 2}}},
      {"an expression that is no constraint",
       [](Base& m) { m.b.objective(m.b.compare(kind::kNeq, m.in(m.s1, 7), m.in(m.s1, 3))); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Base m;
    // The model lives only for this case, so no constraint of an earlier one can add to the
    // result.
    const Pairs found = detect(m, c.constraints);
    EXPECT_EQ(found, c.expected) << text(found);
  }
}

// A family over every collection of the model: its find pairs fill every
// position and collapse into one record for all collections.
TEST(ValueExclusionsTest, APairOnEveryCollectionCollapsesIntoOneRecord) {
  NodeModelBuilder b;
  const NodeIndex s = b.set(6);
  const NodeIndex t = b.set(6);
  const NodeIndex f = b.family({s, t}, 6, kind::kPartition);
  const auto find = [&](double v) { return b.node(kind::kFind, kInt, {f, b.constant(v)}, {}, 0, -1, 1); };
  // This comparison alone puts the pair (1, 4) on positions 0 and 1, which are all the collections
  // of the model.
  b.constraint(b.compare(kind::kNeq, find(1), find(4)));
  // The same pair once more on s alone, and a pair on t alone.
  b.constraint(b.compare(kind::kNeq, b.contains(s, b.constant(4)), b.contains(s, b.constant(1))));
  // A pair on t only: it keeps position 1 as its scope, since s does not have it.
  b.constraint(b.compare(kind::kNeq, b.contains(t, b.constant(0)), b.contains(t, b.constant(2))));
  const std::unique_ptr<KernelDag> kernel = b.build();
  Pairs out;
  // The temporary alternatives live until the call returns, and the result holds plain values, so
  // nothing in it refers to them afterwards.
  findValueExclusions(out, *kernel, ValueAlternatives(*kernel));
  // A scope equal to the number of collections, here 2, stands for all of them. The pair (1, 4)
  // appears once, although the constraint on s repeats it.
  EXPECT_EQ(out, (Pairs{{0, 2, 1}, {1, 4, 2}})) << text(out);
}

// A pair on the only collection is already on all of them, so each scope is 1, the number of
// collections, and never the position 0.
TEST(ValueExclusionsTest, WithOneCollectionEveryPairHoldsEverywhere) {
  NodeModelBuilder b;
  const NodeIndex s = b.set(6);
  const auto in = [&](double v) { return b.contains(s, b.constant(v)); };
  b.constraint(b.compare(kind::kNeq, in(1), in(4)));
  // Each two operands give a pair: the three values 0, 2, 5 yield (0, 2), (0, 5) and (2, 5).
  b.constraint(b.node(kind::kXor, kBool, {in(0), in(2), in(5)}, {}, 0, 0, 1));
  const std::unique_ptr<KernelDag> kernel = b.build();
  Pairs out;
  findValueExclusions(out, *kernel, ValueAlternatives(*kernel));
  EXPECT_EQ(out, (Pairs{{0, 2, 1}, {0, 5, 1}, {1, 4, 1}, {2, 5, 1}})) << text(out);
}

// The at-most-one alternative sets: the pairs of their values on each set,
// one record for all when every collection has the same list; upper bound
// 2, a family or a list gives nothing.
TEST(ValueExclusionsTest, AtMostOneAlternativesGiveTheirPairs) {
  struct Case {
    const char* name;
    std::function<void(Base&)> constraints;
    Pairs expected;
  };
  // Adds the constraint that at most k of the values are in x. The family needs its own kind of
  // membership test, hence the comparison with m.p.
  const auto atMost = [](Base& m, NodeIndex x, std::vector<double> values, double k) {
    std::vector<NodeIndex> terms;
    for (const double v : values) terms.push_back(x == m.p ? m.b.familyContains(m.p, m.c(v)) : m.in(x, v));
    m.b.constraint(m.b.compare(kind::kLeq, m.b.sum(terms), m.c(k)));
  };
  const Case cases[] = {
      {"at most one of three on one set", [&](Base& m) { atMost(m, m.s1, {2, 7, 5}, 1); },
       {{2, 5, 2}, {2, 7, 2}, {5, 7, 2}}},
      {"at most two of three", [&](Base& m) { atMost(m, m.s1, {2, 7, 5}, 2); }, {}},
      {"at most one on the family", [&](Base& m) { atMost(m, m.p, {2, 7}, 1); }, {}},
      {"at most one on the list", [&](Base& m) { atMost(m, m.l, {2, 7}, 1); }, {}},
      {"the same values on two sets", [&](Base& m) {
         // S0 and S2 are positions 1 and 3. S1 and the list do not have the pair, so it stays as
         // two records.
         atMost(m, m.s0, {3, 4}, 1);
         atMost(m, m.s2, {3, 4}, 1);
       },
       {{3, 4, 1}, {3, 4, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Base m;
    const Pairs found = detect(m, c.constraints);
    EXPECT_EQ(found, c.expected) << text(found);
  }
  // Every collection (three sets, no list) with the same list of values.
  NodeModelBuilder b;
  std::vector<NodeIndex> sets;
  // Each set gets the same constraint on 1 and 3, so the pair is on positions 0, 1 and 2 and
  // becomes one record with scope 3.
  for (int i = 0; i < 3; ++i) {
    sets.push_back(b.set(5));
    b.constraint(b.compare(kind::kLeq, b.sum({b.contains(sets[i], b.constant(1)), b.contains(sets[i], b.constant(3))}),
                           b.constant(1)));
  }
  const std::unique_ptr<KernelDag> kernel = b.build();
  Pairs out;
  findValueExclusions(out, *kernel, ValueAlternatives(*kernel));
  EXPECT_EQ(out, (Pairs{{1, 3, 3}})) << text(out);
}

// Through the record: the exclusion queries, and a required value whose
// partner is listed for every collection excludes the partner from each
// collection requiring it, and only there.
TEST(ValueExclusionsTest, TheRecordExcludesThePartnersOfRequiredValues) {
  // Two pairs are set up: (1, 4) over the whole family, valid for all three sets, and (0, 5) on
  // the last set only.
  NodeModelBuilder b;
  std::vector<NodeIndex> sets;
  for (int i = 0; i < 3; ++i) sets.push_back(b.set(6));
  const NodeIndex f = b.family(sets, 6, kind::kPartition);
  const auto find = [&](double v) { return b.node(kind::kFind, kInt, {f, b.constant(v)}, {}, 0, -1, 2); };
  b.constraint(b.compare(kind::kNeq, find(1), find(4)));
  b.constraint(b.compare(kind::kNeq, b.contains(sets[2], b.constant(0)), b.contains(sets[2], b.constant(5))));
  const std::unique_ptr<KernelDag> kernel = b.build();
  CollectionVarFixedFields fields(*kernel, {}, {});
  // The required values are fixed before the structures are detected, because it is the detection
  // that finds the pairs and excludes the partners.
  fields.fixValue(sets[0], 1, true);
  fields.fixValue(sets[2], 5, true);
  fields.fixValue(sets[1], 4, true);  // required already: stays required
  fields.fixValue(sets[1], 1, true);
  fields.detectStructures(CollectionValueRelations{}, 1000);
  ASSERT_TRUE(fields.hasExclusions());
  EXPECT_EQ(fields.groupIndexes().globalPairCount(), 1);
  EXPECT_EQ(fields.groupIndexes().localPairCount(), 1);
  using State = CollectionVarFixedFields::ValueState;
  // The first set requires 1, and the pair (1, 4) holds everywhere, so 4 is excluded from it.
  EXPECT_EQ(fields.valueStates(sets[0])[4], State::Excluded);
  // This set requires both 1 and 4. The pair does not overwrite a value already required, so the
  // conflict stays visible in the states.
  EXPECT_EQ(fields.valueStates(sets[1])[4], State::Required);
  // The pair (0, 5) is listed for this set alone, and it requires 5, so 0 is excluded here.
  EXPECT_EQ(fields.valueStates(sets[2])[0], State::Excluded);
  // The pair (1, 4) also applies to the last set, but the set requires neither value, so both stay
  // free.
  EXPECT_EQ(fields.valueStates(sets[2])[4], State::Free);
  EXPECT_EQ(fields.valueStates(sets[2])[1], State::Free);
  // Spans have no equality operator, so they are copied into vectors to be compared.
  const auto values = [](std::span<const std::uint32_t> s) { return std::vector<std::uint32_t>(s.begin(), s.end()); };
  // A pair can be looked up from either of its values: asking for 4 gives 1.
  EXPECT_EQ(values(fields.globalExclusions(4)), std::vector<std::uint32_t>{1});
  // The arguments are the value and then the position of the collection. Local pairs are kept
  // apart from those valid everywhere, so 5 has a partner at position 2, none at position 1 and
  // none in the global table.
  EXPECT_EQ(values(fields.collectionExclusions(5, 2)), std::vector<std::uint32_t>{0});
  EXPECT_TRUE(fields.collectionExclusions(5, 1).empty());
  EXPECT_TRUE(fields.globalExclusions(5).empty());
  // A value far beyond the domain gives an empty answer.
  EXPECT_TRUE(fields.globalExclusions(200).empty());

  // Without a pair the record has no exclusions.
  NodeModelBuilder plain;
  plain.family({plain.set(4), plain.set(4)}, 4, kind::kPartition);
  const std::unique_ptr<KernelDag> none = plain.build();
  CollectionVarFixedFields empty(*none, {}, {});
  empty.detectStructures(CollectionValueRelations{}, 1000);
  EXPECT_FALSE(empty.hasExclusions());
  // With no pair found the lookup must still be possible and come back empty.
  EXPECT_TRUE(empty.globalExclusions(0).empty());
}

// Random partition models, each exclusion written in one of the forms on
// one set or over the family, with random together relations: the group
// lookups agree with a scan of the groups, the detected pairs are those
// generated, and the record's tables and insertion test equal a scan of
// the pairs.
TEST(ValueExclusionsTest, RandomPartitionsMatchAScanOfTheRecords) {
  std::mt19937 rng(2041);
  for (int round = 0; round < 150; ++round) {
    // Between one and four sets. With a single set, position 0 and the scope for all collections,
    // 1, describe the same thing, and each pair must use the latter.
    const std::uint32_t nbSets = 1 + rng() % 4;
    const std::uint32_t nbValues = 3 + rng() % 8;
    NodeModelBuilder b;
    std::vector<NodeIndex> sets;
    // The sets are the only collections of the model, so sets[t] has position t and a scope of
    // nbSets means all of them.
    for (std::uint32_t i = 0; i < nbSets; ++i) sets.push_back(b.set(nbValues));
    const NodeIndex f = b.family(sets, nbValues, kind::kPartition);
    std::set<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> expected;  // per position
    std::ostringstream instance;
    instance << nbSets << " sets over " << nbValues << " values;";
    // Zero is among the possible counts, so models without an exclusion are covered too.
    const std::uint32_t nbConstraints = rng() % 7;
    const auto value = [&] { return static_cast<double>(rng() % nbValues); };
    for (std::uint32_t k = 0; k < nbConstraints; ++k) {
      double a = value();
      // Drawn again until it differs from the first value, which ends because there are at least
      // three values.
      double c = value();
      while (c == a) c = value();
      const int form = static_cast<int>(rng() % 4);
      const std::uint32_t s = rng() % nbSets;
      const auto in = [&](double v) { return b.contains(sets[s], b.constant(v)); };
      const auto find = [&](double v) { return b.node(kind::kFind, kInt, {f, b.constant(v)}, {}, 0, -1, nbSets); };
      instance << " form " << form << " on " << s << " (" << a << ", " << c << ")";
      if (form == 0) {
        b.constraint(b.compare(kind::kNeq, in(a), in(c)));
      } else if (form == 1) {
        b.constraint(b.node(kind::kNot, kBool, {b.node(kind::kAnd, kBool, {in(a), in(c)}, {}, 0, 0, 1)}, {}, 0, 0, 1));
      } else if (form == 2) {
        // This form reaches the detection through the value alternatives, as an at most one
        // record, and not as a constraint form of its own.
        b.constraint(b.compare(kind::kLeq, b.sum({in(a), in(c)}), b.constant(1)));
      } else {
        b.constraint(b.compare(kind::kNeq, find(a), find(c)));
      }
      // The pair is stored with the smaller value first, as in the records, so that the keys can
      // be compared whatever order was drawn.
      const auto lo = static_cast<std::int64_t>(std::min(a, c));
      const auto hi = static_cast<std::int64_t>(std::max(a, c));
      // A pair over the family is expected at each position. Because the expectation is a set, a
      // pair generated twice or in two forms counts once.
      if (form == 3) {
        for (std::uint32_t t = 0; t < nbSets; ++t) expected.emplace(lo, hi, t);
      } else {
        expected.emplace(lo, hi, s);
      }
    }
    // Random together relations on the sets (whose chains become groups).
    CollectionValueRelations relations;
    const std::uint32_t nbTogether = rng() % 5;
    for (std::uint32_t k = 0; k < nbTogether; ++k) {
      const auto a = static_cast<std::int64_t>(rng() % nbValues);
      const auto c = static_cast<std::int64_t>(rng() % nbValues);
      // A value together with itself is no relation, so the draw is dropped and the round may end
      // up with fewer relations than nbTogether.
      if (a == c) continue;
      const std::uint32_t s = rng() % nbSets;
      // The relation names its set by node index, whereas the exclusions use positions.
      relations.relations.push_back(ValueRelation{std::min(a, c), std::max(a, c), 2, 1, sets[s]});
      instance << " together on " << s << " (" << a << ", " << c << ")";
    }
    SCOPED_TRACE(instance.str());
    const std::unique_ptr<KernelDag> kernel = b.build();
    CollectionVarFixedFields fields(*kernel, {}, {});
    fields.detectStructures(relations, 100000);
    // The group lookups against a scan of the groups: a value's group on a
    // set holds the value there, and one exists exactly when some group
    // holding the value applies to the set.
    for (std::uint32_t v = 0; v < nbValues; ++v) {
      for (std::uint32_t t = 0; t < nbSets; ++t) {
        // A group with no collections listed applies to all sets; otherwise it applies at the
        // positions it lists.
        const auto applies = [&](const ValueGroup& g) {
          return std::find(g.values.begin(), g.values.end(), v) != g.values.end() &&
                 (g.collections.empty() || std::find(g.collections.begin(), g.collections.end(), t) != g.collections.end());
        };
        const bool any = std::any_of(fields.groups().begin(), fields.groups().end(), applies);
        const ValueGroup* g = fields.valueGroupOf(v, sets[t]);
        EXPECT_EQ(g != nullptr, any) << "value " << v << " set " << t;
        // A missing group is a valid answer when no group applies, so the pointer is tested before
        // the group is read.
        if (g != nullptr) {
          EXPECT_TRUE(applies(*g)) << "value " << v << " set " << t;
        }
      }
    }
    const Pairs& pairs = fields.groupIndexes().incompatiblePairs();

    // The pairs: the generated ones, collapsed where every set has them.
    std::set<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> perPosition;
    // Spreads the records over the positions, so that a collapsed pair and its separate copies
    // compare equal to what was generated.
    for (const ValueExclusion& e : pairs) {
      ASSERT_LE(e.scope, nbSets);
      for (std::uint32_t t = 0; t < nbSets; ++t) {
        if (e.scope == nbSets || e.scope == t) perPosition.emplace(e.lo, e.hi, t);
      }
      // A record for one set is right only if some other set lacks the pair. If each set had it,
      // the pair should have collapsed, and onAll would reach nbSets.
      if (e.scope < nbSets) {
        std::uint32_t onAll = 0;
        for (std::uint32_t t = 0; t < nbSets; ++t) onAll += expected.count({e.lo, e.hi, t}) ? 1 : 0;
        EXPECT_LT(onAll, nbSets) << text(pairs);
      }
    }
    EXPECT_EQ(perPosition, expected) << text(pairs);
    EXPECT_EQ(fields.hasExclusions(), !expected.empty());

    // The tables against a scan of the pairs, and the insertion test
    // against a scan over a random content.
    for (std::uint32_t v = 0; v < nbValues; ++v) {
      // A multiset keeps repetitions, so a partner listed twice in the table would show up; a
      // plain set would hide it.
      std::multiset<std::uint32_t> global;
      for (const ValueExclusion& e : pairs) {
        if (e.scope != nbSets) continue;
        // Each pair counts for both of its values: (2, 5) gives partner 5 to value 2 and partner 2
        // to value 5.
        if (e.lo == v) global.insert(static_cast<std::uint32_t>(e.hi));
        if (e.hi == v) global.insert(static_cast<std::uint32_t>(e.lo));
      }
      const std::span<const std::uint32_t> g = fields.globalExclusions(v);
      EXPECT_EQ(std::multiset<std::uint32_t>(g.begin(), g.end()), global) << "value " << v;
      for (std::uint32_t t = 0; t < nbSets; ++t) {
        std::multiset<std::uint32_t> local;
        for (const ValueExclusion& e : pairs) {
          // Only the pairs recorded for this very position count here. Those valid for all sets
          // belong to the global table and must not be repeated in the local one.
          if (e.scope != t) continue;
          if (e.lo == v) local.insert(static_cast<std::uint32_t>(e.hi));
          if (e.hi == v) local.insert(static_cast<std::uint32_t>(e.lo));
        }
        const std::span<const std::uint32_t> c = fields.collectionExclusions(v, t);
        EXPECT_EQ(std::multiset<std::uint32_t>(c.begin(), c.end()), local) << "value " << v << " set " << t;
      }
    }
    for (int draw = 0; draw < 20; ++draw) {
      const std::uint32_t t = rng() % nbSets;
      std::vector<bool> held(nbValues);
      for (std::uint32_t v = 0; v < nbValues; ++v) held[v] = rng() % 3 == 0;
      // One or two values are inserted. They may be equal or already held, as the draws are
      // independent.
      std::vector<std::uint32_t> inserted{static_cast<std::uint32_t>(rng() % nbValues)};
      if (rng() % 2) inserted.push_back(static_cast<std::uint32_t>(rng() % nbValues));
      bool ok = true;
      for (const std::uint32_t v : inserted) {
        for (std::uint32_t w = 0; w < nbValues; ++w) {
          // Inserted values are weighed against those held, not against each other. A value that
          // is already held gives the key (v, v), which is never generated, so inserting it again
          // is no conflict.
          if (held[w] && expected.count({std::min(v, w), std::max(v, w), t})) ok = false;
        }
      }
      // The range is checked before the lookup because held has exactly nbValues entries and the
      // argument is a signed value.
      const auto holds = [&](std::int64_t w) { return w >= 0 && w < std::int64_t{nbValues} && held[w]; };
      EXPECT_EQ(fields.groupIndexes().canInsertAll(inserted, t, true, holds), ok) << "draw " << draw;
    }
  }
}

}  // namespace vorlan::value_exclusions_test
