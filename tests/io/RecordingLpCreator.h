// A fake LpCreator for the reader tests: it keeps what a reader hands over,
// in plain structures a test can look at, and logs every call in order.
//
// Its recording rules are the builder's: indices count from 0 in creation
// order, getOrAdd* go through add* (logged too), a later name binding
// replaces an earlier one, setVariableType keeps the larger type, bounds and
// ranges remember that they were given. build() only counts its calls.
#pragma once

#include <cstdint>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/LpCreator.h"

namespace vorlan::lprecord {

// Built from braces as {coefficient, variable}, so the order of the fields matters. Terms are kept
// as they arrive: two terms on one variable stay two entries and are not summed. -1 means that no
// variable was set.
struct RecordedTerm {
  double coefficient = 0.0;
  std::int32_t variable = -1;
};

// The two indices keep the order in which they were given, so a product passed as (0, 1) and one
// passed as (1, 0) stay distinct entries.
struct RecordedQuadraticTerm {
  double coefficient = 0.0;
  std::int32_t variable1 = -1;
  std::int32_t variable2 = -1;
};

// The defaults describe a variable that got nothing but its creation: continuous, from 0 to
// infinity.
struct RecordedVariable {
  std::string name;  // the last name bound to it; empty when none
  std::int32_t type = lpvar::kContinuous;
  double lower = 0.0;
  double upper = std::numeric_limits<double>::infinity();
  // Tells an explicit bound of 0 from the default 0, which the value alone cannot do; upperGiven
  // does the same for infinity.
  bool lowerGiven = false;
  bool upperGiven = false;
};

// Right-hand side, range and row bounds are stored side by side as given. Nothing is derived from
// one for another, so a test sees which of the calls the reader chose.
struct RecordedConstraint {
  std::string name;  // the last name bound to it; empty when none
  std::int32_t sense = lpsense::kEqual;
  double rhs = 0.0;
  double range = 0.0;
  // Separates a range given as 0 from no range.
  bool rangeGiven = false;
  // setRowBounds: lower <= terms <= upper.
  std::optional<std::pair<double, double>> bounds;
  std::vector<RecordedTerm> linear;
  std::vector<RecordedQuadraticTerm> quadratic;
  // Empty for a constraint that holds unconditionally.
  std::optional<LpIndicator> indicator;
};

// One general constraint. `form` is the operation's name without "add" and
// "Constraint" ("Min", "Norm2", "Poly", ...). List forms fill `variables`;
// argument forms fill `argument`. `number` holds the constant, constant
// part, exponent or base of the forms that take one. PWL: `values1` and
// `values2` are the x and y points; POLY: `values1` the coefficients and
// `exponents` the powers.
struct RecordedGeneral {
  std::string form;
  std::vector<std::int32_t> variables;
  // Stays -1 in list forms, just as variables stays empty in argument forms.
  std::int32_t argument = -1;
  std::int32_t result = -1;
  // Empty for the forms that take no number, such as Or or Abs. A given 0 is still a value, so the
  // two cases differ.
  std::optional<double> number;
  std::vector<double> values1;
  std::vector<double> values2;
  std::vector<std::uint32_t> exponents;
  // Kept here and not entered in constraintNames, so constraint(name) does not find general
  // constraints.
  LpName name;
};

struct RecordedObjective {
  std::string name;
  std::int32_t sense = lpobjective::kMinimize;
  std::vector<RecordedTerm> linear;
  std::vector<RecordedQuadraticTerm> quadratic;
  // The sum of the constants given, unlike the name and the sense, where the last call wins.
  double constant = 0.0;
};

// Numbers as a classic-locale stream prints them, for the call log.
inline std::string formatRecordedNumber(double value) {
  std::ostringstream out;
  // A new stream takes the global locale, so without this a test that changed it would alter the
  // log. The default precision of six digits applies: 1234567.25 is logged as 1.23457e+06, so
  // exact values have to be read from the structures.
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// An operation writes its log entry first, then checks indices where it does so, then stores. A
// call that throws is therefore the last entry of the log, which helps to find it. Tests read the
// public fields directly or look rows and columns up by name.
class RecordingLpCreator final : public LpCreator {
public:
  // A position in this vector is the index handed to the reader. Adding a variable may move the
  // elements, so a reference from variable() should not be held across further calls; the same
  // goes for constraints.
  std::vector<RecordedVariable> variables;
  std::vector<RecordedConstraint> constraints;
  RecordedObjective objective;
  std::vector<RecordedGeneral> generals;
  // Maps a name to the index it was last bound to. Renaming adds a key and leaves the old one:
  // after index 0 is named "a" and then "b", both names find 0, while its name field says "b".
  std::unordered_map<std::string, std::int32_t> variableNames;
  std::unordered_map<std::string, std::int32_t> constraintNames;
  // A count and not a flag, so that a test can tell one build from two.
  int buildCalls = 0;
  // Every call, in order, as "operation(arguments)".
  std::vector<std::string> calls;

  // The variable or constraint bound to `name`; throws std::out_of_range
  // (so a test fails loudly) when there is none.
  const RecordedVariable& variable(const std::string& name) const {
    // at() throws for an unknown name and, unlike operator[], works on a const map and adds no
    // entry. The lookup is not logged, so a test's own queries do not mix with the reader's calls.
    return variables.at(static_cast<std::size_t>(variableNames.at(name)));
  }
  const RecordedConstraint& constraint(const std::string& name) const {
    return constraints.at(static_cast<std::size_t>(constraintNames.at(name)));
  }
  // Throws for an unknown name, where findVariable would return -1 and add a log entry.
  std::int32_t variableIndex(const std::string& name) const { return variableNames.at(name); }
  std::int32_t constraintIndex(const std::string& name) const { return constraintNames.at(name); }

  // The call log, one call a line, for failure messages.
  std::string describe() const {
    std::string text;
    for (const std::string& call : calls) text += call + "\n";
    return text;
  }

  // A new name leaves two log entries, getOrAddVariable(x) and addVariable(), and a known name
  // just the first. The name is bound directly, so no setVariableName entry appears.
  std::int32_t getOrAddVariable(const std::string& name) override {
    log("getOrAddVariable(" + name + ")");
    const auto found = variableNames.find(name);
    if (found != variableNames.end()) return found->second;
    const std::int32_t index = addVariable();
    bindVariable(index, name);
    return index;
  }
  // Returns the position of the new element: 0 for the first call, 1 for the second. The variable
  // has no name until one is bound.
  std::int32_t addVariable() override {
    log("addVariable()");
    variables.emplace_back();
    return static_cast<std::int32_t>(variables.size() - 1);
  }
  // Returns -1 when the name is unknown and creates nothing. Passing that -1 on to an operation
  // that checks its index throws.
  std::int32_t findVariable(const std::string& name) override {
    log("findVariable(" + name + ")");
    const auto found = variableNames.find(name);
    return found == variableNames.end() ? -1 : found->second;
  }
  std::int32_t addConstraint(std::int32_t sense) override {
    log("addConstraint(" + std::to_string(sense) + ")");
    constraints.emplace_back();
    constraints.back().sense = sense;
    return static_cast<std::int32_t>(constraints.size() - 1);
  }
  // For a known name the existing index is returned and the given sense is ignored; the recorded
  // constraint keeps the sense it was created with. A new name also logs an addConstraint entry.
  std::int32_t getOrAddConstraint(const std::string& name, std::int32_t sense) override {
    log("getOrAddConstraint(" + name + ", " + std::to_string(sense) + ")");
    const auto found = constraintNames.find(name);
    if (found != constraintNames.end()) return found->second;
    const std::int32_t index = addConstraint(sense);
    bindConstraint(index, name);
    return index;
  }
  std::int32_t findConstraint(const std::string& name) override {
    log("findConstraint(" + name + ")");
    const auto found = constraintNames.find(name);
    return found == constraintNames.end() ? -1 : found->second;
  }
  void setConstraintName(std::int32_t constraint, const std::string& name) override {
    log("setConstraintName(" + std::to_string(constraint) + ", " + name + ")");
    bindConstraint(constraint, name);
  }
  void setRhs(std::int32_t constraint, double value) override {
    log("setRhs(" + std::to_string(constraint) + ", " + formatRecordedNumber(value) + ")");
    row(constraint).rhs = value;
  }
  // The value is stored with its sign and is not turned into bounds. A second call replaces the
  // first.
  void setRange(std::int32_t constraint, double value) override {
    log("setRange(" + std::to_string(constraint) + ", " + formatRecordedNumber(value) + ")");
    row(constraint).range = value;
    row(constraint).rangeGiven = true;
  }
  // Leaves sense, right-hand side and range as they were; the order of the two bounds is not
  // checked.
  void setRowBounds(std::int32_t constraint, double lower, double upper) override {
    log("setRowBounds(" + std::to_string(constraint) + ", " + formatRecordedNumber(lower) + ", " +
        formatRecordedNumber(upper) + ")");
    row(constraint).bounds = std::make_pair(lower, upper);
  }
  // The constraint index is checked by row(); the variable index is stored as given.
  void addLinearTerm(std::int32_t constraint, double coefficient, std::int32_t variable) override {
    log("addLinearTerm(" + std::to_string(constraint) + ", " + formatRecordedNumber(coefficient) + ", " +
        std::to_string(variable) + ")");
    row(constraint).linear.push_back({coefficient, variable});
  }
  // Logs one entry with the number of terms, so the coefficients themselves are found in the
  // constraint and not in the log. The loop runs over coefficients, so variables must be at least
  // as long. Empty lists leave a log entry and no terms.
  void addLinearTerms(std::int32_t constraint, const std::vector<double>& coefficients,
                      const std::vector<std::int32_t>& variables) override {
    log("addLinearTerms(" + std::to_string(constraint) + ", " + std::to_string(coefficients.size()) + ")");
    for (std::size_t i = 0; i < coefficients.size(); ++i) row(constraint).linear.push_back({coefficients[i], variables[i]});
  }
  void addQuadraticTerm(std::int32_t constraint, double coefficient, std::int32_t variable1,
                        std::int32_t variable2) override {
    log("addQuadraticTerm(" + std::to_string(constraint) + ", " + formatRecordedNumber(coefficient) + ", " +
        std::to_string(variable1) + ", " + std::to_string(variable2) + ")");
    row(constraint).quadratic.push_back({coefficient, variable1, variable2});
  }
  // Hands each term to addQuadraticTerm, which logs it too: three terms give four entries, where
  // addLinearTerms would give one. Both index lists must be at least as long as coefficients.
  void addQuadraticTerms(std::int32_t constraint, const std::vector<double>& coefficients,
                         const std::vector<std::int32_t>& variables1,
                         const std::vector<std::int32_t>& variables2) override {
    log("addQuadraticTerms(" + std::to_string(constraint) + ", " + std::to_string(coefficients.size()) + ")");
    for (std::size_t i = 0; i < coefficients.size(); ++i) addQuadraticTerm(constraint, coefficients[i], variables1[i], variables2[i]);
  }
  // A later indicator replaces the earlier one.
  void setIndicator(std::int32_t constraint, const LpIndicator& indicator) override {
    log("setIndicator(" + std::to_string(constraint) + ", " + std::to_string(indicator.variable) + ", " +
        (indicator.value ? "1" : "0") + ")");
    row(constraint).indicator = indicator;
  }
  void setVariableName(std::int32_t variable, const std::string& name) override {
    log("setVariableName(" + std::to_string(variable) + ", " + name + ")");
    bindVariable(variable, name);
  }
  // Compares the type codes as numbers and returns the one in force, which may differ from the one
  // requested: with 2 recorded, a call with 1 changes nothing and returns 2. A reader can thus
  // repeat a declaration without narrowing it.
  std::int32_t setVariableType(std::int32_t variable, std::int32_t type) override {
    log("setVariableType(" + std::to_string(variable) + ", " + std::to_string(type) + ")");
    RecordedVariable& v = column(variable);
    if (type > v.type) v.type = type;
    return v.type;
  }
  // Logged like the operations that change something, so a query shows up in comparisons of the
  // whole log.
  std::int32_t getVariableType(std::int32_t variable) override {
    log("getVariableType(" + std::to_string(variable) + ")");
    return column(variable).type;
  }
  // The last value wins, and it is not compared with the lower bound.
  void setUpperBound(std::int32_t variable, double value) override {
    log("setUpperBound(" + std::to_string(variable) + ", " + formatRecordedNumber(value) + ")");
    column(variable).upper = value;
    column(variable).upperGiven = true;
  }
  void setLowerBound(std::int32_t variable, double value) override {
    log("setLowerBound(" + std::to_string(variable) + ", " + formatRecordedNumber(value) + ")");
    column(variable).lower = value;
    column(variable).lowerGiven = true;
  }

  void setObjectiveName(const std::string& name) override {
    log("setObjectiveName(" + name + ")");
    objective.name = name;
  }
  void setObjectiveSense(std::int32_t sense) override {
    log("setObjectiveSense(" + std::to_string(sense) + ")");
    objective.sense = sense;
  }
  // Appends without merging, and stores the variable index without a check.
  void addObjectiveTerm(double coefficient, std::int32_t variable) override {
    log("addObjectiveTerm(" + formatRecordedNumber(coefficient) + ", " + std::to_string(variable) + ")");
    objective.linear.push_back({coefficient, variable});
  }
  // Logs one entry for the whole list, as addLinearTerms does, and likewise needs variables to be
  // at least as long as coefficients.
  void addObjectiveTerms(const std::vector<double>& coefficients,
                         const std::vector<std::int32_t>& variables) override {
    log("addObjectiveTerms(" + std::to_string(coefficients.size()) + ")");
    for (std::size_t i = 0; i < coefficients.size(); ++i) objective.linear.push_back({coefficients[i], variables[i]});
  }
  void addObjectiveQuadraticTerm(double coefficient, std::int32_t variable1, std::int32_t variable2) override {
    log("addObjectiveQuadraticTerm(" + formatRecordedNumber(coefficient) + ", " + std::to_string(variable1) + ", " +
        std::to_string(variable2) + ")");
    objective.quadratic.push_back({coefficient, variable1, variable2});
  }
  // Goes through addObjectiveQuadraticTerm, so the log holds the count and then one entry a term.
  void addObjectiveQuadraticTerms(const std::vector<double>& coefficients,
                                  const std::vector<std::int32_t>& variables1,
                                  const std::vector<std::int32_t>& variables2) override {
    log("addObjectiveQuadraticTerms(" + std::to_string(coefficients.size()) + ")");
    for (std::size_t i = 0; i < coefficients.size(); ++i)
      addObjectiveQuadraticTerm(coefficients[i], variables1[i], variables2[i]);
  }
  // Adds to what is there: 2 and then 3 leave 5 in the objective, while the log keeps the two
  // calls apart.
  void addObjectiveConstant(double value) override {
    log("addObjectiveConstant(" + formatRecordedNumber(value) + ")");
    objective.constant += value;
  }

  // The constant is passed on even when it is 0, so number has a value for this form.
  void addMinConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constant,
                        const LpName& name) override {
    listForm("Min", variables, result, constant, name);
  }
  void addMaxConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constant,
                        const LpName& name) override {
    listForm("Max", variables, result, constant, name);
  }
  // Or and And take no constant; std::nullopt keeps number empty and leaves it out of the log
  // entry.
  void addOrConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                       const LpName& name) override {
    listForm("Or", variables, result, std::nullopt, name);
  }
  void addAndConstraint(const std::vector<std::int32_t>& variables, std::int32_t result,
                        const LpName& name) override {
    listForm("And", variables, result, std::nullopt, name);
  }
  void addNorm0Constraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constantPart,
                          const LpName& name) override {
    listForm("Norm0", variables, result, constantPart, name);
  }
  void addNorm1Constraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constantPart,
                          const LpName& name) override {
    listForm("Norm1", variables, result, constantPart, name);
  }
  void addNorm2Constraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constantPart,
                          const LpName& name) override {
    listForm("Norm2", variables, result, constantPart, name);
  }
  void addNormInfConstraint(const std::vector<std::int32_t>& variables, std::int32_t result, double constantPart,
                            const LpName& name) override {
    listForm("NormInf", variables, result, constantPart, name);
  }
  void addAbsConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override {
    argumentForm("Abs", argument, result, std::nullopt, name);
  }
  // The points go straight into the record through the returned reference. They are not part of
  // the log entry, and neither their lengths nor their order are checked.
  void addPwlConstraint(std::int32_t argument, std::int32_t result, const std::vector<double>& xPoints,
                        const std::vector<double>& yPoints, const LpName& name) override {
    RecordedGeneral& g = argumentForm("Pwl", argument, result, std::nullopt, name);
    g.values1 = xPoints;
    g.values2 = yPoints;
  }
  // Coefficients and exponents belong together by position, but their lengths are not compared. As
  // for Pwl, the lists do not appear in the log.
  void addPolyConstraint(std::int32_t argument, std::int32_t result, const std::vector<double>& coefficients,
                         const std::vector<std::uint32_t>& exponents, const LpName& name) override {
    RecordedGeneral& g = argumentForm("Poly", argument, result, std::nullopt, name);
    g.values1 = coefficients;
    g.exponents = exponents;
  }
  // number is the exponent here and the base in Expa and Loga; form tells which.
  void addPowConstraint(std::int32_t argument, std::int32_t result, double exponent, const LpName& name) override {
    argumentForm("Pow", argument, result, exponent, name);
  }
  void addExpConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override {
    argumentForm("Exp", argument, result, std::nullopt, name);
  }
  void addExpaConstraint(std::int32_t argument, std::int32_t result, double base, const LpName& name) override {
    argumentForm("Expa", argument, result, base, name);
  }
  void addLogConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override {
    argumentForm("Log", argument, result, std::nullopt, name);
  }
  void addLogaConstraint(std::int32_t argument, std::int32_t result, double base, const LpName& name) override {
    argumentForm("Loga", argument, result, base, name);
  }
  void addLogisticConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override {
    argumentForm("Logistic", argument, result, std::nullopt, name);
  }
  void addSinConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override {
    argumentForm("Sin", argument, result, std::nullopt, name);
  }
  void addCosConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override {
    argumentForm("Cos", argument, result, std::nullopt, name);
  }
  void addTanConstraint(std::int32_t argument, std::int32_t result, const LpName& name) override {
    argumentForm("Tan", argument, result, std::nullopt, name);
  }

  // Does not freeze the recording: later calls are still recorded, and their place after build()
  // can be seen in the log.
  void build() override {
    log("build()");
    ++buildCalls;
  }

