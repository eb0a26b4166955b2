// The solution text file: a line-oriented listing of a solver's current
// solution for people and scripts. There is no reader.
//
//   status
//     <inconsistent | infeasible | feasible | optimal | unknown>
//   objectives
//     <one value line per objective, in objective order>
//   decisions
//     <one value line per decision, in creation order>
//   end
//
// A value line is two spaces, the expression's name and two tabs when it has
// a name, then the value: "undefined" for an undefined value, a double in
// the default stream format (six significant digits, 1.23457e+06), an
// integer in decimal, a collection's elements separated by single spaces, or
// an interval's start and end separated by a space.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace vorlan {

class BSolver;

// Writes the whole file; the status uses the parameter "gapLimit". Every
// line ends with "\n" and a flush. Throws FileError "The solution is not
// available before the model is closed." when the solver has no solution,
// and FileError "Decision type not supported" at an objective or decision
// whose value is neither a number, a collection nor an interval (the lines
// before it stay written).
void writeSolutionText(std::ostream& out, BSolver& solver);

// Writes the value line of `expression` without its line end.
// Preconditions: the solver has a solution; `expression` is an expression
// of its model.
void writeSolutionTextLine(std::ostream& out, BSolver& solver, std::uint32_t expression);

}  // namespace vorlan
