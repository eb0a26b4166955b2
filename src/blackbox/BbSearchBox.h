// The search box: the region of function space in which the black-box
// optimizer currently looks for new points. It starts as the arguments'
// bounds, may be shrunk once around the best feasible point, draws random
// points inside itself and imposes itself on the inner models that propose
// new points.
//
// The random draws take one step of the optimizer's 32-bit generator each
// (state = state * 1664525 + 1013904223 mod 2^32) and map the new state by
// their own rules (bbDrawFloat, bbDrawInteger below), so that a seed replays
// the same sequence of points.
#pragma once

#include <cstdint>
#include <vector>

#include "blackbox/BbPoints.h"

namespace vorlan {

class BModel;
class BbProblem;

// A float value in [lo, hi] from one step of the generator at `state`: with s
// the new state, u = ((s * 2147483647) >> 32) / 2147483647.0 rounded to single
// precision, the value lo - u * (lo - hi). When lo <= hi a value that a
// rounding error (u rounded up to 1) puts past hi is brought back to hi, so
// that the draw always passes the decisions' bound checks.
double bbDrawFloat(std::uint32_t& state, double lo, double hi);

// An integer value in [lo, hi]: lo without a step when lo >= hi or when the
// width hi - lo + 1, taken modulo 2^32, is at most 1; otherwise
// lo + ((width * s) >> 32) with s the new state.
std::int64_t bbDrawInteger(std::uint32_t& state, std::int64_t lo, std::int64_t hi);

class BbSearchBox {
public:
  // A box over the problem's function arguments (the problem must outlive
  // it), drawing from the generator state at `generatorState` (not owned).
  // Reset at once.
  BbSearchBox(BbProblem& problem, std::uint32_t* generatorState);

  // The box becomes the arguments' bounds (an unordered pair reads as the
  // empty pair 1, -1); not reduced.
  void reset();
  // Shrinks every range to `factor` of its width, centred on the best
  // feasible point's coordinate and clipped to the argument's bounds; an
  // integer or boolean range only when the half width factor / 2 * width is
  // at least 1. Sets `reduced`. Without a best feasible point it raises
  // VorlanError and changes nothing.
  void reduce(double factor);
  // When reduced, replaces the two bound operands of every argument decision
  // of `model` (a copy of the problem's model copy) that has exactly two: a
  // float decision gets the box's range as double constants, an integer one
  // the integer range inside it (ceil(lower - 1e-6), floor(upper + 1e-6),
  // saturated to int64); an empty range is the pair 1, -1. Boolean
  // decisions have no bound operands and are left alone.
  void applyTo(BModel& model) const;
  // A random point of the box without return values: a float draw per float
  // argument, an integer draw in the truncated range per integer or boolean
  // argument (an empty range gives 1).
  FunctionPoint randomFunctionPoint();
  // Up to 50 random points of the box: each one not already evaluated
  // replaces the result by its assessed solution point; returns as soon as
  // the result is feasible, else after the 50th draw with the last result
  // (an empty point with status 0 when every draw was already evaluated).
  SolutionPoint randomSolutionPoint();

  BbProblem* problem;               // not owned
  std::uint32_t* generatorState;    // not owned
  std::vector<double> lower;        // per argument
  std::vector<double> upper;        // per argument; upper < lower is empty
  bool reduced = false;             // shrunk since the last reset
};

}  // namespace vorlan
