// The exception by which compiler operations report an error in the program
// being compiled: yy::parser::syntax_error, declared with the parser that
// bison generates from Grammar.y.
//
// Every operation the parser's rule actions call throws it with the span of
// the production being reduced; the parser catches it (and nothing else),
// records the message with Compiler::recordError and recovers at the next
// statement, member or declaration.
#pragma once

#include "modeler/compiler/Grammar.h"
