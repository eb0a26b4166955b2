/*
 * Checks how single entries, each a collection with bounds on its number of types, a type function
 * and an all-different flag, are grouped into one type per type function. The entries are fed to
 * the detection together with a small hand-built model, and the resulting types, per-collection
 * counts and totals are compared with tables. Further tests cover the text report and the
 * verbosity from which it is traced.
 */
#include "localsearch/collections/patterns/TypesFixedFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/kernel/IntersectionModel.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {
namespace types_fixed_fields_test {

using testing_intersection::IntersectionContext;
using testing_intersection::kInt;
using testing_intersection::Row;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns a maker rather than a structure; the lambda copies its arguments, so it can run after
// this call has returned. The number of values and the size limit are separate: list B has 5
// values but holds at most 3.
template <class S>
testing_at::StructureMaker collection(NodeIndex node, std::uint32_t n, std::int64_t maxSize) {
  return [=]() -> std::unique_ptr<NodeStructure> {
    auto s = std::make_unique<S>();
    s->node = node;
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = maxSize;
    return s;
  };
}

// Set A (0, 4 values, size limit 4) in family 3, list B (1, 5 values, size
// limit 3), set C (2, 3 values, size limit 3); W = [7, 7, 8, 9, 9];
// f (7) and g (14) look an element up in W; h (11) adds a decision to it.
constexpr NodeIndex A = 0, B = 1, C = 2, kFamily = 3, kW = 4, f = 7, h = 11, g = 14;

// A row's position is its node index, and operands refer to those positions: row 6 looks up array
// 4 at argument 5, and row 7 is the function f over it. Inserting a row would shift these numbers
// and the constants above.
std::vector<Row> modelRows() {
  // The family has A as its only member, so a type names kFamily exactly when A is among its
  // collections.
  auto family = []() -> std::unique_ptr<NodeStructure> {
    auto s = std::make_unique<NodeCollectionFamilyStructure>();
    s->node = kFamily;
    s->nbValues = 4;
    s->globalOccurrence = DoubleInterval{0, 2};
    return s;
  };
  return {
      {kind::kSet, kInt, 0, 3, {}, {}, collection<NodeSetStructure>(A, 4, 4)},
      {kind::kList, kInt, 0, 4, {}, {}, collection<NodeListStructure>(B, 5, 3)},
      {kind::kSet, kInt, 0, 2, {}, {}, collection<NodeSetStructure>(C, 3, 3)},
      {kind::kCollectionFamily, kInt, 0, 3, {A}, {}, family},
      {kind::kConstArray, kInt, 7, 9, {}, {7, 7, 8, 9, 9}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kAt, kInt, 7, 9, {kW, 5}},
      {kind::kFunction, kInt, 7, 9, {5, 6}},
      {kind::kInteger, kInt, 0, 3},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kSum, kInt, -kInf, kInf, {9, 8}},
      {kind::kFunction, kInt, -kInf, kInf, {9, 10}},
      {kind::kFunArg, kInt, -kInf, kInf},
      {kind::kAt, kInt, 7, 9, {kW, 12}},
      {kind::kFunction, kInt, 7, 9, {12, 13}},
  };
}

// The position of a collection decision (lists first, then sets).
std::uint32_t positionOf(const IntersectionContext& m, NodeIndex collection) {
  // The detected types store bounds and flags by this position, not by node index.
  return m.kernel->aggregate(KernelAggregate::ListAndSetDecisions).indexOf(collection);
}

struct Entry {
  NodeIndex collection;
  double lower, upper;
  NodeIndex function;
  bool allDifferent;
};

// The vectors bounds and allDifferent run parallel to collections here, while the detected type
// has a slot for each collection decision of the model.
struct Expected {
  NodeIndex function;  // for the reading of the case only
  std::vector<NodeIndex> collections;
  std::vector<double> typeOfElement;
  std::vector<std::pair<double, double>> bounds;  // in collection order
  std::vector<bool> allDifferent;                 // in collection order
  std::vector<NodeIndex> families;
};

struct TypeCase {
  const char* name;
  std::vector<Entry> entries;
  std::vector<Expected> types;
  std::uint32_t upperBoundConstraints, allDifferentConstraints;
  double maxUpperBound;
  std::vector<std::uint64_t> typeCounts;  // of A, B, C
};

