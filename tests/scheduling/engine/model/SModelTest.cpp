/*
 * Checks how an engine model sets itself up, numbers and owns its objects, shares constants, and
 * lists the variables it creates; the last tests turn to views and to interval domains. The small
 * classes at the top register further objects, throw while being constructed or log their
 * destruction, which makes registration and teardown visible from outside. The tests build their
 * own models and hold plain pointers into them, valid only while the model lives. A new model
 * already has nine objects, so the first one a test adds gets id 9, and the expected ids and
 * totals start from there.
 */
#include "scheduling/engine/model/SModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "../STestModel.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// Small object classes for the registration and destruction tests.

// Records the destruction of objects and listeners, in order.
struct SModelTestLog {
  // Destructors append here, so a log has to be declared before the model whose objects write to
  // it and must outlive that model.
  std::vector<std::string> entries;
};

class SModelTestLeaf final : public SObject {
 public:
  // The log is borrowed, not owned. Tests that do not look at destruction leave it null, and the
  // destructor then writes nothing.
  SModelTestLeaf(SModel& owner, std::string leafName, SModelTestLog* destroyLog = nullptr)
      : SObject(owner), name(std::move(leafName)), log(destroyLog) {}
  ~SModelTestLeaf() override {
    if (log != nullptr) log->entries.push_back(name);
  }
  SCategory category() const override { return SCategory::Constant; }
  std::string print(bool /*verbose*/) const override { return name; }

  std::string name;
  SModelTestLog* log;
};

// Registers a leaf while it is constructed; registersLast as asked.
class SModelTestComposite final : public SObject {
 public:
  // The inner registerObject call runs while the outer one is still constructing this object. The
  // model thus has to place two objects whose registrations overlap, which is the situation
  // RegistrationPlacesObjectsByTheirRule needs.
  SModelTestComposite(SModel& owner, bool last) : SObject(owner), appendLast(last) {
    leaf = owner.registerObject<SModelTestLeaf>("inner");
  }
  // False places the composite ahead of its leaf, true places it behind.
  bool registersLast() const override { return appendLast; }
  SCategory category() const override { return SCategory::Constraint; }
  std::string print(bool /*verbose*/) const override { return "composite"; }

  bool appendLast;
  SModelTestLeaf* leaf = nullptr;
};

class SModelTestThrowing final : public SObject {
 public:
  // The exception comes after the SObject base has been constructed with the owner, so the test
  // covers a registration that fails halfway and not one that never started.
  explicit SModelTestThrowing(SModel& owner) : SObject(owner) { throw std::runtime_error("refused"); }
  SCategory category() const override { return SCategory::Constant; }
  std::string print(bool /*verbose*/) const override { return "never"; }
};

// An expression whose result is a variable made beforehand.
class SModelTestExpr final : public SExpr {
 public:
  // The result variable belongs to the model and is only pointed to; the expression hands it back
  // through resultVar.
  SModelTestExpr(SModel& owner, SVar* result) : SExpr(owner), result_(result) {}
  SExprType exprType() const override { return SExprType::Integer; }
  int exprKind() const override { return 0; }
  SVar* resultVar() const override { return result_; }
  std::string print(bool /*verbose*/) const override { return "expr"; }

 private:
  SVar* result_;
};

class SModelTestListener final : public SListener {
 public:
  SModelTestListener(std::string listenerName, SModelTestLog* destroyLog) : name(std::move(listenerName)), log(destroyLog) {}
  // Unlike the leaf, a listener writes without checking for null, so it must be given a log, and
  // one that outlives it.
  ~SModelTestListener() override { log->entries.push_back(name); }
  bool call() override { return false; }
  std::string print() const override { return name; }

  std::string name;
  SModelTestLog* log;
};

// A view of a given kind over an integer variable, the identity otherwise:
// stands for the interval views, whose classes come with intervals.
class SModelTestKindView final : public SIntegerVarProxyArith {
 public:
  // The kind is a constructor argument, so one class can stand for any kind number the view-form
  // queries have to tell apart.
  SModelTestKindView(SModel& owner, SIntegerVar& x, int viewKind) : SIntegerVarProxyArith(owner, x), kind_(viewKind) {}
  int proxyKind() const override { return kind_; }
  // This and the following overrides pass straight to the viewed variable without shifting or
  // scaling, so only the reported kind separates the view from x.
  SIntRange getRange() const override { return x_->getRange(); }
  std::int64_t getMin() const override { return x_->getMin(); }
  std::int64_t getMax() const override { return x_->getMax(); }
  bool minChanged() const override { return x_->minChanged(); }
  bool maxChanged() const override { return x_->maxChanged(); }
  std::int64_t getLastMin() const override { return x_->getLastMin(); }
  std::int64_t getLastMax() const override { return x_->getLastMax(); }
  std::int64_t getSavedMin() const override { return x_->getSavedMin(); }
  std::int64_t getSavedMax() const override { return x_->getSavedMax(); }
  bool setRange(std::int64_t lo, std::int64_t hi) override { return x_->setRange(lo, hi); }
  bool setMin(std::int64_t v) override { return x_->setMin(v); }
  bool setMax(std::int64_t v) override { return x_->setMax(v); }
  std::string print(bool /*verbose*/) const override { return "kindview"; }

 private:
  int kind_;
};

