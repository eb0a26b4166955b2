// The close-time check that integer arithmetic stays exact.
//
// Integer values are 64-bit with reserved codes (NumericHelpers.h): a sum,
// difference or product whose exact result reaches the largest value or the
// smallest plus one saturates to an infinity, and an infinity compares as
// no finite number does, so a constraint over such a result may hold for a
// point that breaks it. checkIntegerRanges computes, from the bounds of the
// decisions and the values of the constants, the interval of every integer
// sum, difference, product, scalar product and distance in exact
// arithmetic, in the order the evaluator combines the operands (partial
// sums and products included), and refuses the model when one of them can
// leave the finite integers.
//
// Intervals propagate through constants, bool and int decisions, every
// boolean result ([0, 1]), abs, mod, min, max, iif, arrays and `at`
// (the hull of the elements), and folds over a range, an array or a
// constant array with a lambda (the body's interval, times the number of
// iterations for a sum). An expression below which something else stands
// (a double, a collection, an argument of unknown range, an infinite bound
// or constant) has no interval: nothing above it is refused, the check
// never refuses what it cannot bound.
#pragma once

namespace vorlan {

class BModel;

// Throws BuilderError naming the first expression, in index order, that can
// leave the finite integers:
//   "<name> can overflow: by the bounds of its operands, its evaluation can
//   reach <value>, beyond the finite 64-bit integers
//   [-9223372036854775806, 9223372036854775806]. Narrow the bounds of its
//   operands, or compute it in floats."
// where <name> is the expression's display name followed by its text in
// parentheses. The model must be typed and free of cycles.
void checkIntegerRanges(const BModel& model);

}  // namespace vorlan
