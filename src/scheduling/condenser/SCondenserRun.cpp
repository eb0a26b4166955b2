// The condenser's run: construction over a graph, variable creation, the
// recognisers in their fixed order, finalisation and the text dump.
#include <cstdint>
#include <ostream>
#include <string>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/precedences/SCouplings.h"
#include "scheduling/condenser/cumulative/SIntensities.h"

namespace vorlan {

namespace condenser_run {

// The recogniser passes in the order a run applies them, by number. A pass
// that is not built keeps its place and does nothing; the run says so at
// verbosity 4.
using Pass = void (SCondenser::*)();
// A pass of the intensity block, handed the block's intensity table.
using TablePass = void (SCondenser::*)(IntensityTable&);
// A pass of the coupling block, handed the block's coupling table.
using CouplingPass = void (SCondenser::*)(CouplingTable&);
// The tables below set exactly one of the three pointers in each entry, and runStep calls the
// first one it finds set. The two defaults let an entry with a plain pass stop there, while a
// table pass needs an explicit nullptr in each place before its own. The number and name are read
// only for the skip message; the order of a run comes from the array positions and from run().
struct RunStep {
  int number;
  const char* name;
  Pass pass;
  TablePass tablePass = nullptr;
  CouplingPass couplingPass = nullptr;
};

constexpr RunStep kCollectionSteps[] = {
    {1, "collection families", &SCondenser::pruneDisjointFamilyMembers},
    {2, "collection families, second pass", &SCondenser::pruneByIndexedData},
};
// The coupling block: its passes share one coupling table.
constexpr RunStep kCouplingSteps[] = {
    {3, "couplings, first form", nullptr, nullptr, &SCondenser::detectCouplings},
    {4, "couplings, second form", nullptr, nullptr, &SCondenser::detectCouplingBounds},
    {5, "couplings, third form", nullptr, nullptr, &SCondenser::detectCouplingIntensities},
};
// run() solves logNet once, right after this block. A new pass that states implications has to
// stand here or in an earlier block, otherwise the closure consulted by the later steps lacks
// them.
constexpr RunStep kLogicalSteps[] = {
    {6, "implications", &SCondenser::detectImplications},
    {7, "logical links", &SCondenser::detectPresenceSumImplications},
    {8, "presences asked by constraints", &SCondenser::detectPresenceRequirements},
};
constexpr RunStep kStructureSteps[] = {
    {9, "synchronised optional intervals", &SCondenser::detectSynchronisations},
    {10, "optional-interval expressions", &SCondenser::detectOptionalIntervalValues},
    {11, "conditional interval bounds", &SCondenser::detectConditionalIntervalBounds},
    {12, "family-indexed interval bounds", &SCondenser::detectFamilyIndexedIntervalBounds},
    {13, "membership interval bounds", &SCondenser::detectMembershipIntervalBounds},
    {14, "element-wise interval bounds", &SCondenser::detectElementwiseIntervalBounds},
    {15, "disjunctive sequences", &SCondenser::detectListDisjoint},
    {16, "disjunctive sequences with a gap function", &SCondenser::detectListDisjointWithGapFunction},
    {17, "disjunctive groups", &SCondenser::detectListDisjointGroups},
    {18, "disjunctive groups with a gap function", &SCondenser::detectListDisjointGroupsWithGapFunction},
    {19, "matrix sums over lists", &SCondenser::detectMatrixSumLists},
    {20, "disjoint pairs on a shared resource", &SCondenser::detectSharedResourceDisjointPairs},
    {21, "disjoint pairs under membership", &SCondenser::detectMembershipDisjointPairs},
    {22, "disjoint pairs", &SCondenser::detectDisjointPairs},
    {23, "states", &SCondenser::detectStates},
    {24, "states with calendars", &SCondenser::detectCalendarStates},
    {25, "difference precedences", &SCondenser::detectDifferencePrecedences},
    {26, "comparison precedences", &SCondenser::detectComparisonPrecedences},
    {27, "same-collection precedences", &SCondenser::detectSameCollectionPrecedences},
    {28, "membership precedences", &SCondenser::detectMembershipPrecedences},
    {29, "interval equalities", &SCondenser::detectConditionalIntervalEqualities},
    {30, "interval equalities in a shared collection", &SCondenser::detectSameCollectionIntervalEqualities},
    {31, "interval equalities under membership", &SCondenser::detectMembershipIntervalEqualities},
    {32, "cumulative functions", &SCondenser::detectCumuls},
};
// Kept out of the arrays because run() applies it only when bucketExprs is set, between the
// structure steps and the late steps.
constexpr RunStep kBucketStep{33, "bucket energy", &SCondenser::detectBucketEnergies};
constexpr RunStep kLateSteps[] = {
    {34, "list successors", &SCondenser::detectListSuccessors},
    {35, "list end positions", &SCondenser::detectListEndPositions},
    {36, "list end elements", &SCondenser::detectListEndElements},
    {37, "family list ends", &SCondenser::detectFamilyListEnds},
    {38, "optional-interval intensity", &SCondenser::detectOptionalIntervalIntensities},
};
// The intensity and within block: its passes share one intensity table.
constexpr RunStep kIntensitySteps[] = {
    {39, "intensity and within", nullptr, &SCondenser::detectFamilyIndexedIntensity},
    {40, "intensity and within, second form", nullptr, &SCondenser::detectFamilyIndexedAtIntensity},
    {41, "intensity and within, third form", &SCondenser::detectIntegerWithin},
    {42, "intensity and within, fourth form", &SCondenser::detectIntervalWithinWindows},
    {43, "intensity and within, fifth form", &SCondenser::detectIntervalAttributeWithin},
    {44, "intensity and within, sixth form", nullptr, &SCondenser::detectConditionalIntensity},
};
constexpr RunStep kOrderedSteps[] = {
    {45, "ordered intervals bound constraints", &SCondenser::detectOrderedIntervalBounds},
    {46, "ordered intervals bound expressions", &SCondenser::detectOrderedIntervalBoundExprs},
    {47, "list bound expressions", &SCondenser::detectListBoundExprs},
    {48, "overlaps", &SCondenser::detectOverlaps},
    {49, "piecewise functions", &SCondenser::detectPiecewiseValues},
    {50, "variadic hulls", &SCondenser::detectVariadicHulls},
};
// Stands alone because run() tests listTransitions before it. With the flag off runStep is not
// entered, so no skip message appears either.
constexpr RunStep kListTransitionStep{51, "list transitions", &SCondenser::detectListTransitions};
// Nothing but finalize() and the dump follows these passes, so an inconsistency they record on a
// variable is still collected.
constexpr RunStep kFinalSteps[] = {
    {52, "alternatives", &SCondenser::detectPresenceAlternatives},
    {53, "alternatives, second form", &SCondenser::detectFixedSumAlternatives},
    {54, "alternatives, third form", &SCondenser::detectEqualSumAlternatives},
    {55, "alternatives, fourth form", &SCondenser::detectSumExpressionAlternatives},
    {56, "alternatives, fifth form", &SCondenser::detectFamilyAlternatives},
    {57, "sums over constant vectors", &SCondenser::detectConstantVectorSums},
    {58, "constraints over optional intervals", &SCondenser::detectGuardedConstraints},
    {59, "values under an interval's presence", &SCondenser::detectGuardedValues},
};

// Applies one step with whichever tables the caller owns. A table pass called without its table is
// not run but reported like a pass that is not built: step 39 with a null table gives "condenser
// step 39 (intensity and within) not available: skipped" at verbosity 4.
void runStep(SCondenser& condenser, const RunStep& step, IntensityTable* table = nullptr,
             CouplingTable* couplings = nullptr) {
  // A plain pass ignores both tables. Steps 41 to 43 rely on this: they sit in the intensity
  // block, receive its table and run without it.
  if (step.pass != nullptr) {
    (condenser.*step.pass)();
    return;
  }
  // Both tests are needed, because the call goes through the member pointer and also dereferences
  // the table.
  if (step.tablePass != nullptr && table != nullptr) {
    (condenser.*step.tablePass)(*table);
    return;
  }
  if (step.couplingPass != nullptr && couplings != nullptr) {
    (condenser.*step.couplingPass)(*couplings);
    return;
  }
  // Reached only when no pass could be called. The step then changes nothing, and below verbosity
  // 4 it leaves no trace.
  if (condenser.verbosity < 4) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
    *os << "condenser step " << step.number << " (" << step.name << ") not available: skipped" << std::endl;
  }
}

// N is deduced from the array, so a step added to a table is picked up without a count to
// maintain. Only the intensity table is forwarded; coupling steps therefore have to go through
// runStep directly.
template <std::size_t N>
void runSteps(SCondenser& condenser, const RunStep (&steps)[N], IntensityTable* table = nullptr) {
  for (const RunStep& step : steps) runStep(condenser, step, table);
}

// Used for the dump of the graph before the passes and of the condenser after them, both from
// verbosity 3 on. trace() can return null, so the stream is tested before writing.
void writeText(const SCondenser& condenser, const std::string& text) {
  if (condenser.verbosity < 3) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) *os << text << std::endl;
}

