// Oracles of the external calls: (1) random moves, commits and rollbacks
// over a model calling host functions on scalars, an interval, a list, a
// set and an array keep every call's value equal to the function computed
// directly on the decisions' plain values; (2) the compiled steps of the
// calls, run on random arguments, equal the Dag's own evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/ExternalModel.h"
#include "localsearch/kernel/scalar/NodeExternal.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/BArguments.h"
#include "model/BArray.h"
#include "model/BCollection.h"

namespace vorlan {
namespace node_external_oracle_test {

using namespace testing_external;

// Values of the list and the set run from 0 to 5. randomPlain spells them out again for the list,
// so the two places must change together.
constexpr std::uint32_t kDomain = 6;

// The decisions' plain values.
struct Plain {
  std::int64_t x0 = 0;
  std::int64_t x1 = 0;
  std::int64_t x2 = 0;
  double real = 0;
  std::vector<std::int64_t> list;
  std::vector<std::int64_t> set;  // ascending

  std::string text() const {
    std::ostringstream os;
    os << "x = " << x0 << ", " << x1 << ", " << x2 << "; real = " << real << "; list = [";
    for (std::int64_t v : list) os << " " << v;
    os << " ]; set = {";
    for (std::int64_t v : set) os << " " << v;
    os << " }";
    return os.str();
  }
};

// f(x0, x1, L, S, [x0, x1, x2], range(x0, x1)) on plain values.
std::int64_t directF(const Plain& p) {
  // Worked example: x = 1, 3, 2 with list [4, 0] and set {1, 5} gives 0 from the scalars, 4 from
  // the list, 42 + 22 from the set, 6 from the array and 26 from the range, 100 in all.
  std::int64_t v = 3 * p.x0 - p.x1;
  // The weight i + 1 makes the order count: [1, 2] adds 5 and [2, 1] adds 4.
  for (std::size_t i = 0; i < p.list.size(); ++i) v += static_cast<std::int64_t>(i + 1) * p.list[i];
  for (std::int64_t s : p.set) v += 7 * s;
  v += 11 * static_cast<std::int64_t>(p.set.size());
  v += p.x0 + p.x1 + p.x2;
  v += p.x1 >= p.x0 ? 13 * (p.x1 - p.x0) : -17;
  return v;
}

// The same read from the arguments the host receives.
std::int64_t hostF(const BArguments& a) {
  // Argument positions follow the children of the call's row after the function itself: kX0, kX1,
  // kList, kSet, kArray, kRange.
  std::int64_t v = 3 * a.getInt(0) - a.getInt(1);
  const BCollection* list = a.getCollection(2);
  for (std::uint32_t i = 0; i < list->count(); ++i) v += static_cast<std::int64_t>(i + 1) * list->get(i);
  const BCollection* set = a.getCollection(3);
  for (std::uint32_t i = 0; i < set->count(); ++i) v += 7 * set->get(i);
  v += 11 * static_cast<std::int64_t>(set->count());
  const BIntArray* array = a.getArray(4)->asIntArray();
  for (std::uint32_t i = 0; i < array->count(); ++i) v += array->get(i);
  const BInterval r = a.getInterval(5);
  // Only the order of the ends is tested, so an empty interval gives -17 whatever ends it carries.
  v += r.end >= r.start ? 13 * (r.end - r.start) : -17;
  return v;
}

double directG(const Plain& p) { return 0.5 * static_cast<double>(p.x0) + p.real; }
double hostG(const BArguments& a) { return 0.5 * static_cast<double>(a.getInt(0)) + a.getDouble(1); }

// h([x0, x1, x2], L, S) = [sum of the array, |L|, |S|, first of L or -1].
std::vector<double> directH(const Plain& p) {
  return {static_cast<double>(p.x0 + p.x1 + p.x2), static_cast<double>(p.list.size()),
          static_cast<double>(p.set.size()), p.list.empty() ? -1.0 : static_cast<double>(p.list[0])};
}
void hostH(const BArguments& a, BIntDynamicArray& out) {
  const BIntArray* array = a.getArray(0)->asIntArray();
  std::int64_t sum = 0;
  for (std::uint32_t i = 0; i < array->count(); ++i) sum += array->get(i);
  // The order of the add calls is the element order directH expects.
  out.add(sum);
  out.add(a.getCollection(1)->count());
  out.add(a.getCollection(2)->count());
  // -1 is no list value, so an empty list cannot be mistaken for one that starts with 0.
  out.add(a.getCollection(1)->count() == 0 ? -1 : a.getCollection(1)->get(0));
}

// Node indices of the model.
constexpr NodeIndex kX0 = 0, kX1 = 1, kX2 = 2, kReal = 3, kList = 4, kSet = 5, kRange = 6, kArray = 7;
// These are row positions in OracleModel, which the rows also use to name their children, so
// inserting a row means renumbering the ones after it.
constexpr NodeIndex kF = 8, kFCall = 9, kG = 10, kGCall = 11, kH = 12, kHCall = 13;

struct OracleModel {
  OracleModel()
      : f(hostF), g(hostG), h(hostH),
        model(
            {
                {kind::kInteger, kInt, -5, 5},                                          // 0 x0
                {kind::kInteger, kInt, -5, 5},                                          // 1 x1
                {kind::kInteger, kInt, 0, 5},                                           // 2 x2
                {kind::kFloat, kFloat, -2, 2},                                          // 3 real
                {kind::kList, kInt, 0, 0},                                              // 4 L
                {kind::kSet, kInt, 0, 0},                                               // 5 S
                {kind::kRange, kInt, -kInf, kInf, {kX0, kX1}},                          // 6
                {kind::kArray, kInt, -kInf, kInf, {kX0, kX1, kX2}},                     // 7
                {kind::kExternal, kInt, -kInf, kInf},                                   // 8 f
                {kind::kExternalEval, kInt, -kInf, kInf, {kF, kX0, kX1, kList, kSet, kArray, kRange}},
                {kind::kExternal, kFloat, -kInf, kInf},                                 // 10 g
                {kind::kExternalEval, kFloat, -kInf, kInf, {kG, kX0, kReal}},           // 11
                {kind::kArrayExternal, kInt, -kInf, kInf},                              // 12 h
                {kind::kArrayExternalEval, kInt, -kInf, kInf, {kH, kArray, kList, kSet}},  // 13
                {kind::kSum, kFloat, -kInf, kInf, {kFCall, kGCall}},                    // 14 objective
            },
            structuresOf(Structured{kList, collectionDecision<NodeListStructure>(kList, kDomain)},
                         Structured{kSet, collectionDecision<NodeSetStructure>(kSet, kDomain)},
                         Structured{kF, scalarFunction<std::int64_t>(f.data(), -100000, 100000, false)},
                         Structured{kG, scalarFunction<double>(g.data(), -100, 100, false)},
                         Structured{kH, arrayFunction<std::int64_t>(h.data(), -100, 100, false)})) {}

