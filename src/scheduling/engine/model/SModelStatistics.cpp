// The census of an engine model's objects, its statistics record and its
// listing.
#include "scheduling/engine/model/SModelStatistics.h"

#include <sstream>

#include "scheduling/constraints/disjunctive/SDisjNet.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/SConstant.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan {

namespace {

// Adds one at index when the index lies in the table; a code outside its
// table would be a defect of the object's class, and reading never fails.
template <std::size_t N>
void censusBump(std::array<std::uint32_t, N>& table, int index) {
  // N is deduced from the table, so the bound follows the array's declared size. A 6-entry table
  // takes codes 0 to 5, and a code of 6 or -1 changes nothing.
  if (index >= 0 && static_cast<std::size_t>(index) < N) ++table[static_cast<std::size_t>(index)];
}

// Counts by the flag on each variable, walking a typed list instead of the census tables, which
// record no decision flag. The upcast needs V to be a complete type derived from SObject, so the
// headers of the variable classes must stay included.
template <class V>
std::uint32_t censusDecisions(const std::vector<V*>& list) {
  std::uint32_t n = 0;
  for (const V* var : list) {
    if (static_cast<const SObject*>(var)->hasFlag(sflag::kDecision)) ++n;
  }
  return n;
}

// The record holds 32-bit counters, so container sizes are narrowed in this one place. The
// conversion keeps the size modulo 2^32.
std::uint32_t censusSize(std::size_t n) { return static_cast<std::uint32_t>(n); }

// Flushes after each line, so the lines already written have left the stream's buffer if a later
// print call throws or the process stops.
void printLine(std::ostream& out, const std::string& prefix, const std::string& text) {
  out << prefix << text << '\n';
  out.flush();
}

template <class V>
void printVariables(std::ostream& out, const std::vector<V*>& list) {
  for (const V* var : list) {
    const auto* object = static_cast<const SObject*>(var);
    // Both prefixes are three characters wide, so a decision variable's text starts in the same
    // column as any other's.
    printLine(out, object->hasFlag(sflag::kDecision) ? " * " : "   ", object->print(true));
  }
}

}  // namespace

// The tables start at zero through their in-class initializers, so counting can begin at once. An
// object held in both lists would be counted twice.
SModelCensus::SModelCensus(const SModel& model) {
  for (const auto& object : model.objects) count(*object);
  for (const auto& object : model.staticObjects) count(*object);
}

