// Grammar of the modeling language.
//
// The parser compiles while it parses: there is no syntax tree. Every rule's
// action calls the Compiler (the current module, class or function and its
// code emitter), which emits bytecode and declares globals, classes and
// members in source order. Operands are emitted before their operators, so
// the expression layers below (loosest binding first) give the precedences.
//
// It is a GLR parser over LALR(1) tables with default reductions. Six table
// entries hold two actions; there the parser follows both alternatives and
// defers their actions until the input has decided between them:
//   - `use` name `as`: an aliased import of a list, or an aliased module;
//   - `(` name `)`: a parenthesised expression, or the parameter list of an
//     arrow function (decided by `=>`);
//   - a statement starting with a name or `this`, then `[` or `.`: a call,
//     or the target of an assignment through indexes and members;
//   - a call expression followed by `[` (two states): indexing, or the
//     iterators of a variadic call (decided by `in` inside the brackets).
// The dangling `else` binds to the nearest `if` through precedence.
//
// Values: names and string literals arrive from the scanner with one
// reference each; the rule that consumes a name releases it, a rule that
// passes it up hands the reference on, and the destructors below release
// what error recovery discards. The mid-rule symbols that begin a function
// or a lambda, and the class header, take their function or class off the
// Compiler's stacks when they are discarded.

%require "3.8"
%skeleton "glr.cc"
%glr-parser
%header
%define api.namespace {yy}
%define api.parser.class {parser}
%define api.location.type {vorlan::GrammarLocation}
%define parse.error verbose
%locations
%param {vorlan::Compiler& compiler}
%expect 3
%expect-rr 3

%code requires {
#include <cstdint>

#include "modeler/runtime/SourceLocation.h"

namespace vorlan {
class ClassCompiler;
class Compiler;
class FunctionCompiler;
class StringBuilder;
class VString;

// The parser's form of a SourceLocation: the same four numbers, but
// trivially constructible, as the GLR stack keeps locations in unions.
// Converts both ways, so a syntax_error is raised with a SourceLocation and
// its location reads as one.
struct GrammarLocation {
  std::int32_t firstLine, lastLine, firstColumn, lastColumn;

  GrammarLocation() = default;
  GrammarLocation(const SourceLocation& l) noexcept  // implicit on purpose
      : firstLine(l.firstLine), lastLine(l.lastLine), firstColumn(l.firstColumn),
        lastColumn(l.lastColumn) {}
  operator SourceLocation() const noexcept {
    return SourceLocation{firstLine, lastLine, firstColumn, lastColumn};
  }
};
}  // namespace vorlan
}

%union {
  vorlan::VString* string;          // a name or a string literal (counted)
  vorlan::StringBuilder* builder;   // a dotted name being read (counted)
  std::int64_t integer;
  double real;
  std::uint32_t position;           // an instruction's pc, or a store word
  std::int32_t code;                // an assignment operator or a modifier
  vorlan::FunctionCompiler* function;
  vorlan::ClassCompiler* classCompiler;
}

%code provides {
namespace vorlan {
// Runs a parser for `compiler` over the whole input of its lexer; returns
// what yy::parser::parse returns. Exceptions other than syntax errors pass
// through, and the parser's stacks are freed on the way.
int parseInput(Compiler& compiler);
}  // namespace vorlan
}