// 64-bit FNV-1a over the bytes of the value as they lie in memory (the
// platforms built for are little-endian, so lowest byte first).
template <class T>
std::uint64_t sModelTestFnv(T value) {
  unsigned char bytes[sizeof(T)];
  // Copying the bytes reads the value's memory without breaking the aliasing rules, which a cast
  // to another pointer type could do for a double.
  std::memcpy(bytes, &value, sizeof(T));
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char b : bytes) {
    // The exclusive or has to come before the multiplication; the other order is FNV-1, a
    // different hash. The product wraps modulo 2^64, which is well defined for unsigned numbers.
    h ^= b;
    h *= 1099511628211ULL;
  }
  return h;
}

// ---------------------------------------------------------------------------
// Construction.

TEST(SModelTest, FreshModelHoldsTheNineFixedObjectsInOrder) {
  SModel model;
  // The loops below index model.objects by position, so a wrong size must stop the test here.
  ASSERT_EQ(model.objects.size(), 9u);
  const std::vector<SObject*> expected = {model.logNet,       model.precNet,       model.disjNet,
                                          model.objective,    model.objectiveCut,  model.decGraph,
                                          model.absentInteger, model.absentFloat, model.absentInterval};
  // Both the address and the id are checked, because other expectations rely on an object's id
  // being its position: the objective is o3 and its cut c4 in listings.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NE(expected[i], nullptr) << "fixed object " << i;
    EXPECT_EQ(model.objects[i].get(), expected[i]) << "position " << i;
    EXPECT_EQ(model.objects[i]->id, i) << "id " << i;
  }

  const std::vector<SCategory> categories = {SCategory::Constraint, SCategory::Constraint, SCategory::Constraint,
                                             SCategory::Objective,  SCategory::Constraint, SCategory::DecisionGraph,
                                             SCategory::Variable,   SCategory::Variable,   SCategory::Variable};
  for (std::size_t i = 0; i < categories.size(); ++i) EXPECT_EQ(model.objects[i]->category(), categories[i]) << i;

  // The codes are compared as plain numbers, so renumbering a class fails here even when the code
  // using it still compiles.
  EXPECT_EQ(model.logNet->classCode(), 4);
  EXPECT_EQ(model.precNet->classCode(), 5);
  EXPECT_EQ(model.disjNet->classCode(), 6);
  EXPECT_EQ(model.objectiveCut->classCode(), 3);
  EXPECT_EQ(model.objectiveCut->objective, model.objective);
  EXPECT_EQ(model.objectiveCut->pending, 0);
  EXPECT_EQ(model.objectiveCut->strict, 0);
  EXPECT_TRUE(model.objective->terms.empty());
  EXPECT_EQ(model.absentInteger->type(), SVarType::Integer);
  EXPECT_EQ(model.absentInteger->kind(), SIntegerKind::Absent);
  EXPECT_EQ(model.absentFloat->type(), SVarType::Float);
  EXPECT_EQ(model.absentFloat->kind(), SFloatKind::Absent);
  EXPECT_EQ(model.absentInterval->type(), SVarType::Interval);

  // Which objects take part in save and restore.
  EXPECT_TRUE(model.logNet->isDynamic());
  EXPECT_TRUE(model.precNet->isDynamic());
  EXPECT_FALSE(model.disjNet->isDynamic());
  EXPECT_TRUE(model.decGraph->isDynamic());
  EXPECT_FALSE(model.absentInteger->isDynamic());
  EXPECT_FALSE(model.absentFloat->isDynamic());

  // The three networks precede the objective cut. addExpression appends behind these four entries.
  EXPECT_EQ(model.constraints, (std::vector<SConstraint*>{model.logNet, model.precNet, model.disjNet,
                                                          model.objectiveCut}));
  EXPECT_EQ(model.stopConflict, static_cast<SObject*>(model.absentInteger));
  EXPECT_TRUE(model.staticObjects.empty());
  EXPECT_TRUE(model.listeners.empty());
}

TEST(SModelTest, FreshModelListsOnlyTheAbsentInterval) {
  SModel model;
  ASSERT_EQ(model.intervalVars.size(), 1u);
  SIntervalVar* interval = model.intervalVars[0];
  EXPECT_EQ(interval, model.absentInterval);
  EXPECT_EQ(interval->intervalIndex, 0u);
  // Absence alone makes the interval fixed. It is not failed, because a failure needs an interval
  // that is present and absent at once.
  EXPECT_TRUE(interval->isAbsent());
  EXPECT_FALSE(interval->isPresent());
  EXPECT_TRUE(interval->isFixed());
  EXPECT_FALSE(interval->isFailed());
  EXPECT_TRUE(interval->hasFlag(sflag::kListed));
  EXPECT_FALSE(interval->hasFlag(sflag::kDecision));
  const SIntervalDomain& d = interval->domain;
  // All six bounds are 0, so the interval carries no range that code could mistake for a real one.
  EXPECT_EQ(std::vector<std::int64_t>({d.startMin, d.startMax, d.endMin, d.endMax, d.lengthMin, d.lengthMax}),
            std::vector<std::int64_t>(6, 0));
  EXPECT_EQ(interval->print(false), "v8");
  EXPECT_EQ(interval->print(true), "v8 e0 interval(absent)");

  EXPECT_TRUE(model.integerVars.empty());
  EXPECT_TRUE(model.boolVars.empty());
  EXPECT_TRUE(model.enumVars.empty());
  EXPECT_TRUE(model.floatVars.empty());
  EXPECT_TRUE(model.listVars.empty());
  EXPECT_TRUE(model.setVars.empty());
  EXPECT_TRUE(model.functionVars.empty());
  // The absent interval is the only listed variable and counts as fixed, so a model without
  // created variables already answers true.
  EXPECT_TRUE(model.allVariablesFixed());
}