// Each code read here decides which derived class the next cast assumes. The casts are unchecked,
// so an object's category, type and kind must agree with its real class before it is counted.
void SModelCensus::count(const SObject& object) {
  const SCategory category = object.category();
  // Counted before the switch, so the categories that have no finer table still reach byCategory.
  censusBump(byCategory, static_cast<int>(category));
  switch (category) {
    case SCategory::Constant:
      censusBump(constantsByType, static_cast<int>(static_cast<const SConstant&>(object).constantType()));
      break;
    case SCategory::Variable: {
      const auto& var = static_cast<const SVar&>(object);
      const SVarType type = var.type();
      censusBump(variablesByType, static_cast<int>(type));
      if (type == SVarType::Integer) {
        const auto& integer = static_cast<const SIntegerVar&>(var);
        censusBump(integerVariablesByKind, static_cast<int>(integer.kind()));
        // proxyKind() is reached only through the proxy class, so the kind must be known to be
        // View before the cast. A view adds one to both the kind table and the view table.
        if (integer.kind() == SIntegerKind::View) {
          censusBump(integerViewsByKind, static_cast<const SIntegerVarProxy&>(integer).proxyKind());
        }
      } else if (type == SVarType::Float) {
        const auto& real = static_cast<const SFloatVar&>(var);
        censusBump(floatVariablesByKind, static_cast<int>(real.kind()));
        if (real.kind() == SFloatKind::View) {
          censusBump(floatViewsByKind, static_cast<const SFloatVarProxy&>(real).proxyKind());
        }
      }
      break;
    }
    case SCategory::Constraint: {
      const auto& constraint = static_cast<const SConstraint&>(object);
      const int classCode = constraint.classCode();
      censusBump(constraintsByClass, classCode);
      // Class code 0 marks the constraints that are expressions. Any other code stops here,
      // because the cast to SExpr below holds only for code 0.
      if (classCode != 0) break;
      const auto& expr = static_cast<const SExpr&>(constraint);
      const SExprType type = expr.exprType();
      censusBump(expressionsByType, static_cast<int>(type));
      const int kind = expr.exprKind();
      // Kind codes are numbered separately within each expression type, so the same number means
      // different things under two types. Kind 1 of an Enumerated expression and kind 1 of a Float
      // one must land in different tables.
      switch (type) {
        case SExprType::Integer: censusBump(integerExpressionsByKind, kind); break;
        case SExprType::Boolean: censusBump(booleanExpressionsByKind, kind); break;
        case SExprType::Enumerated: censusBump(enumExpressionsByKind, kind); break;
        case SExprType::Float: censusBump(floatExpressionsByKind, kind); break;
        case SExprType::Function: censusBump(functionExpressionsByKind, kind); break;
        case SExprType::Interval: censusBump(intervalExpressionsByKind, kind); break;
        case SExprType::Set: censusBump(setExpressionsByKind, kind); break;
        // These two types have no kind table, and their only finer count is the one in
        // expressionsByType.
        case SExprType::IntervalCoupling:
        case SExprType::BucketEnergy: break;
      }
      break;
    }
    // No finer classification is kept for these. Listing them instead of using a default lets a
    // compiler that checks enum switches warn when a category is added.
    case SCategory::ListTransitionPart:
    case SCategory::Objective:
    case SCategory::DecisionGraph: break;
  }
}

