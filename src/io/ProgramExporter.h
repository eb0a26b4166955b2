// Export of a closed model as a program of the modeling language.
//
// The program has one function `model` that declares the decisions and the
// intermediate expressions as globals and states the constraints and the
// objectives, followed by one top-level function per lambda function of the
// model. Run by the modeler, it rebuilds the same expression graph.
//
// A global is named "n" and the expression's index, followed, for a named
// expression, by "_" and the name with every run of characters other than
// ASCII letters and digits replaced by one "_" (n12_x_1_ for expression 12
// named x[1]). How much of an expression tree is written inline is bounded
// by the solver's integer parameter "cvpExpansionLimit": each level of
// nesting divides the remaining budget among the operands, and what does
// not fit is declared on a line of its own. Expressions used more than once,
// named ones, decisions, constraints and objectives are always declared,
// except that an unnamed constraint or objective that nothing uses and that
// has one statement is written in that statement (one that is both a
// constraint and an objective is declared, so the program builds it once). Argument lists and infix chains wrap after every 20
// operands.
//
// Doubles are written with one decimal when whole (5.0), otherwise with 17
// significant digits (0.10000000000000001), in the C locale whatever the
// host's locale is.
//
// A lambda function that no expression of `model` declares (one nothing
// uses, or one that is the body of another function) is still written as a
// function of its own, so every lambda of the model is in the program.
//
// The exporter keeps no state across uses: build one, call write once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vorlan {

class BModel;
class BModelPropagator;
class BSolver;

class ProgramExporter {
public:
  // Reads "cvpExpansionLimit" from the solver's parameters; writes through
  // `out`'s buffer with a stream of its own, and leaves `out` bad when a
  // write failed, so that the caller sees it.
  ProgramExporter(BSolver& solver, std::ostream& out);
  ~ProgramExporter();
  ProgramExporter(const ProgramExporter&) = delete;
  ProgramExporter& operator=(const ProgramExporter&) = delete;

  // Writes the whole program. ApiError "The model must be closed before
  // being exported to VNM format" for an open model, ApiError "Models
  // involving external functions cannot be exported to VNM format." when the
  // model holds an externalFunction expression; nothing is written then.
  void write();

  // The global name of expression e (n7, n12_x_1_).
  std::string name(std::uint32_t e) const;

private:
  // Progress of an expression through the export.
  enum State : std::uint8_t { kNotVisited = 0, kPlanned = 1, kWrittenWhereUsed = 2, kDeclared = 3 };

  // Writes the text of e; `inner` tells that it stands inside an infix
  // expression (and so needs parentheses when infix itself).
  void text(std::uint32_t e, bool inner, std::int32_t budget);
  // Decides what below e is written inline and pushes on the pending stack
  // what gets a declaration of its own.
  void plan(std::uint32_t e, std::int32_t budget);
  // Plans each operand of e with its share of the full expansion limit.
  void planChildren(std::uint32_t e);
  // Declares the pending expressions, operands first.
  void flush();
  // Writes lambda function L as a top-level function, the functions whose
  // arguments its body uses first.
  void writeFunction(std::uint32_t lambda);

  void writeConstant(std::uint32_t e);
  void writeDouble(double value);
  void writeConstArray(std::uint32_t e);
  // The text of a constraint or objective in its statement.
  void writeStatementText(std::uint32_t e);
  bool usesFunctionForm(std::uint32_t e) const;
  bool isRoleExpression(std::uint32_t e) const;
  std::int32_t childBudget(std::uint32_t e, std::int32_t budget) const;

  BModel& model_;
  std::unique_ptr<BModelPropagator> propagator_;
  std::ostream& target_;
  std::ostream out_;
  std::int32_t limit_;
  std::vector<std::uint32_t> pending_;
  std::vector<std::uint32_t> users_;
  std::map<std::uint32_t, std::uint32_t> argumentOwners_;
  std::vector<std::uint8_t> states_;
  // Per expression, the constraint and objective statements that name it.
  std::vector<std::uint32_t> statements_;
  // Functions whose writing has started (guards the dependency walk).
  std::vector<bool> functionStarted_;
  // The dependency walks of writeFunction: per expression, the number of
  // the last walk that met it.
  std::vector<std::uint32_t> walkMarks_;
  std::uint32_t walks_ = 0;
};

}  // namespace vorlan