TEST(SModelTest, FreshModelStartsWithTheStatedValues) {
  SModel model;
  // The comparison is with the whole flag word, so any further flag set at construction would fail
  // here as well.
  EXPECT_EQ(model.flags, SModel::kSuspended);
  EXPECT_EQ(model.rootFlags, 0);
  EXPECT_EQ(model.options, SModel::kHandleTriangularInequality);
  // -1 is not the index of any bucket, which agrees with the buckets all being empty below.
  EXPECT_EQ(model.topBucket, -1);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(model.propagationSteps, 0u);
  EXPECT_EQ(model.randomSeed, 1u);
  EXPECT_EQ(model.maxSizeTriangleIneqCheck, 1000);
  EXPECT_EQ(model.stopRequested, 0);
  EXPECT_TRUE(model.queue.empty());
  for (const auto& bucket : model.buckets) EXPECT_TRUE(bucket.empty());
  EXPECT_FALSE(model.absentInterval->hasFlag(sflag::kQueued));
  EXPECT_TRUE(model.absentInterval->savedDomain.absent);

  EXPECT_EQ(model.scratchInteger, (SIntegerState{0, 0, kSMinusInf, kSPlusInf}));
  EXPECT_EQ(model.scratchBool, (SBoolState{0, 0, 0, 0}));
  EXPECT_EQ(model.scratchFloat, (SFloatState{0, 0, -kSInf, kSInf}));
  EXPECT_NE(model.scratchEnum, nullptr);

  EXPECT_TRUE(model.integerConstants.empty());
  EXPECT_TRUE(model.floatConstants.empty());
  // Only a lower bound is checked, since the standard library may round a requested number of
  // buckets up.
  EXPECT_GE(model.integerConstants.bucket_count(), 8u);
  EXPECT_GE(model.floatConstants.bucket_count(), 8u);
  EXPECT_FLOAT_EQ(model.integerConstants.max_load_factor(), 1.0f);
  EXPECT_FLOAT_EQ(model.floatConstants.max_load_factor(), 1.0f);
}

TEST(SModelTest, FreshNetworksAndDecisionGraphAreEmptyAndPrintNothing) {
  SModel model;
  EXPECT_EQ(model.precNet->active, 0);
  // The model's absent interval is the only one: its start and end nodes
  // and its two length arcs, none of which is a listed precedence.
  ASSERT_EQ(model.precNet->nodes.size(), 2u);
  EXPECT_EQ(model.precNet->nodes[0].get(), static_cast<SPrecNetNode*>(model.absentInterval->startNode));
  EXPECT_EQ(model.precNet->nodes[1].get(), static_cast<SPrecNetNode*>(model.absentInterval->endNode));
  EXPECT_EQ(model.precNet->arcs.size(), 2u);
  EXPECT_EQ(model.precNet->network.nodes().size(), 2u);
  // Length arcs take part in the network without being listed, which is why the verbose text of
  // the network checked below stays empty.
  for (const auto& arc : model.precNet->arcs) EXPECT_FALSE(arc->isListed());
  EXPECT_TRUE(model.decGraph->nodes.empty());
  // Short forms name the object; verbose forms list entries, of which an
  // empty network has none, so the model listing shows no line for it.
  EXPECT_EQ(model.logNet->print(false), "c0");
  EXPECT_EQ(model.precNet->print(false), "c1");
  EXPECT_EQ(model.disjNet->print(false), "c2");
  for (SConstraint* network : {static_cast<SConstraint*>(model.logNet), static_cast<SConstraint*>(model.precNet),
                               static_cast<SConstraint*>(model.disjNet)}) {
    EXPECT_EQ(network->print(true), "") << network->print(false);
  }
  // The graph has one text, whatever the form asked.
  EXPECT_EQ(model.decGraph->print(false), "Decisions:\n");
  EXPECT_EQ(model.decGraph->print(true), "Decisions:\n");
}

TEST(SModelTest, DecisionGraphPrintsItsDecisionsNodesAndArcs) {
  SModel model;
  scheduling::SDecGraph& graph = *model.decGraph;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 3);
  // The graph is put together by hand, so each node needs its index set: it is what prints as n0,
  // n1 and n2.
  for (std::uint32_t k = 0; k < 3; ++k) {
    graph.nodes.push_back(std::make_unique<scheduling::SDecNode>());
    graph.nodes.back()->index = k;
  }
  // The first decision keeps its default index and prints as d0. The second is given index 1
  // below, or it would print as d0 too.
  graph.decisions.push_back(std::make_unique<scheduling::SIntegerVDec>(x));
  graph.decisions.push_back(std::make_unique<scheduling::SFixSoftDec>());
  graph.decisions[1]->index = 1;
  auto& nodes = graph.nodes;
  // Successors and decisions are plain pointers. The graph's own lists keep the nodes and
  // decisions alive, so these must point only into that same graph.
  nodes[0]->successors = {nodes[1].get(), nodes[2].get()};
  nodes[1]->successors = {nodes[2].get()};
  nodes[1]->decisions = {graph.decisions[0].get()};
  nodes[2]->decisions = {graph.decisions[1].get()};
  const std::string name = x->print(false);
  // Decisions come first, then nodes, then arcs grouped by their source node. Node 0 has no
  // decision and prints {}, and its two successors give two arc lines before the one of node 1.
  EXPECT_EQ(graph.print(true), "Decisions:\n   d0 V_" + name + "\n   d1 FS\n D n0\t{}\n D n1\t{d0}\n D n2\t{d1}\n" +
                                   " D \tn0 --> n1\n D \tn0 --> n2\n D \tn1 --> n2\n");
}