// Each node brings its own trailing space, which keeps the braces of the dump apart: nodes 4 and 7
// print as "{ #4 #7 }", and an empty list as "{ }".
void appendNodes(std::string& s, const std::vector<PNode>& nodes) {
  for (const PNode n : nodes) s += "#" + std::to_string(n.index) + " ";
}

}  // namespace condenser_run

// Delegates to the default constructor first, then overrides what the graph and the settings
// decide. Only the address of the graph is kept, so the graph must outlive the condenser's use of
// it. The type counts are built here, before run() asks them for intervals.
SCondenser::SCondenser(PDag& dag, const RunSettings& settings) : SCondenser() {
  dag_ = &dag;
  typeCounts_ = PDagTypeCounts(dag);
  verbosity = settings.verbosity;
  force = settings.force;
  listTransitions = settings.listTransitions;
  bucketExprs = settings.bucketExprs;
}

// Returns false before creating a variable when there is no graph, or no interval and no force.
// Otherwise it goes through all blocks and returns true, even when the logical network is
// contradictory or variables are inconsistent; callers find those results in the members, not in
// the return value.
bool SCondenser::run() {
  using namespace condenser_run;
  if (dag_ == nullptr) return false;
  if (!force && typeCounts_.typeCount(kind::kInterval) == 0) return false;
  writeText(*this, vorlan::toString(*dag_));

  // The variables are created in a full sweep before the first recogniser, so a pass can refer to
  // the variable of a node that comes late in the graph.
  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    const PNode node = dag_->node(i);
    switch (node.type()) {
      // Booleans share the integer variables. These and the intervals are created from a VarKey,
      // the other kinds from the node itself.
      case kind::kBoolean:
      case kind::kInteger:
        createIntegerVar(VarKey(node));
        break;
      case kind::kFloat:
        createFloatVar(node);
        break;
      case kind::kList:
        createListVar(node);
        break;
      case kind::kSet:
        createSetVar(node);
        break;
      case kind::kInterval:
        createIntervalVar(VarKey(node));
        break;
      // Other node types get no variable in this sweep.
      default:
        break;
    }
  }

  runSteps(*this, kCollectionSteps);
  {
    // The coupling table lives for the block only; its nodes stay in
    // cpNodes. The bounds and intensities need a coupling to attach to.
    CouplingTable couplings;
    // The first coupling pass fills the table and decides about the other two: if it stays empty,
    // steps 4 and 5 are not entered and not reported as skipped. The nullptr fills the place of
    // the intensity table.
    runStep(*this, kCouplingSteps[0], nullptr, &couplings);
    if (!couplings.empty()) {
      runStep(*this, kCouplingSteps[1], nullptr, &couplings);
      runStep(*this, kCouplingSteps[2], nullptr, &couplings);
    }
  }
  runSteps(*this, kLogicalSteps);
  // The network holds every implication the steps above stated; the steps
  // below consult its closure.
  if (!logNet.solve() && verbosity >= 3) {
    // A contradiction is only reported. The structure steps still run afterwards, on whatever the
    // network holds.
    if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) *os << "condenser: logical network contradictory" << std::endl;
  }
  runSteps(*this, kStructureSteps);
  if (bucketExprs) runStep(*this, kBucketStep);
  runSteps(*this, kLateSteps);
  {
    // The intensity table lives for the block only; its nodes stay in cpNodes.
    IntensityTable intensities;
    runSteps(*this, kIntensitySteps, &intensities);
  }
  runSteps(*this, kOrderedSteps);
  if (listTransitions) runStep(*this, kListTransitionStep);
  runSteps(*this, kFinalSteps);

  // Has to follow the last pass, since it reads the consistency flags once, and precedes the dump
  // so that the text describes the finished state.
  finalize();
  writeText(*this, toString());
  return true;
}