%code {
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

#include "modeler/compiler/ClassCompiler.h"
#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/ControlFlow.h"
#include "modeler/compiler/FunctionCompiler.h"
#include "modeler/compiler/ModuleCompiler.h"
#include "modeler/compiler/Scanner.h"
#include "modeler/compiler/ScopeTable.h"
#include "modeler/compiler/Tokens.h"
#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/Value.h"

#define YYMALLOC allocateBlock
#define YYREALLOC reallocateBlock
#define YYFREE freeBlock

// A production spans from the start of its first symbol to the end of its
// last; an empty one sits at the end of the symbol before it. The span
// becomes the Compiler's current one before the production's action runs.
#define YYLLOC_DEFAULT(Current, Rhs, N)                                  \
  do {                                                                   \
    if (N) {                                                             \
      (Current).firstLine = YYRHSLOC(Rhs, 1).firstLine;                  \
      (Current).firstColumn = YYRHSLOC(Rhs, 1).firstColumn;              \
      (Current).lastLine = YYRHSLOC(Rhs, N).lastLine;                    \
      (Current).lastColumn = YYRHSLOC(Rhs, N).lastColumn;                \
    } else {                                                             \
      (Current).firstLine = (Current).lastLine = YYRHSLOC(Rhs, 0).lastLine; \
      (Current).firstColumn = (Current).lastColumn = YYRHSLOC(Rhs, 0).lastColumn; \
    }                                                                    \
    compiler.setLocation(Current);                                       \
  } while (false)

namespace {

// The memory blocks of one running parse. The generated parser frees its
// stacks only when it returns, so a ModelerError thrown through it (a
// module that cannot be loaded, undecodable input) would leak them; they
// are tracked here and freed when the parse is left either way. A parse
// started from inside another one's action (a module that a use statement
// loads) keeps its own record.
struct ParserMemory {
  std::vector<void*> blocks;
  ParserMemory* outer;
};

thread_local ParserMemory* currentMemory = nullptr;

void* allocateBlock(std::size_t size) {
  void* block = std::malloc(size);
  if (block != nullptr) currentMemory->blocks.push_back(block);
  return block;
}

void forgetBlock(void* block) {
  std::vector<void*>& blocks = currentMemory->blocks;
  const auto at = std::find(blocks.begin(), blocks.end(), block);
  if (at != blocks.end()) blocks.erase(at);
}

void* reallocateBlock(void* block, std::size_t size) {
  forgetBlock(block);
  void* moved = std::realloc(block, size);
  currentMemory->blocks.push_back(moved != nullptr ? moved : block);  // failed: still there
  return moved;
}

void freeBlock(void* block) {
  forgetBlock(block);
  std::free(block);
}

using vorlan::AssignmentOperator;
using vorlan::ExceptionFlowType;
using vorlan::LoopFlowType;
using vorlan::Opcode;

// Releases a consumed name at the end of the action, also when the
// compiler rejects the production.
class Consumed {
public:
  explicit Consumed(vorlan::VString* name) noexcept : name_(name) {}
  ~Consumed() {
    if (name_ != nullptr) name_->release();
  }
  Consumed(const Consumed&) = delete;
  Consumed& operator=(const Consumed&) = delete;
  vorlan::VString* get() const noexcept { return name_; }

private:
  vorlan::VString* name_;
};

vorlan::CodeEmitter& out(vorlan::Compiler& compiler) { return *compiler.currentEmitter(); }
vorlan::ModuleCompiler& declarations(vorlan::Compiler& compiler) {
  return *compiler.currentModule();
}
vorlan::ClassCompiler& currentClass(vorlan::Compiler& compiler) { return *compiler.currentClass(); }

// The interned String of `text` with one reference for the parser's stack.
vorlan::VString* heldName(vorlan::Compiler& compiler, std::string_view text) {
  vorlan::VString* name = compiler.modeler().intern(text);
  name->retain();
  return name;
}

AssignmentOperator assignmentOperator(std::int32_t code) {
  return static_cast<AssignmentOperator>(code);
}

// local name = e; / local name <- e; after e: the name becomes a local of
// the innermost block only now, so e still sees what it named before.
void declareAndStore(vorlan::Compiler& compiler, vorlan::VString* name, std::int32_t code) {
  vorlan::CodeEmitter& emitter = out(compiler);
  const vorlan::VariableRef local = emitter.scopes().declareLocal(name);
  emitter.emit(assignmentOperator(code) == AssignmentOperator::Link ? Opcode::OP_LOCAL_LINK
                                                                    : Opcode::OP_LOCAL_ASSG,
               local.index);
}

void openLoop(vorlan::Compiler& compiler) {
  vorlan::CodeEmitter& emitter = out(compiler);
  emitter.scopes().openBlock();
  emitter.loopFlow().push(LoopFlowType::START_LOOP);
}

void openExceptionBlock(vorlan::Compiler& compiler, ExceptionFlowType type) {
  vorlan::CodeEmitter& emitter = out(compiler);
  emitter.scopes().openBlock();
  emitter.exceptionFlow().push(type);
}

// The end of a filter [x in S : condition]: skips the iteration when the
// condition is false.
void endFilter(vorlan::Compiler& compiler) {
  vorlan::CodeEmitter& emitter = out(compiler);
  emitter.loopFlow().push(LoopFlowType::ITERABLE_CONDITION);
  emitter.emit(Opcode::OP_BRANCH_TRUE_BWD, 0);
}

// Runs `begin`, which pushes a function on the Compiler's stack, and
// returns that function, the value of the mid-rule symbol that owns it until
// its end action. When `begin` fails after the push, the function leaves
// the stack at once: no later action may write into it.
template <class Begin>
vorlan::FunctionCompiler* beginOwned(vorlan::Compiler& compiler, Begin&& begin) {
  const std::size_t depth = compiler.functionDepth();
  try {
    begin();
  } catch (...) {
    while (compiler.functionDepth() > depth) compiler.popFunction();
    throw;
  }
  return compiler.currentFunction();
}

vorlan::FunctionCompiler* beginArrow(vorlan::Compiler& compiler) {
  return beginOwned(compiler, [&] { compiler.beginArrowFunction(); });
}

// An arrow function whose body is an expression compiles as a block that
// returns it.
vorlan::FunctionCompiler* beginExpressionLambda(vorlan::Compiler& compiler) {
  return beginOwned(compiler, [&] {
    compiler.beginArrowFunction().emitter().scopes().openBlock();
  });
}

void endExpressionLambda(vorlan::Compiler& compiler) {
  out(compiler).returnValue();
  out(compiler).closeBlock();
  compiler.endLambda();
}

int yylex(yy::parser::value_type* value, vorlan::GrammarLocation* location,
          vorlan::Compiler& compiler) {
  vorlan::TokenValue token;
  vorlan::SourceLocation span = *location;
  const std::int32_t code = vorlan::nextToken(*compiler.lexer(), token, span);
  *location = span;
  switch (code) {
    case vorlan::kTokenIdentifier:
    case vorlan::kTokenString:
      value->string = token.string;
      break;
    case vorlan::kTokenInteger:
      value->integer = token.integer;
      break;
    case vorlan::kTokenDouble:
      value->real = token.real;
      break;
    default:
      break;
  }
  return code;
}

}  // namespace
}

