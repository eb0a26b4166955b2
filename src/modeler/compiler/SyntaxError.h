// The exception by which compiler operations report an error in the program
// being compiled.
//
// Every operation the parser's rule actions call throws it with the span of
// the production being reduced; the parser catches it (and nothing else),
// records the message with Compiler::recordError and recovers at the next
// statement, member or declaration. The parser class itself is still to
// come; this declares the exception where the parser will carry it.
#pragma once

#include <stdexcept>
#include <string>

#include "modeler/runtime/SourceLocation.h"

namespace yy {

class parser {
public:
  class syntax_error : public std::runtime_error {
  public:
    syntax_error(const vorlan::SourceLocation& where, const std::string& message)
        : std::runtime_error(message), location(where) {}

    vorlan::SourceLocation location;
  };
};

}  // namespace yy