// Combines three sources: the census for totals by code, the model's typed lists for decisions and
// sizes, and the model's own counters for the networks. Nothing is cached, so each call walks the
// objects again. The objective must exist, since it is dereferenced without a test.
SModelStatistics SModel::computeStatistics() const {
  const SModel& model = *this;
  const SModelCensus c(model);
  SModelStatistics s;
  s.objectiveTerms = censusSize(model.objective->terms.size());
  // The literal indices here and below are the numeric values of the classification enums.
  // Renumbering an enum would still compile but would move counts into the wrong fields.
  s.integerVariables = c.variablesByType[1];
  // Integer decisions are spread over three typed lists. With 3 flagged integer, 2 flagged bool
  // and 1 flagged enum variable, the result is 6.
  s.integerDecisions =
      censusDecisions(model.integerVars) + censusDecisions(model.boolVars) + censusDecisions(model.enumVars);
  s.floatVariables = c.variablesByType[2];
  s.floatDecisions = censusDecisions(model.floatVars);
  s.intervalVariables = c.variablesByType[0];
  s.intervalDecisions = censusDecisions(model.intervalVars);
  s.listVariables = c.variablesByType[3];
  s.setVariables = c.variablesByType[4];
  s.functionVariables = c.variablesByType[5];
  // No list, set or function variable class exists yet, so nothing can be
  // in those typed lists and they hold no decision.
  s.listDecisions = 0;
  s.setDecisions = 0;
  s.functionDecisions = 0;
  // Constants have kind code 4 among integer variables but 2 among float ones. They are already
  // part of the integer and float totals, so adding this figure to those would count them twice.
  s.constantVariables = c.integerVariablesByKind[4] + c.floatVariablesByKind[2];
  s.proxyVariables = c.integerVariablesByKind[0] + c.floatVariablesByKind[0];
  s.integerExpressions = c.expressionsByType[0];
  s.booleanExpressions = c.expressionsByType[1];
  s.floatExpressions = c.expressionsByType[3];
  s.functionExpressions = c.expressionsByType[4];
  // This counter and the ones down to the interval contains group select single kinds within an
  // expression type. They are subsets, not further types to add to the totals above.
  s.findExpressions = c.enumExpressionsByKind[0];
  s.countExpressions = c.integerExpressionsByKind[31] + c.integerExpressionsByKind[32];
  s.indexOfExpressions = c.enumExpressionsByKind[1];
  s.nextListExpressions = c.booleanExpressionsByKind[27];
  s.collectionContainsExpressions = c.booleanExpressionsByKind[25] + c.booleanExpressionsByKind[26];
  s.intervalContainsExpressions =
      c.booleanExpressionsByKind[21] + c.booleanExpressionsByKind[22] + c.booleanExpressionsByKind[23];
  // Codes do not follow the field order in this group: matrices are code 2, functions 3 and
  // interval sets 4.
  s.constantIntArrays = c.constantsByType[0];
  s.constantFloatArrays = c.constantsByType[1];
  s.constantFunctions = c.constantsByType[3];
  s.constantIntervalSets = c.constantsByType[4];
  s.constantMatrices = c.constantsByType[2];
  s.constantPiecewises = c.constantsByType[5];
  s.precedencesLower = static_cast<std::uint32_t>(model.precedenceLowerCount);
  s.precedencesEqual = static_cast<std::uint32_t>(model.precedenceEqualCount);
  // Derived from the two parts, so the total and its split agree in the report.
  s.precedences = s.precedencesLower + s.precedencesEqual;
  s.logicalImply = static_cast<std::uint32_t>(model.logicalImplyCount);
  s.logicalEquiv = static_cast<std::uint32_t>(model.logicalEquivCount);
  s.logicalLinks = s.logicalImply + s.logicalEquiv;
  // Takes expressions (class 0) and classes 3, 4 and 5 out of the constraint category. With 20
  // such objects, 12 of them expressions and one each of classes 3, 4 and 5, the result is 5. An
  // object adds to at most one class entry, so the unsigned subtraction cannot wrap while entry 3
  // is the constraint category.
  s.constraints = c.byCategory[3] - c.constraintsByClass[0] - c.constraintsByClass[3] - c.constraintsByClass[4] -
                  c.constraintsByClass[5];
  // Includes the variable alternatives of class 8, which the report relies on when it subtracts
  // them to get the simple ones.
  s.alternatives = c.constraintsByClass[7] + c.constraintsByClass[8];
  s.variableAlternatives = c.constraintsByClass[8];
  s.synchronizes = c.constraintsByClass[9];
  s.disjoints = censusSize(model.disjoints.size());
  s.disjointGroups = censusSize(model.disjointGroups.size());
  s.listTransitions = censusSize(model.listTransitions.size());
  // The disjunctive network may be absent, and then there are no pairs to count.
  s.disjointPairs = model.disjNet == nullptr ? 0 : censusSize(model.disjNet->pairs.size());
  s.states = censusSize(model.states.size());
  s.suspendedCumuls = censusSize(model.suspendedCumuls.size());
  s.integerCumuls = censusSize(model.integerCumuls.size());
  // Covers all three lists and reads two fields, so those must be assigned first. With 4 interval,
  // 1 suspended and 2 integer cumuls, the total is 7.
  s.cumuls = censusSize(model.intervalCumuls.size()) + s.suspendedCumuls + s.integerCumuls;
  s.couplings = censusSize(model.couplings.size());
  // Buckets are counted as expressions of type code 8, not from a list of the model.
  s.buckets = c.expressionsByType[8];
  s.listeners = censusSize(model.listeners.size());
  // Covers every category, expressions included, so it is normally far larger than the constraints
  // figure. The sizes are added before narrowing.
  s.objects = censusSize(model.objects.size() + model.staticObjects.size());
  return s;
}