// Token numbers and message names are the scanner's (Tokens.h). The order of
// declaration is the order in which a syntax error lists expected tokens.
%token TOKEN_END 0 "end-of-file"
%token <string> TOKEN_IDENTIFIER 258 "identifier"
%token <integer> TOKEN_INTEGER 259 "integer"
%token <real> TOKEN_DOUBLE 260 "double"
%token <string> TOKEN_STRING 261 "string"
%token TOKEN_USE 262 "`use` keyword"
%token TOKEN_AS 263 "`as` keyword"
%token TOKEN_FROM 264 "`from` keyword"
%token TOKEN_MINIMIZE 265 "`minimize` keyword"
%token TOKEN_MAXIMIZE 266 "`maximize` keyword"
%token TOKEN_CONSTRAINT 267 "`constraint` keyword"
%token TOKEN_TRUE 268 "`true` keyword"
%token TOKEN_FALSE 269 "`false` keyword"
%token TOKEN_NAN 270 "`nan` keyword"
%token TOKEN_INF 271 "`inf` keyword"
%token TOKEN_NIL 272 "`nil` keyword"
%token TOKEN_FOR 273 "`for` keyword"
%token TOKEN_BREAK 274 "`break` keyword"
%token TOKEN_CONTINUE 275 "`continue` keyword"
%token TOKEN_IN 276 "`in` keyword"
%token TOKEN_IF 277 "`if` keyword"
%token TOKEN_ELSE 278 "`else` keyword"
%token TOKEN_FUNCTION 279 "`function` keyword"
%token TOKEN_RETURN 280 "`return` keyword"
%token TOKEN_LOCAL 281 "`local` keyword"
%token TOKEN_DO 282 "`do` keyword"
%token TOKEN_WHILE 283 "`while` keyword"
%token TOKEN_TRY 284 "`try` keyword"
%token TOKEN_CATCH 285 "`catch` keyword"
%token TOKEN_THROW 286 "`throw` keyword"
%token TOKEN_WITH 287 "`with` keyword"
%token TOKEN_TYPEOF 288 "`typeof` keyword"
%token TOKEN_PRAGMA 289 "`pragma` keyword"
%token TOKEN_CLASS 290 "`class` keyword"
%token TOKEN_CONSTRUCTOR 291 "`constructor` keyword"
%token TOKEN_OVERRIDE 292 "`override` keyword"
%token TOKEN_STATIC 293 "`static` keyword"
%token TOKEN_THIS 294 "`this` keyword"
%token TOKEN_SUPER 295 "`super` keyword"
%token TOKEN_EXTENDS 296 "`extends` keyword"
%token TOKEN_FINAL 297 "`final` keyword"
%token TOKEN_NEW 298 "`new` keyword"
%token TOKEN_ARROW 299 "=> operator"
%token TOKEN_LINK 300 "<- operator"
%token TOKEN_AND 301 "&& operator"
%token TOKEN_OR 302 "|| operator"
%token TOKEN_LEQ 303 "<= operator"
%token TOKEN_GEQ 304 ">= operator"
%token TOKEN_EQ 305 "== operator"
%token TOKEN_NEQ 306 "!= operator"
%token TOKEN_RANGE 307 ".. operator"
%token TOKEN_ELLIPSIS 308 "... operator"
%token TOKEN_ADD_ASSIGN 309 "+= operator"
%token TOKEN_SUB_ASSIGN 310 "-= operator"
%token TOKEN_MUL_ASSIGN 311 "*= operator"
%token TOKEN_DIV_ASSIGN 312 "/= operator"
%token TOKEN_MOD_ASSIGN 313 "%= operator"
%token TOKEN_IS 314 "is operator"
%token TOKEN_IS_NIL 315 "is nil operator"
%token TOKEN_IS_BOOL 316 "is bool operator"
%token TOKEN_IS_INT 317 "is int operator"
%token TOKEN_IS_DOUBLE 318 "is double operator"
%token '?' ':' '<' '>' '+' '-' '*' '/' '%' '!' '[' ']' '.' '(' ')' '{' '}' '=' ',' ';'
%token TOKEN_START_PROGRAM 1 "TOKEN_START_PROGRAM"
%token TOKEN_START_EXPRESSION 2 "TOKEN_START_EXPRESSION"
%token TOKEN_ELSE_NON_ASSOC 319 "TOKEN_ELSE_NON_ASSOC"

%precedence TOKEN_ELSE_NON_ASSOC
%precedence TOKEN_ELSE

%type <string> identifier contextual_keyword assignment_identifier compound_name
%type <builder> compound_name_part
%type <code> assignment_operator local_assignment_operator modifier
%type <classCompiler> class_header

%destructor { if ($$ != nullptr) $$->release(); } <string> <builder>
%destructor {
  if (compiler.currentFunction() == $$) compiler.popFunction();
} <function>
%destructor { compiler.popClass(); } <classCompiler>

%initial-action { @$ = vorlan::SourceLocation{}; }  // line 1, column 1

%start start

%%

identifier
  : TOKEN_IDENTIFIER        { $$ = $1; }
  | contextual_keyword      { $$ = $1; }
  ;

contextual_keyword
  : TOKEN_PRAGMA            { $$ = heldName(compiler, "pragma"); }
  | TOKEN_AS                { $$ = heldName(compiler, "as"); }
  | TOKEN_FROM              { $$ = heldName(compiler, "from"); }
  | TOKEN_EXTENDS           { $$ = heldName(compiler, "extends"); }
  ;

/* Expressions. */

expression
  : ternary_expression
  | lambda_expression
  | table_expression
  ;

expression_no_range
  : ternary_expression_no_range
  | lambda_expression
  | table_expression
  ;