// ---------------------------------------------------------------------------
// Constants.

TEST(SModelTest, ConstantHashesAreFnv1aOfTheEightBytes) {
  // Reference values computed independently of the engine.
  const std::vector<std::pair<std::int64_t, std::uint64_t>> integerCases = {
      {0, 12161962213042174405ULL},
      {1, 9929646806074584996ULL},
      {-1, 10157053723145373757ULL},
      {42, 18391255480883862255ULL},
      {std::numeric_limits<std::int64_t>::max(), 10157194460633784765ULL},
      {std::numeric_limits<std::int64_t>::min(), 12161821475553763397ULL},
  };
  for (const auto& [value, hash] : integerCases) {
    // The engine's hash and the helper are both held against the same literal, so the two cannot
    // agree merely by sharing a mistake.
    EXPECT_EQ(SIntegerKeyHash{}(value), hash) << value;
    EXPECT_EQ(sModelTestFnv(value), hash) << value;
  }
  // 0.0 has eight zero bytes and so hashes like the integer 0. -0.0 differs from it in the sign
  // bit but compares equal, and equal keys must have equal hashes, so both need the same value.
  const std::vector<std::pair<double, std::uint64_t>> floatCases = {
      {0.0, 12161962213042174405ULL},
      {-0.0, 12161962213042174405ULL},
      {1.5, 12291987159633788032ULL},
      {-2.25, 12164086469507499607ULL},
      {kSInf, 12299657352750674168ULL},
  };
  for (const auto& [value, hash] : floatCases) EXPECT_EQ(SFloatKeyHash{}(value), hash) << value;
  // Away from zero the float hash is the byte hash of the double.
  for (double v : {3.0, -7.125, 1e300, -kSInf}) EXPECT_EQ(SFloatKeyHash{}(v), sModelTestFnv(v)) << v;
}

TEST(SModelTest, IntegerConstantIsMadeOnceAndRegistered) {
  SModel model;
  SIntegerConstantVar* five = model.getIntegerConstant(5);
  ASSERT_NE(five, nullptr);
  // The second request must find the first object. Sharing lets code compare constants by address.
  EXPECT_EQ(model.getIntegerConstant(5), five);
  SIntegerConstantVar* minusFive = model.getIntegerConstant(-5);
  EXPECT_NE(minusFive, five);
  EXPECT_EQ(five->value, 5);
  EXPECT_EQ(minusFive->value, -5);
  // Nine fixed objects and two constants; the repeated request for 5 added nothing.
  ASSERT_EQ(model.objects.size(), 11u);
  EXPECT_EQ(model.objects[9].get(), five);
  EXPECT_EQ(five->id, 9u);
  EXPECT_EQ(minusFive->id, 10u);
  EXPECT_EQ(model.integerConstants.size(), 2u);
  for (SObject* c : {static_cast<SObject*>(five), static_cast<SObject*>(minusFive)}) {
    EXPECT_FALSE(c->hasFlag(sflag::kDecision));
    EXPECT_FALSE(c->hasFlag(sflag::kListed));
  }
  // Many values: each one object, found again after the map grew.
  std::vector<SIntegerConstantVar*> made;
  for (std::int64_t v = 100; v < 140; ++v) made.push_back(model.getIntegerConstant(v));
  // The second pass only looks values up. If growing the map lost or replaced an entry, a pointer
  // would differ here, and the total of 11 + 40 = 51 would be exceeded.
  for (std::int64_t v = 100; v < 140; ++v) EXPECT_EQ(model.getIntegerConstant(v), made[static_cast<std::size_t>(v - 100)]);
  EXPECT_EQ(model.objects.size(), 51u);
  EXPECT_LE(model.integerConstants.load_factor(), 1.0f);
}

TEST(SModelTest, FloatConstantsShareZeroAndNeverFindNaN) {
  SModel model;
  SFloatConstantVar* zero = model.getFloatConstant(0.0);
  // Asking for -0.0 after 0.0 returns the same object, which works only because the hash treats
  // the two alike.
  EXPECT_EQ(model.getFloatConstant(-0.0), zero);
  EXPECT_EQ(model.getFloatConstant(0.0), zero);
  SFloatConstantVar* half = model.getFloatConstant(0.5);
  EXPECT_NE(half, zero);
  EXPECT_EQ(model.getFloatConstant(0.5), half);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is not equal to itself, so a lookup cannot find an earlier one and each request makes a
  // new object. The total is thus 9 fixed objects, zero, half and two NaN constants, 13 in all.
  SFloatConstantVar* nanA = model.getFloatConstant(nan);
  SFloatConstantVar* nanB = model.getFloatConstant(nan);
  EXPECT_NE(nanA, nanB);
  EXPECT_TRUE(std::isnan(nanA->value));
  EXPECT_EQ(model.objects.size(), 13u);
  for (SObject* c : {static_cast<SObject*>(zero), static_cast<SObject*>(half), static_cast<SObject*>(nanA)}) {
    EXPECT_FALSE(c->hasFlag(sflag::kDecision));
    EXPECT_FALSE(c->hasFlag(sflag::kListed));
  }
}

