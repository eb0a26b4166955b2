/*
 * Each test builds a small graph, by hand or by presolving a model, condenses it and constructs a
 * translator over the result. The translation runs inside the translator's constructor, so a graph
 * and its condenser have to be complete before that point. The tests then look up the engine
 * objects made for graph nodes, count the nodes or constraints that were given up, and compare the
 * captured trace line by line. Several close the engine model and propagate it to see which ranges
 * remain. Others use an empty condenser and call single steps of the translator directly. A last
 * test compares the engine's verdict with the model's own evaluation over many random models.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "presolve/Interval.h"
#include "presolve/Preprocessor.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace stranslator_driver_test {

// Collects trace output as one string. Writes are only appended here and cut into lines later, so
// it does not matter how the writer splits a line over several calls.
class DriverTraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// The lines of a trace text without the channel tag.
std::vector<std::string> untaggedLines(const std::string& text) {
  const std::string tag = "<sched> ";
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with start position 0 can match only at the front of the line, so a tag further inside
    // stays. For example "<sched> Lifting node:u" becomes "Lifting node:u", and a line without the
    // tag is kept as it is.
    if (line.rfind(tag, 0) == 0) line.erase(0, tag.size());
    lines.push_back(line);
  }
  return lines;
}

// Compares whole lines, so a node name that is the beginning of a longer one is not counted by
// mistake.
std::size_t countLines(const std::vector<std::string>& lines, const std::string& line) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l == line ? 1 : 0;
  return n;
}

// One translation: the engine model, the translator and what it traced.
struct Translation {
  // Declared before the translator, which is constructed over it: members are destroyed in reverse
  // order, so the model outlives the translator.
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;
  std::vector<std::string> lines;
};

// Builds the result on the heap first and translates into its members, so the model pointer handed
// to the translator's constructor keeps its address when the result is returned.
std::unique_ptr<Translation> translateTraced(const Preprocessor* preprocessor, SCondenser& condenser,
                                             const STranslatorSettings& settings) {
  auto result = std::make_unique<Translation>();
  DriverTraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling).handler = &sink;
  {
    // The constructor does the whole translation, so the trace context is needed only for this
    // block. The block has to end before the sink is read and before the local sink and context go
    // away; later calls on the translator do not reach this sink.
    ScopedTraceContext scope(&context);
    result->translator = std::make_unique<SchedulingTranslator>(preprocessor, condenser, result->model, settings);
  }
  result->lines = untaggedLines(sink.received);
  return result;
}

// The tests pin down these levels. Verbosity 1 names the nodes that stop the walk, 2 adds the
// lifted nodes and 4 adds a heading and a verdict per node. Lift mode 0 replaces no node, 1
// replaces non-failable ones by free variables and 2 failable ones as well.
STranslatorSettings settingsWith(std::int32_t verbosity, std::int32_t liftMode) {
  STranslatorSettings s;
  s.verbosity = verbosity;
  s.liftMode = liftMode;
  return s;
}

// A node built directly into a graph: not failable, with its operands and bounds.
PNode addNode(PDag& dag, NodeKind k, SubValueType sub, const std::vector<PNode>& operands, DoubleInterval bounds) {
  const PNode n = dag.addNode(k, sub);
  for (const PNode o : operands) n.addOperand(o);
  // The bounds are taken as given. Tests that skip presolve have to pass bounds that fit the
  // operands, because lifting and narrowing read them later.
  n.setBounds(bounds);
  dag.setFailableFlag(n.index, false);
  return n;
}

// A decision has no operands; its bounds alone give the range of its engine variable.
PNode addIntDecision(PDag& dag, double lo, double hi) {
  return addNode(dag, kind::kInteger, subvalue::kInt, {}, {lo, hi});
}

// Yields null for a null object as well as for one of another type, so a test can look a node up
// and check the result in one step.
SIntegerVar* integerOf(SObject* object) { return dynamic_cast<SIntegerVar*>(object); }

// Runs the work on a thread whose stack holds 256 KiB, so that a walk whose
// depth grows with the graph would overflow it.
void runOnSmallStack(const std::function<void()>& work) {
  // pthread_create takes a plain function pointer and one untyped argument, so the work and its
  // possible error travel together through this struct.
  struct Call {
    const std::function<void()>* work;
    std::exception_ptr error;
    static void* run(void* arg) {
      auto* call = static_cast<Call*>(arg);
      try {
        (*call->work)();
      } catch (...) {
        // An exception that leaves a thread's start function ends the process. It is stored here
        // and rethrown by the caller after the join.
        call->error = std::current_exception();
      }
      return nullptr;
    }
  };
  // Lives on the caller's stack, which is enough because the function joins the thread before it
  // returns.
  Call call{&work, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &Call::run, &call);
  // The attributes are needed only for creating the thread. Destroying them here covers the
  // failure path too and does not touch the running thread.
  pthread_attr_destroy(&attributes);
  if (created != 0) throw std::runtime_error("cannot start a thread with a small stack");
  pthread_join(thread, nullptr);
  if (call.error) std::rethrow_exception(call.error);
}

// Guards against recursion over operands: with a million levels even a few bytes of stack per
// level would exceed 256 KiB.
TEST(STranslatorDriverTest, MillionNestedSumsTranslateOnASmallStack) {
  constexpr std::int64_t kDepth = 1000000;
  PDag dag;
  const PNode x = addIntDecision(dag, 0, 10);
  const PNode one = dag.addIntConstant(1);
  PNode top = x;
  for (std::int64_t k = 1; k <= kDepth; ++k) {
    // Level k stands for x + k, so x in [0, 10] gives [k, k + 10]: [1, 11] for the first sum and
    // [1000000, 1000010] for the last. The constant node is shared by all levels.
    top = addNode(dag, kind::kSum, subvalue::kInt, {top, one}, {static_cast<double>(k), static_cast<double>(k + 10)});
  }
  dag.addConstraint(addNode(dag, kind::kLeq, subvalue::kBool, {top, dag.addIntConstant(kDepth + 4)}, {0, 1}));
  SCondenser condenser(dag, {0, 1, 0, 0});
  ASSERT_TRUE(condenser.run());

  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;
  // Only the translation runs on the small stack. Building the graph, condensing it and closing
  // the model stay on the test's own thread.
  runOnSmallStack([&] { translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, model, STranslatorSettings{}); });
  ASSERT_TRUE(translator->succeeded);
  // A sum replaced by a free variable would also translate, but would cut the link between x and
  // the top sum; a count of 0 rules that out.
  EXPECT_EQ(translator->liftedCount, 0);
  SIntegerVar* sum = integerOf(translator->engineObjectOf(top));
  SIntegerVar* decision = integerOf(translator->engineObjectOf(x));
  ASSERT_NE(sum, nullptr);
  ASSERT_NE(decision, nullptr);
  // x + 10^6 <= 10^6 + 4 leaves x in [0, 4] and the sum in [10^6, 10^6 + 4].
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  EXPECT_EQ(decision->getMin(), 0);
  EXPECT_EQ(decision->getMax(), 4);
  EXPECT_EQ(sum->getMin(), kDepth);
  EXPECT_EQ(sum->getMax(), kDepth + 4);
}

// A graph with one decision x in [0, 9], an operand u of a kind the engine
// has no expression for, and the constraint u <= 5.
struct UnsupportedOperand {
  // Declared first so that it is destroyed last: the condenser below is constructed over this
  // graph.
  PDag dag;
  PNode x, u, ct;
  std::unique_ptr<SCondenser> condenser;

  UnsupportedOperand(bool failable, DoubleInterval bounds) {
    x = addIntDecision(dag, 0, 9);
    u = addNode(dag, kind::kFunProduct, subvalue::kInt, {x}, bounds);
    // Overrides the flag set by addNode. It decides whether lift mode 1 may replace u itself or
    // has to give up the constraint above it.
    dag.setFailableFlag(u.index, failable);
    // u constrains nothing by itself: only the constraint reaches it.
    dag.setRestrictionMarks(u.index, 0);
    // The comparison is entered with open truth bounds [0, 1]. As a constraint it has to hold,
    // which is why lifting it in a later test gives the constant 1.
    ct = addNode(dag, kind::kLeq, subvalue::kBool, {u, dag.addIntConstant(5)}, {0, 1});
    dag.addConstraint(ct);
  }
  // A fresh condenser run over the graph.
  SCondenser& run() {
    // Each call destroys the condenser of the call before, so a reference returned earlier must
    // not be used any more.
    condenser = std::make_unique<SCondenser>(dag, SCondenser::RunSettings{0, 1, 0, 0});
    condenser->run();
    return *condenser;
  }
};

// Without lifting, a missing operand object also stops the node that reads it. Giving up a
// constraint only loosens the model, so the translation still succeeds. Two nodes end without an
// engine object, yet the count is 1, since the dropped constraint counts as a single lift.
TEST(STranslatorDriverTest, LiftModeZeroDropsTheConstraintAndNamesTheUnsupportedNode) {
  UnsupportedOperand g(false, {0, 9});
  auto t = translateTraced(nullptr, g.run(), settingsWith(1, 0));
  ASSERT_TRUE(t->translator->succeeded);
  EXPECT_EQ(t->translator->liftedCount, 1);
  EXPECT_FALSE(t->translator->hasNodeObject(g.u));
  EXPECT_FALSE(t->translator->hasNodeObject(g.ct));
  // The unsupported operand is named first, then the constraint it stops;
  // each once although the walk meets both twice.
  const std::vector<std::string> expected = {"Stopping translation because of " + g.u.toString(),
                                             "Stopping translation because of " + g.ct.toString()};
  EXPECT_EQ(t->lines, expected);
  // Below verbosity 1 nothing is written.
  auto quiet = translateTraced(nullptr, g.run(), settingsWith(0, 0));
  EXPECT_EQ(quiet->translator->liftedCount, 1);
  EXPECT_TRUE(quiet->lines.empty());
}

// The bounds [2.5, 7.2] hold the integers 3 to 7, so u becomes a variable over [3, 7] and u <= 5
// can be built on it. Closing the model then leaves [3, 5].
TEST(STranslatorDriverTest, LiftModeOneReplacesANonFailableOperandByAFreeVariable) {
  UnsupportedOperand g(false, {2.5, 7.2});
  auto t = translateTraced(nullptr, g.run(), settingsWith(2, 1));
  ASSERT_TRUE(t->translator->succeeded);
  EXPECT_EQ(t->translator->liftedCount, 1);
  EXPECT_EQ(t->lines, std::vector<std::string>{"Lifting node:" + g.u.toString()});
  // The cast to the range variable type, the one createIntegerVar returns, tells the free variable
  // from other integer expressions.
  auto* lifted = dynamic_cast<SIntegerRangeVar*>(t->translator->engineObjectOf(g.u));
  ASSERT_NE(lifted, nullptr);
  // The constraint stays in the engine model and narrows the free variable
  // over [3, 7].
  ASSERT_TRUE(t->translator->hasNodeObject(g.ct));
  t->model->close();
  ASSERT_EQ(t->model->rootFlags & SModel::kRootInconsistent, 0);
  EXPECT_EQ(lifted->getMin(), 3);
  EXPECT_EQ(lifted->getMax(), 5);
}

// Lift mode 1 must not replace a failable node, so the walk stops at u and moves the lift up to
// the constraint. Unlike in mode 0 the constraint then has an engine object, but one that no
// longer depends on u.
TEST(STranslatorDriverTest, LiftModeOneKeepsAFailableOperandAndLiftsItsConstraint) {
  UnsupportedOperand g(true, {2.5, 7.2});
  auto t = translateTraced(nullptr, g.run(), settingsWith(2, 1));
  ASSERT_TRUE(t->translator->succeeded);
  EXPECT_EQ(t->translator->liftedCount, 1);
  EXPECT_FALSE(t->translator->hasNodeObject(g.u));
  // The constraint (bounds [1, 1]) becomes the constant 1.
  EXPECT_EQ(t->translator->engineObjectOf(g.ct), t->model->getIntegerConstant(1));
  const std::vector<std::string> expected = {"Stopping translation because of " + g.u.toString(),
                                             "Lifting node:" + g.ct.toString()};
  EXPECT_EQ(t->lines, expected);
  // Lift mode 2 lifts the failable operand too.
  auto all = translateTraced(nullptr, g.run(), settingsWith(0, 2));
  // The count is 1 again, but for another node: now u is lifted and its constraint has something
  // to work on.
  EXPECT_EQ(all->translator->liftedCount, 1);
  EXPECT_TRUE(all->translator->hasNodeObject(g.u));
}

// Calls liftNode directly. The translator is constructed over an empty condenser, so no walk has
// touched these nodes and each lift depends only on the node's kind, type and bounds or domain.
TEST(STranslatorDriverTest, LiftedNodesRangeOverTheirBounds) {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, condenser, model, settingsWith(0, 1));
  // The member constant tells whether the lift has to return the model's shared constant; lo and
  // hi are the expected range after rounding.
  struct Case {
    NodeKind kind;
    SubValueType sub;
    DoubleInterval bounds;
    bool constant;
    double lo, hi;
  };
  // Integer bounds shrink to the integers inside them, so [2.5, 7.2] becomes [3, 7], while float
  // bounds are kept as they are. A single point gives a constant. The empty float range [1, -1]
  // still has to give a present variable that is no constant.
  const Case cases[] = {
      {kind::kFunProduct, subvalue::kInt, {2.5, 7.2}, false, 3, 7}, {kind::kFunProduct, subvalue::kInt, {4, 4}, true, 4, 4},
      {kind::kLeq, subvalue::kBool, {1, 1}, true, 1, 1},            {kind::kFunSum, subvalue::kFloat, {-1.5, 2.25}, false, -1.5, 2.25},
      {kind::kFunSum, subvalue::kFloat, {0.5, 0.5}, true, 0.5, 0.5}, {kind::kFunSum, subvalue::kFloat, {1, -1}, false, 1, -1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const PNode n = addNode(dag, c.kind, c.sub, {}, c.bounds);
    const std::int32_t before = t.liftedCount;
    SObject* lifted = t.liftNode(n);
    EXPECT_EQ(t.liftedCount, before + 1) << i;
    ASSERT_NE(lifted, nullptr) << i;
    if (c.sub == subvalue::kFloat) {
      auto* f = dynamic_cast<SFloatVar*>(lifted);
      ASSERT_NE(f, nullptr) << i;
      // The model hands out one object per constant value, so comparing pointers tells a constant
      // from a variable that merely has the same range.
      EXPECT_EQ(f == model->getFloatConstant(c.lo), c.constant) << i;
      EXPECT_TRUE(f->isPresent()) << i;
      // With lo above hi there is no range to compare, so for the empty case only presence and the
      // constant test count.
      if (c.lo <= c.hi) {
        EXPECT_EQ(f->getMin(), c.lo) << i;
        EXPECT_EQ(f->getMax(), c.hi) << i;
      }
    } else {
      auto* v = integerOf(lifted);
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(v == model->getIntegerConstant(static_cast<std::int64_t>(c.lo)), c.constant) << i;
      EXPECT_TRUE(v->isPresent()) << i;
      EXPECT_EQ(v->getMin(), static_cast<std::int64_t>(c.lo)) << i;
      EXPECT_EQ(v->getMax(), static_cast<std::int64_t>(c.hi)) << i;
    }
  }
  // A surely present interval node becomes a present interval over its
  // domain's ranges; an undecided one may not be lifted.
  const PNode present = addNode(dag, kind::kIntervalIntersection, subvalue::kInt, {}, {0, 0});
  // A cast to a reference throws std::bad_cast when the domain has another type, so the test fails
  // here and does not go on with a null pointer.
  auto& domain = dynamic_cast<IntervalDomain&>(*present.domain());
  domain.requirePresent(present);
  domain.restrictStart(present, {2, 5});
  // The node's bounds are [0, 0], so the start range [2, 5] and end range [4, 9] checked below can
  // come only from this domain.
  domain.restrictEnd(present, {4, 9});
  EXPECT_TRUE(t.canLift(present));
  auto* a = dynamic_cast<SIntervalVar*>(t.liftNode(present));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->isPresent());
  EXPECT_EQ(a->domain.startMin, 2);
  EXPECT_EQ(a->domain.startMax, 5);
  EXPECT_EQ(a->domain.endMin, 4);
  EXPECT_EQ(a->domain.endMax, 9);
  const PNode undecided = addNode(dag, kind::kIntervalIntersection, subvalue::kInt, {}, {0, 0});
  EXPECT_FALSE(t.canLift(undecided));
  // Refusing has to leave no trace in the node table: a node registered without an engine object
  // would look translated to its readers.
  EXPECT_FALSE(t.liftOrStop(undecided));
  EXPECT_FALSE(t.hasNodeObject(undecided));
}

// recordTranslation stores the engine object in every case and narrows it only under conditions,
// so the test checks the stored object and the range separately.
TEST(STranslatorDriverTest, ModelBoundsNarrowOnlyMarkedNodes) {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, condenser, model, settingsWith(0, 1));
  // An integer node [2, 6]: narrowed when it carries restriction or keep
  // marks, or when asked always; never without `narrow`.
  struct Case {
    std::uint8_t restriction, keep;
    bool narrow, always, narrowed;
  };
  // Marks 7 or keep 1 are enough once narrow is set. Without marks only always leads to narrowing,
  // and in the last case neither the marks 7 nor always has an effect because narrow is false.
  const Case cases[] = {{7, 0, true, false, true},  {0, 1, true, false, true},  {0, 0, true, false, false},
                        {0, 0, true, true, true},   {7, 0, false, true, false}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const PNode n = addNode(dag, kind::kSum, subvalue::kInt, {}, {2, 6});
    dag.setRestrictionMarks(n.index, c.restriction);
    dag.setKeepMarks(n.index, c.keep);
    // The variable starts at [0, 10], wider than the node's [2, 6] on both sides, so a bound that
    // is not carried over shows on either end.
    SIntegerRangeVar* v = model->createIntegerVar(false, 0, 10);
    t.recordTranslation(n, v, c.narrow, c.always);
    EXPECT_EQ(t.engineObjectOf(n), v) << i;
    EXPECT_EQ(v->getMin(), c.narrowed ? 2 : 0) << i;
    EXPECT_EQ(v->getMax(), c.narrowed ? 6 : 10) << i;
  }
  // An interval node whose domain says absent makes the variable absent and
  // leaves its ranges; a present one narrows presence and ranges.
  const PNode absent = addNode(dag, kind::kIntervalIntersection, subvalue::kInt, {}, {0, 0});
  dynamic_cast<IntervalDomain&>(*absent.domain()).requireAbsent(absent);
  // Starts optional with ranges [0, 10], so that the absence can come only from the node's domain.
  SIntervalVar* a = model->createIntervalVar(true, 0, 10, 0, 10, 0, 10);
  t.restrictToModelBounds(absent, a);
  EXPECT_TRUE(a->isAbsent());
  const PNode present = addNode(dag, kind::kIntervalIntersection, subvalue::kInt, {}, {0, 0});
  auto& domain = dynamic_cast<IntervalDomain&>(*present.domain());
  domain.requirePresent(present);
  domain.restrictStart(present, {1, 3});
  domain.restrictLength(present, {2, 2});
  SIntervalVar* b = model->createIntervalVar(true, 0, 10, 0, 10, 0, 10);
  t.restrictToModelBounds(present, b);
  EXPECT_TRUE(b->isPresent());
  EXPECT_EQ(b->domain.startMin, 1);
  EXPECT_EQ(b->domain.startMax, 3);
  EXPECT_EQ(b->domain.lengthMin, 2);
  EXPECT_EQ(b->domain.lengthMax, 2);
  // The end was not restricted in the domain. Its range follows from start plus length: 1 + 2 = 3
  // and 3 + 2 = 5.
  EXPECT_EQ(b->domain.endMin, 3);
  EXPECT_EQ(b->domain.endMax, 5);
  // A set node whose domain bounds its size bounds the engine set's size.
  const PNode x = addIntDecision(dag, 0, 3);
  const PNode array = addNode(dag, kind::kArray, subvalue::kInt, {x, x, x, x}, {0, 3});
  const PNode distinct = addNode(dag, kind::kDistinct, subvalue::kInt, {array}, {0, 3});
  // The count [1, 2] differs from the node's bounds [0, 3], which makes visible below that the
  // set's size comes from the domain and not from the bounds.
  dynamic_cast<CountableSetDomain&>(*distinct.domain()).restrictCount(distinct, {1, 2});
  ASSERT_FALSE(distinct.checkDomain());
  SSetVar* set = model->createSetVar(4);
  t.restrictToModelBounds(distinct, set);
  EXPECT_EQ(set->countVar()->getMin(), 1);
  EXPECT_EQ(set->countVar()->getMax(), 2);
}

// A constraint may be dropped, but an objective may not: without it the engine would optimise
// something else. With lift mode 0 the unsupported u therefore fails the whole translation.
TEST(STranslatorDriverTest, AnObjectiveThatCannotBeTranslatedFailsTheTranslation) {
  UnsupportedOperand g(false, {0, 9});
  g.dag.addObjective(g.u, 0);
  auto t = translateTraced(nullptr, g.run(), settingsWith(4, 0));
  EXPECT_FALSE(t->translator->succeeded);
  // The comparison is exact, so it also shows that the walk begins with the objective and ends
  // there: neither x nor the constraint gets a heading.
  const std::vector<std::string> head = {"TRANSLATION: " + g.u.toString(),
                                         "Stopping translation because of " + g.u.toString(),
                                         "\tTRANSLATING ...  KO"};
  EXPECT_EQ(t->lines, head);
  EXPECT_TRUE(t->model->objective->terms.empty());

  // A translatable objective is a term of the engine's objective, with its
  // direction.
  PDag dag;
  const PNode x = addIntDecision(dag, 0, 9);
  const PNode y = addIntDecision(dag, 1, 4);
  const PNode sum = addNode(dag, kind::kSum, subvalue::kInt, {x, y}, {1, 13});
  // The directions 1 and 0 differ and the sum is added before x, so a swapped order of terms or
  // directions would show in the checks below.
  dag.addObjective(sum, 1);
  dag.addObjective(x, 0);
  SCondenser condenser(dag, {0, 1, 0, 0});
  condenser.run();
  auto ok = translateTraced(nullptr, condenser, settingsWith(0, 1));
  ASSERT_TRUE(ok->translator->succeeded);
  const SObjective& objective = *ok->model->objective;
  ASSERT_EQ(objective.terms.size(), 2u);
  EXPECT_EQ(objective.terms[0], ok->translator->engineObjectOf(sum));
  EXPECT_EQ(objective.terms[1], ok->translator->engineObjectOf(x));
  EXPECT_EQ(objective.directions, (std::vector<std::int32_t>{1, 0}));
  EXPECT_TRUE(objective.terms[0]->hasFlag(0x40));
}

// The graph holds one node for each verdict: translated, unconstrained, virtual inside a function,
// and captured by a condensed node. Ignored nodes are no lifts, so the count stays 0.
TEST(STranslatorDriverTest, VerboseTraceNamesWhatEachNodeBecomes) {
  PDag dag;
  const PNode x = addIntDecision(dag, 0, 9);
  const PNode c = dag.addIntConstant(3);
  const PNode arg = addNode(dag, kind::kFunArg, subvalue::kInt, {}, {0, 9});
  const PNode body = addNode(dag, kind::kSum, subvalue::kInt, {arg, c}, {3, 12});
  // Without restriction marks the body has no reason of its own to be translated, so it is
  // reported as unconstrained as well as lying inside a function.
  dag.setRestrictionMarks(body.index, 0);
  const PNode lambda = addNode(dag, kind::kFunction, subvalue::kInt, {arg, body}, {0, 0});
  const PNode absorbed = addNode(dag, kind::kSum, subvalue::kInt, {x, c}, {3, 12});
  const PNode ct = addNode(dag, kind::kLeq, subvalue::kBool, {x, c}, {0, 1});
  dag.addConstraint(ct);
  SCondenser condenser(dag, {0, 1, 0, 0});
  condenser.run();
  // Marks the node as captured by hand. This has to happen after the condenser's run and before
  // the translation reads the set.
  condenser.condensedNodes.insert(absorbed);
  auto t = translateTraced(nullptr, condenser, settingsWith(4, 1));
  ASSERT_TRUE(t->translator->succeeded);
  EXPECT_EQ(t->translator->liftedCount, 0);
  EXPECT_FALSE(t->translator->hasNodeObject(body));
  EXPECT_FALSE(t->translator->hasNodeObject(lambda));
  // Headings follow the order in which the nodes were created. Verdicts do not strictly alternate
  // with them: two stand between the headings of body and lambda, and none follows the heading of
  // lambda. A new node in the graph changes this list.
  const std::vector<std::string> expected = {
      "TRANSLATION: " + x.toString(),        "\tTRANSLATING ...  OK",
      "TRANSLATION: " + c.toString(),        "\tIGNORED (UNCONSTRAINED)",
      "TRANSLATION: " + arg.toString(),      "\tIGNORED (VIRTUAL)",
      "TRANSLATION: " + body.toString(),     "\tIGNORED (UNCONSTRAINED)",
      "\tIGNORED (VIRTUAL)",                 "TRANSLATION: " + lambda.toString(),
      "TRANSLATION: " + absorbed.toString(), "\tIGNORED (CAPTURED)",
      "TRANSLATION: " + ct.toString(),       "\tTRANSLATING ...  OK",
  };
  EXPECT_EQ(t->lines, expected);
}

TEST(STranslatorDriverTest, ADroppedConstraintIsTracedAsLifted) {
  UnsupportedOperand g(false, {0, 9});
  auto t = translateTraced(nullptr, g.run(), settingsWith(4, 0));
  EXPECT_EQ(t->translator->liftedCount, 1);
  // A dropped constraint ends its trace line with neither OK nor KO, which sets it apart from an
  // objective that fails the translation.
  EXPECT_EQ(countLines(t->lines, "\tTRANSLATING ...  Lifting constraint"), 1u);
  EXPECT_EQ(countLines(t->lines, "Stopping translation because of " + g.u.toString()), 1u);
}

// A condensed node standing for model nodes: it builds nothing by itself.
class CapturingNode final : public SCondenser::CPNode {
 public:
  explicit CapturingNode(std::int32_t k) : kind_(k) {}
  std::int32_t kind() const override { return kind_; }
  // Answering true without creating anything keeps this node from being counted as lifted.
  bool build(SchedulingTranslator&) override { return true; }
  std::string toString(const SCondenser&) const override { return "capturing " + std::to_string(kind_); }

 private:
  std::int32_t kind_;
};

// Several condensed nodes may define the same graph node, and the translator has to pick one of
// them in a repeatable way. The condenser is not run; its nodes are filled in by hand before the
// translator is constructed.
TEST(STranslatorDriverTest, TheCondensedNodeOfLargerKindStandsForACapturedNode) {
  PDag dag;
  const PNode shared = addIntDecision(dag, 0, 3);
  const PNode alone = addIntDecision(dag, 0, 3);
  SCondenser condenser;
  // All four define the shared node. The largest kind, 7, occurs at positions 1 and 2, and the
  // earlier one wins. The other decision is defined only at position 3, so there kind 5 is enough.
  const std::int32_t kinds[] = {3, 7, 7, 5};
  for (const std::int32_t k : kinds) {
    condenser.cpNodes.push_back(std::make_unique<CapturingNode>(k));
    condenser.cpNodes.back()->defined.push_back(shared);
  }
  condenser.cpNodes[3]->defined.push_back(alone);
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator t(nullptr, condenser, model, {});
  // The first of the two largest codes stands for the shared node.
  EXPECT_EQ(t.capturingNodeOf(shared), condenser.cpNodes[1].get());
  EXPECT_EQ(t.capturingNodeOf(alone), condenser.cpNodes[3].get());
  // Being captured by condensed nodes does not stop a decision from being translated itself.
  EXPECT_TRUE(t.isTranslatable(shared));
}

// A condensed constraint of a test: reads given nodes and answers its build
// as told, counting the calls.
class ConstraintNode final : public SCondenser::CPNode {
 public:
  enum class Outcome { Built, Refused, Throws, Skipped };
  explicit ConstraintNode(Outcome outcome) : outcome_(outcome) {}
  std::int32_t kind() const override { return 1; }
  bool skip() const override { return outcome_ == Outcome::Skipped; }
  bool build(SchedulingTranslator& translator) override {
    // Counted before anything can throw, so a build that ends in an error still counts as one
    // call.
    ++builds;
    // Once an operand is missing the flag stays false, and the remaining operands are not looked
    // up. If build is not called it keeps its initial true.
    for (const PNode n : read) operandsReady = operandsReady && translator.hasNodeObject(n);
    // An SError stands for something the engine cannot express. The translator is expected to
    // catch it and treat the constraint as lifted, just as when build returns false.
    if (outcome_ == Outcome::Throws) throw SError("no such engine constraint");
    return outcome_ == Outcome::Built;
  }
  std::string toString(const SCondenser&) const override { return "constraint"; }

  int builds = 0;
  bool operandsReady = true;

 private:
  Outcome outcome_;
};

// A condensed constraint is asked to build itself only once all nodes it reads have engine
// objects. Whatever goes wrong on the way costs one lift and not the whole translation.
TEST(STranslatorDriverTest, CondensedConstraintsAreBuiltAfterTheirOperands) {
  using Outcome = ConstraintNode::Outcome;
  struct Case {
    Outcome outcome;
    bool readsUnsupported;
    int builds;
    int lifted;
  };
  // Refusing and throwing both cost one lift after one call. A skipped constraint costs neither.
  // With an unsupported operand build is not called at all, because lift mode 0 gives that operand
  // no object, and the constraint is lifted.
  const Case cases[] = {{Outcome::Built, false, 1, 0},   {Outcome::Refused, false, 1, 1}, {Outcome::Throws, false, 1, 1},
                        {Outcome::Skipped, false, 0, 0}, {Outcome::Built, true, 0, 1}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PDag dag;
    const PNode x = addIntDecision(dag, 0, 9);
    const PNode sum = addNode(dag, kind::kSum, subvalue::kInt, {x, dag.addIntConstant(2)}, {2, 11});
    const PNode unsupported = addNode(dag, kind::kFunProduct, subvalue::kInt, {x}, {0, 9});
    // Without marks neither node is translated for its own sake, so the condensed constraint is
    // the only reason for them to get an object.
    for (const PNode n : {sum, unsupported}) dag.setRestrictionMarks(n.index, 0);
    SCondenser condenser(dag, {0, 1, 0, 0});
    condenser.run();
    auto node = std::make_unique<ConstraintNode>(c.outcome);
    // Moving the unique_ptr into the condenser leaves the node itself in place, so this reference
    // is still good for reading the counters afterwards.
    ConstraintNode& cp = *node;
    cp.read = {x, sum};
    if (c.readsUnsupported) cp.read.push_back(unsupported);
    condenser.cpNodes.push_back(std::move(node));
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator t(nullptr, condenser, model, settingsWith(0, 0));
    EXPECT_TRUE(t.succeeded) << i;
    EXPECT_EQ(cp.builds, c.builds) << i;
    EXPECT_TRUE(cp.operandsReady) << i;
    EXPECT_EQ(t.liftedCount, c.lifted) << i;
    // The sum gets its object only through the constraint that reads it. It exists even where the
    // unsupported operand stops the constraint, since the sum is read first, but not where the
    // constraint is skipped.
    EXPECT_EQ(t.hasNodeObject(sum), c.outcome != Outcome::Skipped) << i;
  }
}

// The size has to be set in both the data set and the domain, with the same n.
PNode addListDecision(PDag& dag, std::int64_t n) {
  const PNode c = dag.addNode(kind::kList, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  dag.setFailableFlag(c.index, false);
  return c;
}

// The copy of a present interval for element 1 of an open list: it takes
// the interval's dates when present, and a membership constraint keeps it
// present exactly while the element is in the list.
TEST(STranslatorDriverTest, AnElementIntervalFollowsItsNodeAndIsPresentExactlyWhileItsElementIsInTheList) {
  // The link is checked from both ends, each time on a fresh model: making the copy present has to
  // put element 1 into the list, and excluding the element has to make the copy absent.
  for (const bool presentFirst : {true, false}) {
    SCOPED_TRACE(presentFirst ? "the copy made present" : "the element excluded");
    PDag dag;
    const PNode own = dag.addNode(kind::kInterval, subvalue::kInt);
    dag.setFailableFlag(own.index, false);
    auto& domain = dynamic_cast<IntervalDomain&>(*own.domain());
    domain.requirePresent(own);
    domain.restrictStart(own, {2, 5});
    domain.restrictEnd(own, {0, 20});
    domain.restrictLength(own, {3, 3});
    const PNode list = addListDecision(dag, 3);
    SCondenser condenser(dag, {0, 1, 0, 0});
    ASSERT_TRUE(condenser.run());
    // Asks the condenser for the copy that belongs to element 1 of the list. This comes after the
    // run and before the translation, so the translator finds the copy among the condensed
    // variables.
    const std::uint32_t index = condenser.intervalVarOf(SCondenser::VarKey(own, list, 1));
    ASSERT_NE(index, condenser.intervalVarOf(SCondenser::VarKey(own)));
    // With both flags clear no condensed constraint has taken care of the membership or of the
    // link to the original interval, so the translator has to post both.
    ASSERT_EQ(condenser.intervalVars[index].flags & SCondenser::kMembershipExpressed, 0);
    ASSERT_EQ(condenser.intervalVars[index].flags & SCondenser::kNodeLinkExpressed, 0);
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator t(nullptr, condenser, model, {});
    ASSERT_TRUE(t.succeeded);
    EXPECT_EQ(t.liftedCount, 0);
    SIntervalVar* element = t.intervalVarOf(index);
    auto* main = dynamic_cast<SIntervalVar*>(t.engineObjectOf(own));
    SListVar* engineList = t.listVarOf(list);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(engineList, nullptr);
    ASSERT_NE(element, main);
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    model->propagate();
    ASSERT_EQ(model->conflict, nullptr);
    // Closing and propagating must decide nothing yet; otherwise the steps below would only
    // confirm what was already fixed.
    EXPECT_FALSE(element->isPresent() || element->isAbsent());
    EXPECT_FALSE(engineList->domain.isRequired(1) || engineList->domain.isExcluded(1));
    if (presentFirst) {
      // Fixes the date on the original interval only, so the copy can get it just through the
      // link.
      main->setStartRange(4, 4);
      element->setPresent();
    } else {
      engineList->exclude(1);
    }
    model->propagate();
    ASSERT_EQ(model->conflict, nullptr);
    EXPECT_EQ(engineList->domain.isRequired(1), presentFirst);
    EXPECT_EQ(engineList->domain.isExcluded(1), !presentFirst);
    EXPECT_EQ(element->isAbsent(), !presentFirst);
    if (presentFirst) {
      EXPECT_EQ(element->domain.startMin, 4);
      EXPECT_EQ(element->domain.startMax, 4);
      // The start is 4 and the length is fixed to 3, so the end is 7.
      EXPECT_EQ(element->domain.endMin, 7);
      EXPECT_EQ(element->domain.endMax, 7);
    }
  }
}

// Tries all 16 pairs of values, each on a new graph and model, since propagation narrows the
// variables for good.
TEST(STranslatorDriverTest, ARangeBoundToAnOptionalIntervalIsPresentExactlyWhenItsStartIsAtMostItsEnd) {
  for (std::int64_t av = 0; av <= 3; ++av) {
    for (std::int64_t bv = 0; bv <= 3; ++bv) {
      PDag dag;
      const PNode a = addIntDecision(dag, 0, 3);
      const PNode b = addIntDecision(dag, 0, 3);
      const PNode range = addNode(dag, kind::kRange, subvalue::kInt, {a, b}, {0, 0});
      SCondenser condenser(dag, {0, 1, 0, 0});
      condenser.run();
      const std::uint32_t index = condenser.intervalVarOf(SCondenser::VarKey(range));
      ASSERT_EQ(condenser.intervalVars[index].present, 0);
      std::unique_ptr<SModel> model = std::make_unique<SModel>();
      SchedulingTranslator t(nullptr, condenser, model, {});
      ASSERT_TRUE(t.succeeded);
      SIntervalVar* interval = t.intervalVarOf(index);
      ASSERT_NE(interval, nullptr);
      // The interval follows from a and b, so a search must not branch on it.
      EXPECT_FALSE(interval->hasFlag(sflag::kDecision));
      model->close();
      ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
      integerOf(t.engineObjectOf(a))->setRange(av, av);
      integerOf(t.engineObjectOf(b))->setRange(bv, bv);
      model->propagate();
      // An end before the start, such as 3 and 1, must not be a conflict: the range simply becomes
      // absent.
      ASSERT_EQ(model->conflict, nullptr) << av << " " << bv;
      // Equal values count as present, so 2 and 2 give an interval of length 0.
      if (av <= bv) {
        EXPECT_TRUE(interval->isPresent()) << av << " " << bv;
        EXPECT_EQ(interval->domain.startMin, av);
        EXPECT_EQ(interval->domain.startMax, av);
        EXPECT_EQ(interval->domain.endMin, bv);
        EXPECT_EQ(interval->domain.endMax, bv);
      } else {
        EXPECT_TRUE(interval->isAbsent()) << av << " " << bv;
      }
    }
  }
}

// A condensed constraint whose build fails with an error that is no
// engine modelling error.
class ThrowingNode final : public SCondenser::CPNode {
 public:
  std::int32_t kind() const override { return 1; }
  // A std::logic_error thrown as such is no SError, so it has to pass through the translator and
  // not be turned into a lift.
  bool build(SchedulingTranslator&) override { throw std::logic_error("broken build"); }
  std::string toString(const SCondenser&) const override { return "throwing"; }
};

TEST(STranslatorDriverTest, TheRoundingModeIsRestoredAfterTheConstruction) {
  PDag dag;
  addIntDecision(dag, 0, 3);
  SCondenser condenser(dag, {0, 1, 0, 0});
  condenser.run();
  // Upward differs from the usual default, to nearest. A translator that only reset the mode to
  // the default would be caught.
  std::fesetround(FE_UPWARD);
  {
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator t(nullptr, condenser, model, {});
    EXPECT_TRUE(t.succeeded);
  }
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  // Also when an error leaves the construction.
  condenser.cpNodes.push_back(std::make_unique<ThrowingNode>());
  {
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    // When a constructor throws, the destructor of the object does not run, so the mode has to be
    // put back while the constructor's own locals are unwound.
    EXPECT_THROW(SchedulingTranslator(nullptr, condenser, model, {}), std::logic_error);
  }
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  // The rounding mode belongs to the thread, so it would carry over into later tests. The checks
  // above are EXPECTs, so this line is reached even when one of them fails.
  std::fesetround(FE_TONEAREST);
}

// The bounds presolve of the model building's graph.
void presolveBounds(Preprocessor& preprocessor) {
  // The conversion comes first, as it creates the graph whose bounds the two nested actions then
  // refine and infer.
  preprocessor.convert(ConversionRequest{});
  preprocessor.appendActions({{PreprocessingAction::BoundsCalculator,
                               std::monostate{},
                               {{PreprocessingAction::RefineBoundsCalculator, std::monostate{}, {}},
                                {PreprocessingAction::InferBoundsCalculator, InferBoundsCalculatorSettings{true}, {}}}}});
  ActionProgress progress;
  preprocessor.run(progress);
}

// Scans the whole graph. A second match or no match is reported together with the printed graph,
// but does not end the test: the caller then gets the last match or an empty node.
PNode onlyNodeOfKind(PDag& dag, NodeKind k) {
  PNode found;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.type(i) != k) continue;
    EXPECT_TRUE(found.isEmpty()) << toString(dag);
    found = dag.node(i);
  }
  EXPECT_FALSE(found.isEmpty()) << toString(dag);
  return found;
}

// count(distinct(x0, x1, x2)) >= 2 over x in [0, 9], minimising x0: the
// engine has no expression for the distinct values of an array.
TEST(STranslatorDriverTest, PresolvedConstraintOverAnUnsupportedOperandIsDroppedOrRelaxed) {
  BModel m;
  const std::uint32_t array = m.createExpression(op::kArray);
  std::uint32_t first = 0;
  for (int j = 0; j < 3; ++j) {
    const std::uint32_t x = m.createExpression(op::kInt);
    m.addOperand(x, m.intConstant(0));
    m.addOperand(x, m.intConstant(9));
    m.addOperand(array, x);
    // Remembers x0, which becomes the objective below.
    if (j == 0) first = x;
  }
  const std::uint32_t distinct = m.createExpression(op::kDistinct);
  m.addOperand(distinct, array);
  const std::uint32_t count = m.createExpression(op::kCount);
  m.addOperand(count, distinct);
  const std::uint32_t geq = m.createExpression(op::kGeq);
  m.addOperand(geq, count);
  m.addOperand(geq, m.intConstant(2));
  m.addConstraint(geq);
  m.addObjective(first, ObjectiveDirection::Minimize);
  m.close();
  Preprocessor preprocessor(m);
  presolveBounds(preprocessor);
  ASSERT_FALSE(preprocessor.isInconsistent());
  PDag& dag = preprocessor.pdag();
  const PNode distinctNode = onlyNodeOfKind(dag, kind::kDistinct);
  const PNode countNode = onlyNodeOfKind(dag, kind::kCount);
  // The model has a single constraint. at() throws if presolve has removed it, instead of reading
  // past the end.
  const PNode ct = dag.node(dag.constraints().at(0));
  SCondenser condenser(dag, {0, 1, 0, 0});
  ASSERT_TRUE(condenser.run());

  // Lift mode 0: the constraint is dropped and the walk names the
  // unsupported operand.
  auto dropped = translateTraced(&preprocessor, condenser, settingsWith(1, 0));
  ASSERT_TRUE(dropped->translator->succeeded);
  // A lower limit and not an exact count, because presolve decides how many nodes over the
  // unsupported operand remain.
  EXPECT_GE(dropped->translator->liftedCount, 1);
  EXPECT_FALSE(dropped->translator->hasNodeObject(ct));
  EXPECT_FALSE(dropped->translator->hasNodeObject(countNode));
  EXPECT_GE(countLines(dropped->lines, "Stopping translation because of " + distinctNode.toString()), 1u);

  // Lift mode 1: the count becomes a free variable over its presolved
  // bounds, and the constraint narrows it.
  auto relaxed = translateTraced(&preprocessor, condenser, settingsWith(2, 1));
  ASSERT_TRUE(relaxed->translator->succeeded);
  EXPECT_EQ(countLines(relaxed->lines, "Lifting node:" + countNode.toString()), 1u);
  ASSERT_TRUE(relaxed->translator->hasNodeObject(ct));
  SIntegerVar* free = integerOf(relaxed->translator->engineObjectOf(countNode));
  ASSERT_NE(free, nullptr);
  const Int64Interval bounds = toIntInterval(countNode.getBounds());
  relaxed->model->close();
  ASSERT_EQ(relaxed->model->rootFlags & SModel::kRootInconsistent, 0);
  // The expected minimum combines the presolved bound with the constraint's 2, so the check holds
  // whether or not presolve has already raised the lower bound. Nothing limits the count from
  // above, so its maximum stays.
  EXPECT_EQ(free->getMin(), std::max<std::int64_t>(bounds.lo, 2));
  EXPECT_EQ(free->getMax(), bounds.hi);
}

// --- oracle over presolved random models ----------------------------------

// A random model over two integers x0, x1 in [0, 3] and two intervals a
// within [0, 4] and b within [0, 3]: comparisons of small arithmetic terms
// (precedences among them), possibly combined.
struct RandomModel {
  // The members x and intervals hold expression numbers of the model, while text repeats the
  // constraints in readable form for failure messages.
  BModel model;
  std::uint32_t x[2] = {0, 0};
  std::uint32_t intervals[2] = {0, 0};
  std::string text;
};

// Indexed like the intervals of the random model: a ends by 4 and b by 3. Model building and the
// listing of assignments both read it, so the two stay in step.
constexpr std::int64_t kIntervalHorizon[2] = {4, 3};
const char* const kIntervalNames[2] = {"a", "b"};

// Returns the expression number of a new or shared term and appends its text. Each level passes
// depth - 1 on, and at depth 0 only the leaf cases can be drawn, so the recursion ends.
std::uint32_t randomTerm(RandomModel& r, std::mt19937& rng, int depth, std::string& text) {
  BModel& m = r.model;
  // Draws 0 to 5 give leaves and 6 to 9 operators. Plain remainders are used because the standard
  // fixes the generator's output but not that of its distributions, so every library builds the
  // same models.
  const int pick = static_cast<int>(rng() % (depth > 0 ? 10 : 6));
  switch (pick) {
    case 0:
    case 1: {
      const int i = static_cast<int>(rng() % 2);
      text += "x" + std::to_string(i);
      return r.x[i];
    }
    case 2:
    case 3: {
      static const std::uint8_t codes[] = {op::kStart, op::kEnd, op::kLength};
      static const char* names[] = {"start", "end", "length"};
      const std::size_t j = rng() % 3;
      const std::size_t k = rng() % 2;
      const std::uint32_t e = m.createExpression(codes[j]);
      m.addOperand(e, r.intervals[k]);
      text += std::string(names[j]) + "(" + kIntervalNames[k] + ")";
      return e;
    }
    case 4:
    case 5: {
      // Gives -2 to 4. The cast comes before the subtraction, as an unsigned 0 - 2 would wrap to a
      // huge number.
      const std::int64_t v = static_cast<std::int64_t>(rng() % 7) - 2;
      text += std::to_string(v);
      return m.intConstant(v);
    }
    default: {
      // Both tables share the index j, so they have to keep the same order and length, as in the
      // interval case above.
      static const std::uint8_t codes[] = {op::kSum, op::kSub, op::kMax, op::kMin, op::kProd, op::kAbs};
      static const char* names[] = {"sum", "sub", "max", "min", "prod", "abs"};
      const std::size_t j = rng() % 6;
      const std::uint32_t e = m.createExpression(codes[j]);
      text += std::string(names[j]) + "(";
      m.addOperand(e, randomTerm(r, rng, depth - 1, text));
      // The absolute value takes one operand, the other five take two.
      if (codes[j] != op::kAbs) {
        text += ", ";
        m.addOperand(e, randomTerm(r, rng, depth - 1, text));
      }
      text += ")";
      return e;
    }
  }
}

// Both sides may nest operators two levels deep, as in max(sum(x0, 1), x1) <= 3.
std::uint32_t randomComparison(RandomModel& r, std::mt19937& rng, std::string& text) {
  static const std::uint8_t codes[] = {op::kLeq, op::kLt, op::kEq, op::kNeq, op::kGeq, op::kGt};
  static const char* names[] = {"<=", "<", "==", "!=", ">=", ">"};
  const std::size_t j = rng() % 6;
  const std::uint32_t e = r.model.createExpression(codes[j]);
  text += "(";
  r.model.addOperand(e, randomTerm(r, rng, 2, text));
  text += std::string(" ") + names[j] + " ";
  r.model.addOperand(e, randomTerm(r, rng, 2, text));
  text += ")";
  return e;
}

void buildRandomModel(RandomModel& r, std::mt19937& rng) {
  BModel& m = r.model;
  for (std::uint32_t& xi : r.x) {
    xi = m.createExpression(op::kInt);
    m.addOperand(xi, m.intConstant(0));
    m.addOperand(xi, m.intConstant(3));
  }
  for (int k = 0; k < 2; ++k) {
    r.intervals[k] = m.createExpression(op::kInterval);
    m.addOperand(r.intervals[k], m.intConstant(0));
    m.addOperand(r.intervals[k], m.intConstant(kIntervalHorizon[k]));
  }
  // One to three constraints. Of five shapes three are a plain comparison, one joins two
  // comparisons and one negates a comparison.
  const int constraints = 1 + static_cast<int>(rng() % 3);
  for (int c = 0; c < constraints; ++c) {
    std::string text;
    std::uint32_t e = 0;
    const int shape = static_cast<int>(rng() % 5);
    if (shape <= 2) {
      e = randomComparison(r, rng, text);
    } else if (shape == 3) {
      e = m.createExpression(rng() % 2 == 0 ? op::kAnd : op::kOr);
      // The text does not say which of the two was drawn; the graph printed in the failure message
      // does.
      text += "either/both ";
      m.addOperand(e, randomComparison(r, rng, text));
      text += ", ";
      m.addOperand(e, randomComparison(r, rng, text));
    } else {
      e = m.createExpression(op::kNot);
      text += "not ";
      m.addOperand(e, randomComparison(r, rng, text));
    }
    m.addConstraint(e);
    r.text += text + "\n";
  }
  // Every decision appears in the objective, so presolve keeps each.
  const std::uint32_t keep = m.createExpression(op::kSum);
  m.addOperand(keep, r.x[0]);
  m.addOperand(keep, r.x[1]);
  for (const std::uint32_t interval : r.intervals) {
    // An interval is no number, so it enters the objective sum through its length.
    const std::uint32_t length = m.createExpression(op::kLength);
    m.addOperand(length, interval);
    m.addOperand(keep, length);
  }
  m.addObjective(keep, ObjectiveDirection::Minimize);
  m.close();
}

// One complete assignment: x0, x1 and the two intervals [s, e).
struct Assignment {
  // Uses the same order as the arrays of the random model, so both can be walked with one index.
  std::int64_t x[2];
  std::pair<std::int64_t, std::int64_t> intervals[2];

  // Gives for example "x0 = 1, x1 = 2, a = [0, 3), b = [1, 1)".
  std::string toString() const {
    std::string s = "x0 = " + std::to_string(x[0]) + ", x1 = " + std::to_string(x[1]);
    for (int k = 0; k < 2; ++k) {
      s += std::string(", ") + kIntervalNames[k] + " = [" + std::to_string(intervals[k].first) + ", " +
           std::to_string(intervals[k].second) + ")";
    }
    return s;
  }
};

// Lists every combination: 15 spans for a, 10 for b and 4 * 4 pairs of integers make 2400
// assignments.
std::vector<Assignment> allAssignments() {
  std::vector<std::pair<std::int64_t, std::int64_t>> spans[2];
  for (int k = 0; k < 2; ++k) {
    for (std::int64_t s = 0; s <= kIntervalHorizon[k]; ++s) {
      // Begins at e = s, so intervals of length 0 are included.
      for (std::int64_t e = s; e <= kIntervalHorizon[k]; ++e) spans[k].emplace_back(s, e);
    }
  }
  std::vector<Assignment> all;
  for (std::int64_t v0 = 0; v0 <= 3; ++v0) {
    for (std::int64_t v1 = 0; v1 <= 3; ++v1) {
      for (const auto& a : spans[0]) {
        for (const auto& b : spans[1]) all.push_back({{v0, v1}, {a, b}});
      }
    }
  }
  return all;
}

// The engine model of the translation with the assignment imposed: false
// when the root or the propagation of the imposed values fails.
bool engineAccepts(const Preprocessor& preprocessor, SCondenser& condenser, const RandomModel& r,
                   const std::vector<std::uint32_t>& nodeMap, const Assignment& assignment, bool& lifted) {
  // Translates anew for each assignment, because the imposed values narrow the engine variables
  // for good. All four decisions are fixed, so propagation alone has to give the verdict and no
  // search follows.
  PDag& dag = *condenser.dag();
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator t(&preprocessor, condenser, model, {});
  EXPECT_TRUE(t.succeeded);
  // Set before the first return, so the caller can rely on it even when the root is already
  // inconsistent.
  lifted = t.liftedCount != 0;
  model->close();
  if ((model->rootFlags & SModel::kRootInconsistent) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    // An expression without a graph node has no engine variable. Its value is not imposed, so the
    // verdict does not depend on it.
    if (nodeMap[r.x[i]] == kNoNode) continue;
    integerOf(t.engineObjectOf(dag.node(nodeMap[r.x[i]])))->setRange(assignment.x[i], assignment.x[i]);
  }
  for (int k = 0; k < 2; ++k) {
    if (nodeMap[r.intervals[k]] == kNoNode) continue;
    auto* interval = dynamic_cast<SIntervalVar*>(t.engineObjectOf(dag.node(nodeMap[r.intervals[k]])));
    EXPECT_NE(interval, nullptr);
    if (interval == nullptr) return false;
    // An assignment has no way to say that an interval is absent, so each one is present with a
    // fixed start and end.
    interval->setPresent();
    interval->setStartRange(assignment.intervals[k].first, assignment.intervals[k].first);
    interval->setEndRange(assignment.intervals[k].second, assignment.intervals[k].second);
  }
  model->propagate();
  return model->conflict == nullptr;
}

TEST(STranslatorDriverTest, EngineModelAcceptsExactlyTheAssignmentsTheModelAccepts) {
  // The fixed seed gives the same 40 models on every run, which the minimum counts at the end rely
  // on.
  std::mt19937 rng(20261229);
  const std::vector<Assignment> assignments = allAssignments();
  int exact = 0;
  int mixed = 0;
  for (int instance = 0; instance < 40; ++instance) {
    RandomModel r;
    buildRandomModel(r, rng);
    Preprocessor preprocessor(r.model);
    presolveBounds(preprocessor);
    PDag& dag = preprocessor.pdag();
    // The reference verdict comes from the original model and not from the presolved graph, so a
    // mistake in presolve would show as well. The object is reused, as each assignment overwrites
    // all four decisions.
    BSolution solution(r.model);
    const std::string where = "instance " + std::to_string(instance) + ":\n" + r.text + toString(dag);
    const auto userAccepts = [&](const Assignment& assignment) {
      for (int i = 0; i < 2; ++i) solution.setIntChecked(r.x[i], assignment.x[i]);
      for (int k = 0; k < 2; ++k) solution.setIntervalChecked(r.intervals[k], assignment.intervals[k]);
      solution.computeInfeasibility();
      return solution.infeasibility() == 0;
    };
    if (preprocessor.isInconsistent()) {
      // Presolve's verdict: no assignment is feasible.
      for (const Assignment& assignment : assignments) {
        EXPECT_FALSE(userAccepts(assignment)) << assignment.toString() << "\n" << where;
      }
      // These instances are not counted as exact, so too many of them would make the check at the
      // end fail.
      continue;
    }
    std::vector<std::uint32_t> nodeMap;
    preprocessor.exportNodeMap(nodeMap);
    SCondenser condenser(dag, {0, 1, 0, 0});
    ASSERT_TRUE(condenser.run()) << where;

    bool lifted = false;
    int feasibleCount = 0;
    int infeasibleCount = 0;
    for (const Assignment& assignment : assignments) {
      const bool userFeasible = userAccepts(assignment);
      (userFeasible ? feasibleCount : infeasibleCount) += 1;
      const bool engineFeasible = engineAccepts(preprocessor, condenser, r, nodeMap, assignment, lifted);
      // A lifted model is a relaxation: it keeps every feasible assignment.
      if (userFeasible) {
        EXPECT_TRUE(engineFeasible) << assignment.toString() << "\n" << where;
      }
      // Without lifting the engine model has to be equivalent, so here it also has to reject what
      // the model rejects.
      if (!lifted) {
        EXPECT_EQ(engineFeasible, userFeasible) << assignment.toString() << "\n" << where;
      }
    }
    // All assignments of an instance use the same condenser and settings, so the value left by the
    // last one stands for the whole instance.
    exact += lifted ? 0 : 1;
    mixed += !lifted && feasibleCount > 0 && infeasibleCount > 0 ? 1 : 0;
  }
  // Most instances survive presolve and are translated without lifting, so
  // the oracle checks both ways on them.
  EXPECT_GE(exact, 20);
  // And most of those have feasible and infeasible assignments.
  EXPECT_GE(mixed, 15) << "exact " << exact << " mixed " << mixed;
}

}  // namespace stranslator_driver_test
}  // namespace vorlan