ternary_expression_no_range
  : or_expression_no_range
  | or_expression_no_range '?'
      <position>{ $$ = out(compiler).emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0); }
    ternary_expression_no_range ':'
      <position>{ $$ = out(compiler).ternaryElse($3); }
    ternary_expression_no_range
      { out(compiler).endTernary($6); }
  ;

or_expression_no_range
  : and_expression_no_range
  | or_expression_no_range TOKEN_OR
      <position>{ $$ = out(compiler).emit(Opcode::OP_JUMP_FWD_IF_TRUE, 0); }
    and_expression_no_range
      { out(compiler).endOr($3); }
  ;

and_expression_no_range
  : equality_expression_no_range
  | and_expression_no_range TOKEN_AND
      <position>{ $$ = out(compiler).emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0); }
    equality_expression_no_range
      { out(compiler).endAnd($3); }
  ;

equality_expression_no_range
  : relational_expression_no_range
  | equality_expression_no_range TOKEN_EQ relational_expression_no_range
      { out(compiler).emit(Opcode::OP_EQ); }
  | equality_expression_no_range TOKEN_NEQ relational_expression_no_range
      { out(compiler).emit(Opcode::OP_NEQ); }
  ;

relational_expression_no_range
  : additive_expression
  | relational_expression_no_range TOKEN_IS additive_expression
      { out(compiler).emit(Opcode::OP_IS); }
  | relational_expression_no_range TOKEN_IS_NIL     { out(compiler).emit(Opcode::OP_IS_NIL); }
  | relational_expression_no_range TOKEN_IS_BOOL    { out(compiler).emit(Opcode::OP_IS_BOOL); }
  | relational_expression_no_range TOKEN_IS_INT     { out(compiler).emit(Opcode::OP_IS_INT); }
  | relational_expression_no_range TOKEN_IS_DOUBLE  { out(compiler).emit(Opcode::OP_IS_DOUBLE); }
  | relational_expression_no_range '<' additive_expression
      { out(compiler).emit(Opcode::OP_LT); }
  | relational_expression_no_range '>' additive_expression
      { out(compiler).emit(Opcode::OP_GT); }
  | relational_expression_no_range TOKEN_LEQ additive_expression
      { out(compiler).emit(Opcode::OP_LEQ); }
  | relational_expression_no_range TOKEN_GEQ additive_expression
      { out(compiler).emit(Opcode::OP_GEQ); }
  ;

ternary_expression
  : or_expression
  | or_expression '?'
      <position>{ $$ = out(compiler).emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0); }
    ternary_expression ':'
      <position>{ $$ = out(compiler).ternaryElse($3); }
    ternary_expression
      { out(compiler).endTernary($6); }
  ;

or_expression
  : and_expression
  | or_expression TOKEN_OR
      <position>{ $$ = out(compiler).emit(Opcode::OP_JUMP_FWD_IF_TRUE, 0); }
    and_expression
      { out(compiler).endOr($3); }
  ;

and_expression
  : equality_expression
  | and_expression TOKEN_AND
      <position>{ $$ = out(compiler).emit(Opcode::OP_JUMP_FWD_IF_FALSE, 0); }
    equality_expression
      { out(compiler).endAnd($3); }
  ;

equality_expression
  : relational_expression
  | equality_expression TOKEN_EQ relational_expression    { out(compiler).emit(Opcode::OP_EQ); }
  | equality_expression TOKEN_NEQ relational_expression   { out(compiler).emit(Opcode::OP_NEQ); }
  ;

relational_expression
  : range_expression
  | relational_expression TOKEN_IS range_expression  { out(compiler).emit(Opcode::OP_IS); }
  | relational_expression TOKEN_IS_NIL               { out(compiler).emit(Opcode::OP_IS_NIL); }
  | relational_expression TOKEN_IS_BOOL              { out(compiler).emit(Opcode::OP_IS_BOOL); }
  | relational_expression TOKEN_IS_INT               { out(compiler).emit(Opcode::OP_IS_INT); }
  | relational_expression TOKEN_IS_DOUBLE            { out(compiler).emit(Opcode::OP_IS_DOUBLE); }
  | relational_expression '<' range_expression       { out(compiler).emit(Opcode::OP_LT); }
  | relational_expression '>' range_expression       { out(compiler).emit(Opcode::OP_GT); }
  | relational_expression TOKEN_LEQ range_expression { out(compiler).emit(Opcode::OP_LEQ); }
  | relational_expression TOKEN_GEQ range_expression { out(compiler).emit(Opcode::OP_GEQ); }
  ;

range_expression
  : additive_expression
  | additive_expression TOKEN_RANGE additive_expression
      { out(compiler).emit(Opcode::OP_RANGE_INCL); }
  | additive_expression TOKEN_ELLIPSIS additive_expression
      { out(compiler).emit(Opcode::OP_RANGE_EXCL); }
  ;

additive_expression
  : multiplicative_expression
  | additive_expression '+' multiplicative_expression  { out(compiler).emit(Opcode::OP_ADD); }
  | additive_expression '-' multiplicative_expression  { out(compiler).emit(Opcode::OP_SUB); }
  ;

multiplicative_expression
  : unary_expression
  | multiplicative_expression '*' unary_expression  { out(compiler).emit(Opcode::OP_MUL); }
  | multiplicative_expression '/' unary_expression  { out(compiler).emit(Opcode::OP_DIV); }
  | multiplicative_expression '%' unary_expression  { out(compiler).emit(Opcode::OP_MOD); }
  ;