private:
  // Takes the string by value and moves it, so the text built by the caller is not copied again.
  void log(std::string call) { calls.push_back(std::move(call)); }

  // Checked access: a reader that passes an index it never obtained makes
  // the test fail with an exception instead of writing out of bounds.
  RecordedVariable& column(std::int32_t index) {
    // The sign is tested before the cast, because a negative index would become a huge unsigned
    // number. The -1 that findVariable returns for an unknown name is caught here.
    if (index < 0 || static_cast<std::size_t>(index) >= variables.size())
      throw std::out_of_range("variable index " + std::to_string(index) + " was never created");
    return variables[static_cast<std::size_t>(index)];
  }
  RecordedConstraint& row(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= constraints.size())
      throw std::out_of_range("constraint index " + std::to_string(index) + " was never created");
    return constraints[static_cast<std::size_t>(index)];
  }
  // column() runs first, so an index that does not exist throws before the map is touched. Binding
  // a name already in use points it to the new index; the variable that had it keeps its name
  // field.
  void bindVariable(std::int32_t index, const std::string& name) {
    column(index).name = name;
    variableNames[name] = index;
  }
  void bindConstraint(std::int32_t index, const std::string& name) {
    row(index).name = name;
    constraintNames[name] = index;
  }

  static std::string describeName(const LpName& name) { return name ? *name : std::string("<none>"); }

  // Calls column() just for its exception; the returned reference is not used.
  void checkVariables(const std::vector<std::int32_t>& indices) {
    for (std::int32_t index : indices) column(index);
  }

  void listForm(const char* form, const std::vector<std::int32_t>& indices, std::int32_t result,
                std::optional<double> number, const LpName& name) {
    std::string call = std::string("add") + form + "Constraint([";
    for (std::size_t i = 0; i < indices.size(); ++i) call += (i ? ", " : "") + std::to_string(indices[i]);
    call += "], " + std::to_string(result);
    if (number) call += ", " + formatRecordedNumber(*number);
    log(call + ", " + describeName(name) + ")");
    // Runs after logging and before the record is made, so a bad index leaves the call in the log
    // but no entry in generals.
    checkVariables(indices);
    column(result);
    RecordedGeneral g;
    g.form = form;
    g.variables = indices;
    g.result = result;
    g.number = number;
    g.name = name;
    generals.push_back(std::move(g));
  }

  RecordedGeneral& argumentForm(const char* form, std::int32_t argument, std::int32_t result,
                                std::optional<double> number, const LpName& name) {
    std::string call = std::string("add") + form + "Constraint(" + std::to_string(argument) + ", " +
                       std::to_string(result);
    if (number) call += ", " + formatRecordedNumber(*number);
    log(call + ", " + describeName(name) + ")");
    column(argument);
    column(result);
    RecordedGeneral g;
    g.form = form;
    g.argument = argument;
    g.result = result;
    g.number = number;
    g.name = name;
    generals.push_back(std::move(g));
    // Refers into the vector and may dangle once another general constraint is added, so callers
    // must fill the record at once.
    return generals.back();
  }
};

}  // namespace vorlan::lprecord