// ---------------------------------------------------------------------------
// Registration.

TEST(SModelTest, RegistrationPlacesObjectsByTheirRule) {
  struct Case {
    bool last;
    std::size_t compositePosition;
    std::size_t leafPosition;
  };
  // With last false the composite takes position 9 and its leaf 10; with last true the leaf is at
  // 9 and the composite at 10.
  for (const Case& c : {Case{false, 9, 10}, Case{true, 10, 9}}) {
    SModel model;
    auto* composite = model.registerObject<SModelTestComposite>(c.last);
    ASSERT_EQ(model.objects.size(), 11u) << "last " << c.last;
    EXPECT_EQ(model.objects[c.compositePosition].get(), composite) << "last " << c.last;
    EXPECT_EQ(model.objects[c.leafPosition].get(), composite->leaf) << "last " << c.last;
    // Ids stay unique and equal to positions, whatever the rule.
    for (std::size_t k = 0; k < model.objects.size(); ++k) {
      // A composite placed ahead of its leaf shows that ids follow the final positions, not the
      // order in which the constructors finished.
      EXPECT_EQ(model.objects[k]->id, k) << "last " << c.last << " position " << k;
    }
  }
  // Nested twice: the innermost object ends last.
  SModel model;
  // This leaf takes position 9. The composites are then registered one after the other and take
  // two places each: outer 10 with its leaf at 11, inner 12 with its leaf at 13.
  model.registerObject<SModelTestLeaf>("first");
  auto* outer = model.registerObject<SModelTestComposite>(false);
  auto* inner = model.registerObject<SModelTestComposite>(false);
  ASSERT_EQ(model.objects.size(), 14u);
  const std::vector<SObject*> order = {outer, outer->leaf, inner, inner->leaf};
  for (std::size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(model.objects[10 + k].get(), order[k]) << k;
    EXPECT_EQ(order[k]->id, 10 + k) << k;
  }
}

TEST(SModelTest, PlainObjectsKeepIdsEqualToPositions) {
  SModel model;
  // Leaves, a constant and a variable are mixed, so the rule is checked for objects made through
  // getIntegerConstant and createIntegerVar as well as registerObject.
  for (int i = 0; i < 5; ++i) model.registerObject<SModelTestLeaf>("leaf" + std::to_string(i));
  model.getIntegerConstant(3);
  model.createIntegerVar(true, 0, 4);
  for (std::size_t i = 0; i < model.objects.size(); ++i) EXPECT_EQ(model.objects[i]->id, i);
}

TEST(SModelTest, ConstructionThatThrowsRegistersNothing) {
  SModel model;
  EXPECT_THROW(model.registerObject<SModelTestThrowing>(), std::runtime_error);
  EXPECT_EQ(model.objects.size(), 9u);
  auto* leaf = model.registerObject<SModelTestLeaf>("after");
  // Id 9 shows that the failed attempt used up neither a position nor a number.
  EXPECT_EQ(leaf->id, 9u);
}

TEST(SModelTest, AddExpressionAppendsToConstraintsAndGivesTheResult) {
  SModel model;
  // Takes id 9, which is why the expression registered next is expected to have id 10.
  SIntegerRangeVar* result = model.createIntegerVar(false, 0, 9);
  auto* expr = model.registerObject<SModelTestExpr>(result);
  EXPECT_EQ(expr->id, 10u);
  // Registering gives the model ownership, and addExpression then puts the expression into the
  // constraint list. The five entries show that it is listed once over the two calls.
  EXPECT_EQ(model.addExpression(expr), result);
  ASSERT_EQ(model.constraints.size(), 5u);
  EXPECT_EQ(model.constraints.back(), expr);
}

TEST(SModelTest, DestructionRunsListenersThenStaticThenDynamicObjects) {
  // Declared outside the block, so the entries written while the model is destroyed can still be
  // read afterwards.
  SModelTestLog log;
  {
    SModel model;
    model.registerObject<SModelTestLeaf>("d1", &log);
    model.registerObject<SModelTestLeaf>("d2", &log);
    auto* s = model.registerObject<SModelTestLeaf>("s1", &log);
    model.registerObject<SModelTestLeaf>("d3", &log);
    model.registerObject<SModelTestLeaf>("s2", &log);
    // Move s1 and s2 into the static list (as closing does), in that order.
    for (auto it = model.objects.begin(); it != model.objects.end();) {
      if (it->get() == s || it->get()->print(false) == "s2") {
        model.staticObjects.push_back(std::move(*it));
        it = model.objects.erase(it);
      } else {
        ++it;
      }
    }
    model.addListener(std::make_unique<SModelTestListener>("l1", &log));
    model.addListener(std::make_unique<SModelTestListener>("l2", &log));
  }
  // Registration order was d1, d2, s1, d3, s2. Listeners go first, then the static list, then the
  // remaining objects, each group in its own order.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"l1", "l2", "s1", "s2", "d1", "d2", "d3"}));
}