unary_expression
  : function_call_expression
  | new_expression
  | '+' unary_expression           { out(compiler).emit(Opcode::OP_POS); }
  | '-' unary_expression           { out(compiler).emit(Opcode::OP_NEG); }
  | '!' unary_expression           { out(compiler).emit(Opcode::OP_NOT); }
  | TOKEN_TYPEOF unary_expression  { out(compiler).emit(Opcode::OP_TYPEOF); }
  ;

new_expression
  : TOKEN_NEW member_array_expression arguments  { out(compiler).endNew(); }
  ;

function_call_expression
  : primary_expression
  | function_call_expression '[' expression ']'  { out(compiler).emit(Opcode::OP_INDEX_GET); }
  | function_call_expression '.' identifier
      { Consumed name($3); out(compiler).memberGet(name.get()); }
  | function_call
  | super_call
  ;

member_array_expression
  : primary_expression
  | member_array_expression '[' expression ']'  { out(compiler).emit(Opcode::OP_INDEX_GET); }
  | member_array_expression '.' identifier
      { Consumed name($3); out(compiler).memberGet(name.get()); }
  ;

primary_expression
  : assignment_identifier
      { Consumed name($1); out(compiler).pushVariable(name.get()); }
  | TOKEN_TRUE   { out(compiler).emit(Opcode::OP_PUSH_BOOL, 1); }
  | TOKEN_FALSE  { out(compiler).emit(Opcode::OP_PUSH_BOOL, 0); }
  | TOKEN_NAN    { out(compiler).pushDouble(std::bit_cast<double>(0x7FF8000000000000ULL)); }
  | TOKEN_INF    { out(compiler).pushDouble(std::bit_cast<double>(0x7FF0000000000000ULL)); }
  | TOKEN_NIL    { out(compiler).emit(Opcode::OP_PUSH_NIL); }
  | TOKEN_STRING
      { Consumed text($1); out(compiler).pushString(text.get()); }
  | TOKEN_INTEGER  { out(compiler).pushInt($1); }
  | TOKEN_DOUBLE   { out(compiler).pushDouble($1); }
  | '(' expression ')'
  ;

lambda_expression
  : identifier TOKEN_ARROW
      <function>{ compiler.addParameterName($1); $$ = beginArrow(compiler); }
    block_statement
      { Consumed name($1); static_cast<void>($3); compiler.endLambda(); }
  | function_arguments_declaration TOKEN_ARROW
      <function>{ $$ = beginArrow(compiler); }
    block_statement
      { static_cast<void>($3); compiler.endLambda(); }
  | identifier TOKEN_ARROW
      <function>{ compiler.addParameterName($1); $$ = beginExpressionLambda(compiler); }
    lambda_body_expression
      { Consumed name($1); static_cast<void>($3); endExpressionLambda(compiler); }
  | function_arguments_declaration TOKEN_ARROW
      <function>{ $$ = beginExpressionLambda(compiler); }
    lambda_body_expression
      { static_cast<void>($3); endExpressionLambda(compiler); }
  | TOKEN_FUNCTION function_arguments_declaration
      <function>{
        $$ = beginOwned(compiler, [&] { compiler.beginFunctionExpression(); });
      }
    block_statement
      { static_cast<void>($3); compiler.endLambda(); }
  ;

lambda_body_expression
  : ternary_expression
  | lambda_expression
  ;

table_expression
  : '{' '}'
      { out(compiler).emit(Opcode::OP_MAP); out(compiler).emit(Opcode::OP_POP); }
  | '{' { out(compiler).emit(Opcode::OP_MAP); } table_list '}'
      { out(compiler).emit(Opcode::OP_POP); }
  ;

table_list
  : expression                           { out(compiler).emit(Opcode::OP_MAP_ADD); }
  | table_key '=' expression             { out(compiler).emit(Opcode::OP_MAP_SET); }
  | table_key ':' expression             { out(compiler).emit(Opcode::OP_MAP_SET); }
  | table_list ',' expression            { out(compiler).emit(Opcode::OP_MAP_ADD); }
  | table_list ',' table_key '=' expression  { out(compiler).emit(Opcode::OP_MAP_SET); }
  | table_list ',' table_key ':' expression  { out(compiler).emit(Opcode::OP_MAP_SET); }
  ;

table_key
  : TOKEN_STRING       { Consumed text($1); out(compiler).pushString(text.get()); }
  | identifier         { Consumed name($1); out(compiler).pushString(name.get()); }
  | TOKEN_INTEGER      { out(compiler).pushInt($1); }
  | '-' TOKEN_INTEGER  { out(compiler).pushInt(-$2); }
  ;

function_call
  : function_call_expression arguments           { out(compiler).endCall(); }
  | function_call_expression variadic_arguments  { out(compiler).endVariadicCall(); }
  ;

super_call
  : TOKEN_SUPER '.' identifier { out(compiler).superMember($3); } arguments
      { Consumed name($3); out(compiler).endCall(); }
  ;

arguments
  : '(' { out(compiler).beginArguments(); } ')'
  | '(' { out(compiler).beginArguments(); } function_argument_list ')'
  ;

variadic_arguments
  : { out(compiler).beginVariadicCall(); } variadic_compositor_list '(' function_variadic_list ')'
  ;