// Counters equal to 0 are kept, unlike in the text report, so the result has the same keys in the
// same order for any model. The keys are string literals, so their pointers stay valid after the
// vector and the record are gone.
std::vector<std::pair<const char*, std::uint32_t>> publishedStatistics(const SModelStatistics& s) {
  return {
      {"objectives", s.objectiveTerms},
      {"integerVars", s.integerVariables},
      {"integerDecVars", s.integerDecisions},
      {"floatVars", s.floatVariables},
      {"floatDecVars", s.floatDecisions},
      {"intervalVars", s.intervalVariables},
      {"intervalDecVars", s.intervalDecisions},
      {"listVars", s.listVariables},
      {"listDecVars", s.listDecisions},
      {"setVars", s.setVariables},
      {"setDecVars", s.setDecisions},
      {"constantVars", s.constantVariables},
      {"proxyVars", s.proxyVariables},
      {"integerExprs", s.integerExpressions},
      {"booleanExprs", s.booleanExpressions},
      {"floatExprs", s.floatExpressions},
      {"findExprs", s.findExpressions},
      {"countExprs", s.countExpressions},
      {"indexOfExprs", s.indexOfExpressions},
      {"nextListExprs", s.nextListExpressions},
      {"collContainsExprs", s.collectionContainsExpressions},
      {"intervalContainsExprs", s.intervalContainsExpressions},
      {"constantIntArrays", s.constantIntArrays},
      {"constantFloatArrays", s.constantFloatArrays},
      {"constantFunctions", s.constantFunctions},
      {"constantIntervalSets", s.constantIntervalSets},
      {"constantMatrices", s.constantMatrices},
      {"constantPiecewises", s.constantPiecewises},
      {"precNet", s.precedences},
      {"precNetLower", s.precedencesLower},
      {"precNetEqual", s.precedencesEqual},
      {"logNet", s.logicalLinks},
      {"logNetImply", s.logicalImply},
      {"logNetEquiv", s.logicalEquiv},
      {"constraints", s.constraints},
      {"alternatives", s.alternatives},
      {"variableAlternatives", s.variableAlternatives},
      {"disjoints", s.disjoints},
      {"disjointGroups", s.disjointGroups},
      {"listTransitions", s.listTransitions},
      {"disjointPairs", s.disjointPairs},
      {"states", s.states},
      {"cumuls", s.cumuls},
      {"suspendedCumuls", s.suspendedCumuls},
      {"integerCumuls", s.integerCumuls},
      {"couplings", s.couplings},
      {"buckets", s.buckets},
      {"listeners", s.listeners},
      {"objects", s.objects},
  };
}

// Sections come in a fixed order, with any conflict first. The Variables and Constraints headings
// are written even when nothing follows them, while Constants and Objective appear only when they
// have content.
void SModel::printModel(std::ostream& out, bool withDecisionGraph) const {
  const SModel& model = *this;
  if (model.conflict != nullptr) {
    printLine(out, "", "Inconsistent:");
    printLine(out, " I ", model.conflict->print(true));
  }
  printLine(out, "", "Variables:");
  printVariables(out, model.intervalVars);
  printVariables(out, model.integerVars);
  printVariables(out, model.boolVars);
  printVariables(out, model.enumVars);
  printVariables(out, model.floatVars);
  // The list, set and function variable classes do not exist yet: their
  // typed lists stay empty.
  bool constantsOpened = false;
  for (const auto& object : model.staticObjects) {
    if (object->category() != SCategory::Constant) continue;
    // The heading waits for the first constant found, because the static list also holds other
    // categories and may contain no constant at all.
    if (!constantsOpened) printLine(out, "", "Constants:");
    constantsOpened = true;
    printLine(out, "   ", object->print(true));
  }
  printLine(out, "", "Constraints:");
  // Converted to the base pointer type so that they can be compared by identity with the list
  // entries. A network that is null matches no entry.
  const SConstraint* logNet = model.logNet;
  const SConstraint* precNet = model.precNet;
  const SConstraint* disjNet = model.disjNet;
  for (const SConstraint* constraint : model.constraints) {
    const std::string text = constraint->print(true);
    // A constraint that prints as empty text is left out, so the listing may have fewer lines than
    // the model has constraints.
    if (text.empty()) continue;
    const char* prefix = constraint == logNet ? " L " : constraint == precNet ? " P " : constraint == disjNet ? " D " : "   ";
    printLine(out, prefix, text);
  }
  // The objective's text is written as it stands, with no prefix or added line break, so it must
  // supply its own.
  if (!model.objective->terms.empty()) {
    printLine(out, "", "Objective:");
    out << model.objective->print(true);
    out.flush();
  }
  // The decision graph is touched only on request, so it need not exist when the flag is false.
  if (withDecisionGraph) {
    out << model.decGraph->print(true);
    out.flush();
  }
}