// ---------------------------------------------------------------------------
// Creators.

TEST(SModelTest, CreateIntegerVarStoresAnEmptyRangeThatFailsAtFinish) {
  SModel model;
  // 5..3 is empty and is stored as 1..-1, the one form used for empty ranges. The creator does not
  // fail: x only becomes the conflict when finishConstruction runs, so a model can be built before
  // it is judged.
  SIntegerRangeVar* x = model.createIntegerVar(false, 5, 3);
  EXPECT_TRUE(x->isPresent());
  EXPECT_FALSE(x->isAbsent());
  EXPECT_EQ(x->getRange(), (SIntRange{1, -1}));
  EXPECT_FALSE(x->isFailed());
  x->finishConstruction();
  EXPECT_TRUE(x->isFailed());
  EXPECT_EQ(model.conflict, x);
}

TEST(SModelTest, CreateBoolVarSetsItsValueFlags) {
  SModel model;
  SIntegerBoolVar* open = model.createBoolVar(true, 0, 1);
  EXPECT_FALSE(open->isPresent());
  EXPECT_FALSE(open->isAbsent());
  EXPECT_EQ(open->getRange(), (SIntRange{0, 1}));
  // An optional and open variable has all four state flags at 0: neither its presence nor its
  // value is decided.
  EXPECT_EQ(open->current, (SBoolState{0, 0, 0, 0}));

  SIntegerBoolVar* fixedTrue = model.createBoolVar(false, 1, 1);
  EXPECT_TRUE(fixedTrue->isPresent());
  EXPECT_EQ(fixedTrue->getRange(), (SIntRange{1, 1}));
  EXPECT_TRUE(fixedTrue->isFixed());
  // Two of the four flags are set, as this variable is both known to be present and known to have
  // the value 1.
  EXPECT_EQ(fixedTrue->current, (SBoolState{1, 0, 1, 0}));
}

TEST(SModelTest, CreatorsListTheVariablesWithTheirTypedIndexes) {
  SModel model;
  std::vector<SIntegerRangeVar*> ints;
  std::vector<SIntegerBoolVar*> bools;
  std::vector<SFloatRangeVar*> floats;
  // The three kinds are created in turn, so ids and typed indexes drift apart: ints[1] has id 12
  // but integerIndex 1. Optional variables are ints 0 and 2, bool 1 and float 0.
  for (int i = 0; i < 3; ++i) {
    ints.push_back(model.createIntegerVar(i % 2 == 0, 0, 10 + i));
    bools.push_back(model.createBoolVar(i % 2 == 1, 0, 1));
    floats.push_back(model.createFloatVar(i == 0, -1.5, 2.5 + i));
  }
  EXPECT_EQ(model.integerVars, ints);
  EXPECT_EQ(model.boolVars, bools);
  EXPECT_EQ(model.floatVars, floats);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ints[i]->integerIndex, i);
    EXPECT_EQ(bools[i]->boolIndex, i);
    EXPECT_EQ(floats[i]->floatIndex, i);
    for (SObject* v : {static_cast<SObject*>(ints[i]), static_cast<SObject*>(bools[i]),
                       static_cast<SObject*>(floats[i])}) {
      EXPECT_TRUE(v->hasFlag(sflag::kListed)) << v->id;
      EXPECT_TRUE(v->hasFlag(sflag::kDecision)) << v->id;
    }
  }
  EXPECT_EQ(ints[1]->getRange(), (SIntRange{0, 11}));
  EXPECT_TRUE(ints[1]->isPresent());
  EXPECT_FALSE(ints[0]->isPresent());
  EXPECT_DOUBLE_EQ(floats[2]->getMax(), 4.5);
  // Nine fixed objects and nine created variables.
  EXPECT_EQ(model.objects.size(), 18u);
  EXPECT_EQ(model.absentInterval->intervalIndex, 0u);
}

TEST(SModelTest, AllVariablesFixedFollowsEveryTypedList) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 3);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  SFloatRangeVar* f = model.createFloatVar(false, 1.0, 2.0);
  // The model is opened before the domains change; the variables are then fixed one at a time.
  stest::openForPropagation(model);
  // One variable of each type is still open at first. The answer may turn true only after the last
  // is fixed, so a typed list that was skipped would give true too early.
  EXPECT_FALSE(model.allVariablesFixed());
  x->setRange(2, 2);
  EXPECT_FALSE(model.allVariablesFixed());
  b->setMin(1);
  EXPECT_FALSE(model.allVariablesFixed());
  f->setRange(1.5, 1.5);
  EXPECT_TRUE(model.allVariablesFixed());
  // An absent optional variable counts as fixed.
  SModel second;
  SIntegerRangeVar* y = second.createIntegerVar(true, 0, 3);
  EXPECT_FALSE(second.allVariablesFixed());
  // y still has 0..3 as its range when it becomes absent, so it is the absence and not a single
  // value that makes it count as fixed.
  y->setAbsent();
  EXPECT_TRUE(second.allVariablesFixed());
}