function_argument_list
  : expression                             { out(compiler).countArgument(); }
  | function_argument_list ',' expression  { out(compiler).countArgument(); }
  ;

function_variadic_list
  : expression                             { out(compiler).variadicArgument(); }
  | function_variadic_list ',' expression  { out(compiler).variadicArgument(); }
  ;

variadic_compositor_list
  : '[' filter_iterator ']'
  | variadic_compositor_list '[' filter_iterator ']'
  ;

filter_iterator
  : identifier TOKEN_IN expression ':' { out(compiler).beginIteration($1); } expression
      { Consumed name($1); endFilter(compiler); }
  | identifier ',' identifier TOKEN_IN expression ':'
      { out(compiler).beginIteration2($1, $3); }
    expression
      { Consumed key($1); Consumed value($3); endFilter(compiler); }
  | identifier TOKEN_IN expression
      { Consumed name($1); out(compiler).beginIteration(name.get()); }
  | identifier ',' identifier TOKEN_IN expression
      { Consumed key($1); Consumed value($3); out(compiler).beginIteration2(key.get(), value.get()); }
  ;

range_iterator
  : additive_expression TOKEN_RANGE additive_expression
      { out(compiler).emit(Opcode::OP_RANGE_INCL); out(compiler).rangeIterator(); }
  | additive_expression TOKEN_ELLIPSIS additive_expression
      { out(compiler).emit(Opcode::OP_RANGE_EXCL); out(compiler).rangeIterator(); }
  ;

/* Statements. */

statement
  : block_statement
  | assignment_statement
  | local_assignment_statement
  | local_statement
  | if_else_statement
  | for_statement
  | while_statement
  | dowhile_statement
  | continue_statement
  | break_statement
  | modifier_statement
  | throw_statement
  | trycatch_statement
  | with_statement
  | function_call_statement
  | super_call_statement
  | new_statement
  | return_statement
  | super_constructor_statement
  | error ';'
  | ';'
  ;

block_statement
  : '{' '}'
  | '{' { out(compiler).scopes().openBlock(); } statement_list '}'
      { out(compiler).closeBlock(); }
  ;

statement_list
  : statement
  | statement_list statement
  ;

assignment_statement
  : identifier assignment_operator
      { out(compiler).beginAssign($1, assignmentOperator($2)); }
    expression ';'
      { Consumed name($1); out(compiler).endAssign(name.get(), assignmentOperator($2)); }
  | assignment_identifier
      { out(compiler).beginCompositeAssign($1); }
    assignment_compositor_list assignment_operator
      <position>{ $$ = out(compiler).compositeAssignOperator(assignmentOperator($4)); }
    expression ';'
      { Consumed name($1); out(compiler).endCompositeAssign($5, assignmentOperator($4)); }
  ;

assignment_identifier
  : identifier    { $$ = $1; }
  | TOKEN_THIS    { $$ = heldName(compiler, "this"); }
  ;

assignment_operator
  : '='               { $$ = 0; }
  | TOKEN_LINK        { $$ = 1; }
  | TOKEN_ADD_ASSIGN  { $$ = 2; }
  | TOKEN_SUB_ASSIGN  { $$ = 3; }
  | TOKEN_DIV_ASSIGN  { $$ = 4; }
  | TOKEN_MUL_ASSIGN  { $$ = 5; }
  | TOKEN_MOD_ASSIGN  { $$ = 6; }
  ;

assignment_compositor_list
  : assignment_compositor
  | assignment_compositor_list assignment_compositor
  ;

assignment_compositor
  : '[' filter_iterator ']'      { out(compiler).iteratedIndex(); }
  | '[' range_iterator ']'       { out(compiler).iteratedIndex(); }
  | '[' expression_no_range ']'  { out(compiler).emit(Opcode::OP_INDEX_GET_DEFAULT); }
  | '.' identifier               { Consumed name($2); out(compiler).memberStep(name.get()); }
  ;

local_assignment_statement
  : TOKEN_LOCAL identifier local_assignment_operator expression ';'
      { Consumed name($2); declareAndStore(compiler, name.get(), $3); }
  | TOKEN_LOCAL assignment_identifier
      { out(compiler).beginLocalCompositeAssign($2); }
    assignment_compositor_list local_assignment_operator
      <position>{ $$ = out(compiler).compositeAssignOperator(assignmentOperator($5)); }
    expression ';'
      { Consumed name($2); out(compiler).endCompositeAssign($6, assignmentOperator($5)); }
  ;

local_assignment_operator
  : '='         { $$ = 0; }
  | TOKEN_LINK  { $$ = 1; }
  ;

local_statement
  : TOKEN_LOCAL identifier ';'
      { Consumed name($2); out(compiler).scopes().declareLocal(name.get()); }
  ;

if_else_statement
  : if_condition statement %prec TOKEN_ELSE_NON_ASSOC  { out(compiler).endIf(); }
  | if_condition statement TOKEN_ELSE { out(compiler).beginElse(); } statement
      { out(compiler).endIfElse(); }
  ;

if_condition
  : TOKEN_IF '(' expression ')'  { out(compiler).ifCondition(); }
  ;

for_statement
  : TOKEN_FOR { openLoop(compiler); } for_compositor_list statement
      { out(compiler).endLoop(Opcode::OP_NOOP); }
  ;

for_compositor_list
  : '[' filter_iterator ']'
  | for_compositor_list '[' filter_iterator ']'
  ;