// Gathers the nodes of variables flagged inconsistent, over the five kinds of variable, into
// inconsistentNodes. It only inserts: a node already in the set stays there even if its variable
// is consistent now.
void SCondenser::finalize() {
  for (const IntervalVar& v : intervalVars) {
    if (!v.consistent) inconsistentNodes.insert(v.key.node);
  }
  for (const IntegerVar& v : integerVars) {
    if (!v.consistent) inconsistentNodes.insert(v.key.node);
  }
  for (const FloatVar& v : floatVars) {
    if (!v.consistent) inconsistentNodes.insert(v.node);
  }
  for (const ListVar& v : listVars) {
    if (!v.consistent) inconsistentNodes.insert(v.node);
  }
  for (const SetVar& v : setVars) {
    if (!v.consistent) inconsistentNodes.insert(v.node);
  }
}

// Writes constants, variables, the logical network and the condensed nodes, in that order. The
// piecewise tables and the sequences have no section of their own.
std::string SCondenser::toString() const {
  using condenser_run::appendNodes;
  std::string s = "Constants:\n";
  // Takes the table size and a text function, as the tables have different entry types. An empty
  // table adds no line.
  const auto constants = [&s](std::size_t n, auto text) {
    for (std::size_t i = 0; i < n; ++i) s += "   " + text(static_cast<std::uint32_t>(i)) + "\n";
  };
  constants(intArrays().size(), [this](std::uint32_t i) { return intArrayText(i); });
  constants(floatArrays().size(), [this](std::uint32_t i) { return floatArrayText(i); });
  constants(compactArrays().size(), [this](std::uint32_t i) { return compactArrayText(i); });
  constants(intervalSets().size(), [this](std::uint32_t i) { return intervalSetText(i); });
  constants(matrices().size(), [this](std::uint32_t i) { return matrixText(i); });

  s += "Variables:\n";
  const auto variables = [this, &s](const auto& vars) {
    for (const auto& v : vars) s += "   " + v.toString(*this, true) + "\n";
  };
  variables(intervalVars);
  variables(integerVars);
  variables(floatVars);
  variables(listVars);
  variables(setVars);

  s += "Expressions:\n";
  s += "Log net:\n" + logNet.toString() + "\n";
  s += "Condenser:\n";
  // The number after #C is the position in cpNodes, followed by the kind code. A node at position
  // 2 of kind 8 that defines #5 and reads #3 starts with "<#C2:8>{ #5 } <= { #3 } [ ".
  for (std::size_t i = 0; i < cpNodes.size(); ++i) {
    // Dereferenced without a test, so cpNodes must not hold a null entry.
    const CPNode& node = *cpNodes[i];
    s += "<#C" + std::to_string(i) + ":" + std::to_string(node.kind()) + ">{ ";
    appendNodes(s, node.defined);
    s += "} <= { ";
    appendNodes(s, node.read);
    s += "} [ " + node.toString(*this) + " ]\n";
  }
  return s;
}

}  // namespace vorlan