TEST(SModelTest, EnumCreatorsListTheirVariables) {
  SModel model;
  SIntegerEnumVar* ranged = model.createEnumVar(false, 2, 6);
  SIntegerEnumVar* optionalRanged = model.createEnumVar(true, 0, 3);
  // The set 1, 4, 9 has gaps, but getRange below reports only its outer bounds, 1..9.
  SIntegerEnumVar* fromValues = model.createEnumVarFromValues(SEnumDomain(std::vector<std::int64_t>{1, 4, 9}));
  EXPECT_EQ(model.enumVars, (std::vector<SIntegerEnumVar*>{ranged, optionalRanged, fromValues}));
  const std::vector<SIntegerEnumVar*> made = {ranged, optionalRanged, fromValues};
  // All three share one list and one index sequence, whichever of the two creators made them.
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(made[i]->enumIndex, i);
    EXPECT_TRUE(made[i]->hasFlag(sflag::kListed));
    EXPECT_TRUE(made[i]->hasFlag(sflag::kDecision));
  }
  EXPECT_TRUE(ranged->isPresent());
  EXPECT_EQ(ranged->getRange(), (SIntRange{2, 6}));
  EXPECT_FALSE(optionalRanged->isPresent());
  // Made from values: always optional, exactly the values given.
  EXPECT_FALSE(fromValues->isPresent());
  EXPECT_FALSE(fromValues->isAbsent());
  EXPECT_EQ(fromValues->getRange(), (SIntRange{1, 9}));
  EXPECT_FALSE(model.allVariablesFixed());
}

// ---------------------------------------------------------------------------
// Views: what views what, and the view-form queries.

TEST(SModelTest, ViewFormQueriesFollowTheViewKind) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 5);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 1.0);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);

  struct Case {
    const char* name;
    SVar* var;
    bool presence, interval, start, end, length;
  };
  // These cases use null, plain variables and views the engine makes itself. The presence views of
  // ordinary variables must answer to isPresenceView but not to isIntervalView.
  std::vector<Case> cases = {
      {"null", nullptr, false, false, false, false, false},
      {"range variable", x, false, false, false, false, false},
      {"float variable", f, false, false, false, false, false},
      {"constant", model.getIntegerConstant(1), false, false, false, false, false},
      {"integer presence", SIntegerVarProxyIntegerPresence::create(model, *x), true, false, false, false, false},
      {"float presence", SIntegerVarProxyFloatPresence::create(model, *f), true, false, false, false, false},
      {"not", SIntegerBoolVarProxyNot::create(model, *b), false, false, false, false, false},
      {"plus", SIntegerVarProxyCstPlus::create(model, *x, 3), false, false, false, false, false},
  };
  // The answers stand in the order of the Case fields: presence, interval, start, end, length.
  // Kind 2 is an interval's presence, 3 its start, 4 its end and 5 its length; 6 and 10 are
  // outside that group and answer false throughout.
  const std::vector<std::pair<int, std::vector<bool>>> kinds = {
      {2, {true, true, false, false, false}},   {3, {false, true, true, false, false}},
      {4, {false, true, false, true, false}},   {5, {false, true, false, false, true}},
      {6, {false, false, false, false, false}}, {10, {false, false, false, false, false}},
  };
  for (const auto& [kind, answers] : kinds) {
    SVar* view = model.registerObject<SModelTestKindView>(*x, kind);
    cases.push_back({"kind", view, answers[0], answers[1], answers[2], answers[3], answers[4]});
  }
  for (const Case& c : cases) {
    // The casts depend on the checks before them: null first, then the integer type, then the view
    // kind. Only a view has a proxyKind to print, so other cases are labelled by name alone.
    const std::string label =
        std::string(c.name) + (c.var != nullptr && c.var->type() == SVarType::Integer &&
                                       static_cast<SIntegerVar*>(c.var)->kind() == SIntegerKind::View
                                   ? " " + std::to_string(static_cast<SIntegerVarProxy*>(c.var)->proxyKind())
                                   : std::string());
    EXPECT_EQ(isPresenceView(c.var), c.presence) << label;
    EXPECT_EQ(isIntervalView(c.var), c.interval) << label;
    EXPECT_EQ(isIntervalStartView(c.var), c.start) << label;
    EXPECT_EQ(isIntervalEndView(c.var), c.end) << label;
    EXPECT_EQ(isIntervalLengthView(c.var), c.length) << label;
  }
}

TEST(SModelTest, RootVarWalksDownEveryLevelOfViews) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 5);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 1.0);
  // This builds a chain of three views, x, plus, plusPlus, times. Creating a view over a view must
  // not merge the two: +3 followed by -7 stays two levels and does not become one view of -4.
  SIntegerVar* plus = SIntegerVarProxyCstPlus::create(model, *x, 3);
  SIntegerVar* plusPlus = SIntegerVarProxyCstPlus::create(model, *plus, -7);
  SIntegerVar* times = SIntegerVarProxyPosCstTimes::create(model, 2, *plusPlus);

  EXPECT_EQ(SVar::proxiedVar(x), nullptr);
  EXPECT_EQ(SVar::proxiedVar(nullptr), nullptr);
  // proxiedVar goes down a single level and gives null for a variable that views nothing, while
  // rootVar repeats the step and gives such a variable back unchanged.
  EXPECT_EQ(SVar::proxiedVar(plus), x);
  EXPECT_EQ(SVar::proxiedVar(plusPlus), plus);
  EXPECT_EQ(SVar::proxiedVar(times), plusPlus);
  EXPECT_EQ(SVar::rootVar(times), x);
  EXPECT_EQ(SVar::rootVar(plus), x);
  EXPECT_EQ(SVar::rootVar(x), x);
  EXPECT_EQ(SVar::rootVar(model.absentInterval), model.absentInterval);
  // A presence view of a float variable views the float variable.
  SIntegerVar* floatPresence = SIntegerVarProxyFloatPresence::create(model, *f);
  // The viewed variable may be of another type than the view, so code that follows these pointers
  // cannot assume that it gets an integer variable.
  EXPECT_EQ(SVar::proxiedVar(floatPresence), f);
  EXPECT_EQ(SVar::rootVar(floatPresence), f);
}