while_statement
  : TOKEN_WHILE { openLoop(compiler); } '(' expression ')'
      {
        out(compiler).loopFlow().push(LoopFlowType::WHILE_CONDITION);
        out(compiler).emit(Opcode::OP_BRANCH_TRUE_FWD, 0);
      }
    statement
      { out(compiler).endWhile(); }
  ;

dowhile_statement
  : TOKEN_DO { openLoop(compiler); } statement TOKEN_WHILE '(' expression ')' ';'
      { out(compiler).endDoWhile(); }
  ;

continue_statement
  : TOKEN_CONTINUE ';'  { out(compiler).continueStatement(); }
  ;

break_statement
  : TOKEN_BREAK ';'  { out(compiler).breakStatement(); }
  ;

modifier_statement
  : modifier expression ';'  { out(compiler).modifierStatement(static_cast<std::uint32_t>($1)); }
  ;

modifier
  : TOKEN_MINIMIZE    { $$ = 0; }
  | TOKEN_MAXIMIZE    { $$ = 1; }
  | TOKEN_CONSTRAINT  { $$ = 2; }
  ;

throw_statement
  : TOKEN_THROW expression ';'
      {
        out(compiler).exceptionFlow().push(ExceptionFlowType::THROW);
        out(compiler).emit(Opcode::OP_THROW);
      }
  | TOKEN_THROW ';'  { out(compiler).rethrow(); }
  ;

trycatch_statement
  : TOKEN_TRY { openExceptionBlock(compiler, ExceptionFlowType::START_TRY); }
    statement TOKEN_CATCH '(' identifier ')'
      { out(compiler).beginCatch($6); }
    statement
      { Consumed name($6); out(compiler).endTryCatch(); }
  ;

with_statement
  : TOKEN_WITH { openExceptionBlock(compiler, ExceptionFlowType::START_WITH); }
    '(' with_resource ')' statement
      { out(compiler).endWith(); }
  ;

with_resource
  : identifier
      {
        Consumed name($1);
        out(compiler).pushVariable(name.get());
        out(compiler).withResource();
      }
  | identifier '=' expression
      { Consumed name($1); out(compiler).withResourceNamed(name.get()); }
  ;

function_call_statement
  : function_call ';'  { out(compiler).discardValue(); }
  ;

super_call_statement
  : super_call ';'  { out(compiler).discardValue(); }
  ;

new_statement
  : new_expression ';'  { out(compiler).discardValue(); }
  ;

return_statement
  : TOKEN_RETURN ';'             { out(compiler).returnNothing(); }
  | TOKEN_RETURN expression ';'  { out(compiler).returnValue(); }
  ;

super_constructor_statement
  : TOKEN_SUPER { out(compiler).beginSuperConstructorCall(); } arguments ';'
      { out(compiler).endSuperConstructorCall(); out(compiler).discardValue(); }
  ;

/* Declarations. */

declaration_list
  : function_declaration
  | class_declaration
  | declaration_list function_declaration
  | declaration_list class_declaration
  | error
  ;

function_declaration
  : TOKEN_FUNCTION identifier function_arguments_declaration
      <function>{
        $$ = beginOwned(compiler, [&] { declarations(compiler).beginFunction($2); });
      }
    block_statement
      { Consumed name($2); static_cast<void>($4); declarations(compiler).endFunction(); }
  ;

function_arguments_declaration
  : '(' ')'
  | '(' function_identifier_list ')'
  ;

function_identifier_list
  : identifier
      { Consumed name($1); compiler.addParameterName(name.get()); }
  | function_identifier_list ',' identifier
      { Consumed name($3); compiler.addParameterName(name.get()); }
  ;

class_declaration
  : class_header '{' '}'
      { static_cast<void>($1); declarations(compiler).endClass(); }
  | class_header '{' class_member_list '}'
      { static_cast<void>($1); declarations(compiler).endClass(); }
  ;

class_header
  : TOKEN_CLASS identifier
      { Consumed name($2); $$ = &declarations(compiler).createClass(name.get(), false); }
  | TOKEN_CLASS identifier TOKEN_EXTENDS compound_name
      {
        Consumed name($2);
        Consumed parent($4);
        $$ = &declarations(compiler).createDerivedClass(name.get(), parent.get()->view(), false);
      }
  | TOKEN_FINAL TOKEN_CLASS identifier
      { Consumed name($3); $$ = &declarations(compiler).createClass(name.get(), true); }
  | TOKEN_FINAL TOKEN_CLASS identifier TOKEN_EXTENDS compound_name
      {
        Consumed name($3);
        Consumed parent($5);
        $$ = &declarations(compiler).createDerivedClass(name.get(), parent.get()->view(), true);
      }
  ;

class_member_list
  : class_member_list class_member
  | class_member
  | error
  ;

class_member
  : class_constructor
  | class_method
  | class_field
  | class_static_function
  | class_static_field
  ;

class_constructor
  : TOKEN_CONSTRUCTOR function_arguments_declaration
      <function>{ $$ = beginOwned(compiler, [&] { currentClass(compiler).beginConstructor(); }); }
    block_statement
      { static_cast<void>($3); currentClass(compiler).endConstructor(); }
  ;

class_method
  : TOKEN_OVERRIDE identifier function_arguments_declaration
      <function>{
        $$ = beginOwned(compiler, [&] { currentClass(compiler).beginMethod($2, true); });
      }
    block_statement
      { Consumed name($2); static_cast<void>($4); currentClass(compiler).endMethod(); }
  | identifier function_arguments_declaration
      <function>{
        $$ = beginOwned(compiler, [&] { currentClass(compiler).beginMethod($1, false); });
      }
    block_statement
      { Consumed name($1); static_cast<void>($3); currentClass(compiler).endMethod(); }
  ;

