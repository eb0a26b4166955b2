// The traces of the standard presolve sequences with every action switched
// on: each code of the main, MIP and probing sequences has its action, so
// no "[CODE] not available" line is written at trace level 6, and the
// permuter runs for a nonzero seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"

#include "PresolveTestSupport.h"

namespace vorlan::PresolveTracesTest {

using presolve_test_support::PresolveState;
using presolve_test_support::TraceLog;

// Every switch of the sequences on, the disaggregation and the permuter
// included.
void switchEverythingOn(NlpParameters& p) {
  p.minlpPresolveFixedVariables = true;
  p.minlpPresolveImplicitDuplicates = true;
  p.minlpPresolveDuplicates = true;
  p.minlpPresolveInactiveConstraints = true;
  p.minlpPresolveSlackVariables = true;
  p.minlpPresolveObjVar = true;
  p.minlpPresolveMinMaxAbs = true;
  p.minlpPresolvePiecewise = true;
  p.minlpPresolveCoefficients = true;
  p.minlpPresolveSaturatedLocks = true;
  p.minlpPresolveQuadratics = true;
  p.minlpPresolveImplicitMinMax = true;
  p.minlpPresolveInversePivots = true;
  p.minlpPresolveNonlinearVariableChanges = true;
  p.minlpPresolveLinearVariableChanges = true;
  p.minlpPresolveAggregateSubSums = true;
  p.minlpPresolveAggregate = true;
  p.minlpPresolveLinearBlocks = true;
  p.minlpPresolveDisaggregateConstraints = true;
  p.minlpPresolveConfigurationKnapsackLevel = 1;
  p.minlpPresolveLinearizeRelations = true;
  p.minlpPresolveSquareTranslations = true;
  p.abbtLevel = 3;
  p.dbbtLevel = 1;
  p.minlpSeed = 5;
}

struct Selection {
  const char* name;
  void (*select)(Presolver&);
};

// The "not available" lines of a presolve run of `selection` with the
// actions of `factories`, and whether the permuter ran first.
struct Traced {
  std::vector<std::string> missing;
  bool permuted = false;
  bool traced = false;
};

Traced runTraced(const Selection& selection, const PresolveActionFactories& factories) {
  {
    PresolveState s;
    switchEverythingOn(s.parameters);
    s.factories = factories;
    // x0 + x1 + 2 x2 <= 3 over integers in [0, 2], x3 float: a model every
    // sequence runs through.
    for (int v = 0; v < 3; ++v) s.model.addIntVariable(0, 2);
    s.model.addFloatVariable(0, 4);
    LinearExpression row;
    row.terms = {{0, 1.0}, {1, 1.0}, {2, 2.0}};
    row.constant = -3.0;
    s.model.addLinearIneq(row);
    LinearExpression link;
    link.terms = {{3, 1.0}, {0, -1.0}};
    s.model.addLinearIneq(link);
    QuadraticExpression objective;
    objective.linearTerms = {{0, -1.0}, {1, -2.0}, {2, -1.0}, {3, 1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    s.model.setTraceLevel(6);
    TraceLog trace(s.model);
    Presolver& presolver = s.start();
    selection.select(presolver);
    presolver.run();
    Traced out;
    out.traced = !trace.texts.empty();
    for (const std::string& text : trace.texts) {
      if (text.find("not available") != std::string::npos) out.missing.push_back(text);
    }
    out.permuted = s.postsolve.size() > 0 && dynamic_cast<const VariablesPermuter*>(&s.postsolve[0]) != nullptr;
    return out;
  }
}

const Selection kSelections[] = {
    {"main", [](Presolver& p) { p.selectMainSequence(); }},
    {"mip", [](Presolver& p) { p.selectMipSequences(); }},
    {"probing", [](Presolver& p) { p.selectProbingSequence(); }},
};

TEST(PresolveTracesTest, NoCodeOfTheSequencesIsMissing) {
  for (const Selection& selection : kSelections) {
    SCOPED_TRACE(selection.name);
    const Traced traced = runTraced(selection, standardPresolveActions());
    EXPECT_TRUE(traced.traced);
    EXPECT_EQ(traced.missing, std::vector<std::string>{});
    // The seed made the permuter run first.
    EXPECT_TRUE(traced.permuted);
  }
}

// The same runs without the slack remover trace it in its places.
TEST(PresolveTracesTest, AMissingCodeIsTracedInItsPlaces) {
  PresolveActionFactories factories = standardPresolveActions();
  factories.actions.erase("SLAK");
  for (const Selection& selection : kSelections) {
    SCOPED_TRACE(selection.name);
    const Traced traced = runTraced(selection, factories);
    ASSERT_FALSE(traced.missing.empty());
    for (const std::string& line : traced.missing) EXPECT_EQ(line, "[SLAK] not available\n");
  }
}

}  // namespace vorlan::PresolveTracesTest