// ---------------------------------------------------------------------------
// The interval record the model builds its absent interval from.

TEST(SModelTest, IntervalDomainStoresEmptyRangesAsAbsent) {
  struct Case {
    bool optional;
    std::int64_t sMin, sMax, eMin, eMax, lMin, lMax;
    std::uint8_t present, absent;
    std::vector<std::int64_t> stored;
  };
  // An empty range is rewritten to 1..-1 and marks the interval absent, while the other ranges are
  // kept. A start of 3..2 in an optional interval gives absent only. The last two cases are not
  // optional, so present and absent are both 1.
  const std::vector<Case> cases = {
      {false, 0, 5, 1, 9, 1, 4, 1, 0, {0, 5, 1, 9, 1, 4}},
      {true, 0, 5, 1, 9, 1, 4, 0, 0, {0, 5, 1, 9, 1, 4}},
      {true, 3, 2, 1, 9, 1, 4, 0, 1, {1, -1, 1, 9, 1, 4}},
      {false, 0, 5, 9, 1, 1, 4, 1, 1, {0, 5, 1, -1, 1, 4}},
      {false, 0, 5, 1, 9, 4, 1, 1, 1, {0, 5, 1, 9, 1, -1}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const SIntervalDomain d(c.optional, c.sMin, c.sMax, c.eMin, c.eMax, c.lMin, c.lMax);
    EXPECT_EQ(d.present, c.present) << "case " << k;
    EXPECT_EQ(d.absent, c.absent) << "case " << k;
    EXPECT_EQ(std::vector<std::int64_t>({d.startMin, d.startMax, d.endMin, d.endMax, d.lengthMin, d.lengthMax}),
              c.stored)
        << "case " << k;
  }
}

TEST(SModelTest, IntervalSetAbsentFailsOnlyAPresentInterval) {
  SModel model;
  // Registered directly and not through a creator, so the model does not list these intervals.
  // Their intervalIndex, printed as e1 and e2, therefore has to be set by hand below.
  auto* optional = model.registerObject<SIntervalVar>(true, 0, 10, 0, 10, 0, 10);
  auto* present = model.registerObject<SIntervalVar>(false, 2, 2, 5, 5, 3, 3);
  EXPECT_FALSE(optional->isFixed());
  EXPECT_TRUE(present->isFixed());
  EXPECT_TRUE(optional->hasFlag(sflag::kDecision));
  optional->intervalIndex = 1;
  present->intervalIndex = 2;
  // 11 objects: names padded to two digits.
  EXPECT_EQ(optional->print(true), "v9  e1 interval(optional, start=0..10, length=0..10, end=0..10)");
  EXPECT_EQ(present->print(true), "v10 e2 interval(start=2, length=3, end=5)");
  EXPECT_EQ(present->print(false), "v10");
  // Bounds near infinity are written as distances from it: kSMinusInf + 1 prints as -oo+1 and
  // kSPlusInf - 2 as +oo-2.
  const SIntervalDomain wide(true, kSMinusInf, kSPlusInf, kSMinusInf + 1, 7, 0, kSPlusInf - 2);
  EXPECT_EQ(wide.toString(), "optional, start=-oo..+oo, length=0..+oo-2, end=-oo+1..7");

  // The domain has to be saved before it changes, as restore goes back to the saved one.
  optional->save();
  EXPECT_TRUE(optional->setAbsent());
  EXPECT_TRUE(optional->isAbsent());
  EXPECT_TRUE(optional->isFixed());
  EXPECT_FALSE(optional->isFailed());
  // The return value tells whether something changed, so a second call on an interval that is
  // already absent gives false.
  EXPECT_FALSE(optional->setAbsent());
  optional->restore();
  EXPECT_FALSE(optional->isAbsent());
  // restore brings the last domain back into line too, so the interval shows no change left over
  // from the undone step.
  EXPECT_EQ(optional->lastDomain, optional->domain);

  present->save();
  // True again means a change and not success. The interval is now present and absent at once,
  // which is what isFailed reports and why it becomes the model's conflict.
  EXPECT_TRUE(present->setAbsent());
  EXPECT_TRUE(present->isFailed());
  EXPECT_EQ(model.conflict, present);
  present->restore();
  // Restoring the domain is enough to lift the interval's own failure, since that follows from its
  // present and absent marks.
  EXPECT_FALSE(present->isFailed());
  EXPECT_FALSE(present->isAbsent());
  EXPECT_TRUE(present->isPresent());
}

}  // namespace vorlan