class_field
  : identifier ';'
      { Consumed name($1); currentClass(compiler).declareField(name.get()); }
  | identifier '=' { currentClass(compiler).beginFieldInitializer($1); } expression ';'
      { Consumed name($1); currentClass(compiler).endFieldInitializer(); }
  ;

class_static_function
  : TOKEN_STATIC identifier function_arguments_declaration
      <function>{
        $$ = beginOwned(compiler, [&] { currentClass(compiler).beginStaticFunction($2); });
      }
    block_statement
      { Consumed name($2); static_cast<void>($4); currentClass(compiler).endStaticFunction(); }
  ;

class_static_field
  : TOKEN_STATIC identifier ';'
      { Consumed name($2); currentClass(compiler).declareStaticField(name.get()); }
  | TOKEN_STATIC identifier '='
      { currentClass(compiler).beginStaticFieldInitializer($2); }
    expression ';'
      { Consumed name($2); currentClass(compiler).endStaticFieldInitializer(); }
  ;

/* The module header. */

pragma_list
  : pragma_statement
  | pragma_list pragma_statement
  ;

pragma_statement
  : TOKEN_PRAGMA TOKEN_IDENTIFIER ';'
      { Consumed name($2); declarations(compiler).pragma(name.get()); }
  | TOKEN_PRAGMA TOKEN_IDENTIFIER TOKEN_IDENTIFIER ';'
      {
        Consumed name($2);
        Consumed value($3);
        declarations(compiler).pragmaWithValue(name.get(), vorlan::Value::fromReference(value.get()));
      }
  | TOKEN_PRAGMA TOKEN_IDENTIFIER TOKEN_INTEGER ';'
      { Consumed name($2); declarations(compiler).pragmaWithValue(name.get(), vorlan::Value::fromInt($3)); }
  | TOKEN_PRAGMA TOKEN_IDENTIFIER TOKEN_DOUBLE ';'
      { Consumed name($2); declarations(compiler).pragmaWithValue(name.get(), vorlan::Value::fromDouble($3)); }
  | TOKEN_PRAGMA error ';'
  ;

use_list
  : use_statement
  | use_list use_statement
  ;

use_statement
  : TOKEN_USE TOKEN_IDENTIFIER ';'
      { Consumed name($2); declarations(compiler).useModule(name.get()); }
  | TOKEN_USE compound_name TOKEN_AS TOKEN_IDENTIFIER ';'
      {
        Consumed module($2);
        Consumed alias($4);
        declarations(compiler).useModuleAs(module.get()->view(), alias.get());
      }
  | TOKEN_USE import_list TOKEN_FROM compound_name ';'
      { Consumed module($4); declarations(compiler).useFromModule(module.get()->view()); }
  | TOKEN_USE error ';'
  ;

import_list
  : TOKEN_IDENTIFIER
      { Consumed name($1); declarations(compiler).addImport(name.get()); }
  | TOKEN_IDENTIFIER TOKEN_AS TOKEN_IDENTIFIER
      { Consumed name($1); Consumed alias($3); declarations(compiler).addImportAs(name.get(), alias.get()); }
  | import_list ',' TOKEN_IDENTIFIER
      { Consumed name($3); declarations(compiler).addImport(name.get()); }
  | import_list ',' TOKEN_IDENTIFIER TOKEN_AS TOKEN_IDENTIFIER
      { Consumed name($3); Consumed alias($5); declarations(compiler).addImportAs(name.get(), alias.get()); }
  ;

compound_name
  : compound_name_part
      {
        vorlan::StringBuilder* builder = $1;
        $$ = heldName(compiler, builder->view());
        builder->release();
      }
  ;

compound_name_part
  : TOKEN_IDENTIFIER
      {
        Consumed name($1);
        vorlan::StringBuilder* builder = compiler.modeler().coreModule().newStringBuilder();
        builder->retain();
        builder->appendString(*name.get());
        $$ = builder;
      }
  | compound_name_part '.' TOKEN_IDENTIFIER
      {
        Consumed name($3);
        const char dot = '.';
        $1->appendBytes(&dot, &dot + 1);
        $1->appendString(*name.get());
        $$ = $1;
      }
  ;

header_section
  : pragma_list
      { declarations(compiler).endHeader(); }
  | pragma_list { declarations(compiler).endHeader(); } use_list
  | { declarations(compiler).endHeader(); } use_list
  ;

program
  : %empty
  | { declarations(compiler).endHeader(); } declaration_list
  | header_section
  | header_section declaration_list
  ;

start
  : TOKEN_START_PROGRAM program
  | TOKEN_START_EXPRESSION expression  { out(compiler).returnValue(); }
  ;

%%

void yy::parser::error(const location_type& location, const std::string& message) {
  compiler.recordError(location, message);
}

int vorlan::parseInput(Compiler& compiler) {
  ParserMemory memory{{}, currentMemory};
  currentMemory = &memory;
  struct Release {
    ParserMemory& memory;
    ~Release() {
      for (void* block : memory.blocks) std::free(block);
      currentMemory = memory.outer;
    }
  } release{memory};
  yy::parser parser(compiler);
  return parser.parse();
}