std::string SModel::toString() const {
  std::ostringstream out;
  printModel(out, false);
  return out.str();
}

}  // namespace vorlan

namespace vorlan {

// The find, count, index-of, next-list and contains counters and the constant interval sets have
// no line here; publishedStatistics carries them. A default record gives the heading alone.
std::string SModelStatistics::toString() const {
  std::ostringstream out;
  out << "Model statistics:\n";
  // Every label is 26 characters wide; a line is written only for a counter
  // that is not 0.
  const auto line = [&out](const char* label, std::uint32_t value, bool always = false) {
    if (value != 0 || always) out << label << value << '\n';
  };
  line("o objective terms       : ", objectiveTerms);
  line("o integer variables     : ", integerVariables);
  // Indented lines are tested on their own. Five integer variables with no decision among them
  // give the parent line and no decision line.
  line("  - decision variables  : ", integerDecisions);
  line("o float variables       : ", floatVariables);
  line("  - decision variables  : ", floatDecisions);
  line("o interval variables    : ", intervalVariables);
  line("  - decision variables  : ", intervalDecisions);
  line("o list variables        : ", listVariables);
  line("  - decision variables  : ", listDecisions);
  line("o set variables         : ", setVariables);
  line("  - decision variables  : ", setDecisions);
  line("o function variables    : ", functionVariables);
  line("  - decision variables  : ", functionDecisions);
  line("o constant variables    : ", constantVariables);
  line("o proxy variables       : ", proxyVariables);
  line("o integer expressions   : ", integerExpressions);
  line("o boolean expressions   : ", booleanExpressions);
  line("o float expressions     : ", floatExpressions);
  line("o function expressions  : ", functionExpressions);
  line("o constant int arrays   : ", constantIntArrays);
  line("o constant float arrays : ", constantFloatArrays);
  line("o constant functions    : ", constantFunctions);
  line("o constant matrices     : ", constantMatrices);
  line("o constant piecewises   : ", constantPiecewises);
  line("o precedence network    : ", precedences);
  line("  - lower               : ", precedencesLower);
  line("  - equal               : ", precedencesEqual);
  line("o logical network       : ", logicalLinks);
  line("  - imply               : ", logicalImply);
  line("  - equiv               : ", logicalEquiv);
  line("o constraints           : ", constraints);
  line("  - alternatives        : ", alternatives);
  // The split appears only when variable alternatives exist. The simple line is then forced: 3
  // alternatives, all variable, print as simple 0 and variable 3, so the parts visibly add up to
  // the total.
  if (variableAlternatives != 0) {
    line("      o simple          : ", alternatives - variableAlternatives, true);
    line("      o variable        : ", variableAlternatives, true);
  }
  line("  - synchronizes        : ", synchronizes);
  line("  - disjoints           : ", disjoints);
  line("  - disjoint_groups     : ", disjointGroups);
  line("  - list_transitions    : ", listTransitions);
  line("  - disjoint_pairs      : ", disjointPairs);
  line("  - states              : ", states);
  line("  - cumuls              : ", cumuls);
  // Interval cumuls are what remains of the total: 7 with 1 suspended and 2 integer leaves 4. That
  // line is written even at 0, while a suspended or integer part of 0 is dropped. The subtraction
  // relies on cumuls including both parts, as computeStatistics sets it.
  if (suspendedCumuls + integerCumuls != 0) {
    line("      o interval        : ", cumuls - suspendedCumuls - integerCumuls, true);
    line("      o suspended       : ", suspendedCumuls);
    line("      o integer         : ", integerCumuls);
  }
  line("  - couplings           : ", couplings);
  line("  - buckets             : ", buckets);
  line("o listeners             : ", listeners);
  line("o objects               : ", objects);
  return out.str();
}

}  // namespace vorlan