  Dag& dag() const { return *model.dag; }
  const NodeExternalArrayEval<long long>& hCall() const {
    return static_cast<const NodeExternalArrayEval<long long>&>(dag().handler(kHCall));
  }

  // Writes `p` into the decisions as one tentative move.
  void write(const Plain& p) {
    // All six decisions are written, changed or not, so the move's result depends on `p` alone.
    dag().setScalarValue(kX0, static_cast<double>(p.x0));
    dag().setScalarValue(kX1, static_cast<double>(p.x1));
    dag().setScalarValue(kX2, static_cast<double>(p.x2));
    dag().setScalarValue(kReal, p.real);
    // The list is cut to the new length first, then filled by ascending index: going from [4, 1,
    // 2] to [3, 5] drops the 2 and overwrites the other two, while a longer list grows one
    // position at a time.
    dag().truncateList(kList, static_cast<std::uint32_t>(p.list.size()));
    for (std::size_t i = 0; i < p.list.size(); ++i) {
      dag().setListElement(kList, static_cast<std::uint32_t>(i), static_cast<double>(p.list[i]));
    }
    dag().clearSet(kSet);
    for (std::int64_t v : p.set) dag().addSetElement(kSet, static_cast<double>(v));
  }

  // The hosts are declared before the model because members are built in declaration order and the
  // model's structures take the hosts' data pointers.
  ScalarHost<std::int64_t> f;
  ScalarHost<double> g;
  ArrayHost<std::int64_t> h;
  Model model;
};

Plain randomPlain(std::mt19937& rng) {
  Plain p;
  p.x0 = std::uniform_int_distribution<int>(-5, 5)(rng);
  p.x1 = std::uniform_int_distribution<int>(-5, 5)(rng);
  p.x2 = std::uniform_int_distribution<int>(0, 5)(rng);
  // Quarter steps from -2 to 2 are exact in binary, so g can be compared for equality instead of
  // within a tolerance.
  p.real = std::uniform_int_distribution<int>(-8, 8)(rng) * 0.25;
  std::vector<std::int64_t> values = {0, 1, 2, 3, 4, 5};
  std::shuffle(values.begin(), values.end(), rng);
  // A prefix of a random permutation: the values are distinct and the length runs from 0, the
  // empty list, to 6, the whole domain.
  p.list.assign(values.begin(), values.begin() + std::uniform_int_distribution<int>(0, 6)(rng));
  // Ascending iteration keeps the set sorted as Plain requires; a value is in it with probability
  // one half.
  for (std::int64_t v = 0; v < static_cast<std::int64_t>(kDomain); ++v) {
    if (std::uniform_int_distribution<int>(0, 1)(rng) == 1) p.set.push_back(v);
  }
  return p;
}

// The first value of the model that differs from the direct computation
// on `p`, or "".
std::string firstDifference(const OracleModel& m, const Plain& p) {
  // Meant for a state with no move open, as after init, commit or rollback: besides the committed
  // values it requires the tentative values of f and g to equal them. The checks stop at the first
  // difference.
  std::ostringstream os;
  const Dag& dag = m.dag();
  if (dag.value(kFCall) != static_cast<double>(directF(p))) {
    os << "f: " << dag.value(kFCall) << ", expected " << directF(p);
  } else if (dag.value(kGCall) != directG(p)) {
    os << "g: " << dag.value(kGCall) << ", expected " << directG(p);
  } else if (m.hCall().committedValues() != directH(p)) {
    os << "h differs";
  } else if (dag.tValue(kFCall) != dag.value(kFCall) || dag.tValue(kGCall) != dag.value(kGCall)) {
    os << "tentative values differ from the committed ones";
  }
  return os.str();
}

TEST(NodeExternalOracleTest, RandomMovesCommitsAndRollbacksKeepEveryCallEqualToTheDirectComputation) {
  std::mt19937 rng(20261219);
  OracleModel m;
  Dag& dag = m.dag();
  Plain committed;
  ASSERT_EQ(firstDifference(m, committed), "") << committed.text();
  for (int step = 0; step < 300; ++step) {
    const Plain next = randomPlain(rng);
    m.write(next);
    const bool keep = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
    if (keep) {
      // No evaluation is requested here; the check after the branch shows that commit brings the
      // calls up to date itself.
      dag.commit();
      committed = next;
    } else {
      dag.evaluateUpToLevel(EvaluationRequest{1});
      // The move's values are visible before the rollback.
      ASSERT_EQ(dag.tValue(kFCall), static_cast<double>(directF(next))) << next.text();
      ASSERT_EQ(m.hCall().tentativeValues(), directH(next)) << next.text();
      dag.rollback();
    }
    ASSERT_EQ(firstDifference(m, committed), "") << "step " << step << ": " << committed.text();
    for (NodeIndex n = 0; n < m.model.kernel->nbNodes; ++n) {
      ASSERT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n)) << "node " << n << " at step " << step;
    }
  }
  // A floor on the host's calls, so that the comparisons cannot pass on a host that is rarely
  // reached.
  EXPECT_GT(m.f.calls(), 200);
}