TEST(TypesFixedFieldsTest, EntriesGroupIntoTypesByTypeFunction) {
  // Prefixes of W. A type's table is as long as the largest domain among its collections: 5 with
  // B, 4 with A but not B, 3 with C alone.
  const std::vector<double> w5 = {7, 7, 8, 9, 9}, w4 = {7, 7, 8, 9}, w3 = {7, 7, 8};
  // Two entries of one collection intersect: [0, 3] and [1, 2] give [1, 2]. An upper bound
  // constrains when it is below the size limit, so 2 on A counts but 4 does not. Function h reads
  // a decision, so its element types are not fixed and it gives no type. Types follow the index of
  // their function: f (7) comes before g (14) even when g's entry is added first. There the bounds
  // 2 on C under f, and 1 on C and 1 on A under g, make 3 constraints.
  const std::vector<TypeCase> cases = {
      {"no entry", {}, {}, 0, 0, 0, {0, 0, 0}},
      {"one type over two collections",
       {{A, 0, 2, f, false}, {B, 1, 2, f, true}},
       {{f, {A, B}, w5, {{0, 2}, {1, 2}}, {false, true}, {kFamily}}},
       2, 1, 2, {1, 1, 0}},
      {"two entries of one collection merge: intersected bounds, or-ed flags",
       {{A, 0, 3, f, false}, {A, 1, 2, f, true}},
       {{f, {A}, w4, {{1, 2}}, {true}, {kFamily}}},
       1, 1, 2, {1, 0, 0}},
      {"once empty, the merged interval stays as it is",
       {{A, 0, 3, f, false}, {A, 2, 1, f, false}, {A, 0, 9, f, false}},
       {{f, {A}, w4, {{2, 1}}, {false}, {kFamily}}},
       1, 0, 0, {1, 0, 0}},
      {"a type function reading a decision gives no type", {{A, 0, 2, h, true}, {C, 0, 1, h, false}}, {}, 0, 0, 0,
       {0, 0, 0}},
      {"an upper bound at the size limit constrains nothing", {{A, 0, 4, f, false}},
       {{f, {A}, w4, {{0, 4}}, {false}, {kFamily}}}, 0, 0, 4, {1, 0, 0}},
      {"negative and empty bounds leave the largest upper bound at 0",
       {{A, -3, -1, f, false}, {C, 2, 1, f, false}},
       {{f, {A, C}, w4, {{-3, -1}, {2, 1}}, {false, false}, {kFamily}}},
       2, 0, 0, {1, 0, 1}},
      {"a collection of two type functions is in two types and counts twice",
       {{C, 0, 1, g, true}, {C, 0, 2, f, false}, {A, 0, 1, g, false}},
       {{f, {C}, w3, {{0, 2}}, {false}, {}}, {g, {A, C}, w4, {{0, 1}, {0, 1}}, {false, true}, {kFamily}}},
       2 + 1, 1, 2, {1, 0, 2}},
      {"an entry naming no collection decision is dropped", {{kW, 0, 1, f, true}, {C, 0, 1, f, false}},
       {{f, {C}, w3, {{0, 1}}, {false}, {}}}, 1, 0, 1, {0, 0, 1}},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectionContext m(modelRows());
    TypedCollectionConstraints in;
    for (const Entry& e : c.entries) in.add(e.collection, e.lower, e.upper, e.function, e.allDifferent);
    TypesFixedFields out;
    detectTypesFixedFields(out, *m.dag, in);
    ASSERT_EQ(out.types.size(), c.types.size());
    // Recomputed from the expected counts, so the table needs no separate column for the maximum
    // per collection.
    std::uint64_t most = 0;
    for (std::size_t t = 0; t < c.types.size(); ++t) {
      const TypeFixedFields& type = *out.types[t];
      const Expected& x = c.types[t];
      EXPECT_EQ(type.id, t);
      EXPECT_EQ(type.collections, x.collections);
      EXPECT_EQ(type.typeOfElement, x.typeOfElement);
      EXPECT_EQ(type.families, x.families);
      // One slot for each of A, B and C, even when the type covers fewer of them.
      ASSERT_EQ(type.bounds.size(), 3u);
      for (std::size_t k = 0; k < x.collections.size(); ++k) {
        const NodeIndex col = x.collections[k];
        EXPECT_EQ(type.bounds[positionOf(m, col)], x.bounds[k]) << "collection " << col;
        EXPECT_EQ(type.allDifferent[positionOf(m, col)], x.allDifferent[k]) << "collection " << col;
        // A collection is constrained by its all-different flag or by an upper bound below its
        // size limit; either is enough. C with bound 2 and limit 3 is constrained, A with bound 4
        // and limit 4 is not.
        EXPECT_EQ(type.constrains(col), x.allDifferent[k] || collectionSizeLimit(*m.kernel, col) > x.bounds[k].second);
      }
      for (NodeIndex other : {A, B, C}) {
        if (std::find(x.collections.begin(), x.collections.end(), other) != x.collections.end()) continue;
        // Slots of collections outside the type hold (0, 0). Membership is told by the list of
        // collections, so this pair is not a limit of zero types.
        EXPECT_EQ(type.bounds[positionOf(m, other)], (std::pair<double, double>{0, 0}));
        EXPECT_FALSE(type.allDifferent[positionOf(m, other)]);
      }
    }
    for (NodeIndex col : {A, B, C}) {
      // Indexing the table by node works because A, B and C are nodes 0, 1 and 2.
      EXPECT_EQ(out.typeCountOf(col), c.typeCounts[col]) << "collection " << col;
      most = std::max(most, c.typeCounts[col]);
    }
    EXPECT_EQ(out.maxTypesPerCollection, most);
    EXPECT_EQ(out.nbUpperBoundConstraints, c.upperBoundConstraints);
    EXPECT_EQ(out.nbAllDifferentConstraints, c.allDifferentConstraints);
    EXPECT_EQ(out.maxUpperBound, c.maxUpperBound);
  }
}

