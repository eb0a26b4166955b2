// Random modeler programs together with the text they print.
//
// A seeded generator builds the structure of one module: functions (some
// recursive), classes with fields, methods, statics and inheritance, loops
// over ranges and maps, while and do-while loops with break and continue,
// conditionals, maps (printed whole too) and maps of maps made on
// assignment, closures, try/catch/throw, string concatenation and integer
// and double arithmetic. The structure is written out as source text and,
// separately, run by a small C++ interpreter of the language's meaning,
// which gives the exact text that the program's function main prints
// through io.stdout.
//
// Only constructs whose result the language fixes are generated: integer
// arithmetic wraps, no divisor is zero, doubles stay finite, loops are
// bounded, a map is never changed while it is iterated, every exception
// thrown is caught inside main, calls only go to functions and methods of a
// lower rank (the one recursive form counts a small argument down to 0).
// A drawn program that the interpreter finds leaving these bounds anyway
// (a step budget, a non-finite double, an oversized string or output) is
// discarded and the next one drawn from the same random stream, so that
// every seed gives exactly one program.
//
//   const GeneratedProgram p = generateProgram(42);
//   // compile p.source as a module, call main, compare with p.output
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorlan::program_test {

struct GeneratedProgram {
  std::string source;  // a module: "use io;", classes, functions, main
  std::string output;  // what main prints ("\n" ends each println)
  std::size_t lines = 0;
};

// Size of the drawn modules.
struct ProgramShape {
  int functions = 4;  // besides main
  int classes = 3;
  int statements = 5;  // statements of a function body, roughly
  int depth = 3;       // nesting of statements and expressions
};

// The program of `seed` (the same seed gives the same program).
GeneratedProgram generateProgram(std::uint64_t seed, const ProgramShape& shape = {});

// Source of a module of at least `minLines` lines made of generated classes
// and functions (for measuring the front end; its output is not computed).
std::string generateLargeModule(std::uint64_t seed, std::size_t minLines);

}  // namespace vorlan::program_test