// One compiled definition per call, over the parameters x0, x1, x2 and
// real; the list and the set are read from the Dag.
CompiledSubDagFunction* compiledCall(OracleModel& m, NodeIndex call) {
  // The returned pointer is used after the definition built here has been destroyed, and the
  // caller does not delete it.
  SubDagFunctionBuilderFromParams builder(*m.model.kernel);
  builder.reset();
  // The order of the parameters is the order of `args` in the test below. All four are declared
  // whichever call is compiled, though f does not read real, so that one argument array serves the
  // three.
  builder.addParameters(std::vector<NodeIndex>{kX0, kX1, kX2, kReal});
  builder.addRoot(call);
  const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  return m.dag().subDagContext().getOrCompileSubDagFunction(*definition);
}

TEST(NodeExternalOracleTest, TheCompiledStepsOnRandomArgumentsEqualTheDagEvaluation) {
  std::mt19937 rng(7);
  OracleModel m;
  Dag& dag = m.dag();
  CompiledSubDagFunction* f = compiledCall(m, kFCall);
  CompiledSubDagFunction* g = compiledCall(m, kGCall);
  CompiledSubDagFunction* h = compiledCall(m, kHCall);
  for (int trial = 0; trial < 200; ++trial) {
    // The collections as the Dag holds them, committed.
    const Plain inDag = randomPlain(rng);
    m.write(inDag);
    dag.commit();
    // Random arguments, which the Dag then takes in a move of its own.
    Plain p = randomPlain(rng);
    // Keeping the Dag's list and set makes both sides work on the same collections; only the
    // scalars may differ from the committed state.
    p.list = inDag.list;
    p.set = inDag.set;
    const double args[] = {static_cast<double>(p.x0), static_cast<double>(p.x1), static_cast<double>(p.x2), p.real};
    for (CompiledSubDagFunction* c : {f, g, h}) c->bindArguments(args, 4);
    // The compiled calls run before `p` is written, while the Dag still holds the scalars of
    // `inDag`. A step that read a scalar from the Dag instead of its argument would show up as a
    // difference.
    const double compiledF = f->evaluate(0, nullptr);
    const double compiledG = g->evaluate(0, nullptr);
    UndefinableVector<double> compiledH;
    h->evaluateArray(compiledH, nullptr);
    m.write(p);
    dag.commit();
    ASSERT_EQ(compiledF, dag.value(kFCall)) << p.text();
    ASSERT_EQ(compiledG, dag.value(kGCall)) << p.text();
    ASSERT_FALSE(compiledH.undefined) << p.text();
    ASSERT_EQ(compiledH.values, m.hCall().committedValues()) << p.text();
    // Ties both results to the direct computation, so that the compiled steps and the Dag cannot
    // agree on a wrong f.
    ASSERT_EQ(compiledF, static_cast<double>(directF(p))) << p.text();
  }
}

}  // namespace node_external_oracle_test
}  // namespace vorlan