class TextHandler final : public TraceHandler {
public:
  // The text is taken by its length, without relying on a terminator.
  void write(const char* text, std::int32_t length) override { out.append(text, static_cast<std::size_t>(length)); }
  std::string out;
};

std::string untagged(std::string text) {
  // Erases the 8 characters of the tag at each hit until none is found.
  for (std::size_t at; (at = text.find("<ls...> ")) != std::string::npos;) text.erase(at, 8);
  return text;
}

// Type 0 is f over A and B, type 1 is g over A and C. A is in both, so its two bounds are counted
// separately.
TEST(TypesFixedFieldsTest, TheReportCountsTypesAndListsTheBoundsOfTheConstrainedCollections) {
  IntersectionContext m(modelRows());
  TypedCollectionConstraints in;
  in.add(A, 0, 2, f, false);
  in.add(B, 1, 3, f, true);  // at B's size limit: unconstrained by bound
  in.add(C, 0, 1, g, false);
  in.add(A, 0, 1, g, false);
  TypesFixedFields out;
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Ls) = {2, &handler};
  {
    ScopedTraceContext scope(&context);
    detectTypesFixedFields(out, *m.dag, in);
  }
  // Three upper bounds constrain: 2 on A under f, and 1 on both A and C under g. B's bound 3
  // equals its size limit, so B is listed as unconstrained despite its all-different flag, and its
  // 3 stays out of the printed upper bounds. A single distinct bound is printed alone, as in [ 2
  // ].
  const std::string report =
      "[TypesFixedFields]\n"
      "- Nb TypeFixedFields detected: 2\n"
      "- Nb all different constraints detected: 1\n"
      "- Nb upper bound constraints detected: 3\n"
      "\n"
      "  ¤ TypeFixedFields 0:\n"
      "   - Nb collections : 2\n"
      "   - Nb unconstrained collections: 1\n"
      "   - Upper bounds € [ 2 ]\n"
      "  ¤ TypeFixedFields 1:\n"
      "   - Nb collections : 2\n"
      "   - Nb unconstrained collections: 0\n"
      "   - Upper bounds € [ 1 ]\n";
  EXPECT_EQ(out.report(false), report);
  EXPECT_EQ(untagged(handler.out), "\n" + report + "\n");
  // Unequal upper bounds get a histogram with the details.
  EXPECT_EQ(out.report(true), report);
  // Bounds 1 on A and 2 on C are both below the size limits and differ, which gives the range [ 1,
  // 2 ] and something for a histogram to show.
  TypedCollectionConstraints unequal;
  unequal.add(A, 0, 1, f, false);
  unequal.add(C, 0, 2, f, false);
  TypesFixedFields other;
  detectTypesFixedFields(other, *m.dag, unequal);
  // The histogram depends on the argument as well as on unequal bounds: the short report leaves it
  // out.
  EXPECT_EQ(other.report(false).find("Histogram repartition"), std::string::npos);
  EXPECT_NE(other.report(true).find("   - Upper bounds € [ 1, 2 ]\n   " ), std::string::npos) << other.report(true);
  EXPECT_NE(other.report(true).find("Histogram repartition"), std::string::npos);
}

TEST(TypesFixedFieldsTest, NoEntryReportsZerosFromVerbosityTwoOnly) {
  // At verbosity 1 the trace stays empty; at 2 the three totals are written as zeros, with no
  // section for a type after them.
  for (std::int32_t verbosity : {1, 2}) {
    IntersectionContext m(modelRows());
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    ScopedTraceContext scope(&context);
    TypesFixedFields out;
    detectTypesFixedFields(out, *m.dag, {});
    EXPECT_TRUE(out.types.empty());
    // The count can be queried even when no type was detected, and is then 0.
    EXPECT_EQ(out.typeCountOf(A), 0u);
    EXPECT_EQ(untagged(handler.out), verbosity < 2 ? ""
                                                   : "\n[TypesFixedFields]\n- Nb TypeFixedFields detected: 0\n"
                                                     "- Nb all different constraints detected: 0\n"
                                                     "- Nb upper bound constraints detected: 0\n\n\n");
  }
}

}  // namespace types_fixed_fields_test
}  // namespace vorlan
