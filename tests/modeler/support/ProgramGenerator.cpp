// Four parts: the structure of a program (expressions, statements,
// functions, classes), the printer that writes it as modeler source, the
// interpreter that runs it, and the generator that draws it. The generator
// keeps static types so that every expression it draws is well typed; the
// interpreter is dynamic and rejects (rather than guesses) anything that
// would be a run-time error, so a generator mistake shows up as a rejected
// program, never as a wrong expectation.
#include "modeler/support/ProgramGenerator.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlan::program_test {
namespace program_generator {

// ===========================================================================
// Structure
// ===========================================================================

// Static types of the generator. IntOpt is an int or nil (a map read), Key
// an int or a string (a map key); both are only printed. A Map holds ints,
// a Grid maps keys to Maps (rows made on first assignment).
enum class Ty : std::uint8_t { Int, Double, Bool, Str, IntOpt, Key, Map, Grid, Fn, Obj, Exc, Void };

enum class EK : std::uint8_t {
  Int, Double, Str, Bool, Nil, Var, This,
  Neg, Plus, Not, Bin, And, Or, Ternary, IsNil,
  Call, CallValue, Lambda, MapList, MapKeyed, Index, Count, Length,
  New, Field, Method, Super, StaticField, StaticCall, ExcValue, IsClass
};

enum class Op : std::uint8_t { Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Gt, Le, Ge };

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct LambdaDef {
  std::vector<std::string> params;
  int style = 0;   // 0: q => e; 1: (q, r) => e; 2: (q) => { ... }; 3: function (q) { ... }
  ExprPtr result;  // styles 0 and 1
  Block body;      // styles 2 and 3, ending with a return
};

struct MapKey {
  bool isString = false;
  std::int64_t number = 0;
  std::string text;
  bool bare = false;   // written as a plain name
  bool colon = false;  // "k: v" rather than "k = v"
};

// Children by kind: unary and IsNil/Count/Length/ExcValue kids[0]; Bin,
// And, Or kids[0..1]; Ternary condition, then, else; Call arguments;
// CallValue callee then arguments; Index map, key; Field object; Method
// object then arguments; New, Super, StaticCall arguments.
struct Expr {
  explicit Expr(EK k) : kind(k) {}
  EK kind;
  Op op = Op::Add;
  std::int64_t number = 0;
  double real = 0;
  std::string text;   // literal, variable, function or member name
  std::string owner;  // class name of a static member
  int cls = -1;
  std::vector<ExprPtr> kids;
  std::vector<MapKey> keys;
  std::unique_ptr<LambdaDef> lambda;
};

enum class SK : std::uint8_t {
  Local, Assign, IndexSet, IndexIter, IndexRange, GridSet, GridIter, FieldSet, StaticSet, Print,
  If, For, While, DoWhile, Break, Continue, Return, Throw, Rethrow, Try, Nested, CallStmt
};

// One bracket of a for statement (or of an iterated assignment target).
struct Compositor {
  std::string key;    // the first of two names, else empty
  std::string value;  // the loop variable (empty for a range target)
  bool isRange = false;
  bool exclusive = false;
  ExprPtr from;  // the range start, or the collection
  ExprPtr to;    // the range end
  ExprPtr filter;
};

// Operands by kind: Local, Assign, FieldSet, StaticSet, Throw, Return the
// value a; If, While, DoWhile the condition a (bodies in body and other);
// IndexSet name[a] = b; IndexIter, IndexRange name[comps[0]] = a; GridSet
// name[a][args[0]] = b; GridIter name[comps[0]][comps[1]] = a; Print args;
// CallStmt the call a; Try body, catch variable name, handler other.
struct Stmt {
  explicit Stmt(SK k) : kind(k) {}
  SK kind;
  std::string name;    // variable, catch variable, rethrown catch variable, assigned object
  std::string member;  // FieldSet, StaticSet
  int op = 0;          // assignment operator: 0 '=', 2 '+=', 3 '-=', 4 '/=', 5 '*=', 6 '%='
  int cls = -1;
  bool flag = false;   // Print: println; FieldSet: on this; If: has an else branch
  ExprPtr a, b;
  std::vector<ExprPtr> args;
  Block body, other;
  std::vector<Compositor> comps;
};

struct FieldDef {
  std::string name;
  ExprPtr init;  // none: assigned by the constructor
};

struct MethodDef {
  std::string name;
  bool isOverride = false;
  std::vector<std::string> params;
  Block body;
};

struct StaticDef {
  std::string name;
  bool isFunction = false;
  std::int64_t init = 0;  // field
  std::string param;      // function
  ExprPtr result;         // function
};

struct ClassDef {
  std::string name;
  int parent = -1;
  bool isFinal = false;
  std::vector<FieldDef> fields;
  std::vector<StaticDef> statics;
  bool hasConstructor = false;
  std::vector<std::string> constructorParams;
  std::vector<ExprPtr> superArgs;
  Block constructorBody;
  std::vector<MethodDef> methods;
  int arity = 0;  // parameters of the (written or implicit) constructor
};

struct FunctionDef {
  std::string name;
  std::vector<std::string> params;
  Block body;
};

struct Program {
  std::vector<ClassDef> classes;
  std::vector<FunctionDef> functions;  // main last
};

// ===========================================================================
// Printing
// ===========================================================================

// A literal that reads back as exactly x (x >= 0, a multiple of 1/8 here):
// style 0 plain ("2.5", "3.0"), 1 with an exponent ("2.50...0e+00"),
// 2 without the integer part when below 1 (".125").
std::string doubleLiteral(double x, std::int64_t style) {
  char text[48];
  std::snprintf(text, sizeof text, style == 1 ? "%.17e" : "%.17g", x);
  std::string s(text);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  if (style == 2 && s.rfind("0.", 0) == 0) s.erase(0, 1);
  return s;
}

std::string stringLiteral(std::string_view bytes) {
  std::string s = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x80) {
          s += static_cast<char>(c);
        } else {
          // Two-byte UTF-8 sequences only (the generator draws no others).
          const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(bytes[++i]) & 0x3Fu);
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", code);
          s += escape;
        }
    }
  }
  return s + "\"";
}

const char* opText(Op op) {
  static const char* const kText[] = {"+", "-", "*", "/", "%", "==", "!=", "<", ">", "<=", ">="};
  return kText[static_cast<int>(op)];
}

int opLevel(Op op) {
  switch (op) {
    case Op::Add: case Op::Sub: return 7;
    case Op::Mul: case Op::Div: case Op::Mod: return 8;
    case Op::Eq: case Op::Ne: return 4;
    default: return 5;
  }
}

// Binding level of an expression: 0 lambda and map constructor, 1 ternary,
// 2 ||, 3 &&, 4 equality, 5 relational, 7 additive, 8 multiplicative,
// 9 unary and new, 10 postfix, 11 primary.
int level(const Expr& e) {
  switch (e.kind) {
    case EK::Lambda: case EK::MapList: case EK::MapKeyed: return 0;
    case EK::Ternary: return 1;
    case EK::Or: return 2;
    case EK::And: return 3;
    case EK::IsNil: case EK::IsClass: return 5;
    case EK::Bin: return opLevel(e.op);
    case EK::Neg: case EK::Plus: case EK::Not: case EK::New: return 9;
    case EK::Int: return e.number < 0 ? 9 : 11;
    case EK::Double: return e.real < 0 || std::signbit(e.real) ? 9 : 11;
    case EK::Str: case EK::Bool: case EK::Nil: case EK::Var: case EK::This: return 11;
    default: return 10;
  }
}

class Printer {
public:
  explicit Printer(bool inlined = false) : inline_(inlined) {}

  std::string take() { return std::move(out_); }
  void push() { ++indent_; }
  void pop() { --indent_; }

  void line(const std::string& s) {
    if (inline_) {
      if (!out_.empty()) out_ += ' ';
      out_ += s;
      return;
    }
    out_.append(static_cast<std::size_t>(indent_) * 2, ' ');
    out_ += s;
    out_ += '\n';
  }

  std::string expr(const Expr& e, int minimum = 0) {
    std::string s = bare(e);
    return level(e) < minimum ? "(" + s + ")" : s;
  }

  void block(const Block& b) {
    ++indent_;
    for (const StmtPtr& s : b) stmt(*s);
    --indent_;
  }

  void stmt(const Stmt& s) {
    switch (s.kind) {
      case SK::Local: line("local " + s.name + " = " + expr(*s.a) + ";"); break;
      case SK::Assign: line(s.name + assignText(s.op) + expr(*s.a) + ";"); break;
      case SK::IndexSet:
        line(s.name + "[" + expr(*s.a) + "] = " + expr(*s.b) + ";");
        break;
      case SK::IndexIter:
      case SK::IndexRange:
        line(s.name + "[" + compositor(s.comps[0]) + "] = " + expr(*s.a) + ";");
        break;
      case SK::GridSet:
        line(s.name + "[" + expr(*s.a) + "][" + expr(*s.args[0]) + "] = " + expr(*s.b) + ";");
        break;
      case SK::GridIter:
        line(s.name + "[" + compositor(s.comps[0]) + "][" + compositor(s.comps[1]) + "] = " +
             expr(*s.a) + ";");
        break;
      case SK::FieldSet:
        line((s.flag ? std::string("this") : s.name) + "." + s.member + assignText(s.op) +
             expr(*s.a) + ";");
        break;
      case SK::StaticSet: line(s.name + "." + s.member + assignText(s.op) + expr(*s.a) + ";"); break;
      case SK::Print: {
        std::string text = s.flag ? "io.stdout.println(" : "io.stdout.print(";
        text += arguments(s.args) + ");";
        line(text);
        break;
      }
      case SK::If:
        line("if (" + expr(*s.a) + ") {");
        block(s.body);
        if (s.flag) {
          line("} else {");
          block(s.other);
        }
        line("}");
        break;
      case SK::For: {
        std::string head = "for ";
        for (const Compositor& c : s.comps) head += "[" + compositor(c) + "]";
        line(head + " {");
        block(s.body);
        line("}");
        break;
      }
      case SK::While:
        line("while (" + expr(*s.a) + ") {");
        block(s.body);
        line("}");
        break;
      case SK::DoWhile:
        line("do {");
        block(s.body);
        line("} while (" + expr(*s.a) + ");");
        break;
      case SK::Break: line("break;"); break;
      case SK::Continue: line("continue;"); break;
      case SK::Return: line(s.a ? "return " + expr(*s.a) + ";" : "return;"); break;
      case SK::Throw: line("throw " + expr(*s.a) + ";"); break;
      case SK::Rethrow: line("throw;"); break;
      case SK::Try:
        line("try {");
        block(s.body);
        line("} catch (" + s.name + ") {");
        block(s.other);
        line("}");
        break;
      case SK::Nested:
        line("{");
        block(s.body);
        line("}");
        break;
      case SK::CallStmt: line(expr(*s.a, 9) + ";"); break;
    }
  }

private:
  static std::string assignText(int op) {
    static const char* const kText[] = {" = ", " <- ", " += ", " -= ", " /= ", " *= ", " %= "};
    return kText[op];
  }

  std::string arguments(const std::vector<ExprPtr>& args, std::size_t first = 0) {
    std::string s;
    for (std::size_t i = first; i < args.size(); ++i) {
      if (i > first) s += ", ";
      s += expr(*args[i]);
    }
    return s;
  }

  std::string compositor(const Compositor& c) {
    std::string s;
    if (!c.value.empty()) s = (c.key.empty() ? "" : c.key + ", ") + c.value + " in ";
    if (c.isRange) {
      s += expr(*c.from, 7) + (c.exclusive ? "..." : "..") + expr(*c.to, 7);
    } else {
      s += expr(*c.from, 2);
    }
    if (c.filter) s += " : " + expr(*c.filter, 1);
    return s;
  }

  std::string lambda(const LambdaDef& l) {
    std::string params;
    for (std::size_t i = 0; i < l.params.size(); ++i) params += (i ? ", " : "") + l.params[i];
    if (l.style == 0) return l.params[0] + " => " + expr(*l.result, 1);
    if (l.style == 1) return "(" + params + ") => " + expr(*l.result, 1);
    Printer inner(true);
    for (const StmtPtr& s : l.body) inner.stmt(*s);
    const std::string body = "{ " + inner.take() + " }";
    return l.style == 2 ? "(" + params + ") => " + body : "function (" + params + ") " + body;
  }

  std::string mapKey(const MapKey& k) {
    if (!k.isString) return std::to_string(k.number);
    return k.bare ? k.text : stringLiteral(k.text);
  }

  std::string bare(const Expr& e) {
    switch (e.kind) {
      case EK::Int:
        return e.number < 0 ? "-" + std::to_string(-e.number) : std::to_string(e.number);
      case EK::Double:
        return std::signbit(e.real) ? "-" + doubleLiteral(-e.real, e.number)
                                    : doubleLiteral(e.real, e.number);
      case EK::Str: return stringLiteral(e.text);
      case EK::Bool: return e.number ? "true" : "false";
      case EK::Nil: return "nil";
      case EK::Var: return e.text;
      case EK::This: return "this";
      case EK::Neg: {
        const std::string operand = expr(*e.kids[0], 9);
        return operand[0] == '-' ? "- " + operand : "-" + operand;
      }
      case EK::Plus: return "+" + expr(*e.kids[0], 9);
      case EK::Not: return "!" + expr(*e.kids[0], 9);
      case EK::Bin: {
        const int l = opLevel(e.op);
        return expr(*e.kids[0], l) + " " + opText(e.op) + " " + expr(*e.kids[1], l + 1);
      }
      case EK::And: return expr(*e.kids[0], 3) + " && " + expr(*e.kids[1], 4);
      case EK::Or: return expr(*e.kids[0], 2) + " || " + expr(*e.kids[1], 3);
      case EK::Ternary:
        return expr(*e.kids[0], 2) + " ? " + expr(*e.kids[1], 1) + " : " + expr(*e.kids[2], 1);
      case EK::IsNil: return expr(*e.kids[0], 5) + " is nil";
      case EK::Call: return e.text + "(" + arguments(e.kids) + ")";
      case EK::CallValue: return expr(*e.kids[0], 10) + "(" + arguments(e.kids, 1) + ")";
      case EK::Lambda: return lambda(*e.lambda);
      case EK::MapList: return "{" + arguments(e.kids) + "}";
      case EK::MapKeyed: {
        std::string s = "{";
        for (std::size_t i = 0; i < e.kids.size(); ++i) {
          if (i) s += ", ";
          s += mapKey(e.keys[i]) + (e.keys[i].colon ? ": " : " = ") + expr(*e.kids[i]);
        }
        return s + "}";
      }
      case EK::Index: return expr(*e.kids[0], 10) + "[" + expr(*e.kids[1]) + "]";
      case EK::Count: return expr(*e.kids[0], 10) + ".count()";
      case EK::Length: return expr(*e.kids[0], 10) + ".length()";
      case EK::New: return "new " + e.text + "(" + arguments(e.kids) + ")";
      case EK::Field: return expr(*e.kids[0], 10) + "." + e.text;
      case EK::Method:
        return expr(*e.kids[0], 10) + "." + e.text + "(" + arguments(e.kids, 1) + ")";
      case EK::Super: return "super." + e.text + "(" + arguments(e.kids) + ")";
      case EK::StaticField: return e.owner + "." + e.text;
      case EK::StaticCall: return e.owner + "." + e.text + "(" + arguments(e.kids) + ")";
      case EK::ExcValue: return expr(*e.kids[0], 10) + ".value";
      case EK::IsClass: return expr(*e.kids[0], 5) + " is " + e.text;
    }
    return "";
  }

  bool inline_;
  int indent_ = 0;
  std::string out_;
};

// ===========================================================================
// Interpretation
// ===========================================================================

// Raised when a drawn program leaves the bounds the generator promises
// (a run-time error outside try, a non-finite double, too many steps).
struct Rejected {};

constexpr std::size_t kStringBudget = 2000;

struct MapData;
struct ObjData;
struct FnData;
struct ExcData;

enum class VK : std::uint8_t { Nil, Bool, Int, Double, Str, Map, Fn, Obj, Exc };

struct Val {
  VK k = VK::Nil;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
  std::shared_ptr<MapData> map;
  std::shared_ptr<ObjData> obj;
  std::shared_ptr<FnData> fn;
  std::shared_ptr<ExcData> exc;

  static Val integer(std::int64_t v) { Val x; x.k = VK::Int; x.i = v; return x; }
  static Val boolean(bool v) { Val x; x.k = VK::Bool; x.i = v ? 1 : 0; return x; }
  static Val real(double v) {
    if (!std::isfinite(v)) throw Rejected{};
    Val x; x.k = VK::Double; x.d = v; return x;
  }
  static Val string(std::string v) {
    if (v.size() > kStringBudget) throw Rejected{};
    Val x; x.k = VK::Str; x.s = std::move(v); return x;
  }
};

// Map keys: integers first, then strings in byte order (the modeler's
// order of values for these two kinds).
struct Key {
  bool isString = false;
  std::int64_t number = 0;
  std::string text;
  bool operator<(const Key& o) const {
    if (isString != o.isString) return !isString;
    return isString ? text < o.text : number < o.number;
  }
};

struct MapData {
  std::map<Key, Val> entries;
  std::uint64_t changes = 0;
};

struct ObjData {
  int cls = -1;
  std::unordered_map<std::string, Val> fields;
};

struct Frame {
  std::unordered_map<std::string, Val> vars;
  Val self;
  int cls = -1;  // the class whose method or constructor runs (for super)
  Val result;
};

struct FnData {
  const LambdaDef* def = nullptr;
  Frame captured;
};

struct ExcData {
  Val value;
};

// A modeler exception in flight.
struct Thrown {
  std::shared_ptr<ExcData> exc;
};

enum class Flow : std::uint8_t { Normal, Break, Continue, Return };

bool isIntKind(const Val& v) { return v.k == VK::Int || v.k == VK::Bool; }
bool isNumber(const Val& v) { return isIntKind(v) || v.k == VK::Double; }
double toDouble(const Val& v) { return v.k == VK::Double ? v.d : static_cast<double>(v.i); }

std::string doubleText(double d) {
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", d);
  return text;
}

std::string text(const Val& v);

// {v0, v1, k : v, ...}: a key is written unless it is the int after the
// previous int key (or 0 for the first entry), so a list prints as its values.
std::string mapText(const MapData& m) {
  std::string s = "{";
  bool first = true;
  bool previousInt = false;
  std::int64_t previous = 0;
  for (const auto& [key, value] : m.entries) {
    if (!first) s += ", ";
    const bool follows = !key.isString && (first ? key.number == 0 : previousInt && key.number == previous + 1);
    if (!follows) s += (key.isString ? key.text : std::to_string(key.number)) + " : ";
    s += text(value);
    previousInt = !key.isString;
    previous = key.number;
    first = false;
  }
  return s + "}";
}

std::string text(const Val& v) {
  switch (v.k) {
    case VK::Nil: return "nil";
    case VK::Bool: return v.i ? "true" : "false";
    case VK::Int: return std::to_string(v.i);
    case VK::Double: return doubleText(v.d);
    case VK::Str: return v.s;
    case VK::Map: return mapText(*v.map);
    default: throw Rejected{};  // objects print their addresses
  }
}

std::int64_t characterCount(const std::string& s) {
  std::int64_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

Key keyOf(const Val& v) {
  if (v.k == VK::Str) return Key{true, 0, v.s};
  if (isIntKind(v)) return Key{false, v.i, {}};
  throw Rejected{};
}

Val keyValue(const Key& k) { return k.isString ? Val::string(k.text) : Val::integer(k.number); }

constexpr long kStepBudget = 40000;
constexpr std::size_t kOutputBudget = 24000;
constexpr int kDepthBudget = 60;

class Interpreter {
public:
  explicit Interpreter(const Program& p) : p_(p) {
    for (const FunctionDef& f : p.functions) functions_[f.name] = &f;
    statics_.resize(p.classes.size());
    for (std::size_t c = 0; c < p.classes.size(); ++c) {
      for (const StaticDef& s : p.classes[c].statics) {
        if (!s.isFunction) statics_[c][s.name] = Val::integer(s.init);
      }
    }
  }

  std::string run() {
    try {
      call(p_.functions.back(), {});
    } catch (const Thrown&) {
      throw Rejected{};  // main lets nothing escape
    }
    return std::move(out_);
  }

private:
  void step() {
    if (++steps_ > kStepBudget || out_.size() > kOutputBudget) throw Rejected{};
  }

  // ---- values ----
  static Val arith(Op op, const Val& l, const Val& r) {
    if (isIntKind(l) && isIntKind(r)) {
      const auto a = static_cast<std::uint64_t>(l.i);
      const auto b = static_cast<std::uint64_t>(r.i);
      switch (op) {
        case Op::Add: return Val::integer(static_cast<std::int64_t>(a + b));
        case Op::Sub: return Val::integer(static_cast<std::int64_t>(a - b));
        case Op::Mul: return Val::integer(static_cast<std::int64_t>(a * b));
        case Op::Div: return Val::real(static_cast<double>(l.i) / static_cast<double>(r.i));
        default:
          if (r.i == 0) throw Thrown{std::make_shared<ExcData>(ExcData{Val::string("Division by zero")})};
          return Val::integer(r.i == -1 ? 0 : l.i % r.i);
      }
    }
    if (isNumber(l) && isNumber(r)) {
      const double x = toDouble(l);
      const double y = toDouble(r);
      switch (op) {
        case Op::Add: return Val::real(x + y);
        case Op::Sub: return Val::real(x - y);
        case Op::Mul: return Val::real(x * y);
        case Op::Div: return Val::real(x / y);
        default: throw Rejected{};
      }
    }
    if (op == Op::Add && l.k == VK::Str) return Val::string(l.s + text(r));
    if (op == Op::Add && r.k == VK::Str && l.k != VK::Nil) return Val::string(text(l) + r.s);
    throw Rejected{};
  }

  static Val compare(Op op, const Val& l, const Val& r) {
    if (op == Op::Eq || op == Op::Ne) {
      bool same;
      if (isIntKind(l) && isIntKind(r)) {
        same = l.i == r.i;
      } else if (isNumber(l) && isNumber(r)) {
        same = toDouble(l) == toDouble(r);
      } else if (l.k == VK::Nil || r.k == VK::Nil) {
        same = l.k == r.k;
      } else if (l.k == VK::Str || r.k == VK::Str) {
        same = l.k == r.k && l.s == r.s;
      } else {
        throw Rejected{};
      }
      return Val::boolean(same != (op == Op::Ne));
    }
    int order;
    if (isIntKind(l) && isIntKind(r)) {
      order = l.i < r.i ? -1 : l.i > r.i ? 1 : 0;
    } else if (isNumber(l) && isNumber(r)) {
      const double x = toDouble(l);
      const double y = toDouble(r);
      order = x < y ? -1 : x > y ? 1 : 0;
    } else if (l.k == VK::Str && r.k == VK::Str) {
      order = l.s.compare(r.s);
    } else {
      throw Rejected{};
    }
    switch (op) {
      case Op::Lt: return Val::boolean(order < 0);
      case Op::Gt: return Val::boolean(order > 0);
      case Op::Le: return Val::boolean(order <= 0);
      default: return Val::boolean(order >= 0);
    }
  }

  static bool truth(const Val& v) {
    if (!isIntKind(v) || (v.i != 0 && v.i != 1)) throw Rejected{};
    return v.i == 1;
  }

  static std::int64_t asInt(const Val& v) {
    if (!isIntKind(v)) throw Rejected{};
    return v.i;
  }

  Val& variable(Frame& f, const std::string& name) {
    const auto it = f.vars.find(name);
    if (it != f.vars.end()) return it->second;
    return globals_[name];
  }

  static MapData& mapOf(const Val& v) {
    if (v.k != VK::Map) throw Rejected{};
    return *v.map;
  }

  static void mapSet(MapData& m, const Val& key, const Val& value) {
    if (value.k == VK::Nil) throw Rejected{};
    m.entries[keyOf(key)] = value;
    ++m.changes;
  }

  // m[key] as an assignment target reads it: a new empty map when absent.
  static Val row(MapData& m, const Val& key) {
    const auto it = m.entries.find(keyOf(key));
    if (it != m.entries.end()) return it->second;
    Val r;
    r.k = VK::Map;
    r.map = std::make_shared<MapData>();
    mapSet(m, key, r);
    return r;
  }

  // ---- classes ----
  const MethodDef* findMethod(int cls, const std::string& name, int* owner) const {
    for (int c = cls; c >= 0; c = p_.classes[static_cast<std::size_t>(c)].parent) {
      for (const MethodDef& m : p_.classes[static_cast<std::size_t>(c)].methods) {
        if (m.name == name) {
          *owner = c;
          return &m;
        }
      }
    }
    throw Rejected{};
  }

  Val callMethod(const Val& self, int startClass, const std::string& name, std::vector<Val> args) {
    int owner = -1;
    const MethodDef& m = *findMethod(startClass, name, &owner);
    Frame f;
    f.self = self;
    f.cls = owner;
    bind(f, m.params, args);
    return finish(f, m.body);
  }

  void fieldInitializers(int cls, const Val& self) {
    for (const FieldDef& field : p_.classes[static_cast<std::size_t>(cls)].fields) {
      if (!field.init) continue;
      Frame f;
      f.self = self;
      f.cls = cls;
      self.obj->fields[field.name] = eval(*field.init, f);
    }
  }

  void construct(int cls, const Val& self, std::vector<Val> args) {
    const ClassDef& c = p_.classes[static_cast<std::size_t>(cls)];
    enter();
    if (!c.hasConstructor) {
      if (c.parent >= 0) construct(c.parent, self, std::move(args));
      fieldInitializers(cls, self);
    } else {
      Frame f;
      f.self = self;
      f.cls = cls;
      bind(f, c.constructorParams, args);
      if (c.parent >= 0) {
        std::vector<Val> superArgs;
        for (const ExprPtr& a : c.superArgs) superArgs.push_back(eval(*a, f));
        construct(c.parent, self, std::move(superArgs));
      }
      fieldInitializers(cls, self);
      if (exec(c.constructorBody, f) != Flow::Normal) throw Rejected{};
    }
    --depth_;
  }

  Val create(int cls, std::vector<Val> args) {
    Val v;
    v.k = VK::Obj;
    v.obj = std::make_shared<ObjData>();
    v.obj->cls = cls;
    for (int c = cls; c >= 0; c = p_.classes[static_cast<std::size_t>(c)].parent) {
      for (const FieldDef& field : p_.classes[static_cast<std::size_t>(c)].fields) {
        v.obj->fields[field.name] = Val{};
      }
    }
    construct(cls, v, std::move(args));
    return v;
  }

  // ---- calls ----
  // Every call: a step, one level deeper.
  void enter() {
    step();
    if (++depth_ > kDepthBudget) throw Rejected{};
  }

  static void bind(Frame& f, const std::vector<std::string>& params, const std::vector<Val>& args) {
    if (params.size() != args.size()) throw Rejected{};
    for (std::size_t i = 0; i < params.size(); ++i) f.vars[params[i]] = args[i];
  }

  Val finish(Frame& f, const Block& body) {
    enter();
    const Flow flow = exec(body, f);
    --depth_;
    if (flow == Flow::Break || flow == Flow::Continue) throw Rejected{};
    return flow == Flow::Return ? f.result : Val{};
  }

  Val call(const FunctionDef& fn, std::vector<Val> args) {
    Frame f;
    bind(f, fn.params, args);
    return finish(f, fn.body);
  }

  Val callValue(const Val& callee, std::vector<Val> args) {
    if (callee.k != VK::Fn) throw Rejected{};
    const LambdaDef& l = *callee.fn->def;
    Frame f = callee.fn->captured;
    if (l.style == 3) {  // a function expression has its own receiver
      f.self = Val{};
      f.cls = -1;
    }
    f.result = Val{};
    bind(f, l.params, args);
    if (l.style <= 1) {
      enter();
      Val v = eval(*l.result, f);
      --depth_;
      return v;
    }
    return finish(f, l.body);
  }

  std::vector<Val> evalAll(const std::vector<ExprPtr>& exprs, std::size_t first, Frame& f) {
    std::vector<Val> values;
    for (std::size_t i = first; i < exprs.size(); ++i) values.push_back(eval(*exprs[i], f));
    return values;
  }

  // ---- expressions ----
  Val eval(const Expr& e, Frame& f) {
    switch (e.kind) {
      case EK::Int: return Val::integer(e.number);
      case EK::Double: return Val::real(e.real);
      case EK::Str: return Val::string(e.text);
      case EK::Bool: return Val::boolean(e.number != 0);
      case EK::Nil: return Val{};
      case EK::Var: return variable(f, e.text);
      case EK::This: return f.self;
      case EK::Neg: {
        const Val v = eval(*e.kids[0], f);
        if (isIntKind(v)) return Val::integer(static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v.i)));
        if (v.k == VK::Double) return Val::real(-v.d);
        throw Rejected{};
      }
      case EK::Plus: {
        const Val v = eval(*e.kids[0], f);
        if (!isNumber(v)) throw Rejected{};
        return v;
      }
      case EK::Not: return Val::boolean(!truth(eval(*e.kids[0], f)));
      case EK::Bin: {
        const Val l = eval(*e.kids[0], f);
        const Val r = eval(*e.kids[1], f);
        return e.op <= Op::Mod ? arith(e.op, l, r) : compare(e.op, l, r);
      }
      case EK::And: {
        const Val l = eval(*e.kids[0], f);
        if (!truth(l)) return l;
        return Val::boolean(truth(eval(*e.kids[1], f)));
      }
      case EK::Or: {
        const Val l = eval(*e.kids[0], f);
        if (truth(l)) return l;
        return Val::boolean(truth(eval(*e.kids[1], f)));
      }
      case EK::Ternary: return truth(eval(*e.kids[0], f)) ? eval(*e.kids[1], f) : eval(*e.kids[2], f);
      case EK::IsNil: return Val::boolean(eval(*e.kids[0], f).k == VK::Nil);
      case EK::Call: {
        const auto it = functions_.find(e.text);
        if (it == functions_.end()) throw Rejected{};
        return call(*it->second, evalAll(e.kids, 0, f));
      }
      case EK::CallValue: {
        const Val callee = eval(*e.kids[0], f);
        return callValue(callee, evalAll(e.kids, 1, f));
      }
      case EK::Lambda: {
        Val v;
        v.k = VK::Fn;
        v.fn = std::make_shared<FnData>();
        v.fn->def = e.lambda.get();
        v.fn->captured = f;
        return v;
      }
      case EK::MapList: {
        Val v;
        v.k = VK::Map;
        v.map = std::make_shared<MapData>();
        std::int64_t next = 0;
        for (const ExprPtr& kid : e.kids) mapSet(*v.map, Val::integer(next++), eval(*kid, f));
        return v;
      }
      case EK::MapKeyed: {
        Val v;
        v.k = VK::Map;
        v.map = std::make_shared<MapData>();
        for (std::size_t i = 0; i < e.kids.size(); ++i) {
          const MapKey& k = e.keys[i];
          const Val key = k.isString ? Val::string(k.text) : Val::integer(k.number);
          mapSet(*v.map, key, eval(*e.kids[i], f));
        }
        return v;
      }
      case EK::Index: {
        const Val m = eval(*e.kids[0], f);
        const Val key = eval(*e.kids[1], f);
        const auto& entries = mapOf(m).entries;
        const auto it = entries.find(keyOf(key));
        return it == entries.end() ? Val{} : it->second;
      }
      case EK::Count:
        return Val::integer(static_cast<std::int64_t>(mapOf(eval(*e.kids[0], f)).entries.size()));
      case EK::Length: {
        const Val s = eval(*e.kids[0], f);
        if (s.k != VK::Str) throw Rejected{};
        return Val::integer(characterCount(s.s));
      }
      case EK::New: return create(e.cls, evalAll(e.kids, 0, f));
      case EK::Field: {
        const Val o = eval(*e.kids[0], f);
        if (o.k != VK::Obj) throw Rejected{};
        const auto it = o.obj->fields.find(e.text);
        if (it == o.obj->fields.end()) throw Rejected{};
        return it->second;
      }
      case EK::Method: {
        const Val o = eval(*e.kids[0], f);
        std::vector<Val> args = evalAll(e.kids, 1, f);
        if (o.k != VK::Obj) throw Rejected{};
        return callMethod(o, o.obj->cls, e.text, std::move(args));
      }
      case EK::Super: {
        std::vector<Val> args = evalAll(e.kids, 0, f);
        if (f.cls < 0) throw Rejected{};
        return callMethod(f.self, p_.classes[static_cast<std::size_t>(f.cls)].parent, e.text,
                          std::move(args));
      }
      case EK::StaticField: return statics_[static_cast<std::size_t>(e.cls)][e.text];
      case EK::StaticCall: {
        std::vector<Val> args = evalAll(e.kids, 0, f);
        for (const StaticDef& s : p_.classes[static_cast<std::size_t>(e.cls)].statics) {
          if (s.name != e.text) continue;
          Frame sf;
          bind(sf, {s.param}, args);
          enter();
          Val v = eval(*s.result, sf);
          --depth_;
          return v;
        }
        throw Rejected{};
      }
      case EK::IsClass: {
        const Val o = eval(*e.kids[0], f);
        if (o.k != VK::Obj) throw Rejected{};
        bool is = false;
        for (int c = o.obj->cls; c >= 0 && !is; c = p_.classes[static_cast<std::size_t>(c)].parent) {
          is = c == e.cls;
        }
        return Val::boolean(is);
      }
      case EK::ExcValue: {
        const Val x = eval(*e.kids[0], f);
        if (x.k != VK::Exc) throw Rejected{};
        return x.exc->value;
      }
    }
    throw Rejected{};
  }

  // ---- statements ----
  Flow exec(const Block& b, Frame& f) {
    for (const StmtPtr& s : b) {
      const Flow flow = exec(*s, f);
      if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
  }

  Val combine(int op, const Val& old, const Val& value) {
    static const Op kOps[] = {Op::Add, Op::Add, Op::Add, Op::Sub, Op::Div, Op::Mul, Op::Mod};
    return arith(kOps[op], old, value);
  }

  // The items of one compositor: (key, value) pairs.
  std::vector<std::pair<Val, Val>> items(const Compositor& c, Frame& f) {
    std::vector<std::pair<Val, Val>> list;
    if (c.isRange) {
      const std::int64_t from = asInt(eval(*c.from, f));
      const std::int64_t to = asInt(eval(*c.to, f));
      const std::int64_t end = c.exclusive ? to : to + 1;
      if (end - from > 1000) throw Rejected{};
      for (std::int64_t x = from; x < end; ++x) list.emplace_back(Val::integer(x - from), Val::integer(x));
    } else {
      const Val m = eval(*c.from, f);
      for (const auto& [key, value] : mapOf(m).entries) list.emplace_back(keyValue(key), value);
    }
    return list;
  }

  // Runs compositor `level` and those after it; Break leaves them all,
  // Continue goes on with the innermost.
  Flow loop(const Stmt& s, std::size_t level, Frame& f) {
    const Compositor& c = s.comps[level];
    Val collection;
    std::uint64_t changes = 0;
    if (!c.isRange) {
      collection = eval(*c.from, f);
      changes = mapOf(collection).changes;
    }
    std::vector<std::pair<Val, Val>> list;
    if (c.isRange) {
      list = items(c, f);
    } else {
      for (const auto& [key, value] : mapOf(collection).entries) list.emplace_back(keyValue(key), value);
    }
    for (auto& [key, value] : list) {
      step();
      if (!c.key.empty()) f.vars[c.key] = key;
      f.vars[c.value] = value;
      if (c.filter && !truth(eval(*c.filter, f))) continue;
      const Flow flow = level + 1 < s.comps.size() ? loop(s, level + 1, f) : exec(s.body, f);
      if (!c.isRange && mapOf(collection).changes != changes) throw Rejected{};
      if (flow == Flow::Break || flow == Flow::Return) return flow;
    }
    return Flow::Normal;
  }

  Flow exec(const Stmt& s, Frame& f) {
    step();
    switch (s.kind) {
      case SK::Local: {
        Val v = eval(*s.a, f);
        f.vars[s.name] = std::move(v);
        return Flow::Normal;
      }
      case SK::Assign: {
        if (s.op == 0) {
          Val v = eval(*s.a, f);
          variable(f, s.name) = std::move(v);
        } else {
          const Val old = variable(f, s.name);
          const Val v = eval(*s.a, f);
          variable(f, s.name) = combine(s.op, old, v);
        }
        return Flow::Normal;
      }
      case SK::IndexSet: {
        const Val m = variable(f, s.name);
        const Val key = eval(*s.a, f);
        const Val v = eval(*s.b, f);
        mapSet(mapOf(m), key, v);
        return Flow::Normal;
      }
      case SK::IndexIter:
      case SK::IndexRange: {
        const Val m = variable(f, s.name);
        const Compositor& c = s.comps[0];
        for (auto& [position, key] : items(c, f)) {
          step();
          if (!c.value.empty()) f.vars[c.value] = key;
          mapSet(mapOf(m), key, eval(*s.a, f));
        }
        return Flow::Normal;
      }
      case SK::GridSet: {
        const Val grid = variable(f, s.name);
        const Val first = eval(*s.a, f);
        const Val r = row(mapOf(grid), first);
        const Val second = eval(*s.args[0], f);
        const Val v = eval(*s.b, f);
        mapSet(mapOf(r), second, v);
        return Flow::Normal;
      }
      case SK::GridIter: {
        const Val grid = variable(f, s.name);
        for (auto& [position, first] : items(s.comps[0], f)) {
          step();
          f.vars[s.comps[0].value] = first;
          const Val r = row(mapOf(grid), first);
          for (auto& [place, second] : items(s.comps[1], f)) {
            step();
            f.vars[s.comps[1].value] = second;
            mapSet(mapOf(r), second, eval(*s.a, f));
          }
        }
        return Flow::Normal;
      }
      case SK::FieldSet: {
        const Val o = s.flag ? f.self : variable(f, s.name);
        if (o.k != VK::Obj) throw Rejected{};
        Val& slot = o.obj->fields[s.member];
        if (s.op == 0) {
          slot = eval(*s.a, f);
        } else {
          const Val old = slot;
          const Val v = eval(*s.a, f);
          o.obj->fields[s.member] = combine(s.op, old, v);
        }
        return Flow::Normal;
      }
      case SK::StaticSet: {
        auto& statics = statics_[static_cast<std::size_t>(s.cls)];
        const Val old = statics[s.member];
        const Val v = eval(*s.a, f);
        statics[s.member] = s.op == 0 ? v : combine(s.op, old, v);
        return Flow::Normal;
      }
      case SK::Print: {
        std::string line;
        for (const ExprPtr& a : s.args) line += text(eval(*a, f));
        out_ += line;
        if (s.flag) out_ += '\n';
        return Flow::Normal;
      }
      case SK::If:
        if (truth(eval(*s.a, f))) return exec(s.body, f);
        return s.flag ? exec(s.other, f) : Flow::Normal;
      case SK::For: {
        const Flow flow = loop(s, 0, f);
        return flow == Flow::Return ? flow : Flow::Normal;
      }
      case SK::While:
        while (truth(eval(*s.a, f))) {
          step();
          const Flow flow = exec(s.body, f);
          if (flow == Flow::Break) break;
          if (flow == Flow::Return) return flow;
        }
        return Flow::Normal;
      case SK::DoWhile:
        for (;;) {
          step();
          const Flow flow = exec(s.body, f);
          if (flow == Flow::Break) break;
          if (flow == Flow::Return) return flow;
          if (flow == Flow::Continue) continue;  // back to the body, condition unread
          if (!truth(eval(*s.a, f))) break;
        }
        return Flow::Normal;
      case SK::Break: return Flow::Break;
      case SK::Continue: return Flow::Continue;
      case SK::Return:
        f.result = s.a ? eval(*s.a, f) : Val{};
        return Flow::Return;
      case SK::Throw: {
        Val v = eval(*s.a, f);
        throw Thrown{std::make_shared<ExcData>(ExcData{std::move(v)})};
      }
      case SK::Rethrow: {
        const Val& caught = variable(f, s.name);
        if (caught.k != VK::Exc) throw Rejected{};
        throw Thrown{caught.exc};
      }
      case SK::Try: {
        std::shared_ptr<ExcData> caught;
        const int depth = depth_;
        try {
          return exec(s.body, f);
        } catch (const Thrown& t) {
          caught = t.exc;
        }
        depth_ = depth;
        Val e;
        e.k = VK::Exc;
        e.exc = caught;
        f.vars[s.name] = e;
        return exec(s.other, f);
      }
      case SK::Nested: return exec(s.body, f);
      case SK::CallStmt: eval(*s.a, f); return Flow::Normal;
    }
    throw Rejected{};
  }

  const Program& p_;
  std::unordered_map<std::string, const FunctionDef*> functions_;
  std::unordered_map<std::string, Val> globals_;
  std::vector<std::unordered_map<std::string, Val>> statics_;
  std::string out_;
  long steps_ = 0;
  int depth_ = 0;
};

// ===========================================================================
// Generation
// ===========================================================================

struct VarInfo {
  std::string name;
  Ty ty = Ty::Int;
  int cls = -1;    // Obj: the static class
  int arity = 0;   // Fn: parameters
  bool writable = true;
  bool global = false;
};

struct FunctionInfo {
  std::string name;
  std::vector<Ty> params;
  Ty result = Ty::Void;
  bool mayThrow = false;
  bool recursive = false;  // counts its Int argument down to 0
};

struct MethodInfo {
  std::string name;
  int index = 0;
  int params = 0;
};

struct ClassInfo {
  int parent = -1;
  bool isFinal = false;
  int arity = 0;
  std::vector<MethodInfo> methods;  // own and inherited
  std::vector<std::string> fields;  // own and inherited
  std::vector<std::string> staticFields;
  std::vector<std::string> staticFunctions;  // each with one int parameter
  std::vector<int> family;  // itself and every class derived from it
};

enum class Where : std::uint8_t { Main, Function, Method, Constructor, FieldInit, Static };

struct Loop {
  bool doWhile = false;
  std::string counter;
  std::int64_t limit = 0;
};

// What the statements and expressions being drawn may use.
struct Ctx {
  Where where = Where::Function;
  int rank = 0;          // module functions below this index may be called
  int cls = -1;          // class of the method or constructor
  int methodIndex = -1;  // this.m and super.m calls go to methods below (or, for super, at) it
  std::string overrides;
  bool thisAvailable = false;
  bool inLambda = false;
  bool canThrow = false;  // an uncaught throw may leave the body
  bool threw = false;
  int tries = 0;
  std::vector<std::string> catches;
  int mapIterations = 0;
  std::vector<Loop> loops;
  std::vector<VarInfo> vars;
  Ty result = Ty::Void;

  bool objectCalls() const { return where == Where::Main || where == Where::Function; }
  bool creates() const { return where == Where::Main || where == Where::Function || where == Where::Method; }
};

ExprPtr make(EK kind) { return std::make_unique<Expr>(kind); }

ExprPtr intLit(std::int64_t v) {
  ExprPtr e = make(EK::Int);
  e->number = v;
  return e;
}

ExprPtr varRef(const std::string& name) {
  ExprPtr e = make(EK::Var);
  e->text = name;
  return e;
}

ExprPtr binary(Op op, ExprPtr l, ExprPtr r) {
  ExprPtr e = make(EK::Bin);
  e->op = op;
  e->kids.push_back(std::move(l));
  e->kids.push_back(std::move(r));
  return e;
}

// A copy of a leaf (literal, variable, this).
ExprPtr cloneLeaf(const Expr& e) {
  ExprPtr c = make(e.kind);
  c->number = e.number;
  c->real = e.real;
  c->text = e.text;
  return c;
}

StmtPtr statement(SK kind) { return std::make_unique<Stmt>(kind); }

class Generator {
public:
  // Names are made of a prefix and a counter starting at `firstName`.
  Generator(std::uint64_t seed, const ProgramShape& shape, int firstName = 0)
      : rng_(seed), shape_(shape), names_(firstName) {}

  Program program(bool withMain) {
    Program p;
    const int globals = 1 + below(3);
    for (int g = 0; g < globals; ++g) {
      VarInfo v;
      v.name = fresh("g");
      v.ty = chance(60) ? Ty::Int : Ty::Str;
      v.global = true;
      globals_.push_back(v);
    }
    for (int k = 0; k < shape_.classes; ++k) p.classes.push_back(genClass(k));
    for (int i = 0; i < shape_.functions; ++i) p.functions.push_back(genFunction(i));
    if (withMain) p.functions.push_back(genMain());
    return p;
  }

  // The module text: the classes in order (a parent before its children,
  // a class before any composite assignment to its statics), then the
  // functions shuffled (calls may come before the functions they name).
  std::string print(const Program& p) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p.functions.size(); ++i) {
      order.insert(order.begin() + below(static_cast<int>(order.size()) + 1), i);
    }
    Printer out;
    out.line("use io;");
    for (const ClassDef& d : p.classes) {
      out.line("");
      printClass(out, d);
    }
    for (const std::size_t i : order) {
      out.line("");
      printFunction(out, p.functions[i]);
    }
    return out.take();
  }

private:
  // ---- randomness and names ----
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  std::string fresh(const char* prefix) { return prefix + std::to_string(names_++); }

  // ---- literals ----
  ExprPtr smallInt() { return intLit(below(12) - 2); }

  ExprPtr intLiteral() {
    static const std::int64_t kLarge[] = {16777215, 16777216, 123456789, 9876543210, 4294967296,
                                          9223372036854775807};
    const int r = below(100);
    if (r < 70) return intLit(below(21));
    if (r < 85) return intLit(-1 - below(9));
    if (r < 95) return intLit(below(1000));
    return intLit(kLarge[below(6)]);
  }

  ExprPtr doubleLiteral(bool nonZero = false) {
    ExprPtr e = make(EK::Double);
    e->real = static_cast<double>(below(400) + (nonZero ? 1 : 0)) / 8.0;
    if (chance(20)) e->real = -e->real;
    e->number = chance(80) ? 0 : 1 + below(2);  // the written form
    return e;
  }

  ExprPtr stringLiteral() {
    static const char kPlain[] = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789,.:-!?";
    static const char* const kSpecial[] = {"\t", "\n", "\"", "\\", "\xC3\xA9", "\xC3\x9F"};
    ExprPtr e = make(EK::Str);
    const int n = below(7);
    for (int i = 0; i < n; ++i) {
      if (chance(8)) {
        e->text += kSpecial[below(6)];
      } else {
        e->text += kPlain[below(static_cast<int>(sizeof kPlain) - 1)];
      }
    }
    return e;
  }

  ExprPtr literal(Ty t) {
    switch (t) {
      case Ty::Double: return doubleLiteral();
      case Ty::Bool: {
        ExprPtr e = make(EK::Bool);
        e->number = below(2);
        return e;
      }
      case Ty::Str: return stringLiteral();
      default: return intLiteral();
    }
  }

  // ---- variables ----
  const VarInfo* pickVar(const Ctx& c, Ty t, bool writable = false) {
    std::vector<const VarInfo*> found;
    for (const VarInfo& v : c.vars) {
      if (v.ty == t && (!writable || v.writable)) found.push_back(&v);
    }
    if (!writable) {
      for (const VarInfo& v : globals_) {
        if (v.ty == t && c.where != Where::FieldInit && c.where != Where::Static) found.push_back(&v);
      }
    }
    return found.empty() ? nullptr : found[static_cast<std::size_t>(below(static_cast<int>(found.size())))];
  }

  const VarInfo* writableVar(const Ctx& c) {
    std::vector<const VarInfo*> found;
    for (const VarInfo& v : c.vars) {
      if (v.writable && (v.ty == Ty::Int || v.ty == Ty::Double || v.ty == Ty::Str || v.ty == Ty::Bool)) {
        found.push_back(&v);
      }
    }
    if (c.where != Where::FieldInit && c.where != Where::Static) {
      for (const VarInfo& v : globals_) found.push_back(&v);
    }
    return found.empty() ? nullptr : found[static_cast<std::size_t>(below(static_cast<int>(found.size())))];
  }

  ExprPtr leaf(Ctx& c, Ty t) {
    if (t == Ty::IntOpt) t = Ty::Int;
    if (chance(55)) {
      if (const VarInfo* v = pickVar(c, t)) return varRef(v->name);
    }
    return literal(t);
  }

  // ---- expressions ----
  ExprPtr gen(Ctx& c, Ty t, int depth) {
    if (depth <= 0) return leaf(c, t);
    switch (t) {
      case Ty::Int: return genInt(c, depth);
      case Ty::Double: return genDouble(c, depth);
      case Ty::Bool: return genBool(c, depth);
      case Ty::Str: return genStr(c, depth);
      case Ty::IntOpt: return chance(50) ? mapRead(c) : genInt(c, depth);
      default: return leaf(c, Ty::Int);
    }
  }

  // A nonzero int: a literal, or x % k + k + 1 (between 2 and 2k).
  ExprPtr nonZeroInt(Ctx& c, int depth) {
    if (depth <= 0 || chance(50)) {
      const int v = 1 + below(9);
      return intLit(chance(25) ? -v : v);
    }
    const int k = 1 + below(6);
    return binary(Op::Add, binary(Op::Add, binary(Op::Mod, gen(c, Ty::Int, depth - 1), intLit(k)), intLit(k)),
                  intLit(1));
  }

  // A small int for bounds and counted arguments: a literal, or x % 5.
  ExprPtr boundedInt(Ctx& c, int depth) {
    if (depth <= 0 || chance(60)) return smallInt();
    return binary(Op::Mod, gen(c, Ty::Int, depth - 1), intLit(5));
  }

  ExprPtr ternary(Ctx& c, Ty t, int depth) {
    ExprPtr e = make(EK::Ternary);
    e->kids.push_back(gen(c, Ty::Bool, depth - 1));
    e->kids.push_back(gen(c, t, depth - 1));
    e->kids.push_back(gen(c, t, depth - 1));
    return e;
  }

  std::vector<const FunctionInfo*> callable(Ctx& c, Ty result) {
    std::vector<const FunctionInfo*> found;
    for (int i = 0; i < c.rank && i < static_cast<int>(functions_.size()); ++i) {
      const FunctionInfo& f = functions_[static_cast<std::size_t>(i)];
      if (f.result == result && (!f.mayThrow || c.tries > 0 || c.canThrow)) found.push_back(&f);
    }
    return found;
  }

  ExprPtr callOf(Ctx& c, const FunctionInfo& f, int depth) {
    if (f.mayThrow && c.tries == 0) c.threw = true;
    ExprPtr e = make(EK::Call);
    e->text = f.name;
    for (const Ty p : f.params) {
      if (f.recursive) {
        e->kids.push_back(boundedInt(c, depth - 1));
      } else if (p == Ty::Fn) {
        e->kids.push_back(unaryFunction(c, depth - 1));
      } else {
        e->kids.push_back(gen(c, p, depth - 1));
      }
    }
    return e;
  }

  // A function of one int argument: a visible one, or a new closure.
  ExprPtr unaryFunction(Ctx& c, int depth) {
    std::vector<const VarInfo*> found;
    for (const VarInfo& v : c.vars) {
      if (v.ty == Ty::Fn && v.arity == 1) found.push_back(&v);
    }
    if (!found.empty() && chance(40)) {
      return varRef(found[static_cast<std::size_t>(below(static_cast<int>(found.size())))]->name);
    }
    ExprPtr fn;
    do {
      fn = genLambda(c, depth, below(4));
    } while (fn->lambda->params.size() != 1);
    return fn;
  }

  ExprPtr call(Ctx& c, Ty result, int depth) {
    const std::vector<const FunctionInfo*> found = callable(c, result);
    if (found.empty()) return nullptr;
    return callOf(c, *found[static_cast<std::size_t>(below(static_cast<int>(found.size())))], depth);
  }

  ExprPtr args(ExprPtr e, Ctx& c, int count, int depth) {
    for (int i = 0; i < count; ++i) e->kids.push_back(gen(c, Ty::Int, depth - 1));
    return e;
  }

  // this.m(...) for a method below the current one.
  ExprPtr thisCall(Ctx& c, int depth) {
    if (!c.thisAvailable || c.where != Where::Method) return nullptr;
    std::vector<const MethodInfo*> found;
    for (const MethodInfo& m : classes_[static_cast<std::size_t>(c.cls)].methods) {
      if (m.index < c.methodIndex) found.push_back(&m);
    }
    if (found.empty()) return nullptr;
    const MethodInfo& m = *found[static_cast<std::size_t>(below(static_cast<int>(found.size())))];
    ExprPtr e = make(EK::Method);
    e->text = m.name;
    e->kids.push_back(make(EK::This));
    return args(std::move(e), c, m.params, depth);
  }

  ExprPtr superCall(Ctx& c, int depth) {
    if (c.where != Where::Method || c.inLambda) return nullptr;
    const int parent = classes_[static_cast<std::size_t>(c.cls)].parent;
    if (parent < 0) return nullptr;
    std::vector<const MethodInfo*> found;
    for (const MethodInfo& m : classes_[static_cast<std::size_t>(parent)].methods) {
      if (m.index < c.methodIndex || m.name == c.overrides) found.push_back(&m);
    }
    if (found.empty()) return nullptr;
    const MethodInfo& m = *found[static_cast<std::size_t>(below(static_cast<int>(found.size())))];
    ExprPtr e = make(EK::Super);
    e->text = m.name;
    return args(std::move(e), c, m.params, depth);
  }

  ExprPtr objectCall(Ctx& c, int depth) {
    if (!c.objectCalls()) return nullptr;
    const VarInfo* v = pickVar(c, Ty::Obj);
    if (!v) return nullptr;
    const ClassInfo& ci = classes_[static_cast<std::size_t>(v->cls)];
    if (ci.methods.empty()) return nullptr;
    const MethodInfo& m = ci.methods[static_cast<std::size_t>(below(static_cast<int>(ci.methods.size())))];
    ExprPtr e = make(EK::Method);
    e->text = m.name;
    e->kids.push_back(varRef(v->name));
    return args(std::move(e), c, m.params, depth);
  }

  ExprPtr fieldRead(Ctx& c) {
    if (c.thisAvailable && chance(50)) {
      const ClassInfo& ci = classes_[static_cast<std::size_t>(c.cls)];
      if (!ci.fields.empty()) {
        ExprPtr e = make(EK::Field);
        e->text = ci.fields[static_cast<std::size_t>(below(static_cast<int>(ci.fields.size())))];
        e->kids.push_back(make(EK::This));
        return e;
      }
    }
    const VarInfo* v = pickVar(c, Ty::Obj);
    if (!v) return nullptr;
    const ClassInfo& ci = classes_[static_cast<std::size_t>(v->cls)];
    if (ci.fields.empty()) return nullptr;
    ExprPtr e = make(EK::Field);
    e->text = ci.fields[static_cast<std::size_t>(below(static_cast<int>(ci.fields.size())))];
    e->kids.push_back(varRef(v->name));
    return e;
  }

  int staticOwner(bool functions) {
    std::vector<int> found;
    for (std::size_t k = 0; k < classes_.size(); ++k) {
      if (!(functions ? classes_[k].staticFunctions.empty() : classes_[k].staticFields.empty())) {
        found.push_back(static_cast<int>(k));
      }
    }
    return found.empty() ? -1 : found[static_cast<std::size_t>(below(static_cast<int>(found.size())))];
  }

  ExprPtr staticRead(Ctx& c, int depth) {
    if (!c.creates()) return nullptr;
    const bool function = chance(50);
    const int k = staticOwner(function);
    if (k < 0) return nullptr;
    const ClassInfo& ci = classes_[static_cast<std::size_t>(k)];
    ExprPtr e = make(function ? EK::StaticCall : EK::StaticField);
    e->cls = k;
    e->owner = classNames_[static_cast<std::size_t>(k)];
    if (function) {
      e->text = ci.staticFunctions[static_cast<std::size_t>(below(static_cast<int>(ci.staticFunctions.size())))];
      e->kids.push_back(gen(c, Ty::Int, depth - 1));
    } else {
      e->text = ci.staticFields[static_cast<std::size_t>(below(static_cast<int>(ci.staticFields.size())))];
    }
    return e;
  }

  // A map key: a small int or a short lowercase string.
  ExprPtr mapKey(Ctx& c) {
    if (chance(25)) {
      ExprPtr e = make(EK::Str);
      e->text = std::string(1, static_cast<char>('a' + below(4)));
      return e;
    }
    if (chance(40)) {
      if (const VarInfo* v = pickVar(c, Ty::Int)) return varRef(v->name);
    }
    return intLit(below(6) - 1);
  }

  // m[k] of a visible map: an int or nil.
  ExprPtr mapRead(Ctx& c) {
    const VarInfo* v = pickVar(c, Ty::Map);
    if (!v) return nullptr;
    ExprPtr e = make(EK::Index);
    e->kids.push_back(varRef(v->name));
    e->kids.push_back(mapKey(c));
    return e;
  }

  // g[k] of a visible grid: a row or nil.
  ExprPtr gridRead(Ctx& c) {
    const VarInfo* v = pickVar(c, Ty::Grid);
    if (!v) return nullptr;
    ExprPtr e = make(EK::Index);
    e->kids.push_back(varRef(v->name));
    e->kids.push_back(mapKey(c));
    return e;
  }

  // m[k] is nil ? d : m[k]
  ExprPtr safeMapRead(Ctx& c, int depth) {
    ExprPtr read = mapRead(c);
    if (!read) return nullptr;
    ExprPtr again = make(EK::Index);
    again->kids.push_back(cloneLeaf(*read->kids[0]));
    again->kids.push_back(cloneLeaf(*read->kids[1]));
    ExprPtr test = make(EK::IsNil);
    test->kids.push_back(std::move(read));
    ExprPtr e = make(EK::Ternary);
    e->kids.push_back(std::move(test));
    e->kids.push_back(gen(c, Ty::Int, depth - 1));
    e->kids.push_back(std::move(again));
    return e;
  }

  ExprPtr lambdaCall(Ctx& c, int depth) {
    if (chance(30)) {
      // An arrow function called where it is written.
      ExprPtr e = make(EK::CallValue);
      ExprPtr fn = genLambda(c, depth - 1, 1 + below(2));
      const int arity = static_cast<int>(fn->lambda->params.size());
      e->kids.push_back(std::move(fn));
      return args(std::move(e), c, arity, depth);
    }
    const VarInfo* v = pickVar(c, Ty::Fn);
    if (!v) return nullptr;
    ExprPtr e = make(EK::CallValue);
    e->kids.push_back(varRef(v->name));
    return args(std::move(e), c, v->arity, depth);
  }

  ExprPtr genInt(Ctx& c, int depth) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      ExprPtr e;
      switch (below(19)) {
        case 0: case 1: e = leaf(c, Ty::Int); break;
        case 2: case 3: case 4:
          e = binary(static_cast<Op>(below(3)), gen(c, Ty::Int, depth - 1), gen(c, Ty::Int, depth - 1));
          break;
        case 5: e = binary(Op::Mod, gen(c, Ty::Int, depth - 1), nonZeroInt(c, depth - 1)); break;
        case 6:
          e = make(chance(80) ? EK::Neg : EK::Plus);
          e->kids.push_back(gen(c, Ty::Int, depth - 1));
          break;
        case 7: e = ternary(c, Ty::Int, depth); break;
        case 8: case 9: e = call(c, Ty::Int, depth); break;
        case 10: e = lambdaCall(c, depth); break;
        case 11:
          if (const VarInfo* v = pickVar(c, chance(70) ? Ty::Map : Ty::Grid)) {
            e = make(EK::Count);
            e->kids.push_back(varRef(v->name));
          }
          break;
        case 12:
          e = make(EK::Length);
          e->kids.push_back(chance(50) ? stringLiteral() : gen(c, Ty::Str, 0));
          break;
        case 13: e = safeMapRead(c, depth); break;
        case 14: e = fieldRead(c); break;
        case 15: e = chance(50) ? objectCall(c, depth) : thisCall(c, depth); break;
        case 16: e = superCall(c, depth); break;
        case 17: e = staticRead(c, depth); break;
        default: e = leaf(c, Ty::Int); break;
      }
      if (e) return e;
    }
    return leaf(c, Ty::Int);
  }

  ExprPtr genDouble(Ctx& c, int depth) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      ExprPtr e;
      switch (below(10)) {
        case 0: case 1: e = leaf(c, Ty::Double); break;
        case 2: case 3: {
          // At least one double operand; the other may be an int.
          const bool left = chance(50);
          e = binary(static_cast<Op>(below(3)), gen(c, left ? Ty::Double : Ty::Int, depth - 1),
                     gen(c, left ? Ty::Int : Ty::Double, depth - 1));
          if (chance(50)) std::swap(e->kids[0], e->kids[1]);
          break;
        }
        case 4: e = binary(Op::Div, gen(c, Ty::Int, depth - 1), nonZeroInt(c, depth - 1)); break;
        case 5: e = binary(Op::Div, gen(c, Ty::Double, depth - 1), doubleLiteral(true)); break;
        case 6:
          e = make(EK::Neg);
          e->kids.push_back(gen(c, Ty::Double, depth - 1));
          break;
        case 7: e = ternary(c, Ty::Double, depth); break;
        case 8: e = call(c, Ty::Double, depth); break;
        default: e = binary(Op::Add, gen(c, Ty::Double, depth - 1), gen(c, Ty::Double, depth - 1)); break;
      }
      if (e) return e;
    }
    return leaf(c, Ty::Double);
  }

  ExprPtr genBool(Ctx& c, int depth) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      ExprPtr e;
      switch (below(12)) {
        case 0: e = leaf(c, Ty::Bool); break;
        case 11:
          // o is C, for any class C.
          if (const VarInfo* v = pickVar(c, Ty::Obj)) {
            e = make(EK::IsClass);
            e->cls = below(static_cast<int>(classes_.size()));
            e->text = classNames_[static_cast<std::size_t>(e->cls)];
            e->kids.push_back(varRef(v->name));
          }
          break;
        case 1: case 2: {
          // Numbers of either kind, or two strings (byte order).
          const bool strings = chance(15);
          const Ty l = strings ? Ty::Str : chance(70) ? Ty::Int : Ty::Double;
          const Ty r = strings ? Ty::Str : chance(70) ? Ty::Int : Ty::Double;
          e = binary(static_cast<Op>(static_cast<int>(Op::Lt) + below(4)), gen(c, l, depth - 1), gen(c, r, depth - 1));
          break;
        }
        case 3: case 4: {
          static const Ty kKinds[] = {Ty::Int, Ty::Int, Ty::Str, Ty::Bool, Ty::Double};
          const Ty t = kKinds[below(5)];
          const Ty r = t == Ty::Double ? Ty::Int : t;
          e = binary(chance(50) ? Op::Eq : Op::Ne, gen(c, t, depth - 1), gen(c, r, depth - 1));
          break;
        }
        case 5: case 6:
          e = make(chance(50) ? EK::And : EK::Or);
          e->kids.push_back(gen(c, Ty::Bool, depth - 1));
          e->kids.push_back(gen(c, Ty::Bool, depth - 1));
          break;
        case 7:
          e = make(EK::Not);
          e->kids.push_back(gen(c, Ty::Bool, depth - 1));
          break;
        case 8:
          if (ExprPtr read = chance(70) ? mapRead(c) : gridRead(c)) {
            e = make(EK::IsNil);
            e->kids.push_back(std::move(read));
          }
          break;
        case 9: e = call(c, Ty::Bool, depth); break;
        default: e = ternary(c, Ty::Bool, depth); break;
      }
      if (e) return e;
    }
    return leaf(c, Ty::Bool);
  }

  // Something a String may be joined with on either side.
  Ty printable() {
    static const Ty kKinds[] = {Ty::Int, Ty::Int, Ty::Double, Ty::Bool, Ty::Str, Ty::Str};
    return kKinds[below(6)];
  }

  ExprPtr genStr(Ctx& c, int depth) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      ExprPtr e;
      switch (below(8)) {
        case 0: case 1: e = leaf(c, Ty::Str); break;
        case 2: case 3: case 4: {
          // A String + anything; a nil (a map read) only on the right.
          const bool left = chance(60);
          ExprPtr other = !left || !chance(20) ? gen(c, printable(), depth - 1) : mapRead(c);
          if (!other) other = gen(c, Ty::Int, depth - 1);
          e = left ? binary(Op::Add, gen(c, Ty::Str, depth - 1), std::move(other))
                   : binary(Op::Add, std::move(other), gen(c, Ty::Str, depth - 1));
          break;
        }
        case 5: e = ternary(c, Ty::Str, depth); break;
        case 6: e = call(c, Ty::Str, depth); break;
        default: e = binary(Op::Add, stringLiteral(), gen(c, Ty::Int, depth - 1)); break;
      }
      if (e) return e;
    }
    return leaf(c, Ty::Str);
  }

  // A value to print: any scalar, a map read, a map key, an exception's value.
  ExprPtr printArg(Ctx& c, int depth) {
    const int r = below(100);
    if (r < 10) {
      if (const VarInfo* v = pickVar(c, Ty::Key)) return varRef(v->name);
    } else if (r < 18) {
      if (ExprPtr e = mapRead(c)) return e;
    } else if (r < 22) {
      if (const VarInfo* v = pickVar(c, chance(70) ? Ty::Map : Ty::Grid)) return varRef(v->name);
    } else if (r < 30 && !c.catches.empty()) {
      if (const VarInfo* v = pickVar(c, Ty::Exc)) {
        ExprPtr e = make(EK::ExcValue);
        e->kids.push_back(varRef(v->name));
        return e;
      }
    }
    return gen(c, printable(), depth);
  }

  ExprPtr genMap(Ctx& c, int depth) {
    const int r = below(3);
    if (r == 0) return make(EK::MapList);
    if (r == 1) {
      ExprPtr e = make(EK::MapList);
      const int n = 1 + below(4);
      for (int i = 0; i < n; ++i) e->kids.push_back(gen(c, Ty::Int, depth - 1));
      return e;
    }
    ExprPtr e = make(EK::MapKeyed);
    const int n = 1 + below(4);
    std::vector<std::string> used;
    for (int i = 0; i < n; ++i) {
      MapKey k;
      k.colon = chance(50);
      if (chance(50)) {
        k.isString = true;
        k.text = std::string(1, static_cast<char>('a' + below(6)));
        if (chance(30)) k.text += "_x";
        k.bare = chance(50);
      } else {
        k.number = below(8) - 2;
      }
      const std::string id = (k.isString ? "s" : "i") + (k.isString ? k.text : std::to_string(k.number));
      bool duplicate = false;
      for (const std::string& u : used) duplicate = duplicate || u == id;
      if (duplicate) continue;
      used.push_back(id);
      e->keys.push_back(k);
      e->kids.push_back(gen(c, Ty::Int, depth - 1));
    }
    return e;
  }

  // A lambda: Int parameters, Int result; the enclosing locals are captured
  // (read-only inside).
  ExprPtr genLambda(Ctx& outer, int depth, int style) {
    ExprPtr e = make(EK::Lambda);
    e->lambda = std::make_unique<LambdaDef>();
    LambdaDef& l = *e->lambda;
    l.style = style;
    const int arity = style == 0 ? 1 : below(3);
    Ctx c;
    c.where = outer.where;
    c.rank = outer.rank;
    c.cls = outer.cls;
    c.methodIndex = outer.methodIndex;
    c.thisAvailable = outer.thisAvailable && style != 3;
    c.inLambda = true;
    c.result = Ty::Int;
    c.mapIterations = outer.mapIterations;
    for (const VarInfo& v : outer.vars) {
      if (v.ty == Ty::Exc || v.ty == Ty::Key) continue;
      VarInfo captured = v;
      captured.writable = false;
      c.vars.push_back(captured);
    }
    for (int i = 0; i < arity; ++i) {
      VarInfo p;
      p.name = fresh("q");
      l.params.push_back(p.name);
      c.vars.push_back(p);
    }
    if (style <= 1) {
      l.result = gen(c, Ty::Int, depth);
    } else {
      l.body = genBlock(c, below(3), depth);
      StmtPtr ret = statement(SK::Return);
      ret->a = gen(c, Ty::Int, depth);
      l.body.push_back(std::move(ret));
    }
    return e;
  }

  ExprPtr newObject(Ctx& c, int cls, int depth) {
    const std::vector<int>& family = classes_[static_cast<std::size_t>(cls)].family;
    const int k = family[static_cast<std::size_t>(below(static_cast<int>(family.size())))];
    ExprPtr e = make(EK::New);
    e->cls = k;
    e->text = classNames_[static_cast<std::size_t>(k)];
    return args(std::move(e), c, classes_[static_cast<std::size_t>(k)].arity, depth);
  }

  // ---- statements ----
  Block genBlock(Ctx& c, int count, int depth) {
    const std::size_t mark = c.vars.size();
    Block b;
    for (int i = 0; i < count; ++i) genStmt(c, depth, b);
    c.vars.erase(c.vars.begin() + static_cast<std::ptrdiff_t>(mark), c.vars.end());
    return b;
  }

  void print(Ctx& c, int depth, Block& out, bool label = true) {
    StmtPtr s = statement(SK::Print);
    s->flag = chance(85);
    if (label && chance(60)) {
      ExprPtr e = make(EK::Str);
      e->text = fresh("L") + " ";
      s->args.push_back(std::move(e));
    }
    const int n = 1 + below(3);
    for (int i = 0; i < n; ++i) s->args.push_back(printArg(c, depth));
    out.push_back(std::move(s));
  }

  void local(Ctx& c, int depth, Block& out) {
    VarInfo v;
    v.name = fresh("v");
    StmtPtr s = statement(SK::Local);
    s->name = v.name;
    const int r = below(100);
    if (r < 7) {
      v.ty = Ty::Grid;
      s->a = make(EK::MapList);
    } else if (r < 12 && depth > 0) {
      v.ty = Ty::Map;
      s->a = genMap(c, depth);
    } else if (r < 22 && depth > 0) {
      v.ty = Ty::Fn;
      s->a = genLambda(c, depth - 1, below(4));
      v.arity = static_cast<int>(s->a->lambda->params.size());
    } else if (r < 32 && c.creates() && !classes_.empty()) {
      v.ty = Ty::Obj;
      v.cls = below(static_cast<int>(classes_.size()));
      s->a = newObject(c, v.cls, depth);
    } else {
      static const Ty kKinds[] = {Ty::Int, Ty::Int, Ty::Int, Ty::Double, Ty::Bool, Ty::Str, Ty::Str};
      v.ty = kKinds[below(7)];
      s->a = gen(c, v.ty, depth);
    }
    out.push_back(std::move(s));
    c.vars.push_back(v);
  }

  void assign(Ctx& c, int depth, Block& out) {
    if (const VarInfo* g = depth > 0 && chance(15) ? pickVar(c, Ty::Fn, true) : nullptr) {
      // A new closure of the same arity: what it captures is what the
      // variables hold now.
      StmtPtr s = statement(SK::Assign);
      s->name = g->name;
      const int arity = g->arity;
      do {
        s->a = genLambda(c, depth - 1, below(4));
      } while (static_cast<int>(s->a->lambda->params.size()) != arity);
      out.push_back(std::move(s));
      return;
    }
    const VarInfo* v = writableVar(c);
    if (!v) return local(c, depth, out);
    StmtPtr s = statement(SK::Assign);
    s->name = v->name;
    switch (v->ty) {
      case Ty::Int: {
        static const int kOps[] = {0, 2, 3, 5, 6};
        s->op = kOps[below(5)];
        s->a = s->op == 6 ? nonZeroInt(c, depth) : gen(c, Ty::Int, depth);
        break;
      }
      case Ty::Double: {
        static const int kOps[] = {0, 2, 3, 4};
        s->op = kOps[below(4)];
        s->a = s->op == 4 ? (chance(50) ? doubleLiteral(true) : nonZeroInt(c, depth))
                          : gen(c, chance(70) ? Ty::Double : Ty::Int, depth);
        break;
      }
      case Ty::Str:
        s->op = chance(60) ? 2 : 0;
        s->a = s->op == 2 ? printArg(c, depth) : gen(c, Ty::Str, depth);
        break;
      default: s->a = gen(c, Ty::Bool, depth); break;
    }
    out.push_back(std::move(s));
  }

  void ifStatement(Ctx& c, int depth, Block& out) {
    StmtPtr s = statement(SK::If);
    s->a = gen(c, Ty::Bool, depth);
    s->body = genBlock(c, 1 + below(3), depth - 1);
    if (chance(40)) {
      s->flag = true;
      s->other = genBlock(c, below(3), depth - 1);
    }
    out.push_back(std::move(s));
  }

  Compositor rangeCompositor(Ctx& c, int depth) {
    Compositor k;
    k.value = fresh("i");
    k.isRange = true;
    k.exclusive = chance(50);
    k.from = boundedInt(c, depth - 1);
    if (chance(60)) {
      k.to = intLit(below(8));
    } else {
      k.to = binary(Op::Add, boundedInt(c, depth - 1), intLit(below(4)));
    }
    return k;
  }

  void forStatement(Ctx& c, int depth, Block& out) {
    StmtPtr s = statement(SK::For);
    const std::size_t mark = c.vars.size();
    const int n = chance(25) ? 2 : 1;
    for (int i = 0; i < n; ++i) {
      Compositor k = rangeCompositor(c, depth);
      VarInfo v;
      v.name = k.value;
      v.writable = false;
      c.vars.push_back(v);
      if (chance(25)) k.filter = gen(c, Ty::Bool, depth - 1);
      s->comps.push_back(std::move(k));
    }
    c.loops.push_back(Loop{});
    s->body = genBlock(c, 1 + below(3), depth - 1);
    c.loops.pop_back();
    c.vars.erase(c.vars.begin() + static_cast<std::ptrdiff_t>(mark), c.vars.end());
    out.push_back(std::move(s));
  }

  // for [k, row in g][k2, w in row]
  void forGridStatement(Ctx& c, const VarInfo& g, int depth, Block& out) {
    StmtPtr s = statement(SK::For);
    const std::size_t mark = c.vars.size();
    Compositor rows;
    rows.from = varRef(g.name);
    rows.key = fresh("k");
    rows.value = fresh("r");
    Compositor cells;
    cells.from = varRef(rows.value);
    cells.key = fresh("k");
    cells.value = fresh("w");
    for (const std::string* name : {&rows.key, &rows.value, &cells.key, &cells.value}) {
      VarInfo v;
      v.name = *name;
      v.ty = name == &rows.value ? Ty::Map : name == &cells.value ? Ty::Int : Ty::Key;
      v.writable = false;
      c.vars.push_back(v);
    }
    if (chance(25)) cells.filter = gen(c, Ty::Bool, depth - 1);
    s->comps.push_back(std::move(rows));
    s->comps.push_back(std::move(cells));
    c.loops.push_back(Loop{});
    ++c.mapIterations;
    s->body = genBlock(c, 1 + below(3), depth - 1);
    --c.mapIterations;
    c.loops.pop_back();
    c.vars.erase(c.vars.begin() + static_cast<std::ptrdiff_t>(mark), c.vars.end());
    out.push_back(std::move(s));
  }

  void forMapStatement(Ctx& c, int depth, Block& out) {
    if (const VarInfo* g = chance(30) ? pickVar(c, Ty::Grid) : nullptr) {
      return forGridStatement(c, *g, depth, out);
    }
    const VarInfo* m = pickVar(c, Ty::Map);
    if (!m) return forStatement(c, depth, out);
    StmtPtr s = statement(SK::For);
    Compositor k;
    k.from = varRef(m->name);
    const std::size_t mark = c.vars.size();
    if (chance(60)) {
      k.key = fresh("k");
      VarInfo key;
      key.name = k.key;
      key.ty = Ty::Key;
      key.writable = false;
      c.vars.push_back(key);
    }
    k.value = fresh("w");
    VarInfo value;
    value.name = k.value;
    value.writable = false;
    c.vars.push_back(value);
    if (chance(25)) k.filter = gen(c, Ty::Bool, depth - 1);
    s->comps.push_back(std::move(k));
    c.loops.push_back(Loop{});
    ++c.mapIterations;
    s->body = genBlock(c, 1 + below(3), depth - 1);
    --c.mapIterations;
    c.loops.pop_back();
    c.vars.erase(c.vars.begin() + static_cast<std::ptrdiff_t>(mark), c.vars.end());
    out.push_back(std::move(s));
  }

  // local c = 0; while (c < n [&& x]) { c += 1; ... }   (or do ... while)
  void counted(Ctx& c, int depth, Block& out, bool doWhile) {
    Loop loop;
    loop.doWhile = doWhile;
    loop.counter = fresh("c");
    loop.limit = 1 + below(5);
    StmtPtr init = statement(SK::Local);
    init->name = loop.counter;
    init->a = intLit(0);
    out.push_back(std::move(init));
    VarInfo counter;
    counter.name = loop.counter;
    counter.writable = false;
    c.vars.push_back(counter);

    StmtPtr s = statement(doWhile ? SK::DoWhile : SK::While);
    s->a = binary(Op::Lt, varRef(loop.counter), intLit(loop.limit));
    const bool endless = !doWhile && chance(25);
    if (endless) {
      // while (true) { c += 1; if (c > n) { break; } ... }
      s->a = make(EK::Bool);
      s->a->number = 1;
    } else if (chance(25)) {
      ExprPtr both = make(EK::And);
      both->kids.push_back(std::move(s->a));
      both->kids.push_back(gen(c, Ty::Bool, depth - 1));
      s->a = std::move(both);
    }
    StmtPtr step = statement(SK::Assign);
    step->name = loop.counter;
    step->op = 2;
    step->a = intLit(1);
    s->body.push_back(std::move(step));
    if (endless) {
      StmtPtr exit = statement(SK::If);
      exit->a = binary(Op::Gt, varRef(loop.counter), intLit(loop.limit));
      exit->body.push_back(statement(SK::Break));
      s->body.push_back(std::move(exit));
    }
    c.loops.push_back(loop);
    Block rest = genBlock(c, 1 + below(3), depth - 1);
    c.loops.pop_back();
    for (StmtPtr& r : rest) s->body.push_back(std::move(r));
    out.push_back(std::move(s));
  }

  // if (x) { break; } / if (x) { continue; }; a continue of a do-while
  // loop skips its condition, so it also needs the counter below its limit.
  void loopExit(Ctx& c, int depth, Block& out) {
    const Loop& loop = c.loops.back();
    const bool isBreak = chance(50);
    StmtPtr s = statement(SK::If);
    s->a = gen(c, Ty::Bool, depth - 1);
    if (!isBreak && loop.doWhile) {
      ExprPtr both = make(EK::And);
      both->kids.push_back(binary(Op::Lt, varRef(loop.counter), intLit(loop.limit)));
      both->kids.push_back(std::move(s->a));
      s->a = std::move(both);
    }
    s->body.push_back(statement(isBreak ? SK::Break : SK::Continue));
    out.push_back(std::move(s));
  }

  void throwStatement(Ctx& c, int depth, Block& out, bool guarded) {
    if (c.tries == 0) c.threw = true;
    StmtPtr t = statement(SK::Throw);
    const int r = below(10);
    if (r < 5) {
      t->a = gen(c, Ty::Int, depth - 1);
    } else if (r < 9) {
      t->a = gen(c, Ty::Str, depth - 1);
    } else {
      t->a = make(EK::Nil);
    }
    if (!guarded) {
      out.push_back(std::move(t));
      return;
    }
    StmtPtr s = statement(SK::If);
    s->a = gen(c, Ty::Bool, depth - 1);
    s->body.push_back(std::move(t));
    out.push_back(std::move(s));
  }

  // local z = x % 0; : the machine's own error, caught like a thrown value.
  void fault(Ctx& c, int depth, Block& out) {
    StmtPtr s = statement(SK::Local);
    s->name = fresh("z");
    s->a = binary(Op::Mod, gen(c, Ty::Int, depth - 1), intLit(0));
    out.push_back(std::move(s));
  }

  void tryStatement(Ctx& c, int depth, Block& out) {
    StmtPtr s = statement(SK::Try);
    ++c.tries;
    s->body = genBlock(c, 1 + below(3), depth - 1);
    if (chance(70)) {
      Block extra;
      if (chance(75)) {
        throwStatement(c, depth, extra, chance(50));
      } else {
        fault(c, depth, extra);
      }
      s->body.insert(s->body.begin() + below(static_cast<int>(s->body.size()) + 1), std::move(extra.front()));
    }
    --c.tries;
    s->name = fresh("e");
    const std::size_t mark = c.vars.size();
    VarInfo e;
    e.name = s->name;
    e.ty = Ty::Exc;
    e.writable = false;
    c.vars.push_back(e);
    c.catches.push_back(s->name);
    if (chance(70)) {
      StmtPtr p = statement(SK::Print);
      p->flag = true;
      ExprPtr label = make(EK::Str);
      label->text = "caught ";
      p->args.push_back(std::move(label));
      ExprPtr value = make(EK::ExcValue);
      value->kids.push_back(varRef(s->name));
      p->args.push_back(std::move(value));
      s->other.push_back(std::move(p));
    }
    Block handler = genBlock(c, below(3), depth - 1);
    for (StmtPtr& h : handler) s->other.push_back(std::move(h));
    c.catches.pop_back();
    c.vars.erase(c.vars.begin() + static_cast<std::ptrdiff_t>(mark), c.vars.end());
    out.push_back(std::move(s));
  }

  void callStatement(Ctx& c, int depth, Block& out) {
    StmtPtr s = statement(SK::CallStmt);
    switch (below(6)) {
      case 0: {
        // A procedure (no result), else any function.
        s->a = call(c, Ty::Void, depth);
        if (!s->a) s->a = call(c, Ty::Int, depth);
        break;
      }
      case 1: s->a = objectCall(c, depth); break;
      case 2: s->a = thisCall(c, depth); break;
      case 3:
        if (c.creates() && !classes_.empty()) {
          s->a = newObject(c, below(static_cast<int>(classes_.size())), depth);
        }
        break;
      case 4: s->a = lambdaCall(c, depth); break;
      default: s->a = superCall(c, depth); break;
    }
    if (!s->a) return print(c, depth, out);
    out.push_back(std::move(s));
  }

  // g[k1][k2] = e; or g[i in a..b][j in c..d] = e; (rows made as needed)
  void gridSet(Ctx& c, const VarInfo& g, int depth, Block& out) {
    if (chance(50)) {
      StmtPtr s = statement(SK::GridSet);
      s->name = g.name;
      s->a = mapKey(c);
      s->args.push_back(mapKey(c));
      s->b = gen(c, Ty::Int, depth);
      out.push_back(std::move(s));
      return;
    }
    StmtPtr s = statement(SK::GridIter);
    s->name = g.name;
    const std::size_t mark = c.vars.size();
    for (int i = 0; i < 2; ++i) {
      Compositor k = rangeCompositor(c, depth);
      VarInfo v;
      v.name = k.value;
      v.writable = false;
      c.vars.push_back(v);
      s->comps.push_back(std::move(k));
    }
    s->a = gen(c, Ty::Int, depth - 1);
    c.vars.erase(c.vars.begin() + static_cast<std::ptrdiff_t>(mark), c.vars.end());
    out.push_back(std::move(s));
  }

  void indexSet(Ctx& c, int depth, Block& out) {
    const bool free = c.mapIterations == 0 && !c.inLambda;
    if (const VarInfo* g = free && chance(30) ? pickVar(c, Ty::Grid) : nullptr) {
      return gridSet(c, *g, depth, out);
    }
    const VarInfo* m = free ? pickVar(c, Ty::Map) : nullptr;
    if (!m) return print(c, depth, out);
    const int r = below(10);
    if (r < 6) {
      StmtPtr s = statement(SK::IndexSet);
      s->name = m->name;
      s->a = mapKey(c);
      s->b = gen(c, Ty::Int, depth);
      out.push_back(std::move(s));
      return;
    }
    // m[i in a..b] = e; (e sees i) or m[a..b] = e;
    StmtPtr s = statement(r < 8 ? SK::IndexIter : SK::IndexRange);
    s->name = m->name;
    Compositor k = rangeCompositor(c, depth);
    if (s->kind == SK::IndexRange) k.value.clear();
    const std::size_t mark = c.vars.size();
    if (!k.value.empty()) {
      VarInfo v;
      v.name = k.value;
      v.writable = false;
      c.vars.push_back(v);
    }
    s->a = gen(c, Ty::Int, depth - 1);
    c.vars.erase(c.vars.begin() + static_cast<std::ptrdiff_t>(mark), c.vars.end());
    s->comps.push_back(std::move(k));
    out.push_back(std::move(s));
  }

  void fieldSet(Ctx& c, int depth, Block& out) {
    StmtPtr s = statement(SK::FieldSet);
    static const int kOps[] = {0, 2, 3, 5};
    s->op = kOps[below(4)];
    if (c.thisAvailable && (c.where == Where::Method || c.where == Where::Constructor) && chance(70)) {
      const ClassInfo& ci = classes_[static_cast<std::size_t>(c.cls)];
      s->flag = true;
      s->member = ci.fields[static_cast<std::size_t>(below(static_cast<int>(ci.fields.size())))];
    } else {
      const VarInfo* v = c.inLambda ? nullptr : pickVar(c, Ty::Obj);
      if (!v || classes_[static_cast<std::size_t>(v->cls)].fields.empty()) return assign(c, depth, out);
      const ClassInfo& ci = classes_[static_cast<std::size_t>(v->cls)];
      s->name = v->name;
      s->member = ci.fields[static_cast<std::size_t>(below(static_cast<int>(ci.fields.size())))];
    }
    s->a = gen(c, Ty::Int, depth);
    out.push_back(std::move(s));
  }

  void staticSet(Ctx& c, int depth, Block& out) {
    const int k = c.creates() ? staticOwner(false) : -1;
    // A method names its own class or one declared before it.
    if (k < 0 || (c.where == Where::Method && k > c.cls)) return assign(c, depth, out);
    const ClassInfo& ci = classes_[static_cast<std::size_t>(k)];
    StmtPtr s = statement(SK::StaticSet);
    s->cls = k;
    s->name = classNames_[static_cast<std::size_t>(k)];
    s->member = ci.staticFields[static_cast<std::size_t>(below(static_cast<int>(ci.staticFields.size())))];
    static const int kOps[] = {0, 2, 3};
    s->op = kOps[below(3)];
    s->a = gen(c, Ty::Int, depth);
    out.push_back(std::move(s));
  }

  void returnStatement(Ctx& c, int depth, Block& out) {
    if (c.where == Where::Main || c.where == Where::Constructor) return print(c, depth, out);
    StmtPtr r = statement(SK::Return);
    if (c.result != Ty::Void) r->a = gen(c, c.result, depth - 1);
    StmtPtr s = statement(SK::If);
    s->a = gen(c, Ty::Bool, depth - 1);
    s->body.push_back(std::move(r));
    out.push_back(std::move(s));
  }

  void genStmt(Ctx& c, int depth, Block& out) {
    if (depth <= 0) {
      if (chance(50)) return print(c, 0, out);
      return chance(50) ? assign(c, 0, out) : local(c, 0, out);
    }
    switch (below(24)) {
      case 0: case 1: case 2: case 3: return local(c, depth, out);
      case 4: case 5: return assign(c, depth, out);
      case 6: case 7: case 8: return print(c, depth - 1, out);
      case 9: case 10: return ifStatement(c, depth, out);
      case 11: case 12: return forStatement(c, depth, out);
      case 13: return forMapStatement(c, depth, out);
      case 14: return counted(c, depth, out, chance(50));
      case 15:
        if (!c.loops.empty()) return loopExit(c, depth, out);
        return print(c, depth - 1, out);
      case 16: return tryStatement(c, depth, out);
      case 17:
        if (c.tries > 0 || c.canThrow) return throwStatement(c, depth, out, true);
        return assign(c, depth, out);
      case 18:
        if (!c.catches.empty() && (c.tries > 0 || c.canThrow)) {
          if (c.tries == 0) c.threw = true;
          StmtPtr s = statement(SK::If);
          s->a = gen(c, Ty::Bool, depth - 1);
          StmtPtr r = statement(SK::Rethrow);
          r->name = c.catches.back();
          s->body.push_back(std::move(r));
          out.push_back(std::move(s));
          return;
        }
        return callStatement(c, depth, out);
      case 19: return callStatement(c, depth, out);
      case 20: return indexSet(c, depth, out);
      case 21:
        if (chance(70)) return fieldSet(c, depth, out);
        return staticSet(c, depth, out);
      case 22: {
        StmtPtr s = statement(SK::Nested);
        s->body = genBlock(c, 1 + below(2), depth - 1);
        out.push_back(std::move(s));
        return;
      }
      default: return returnStatement(c, depth, out);
    }
  }

  // ---- declarations ----
  ClassDef genClass(int k) {
    ClassDef d;
    d.name = "C" + std::to_string(k) + fresh("_");
    classNames_.push_back(d.name);
    ClassInfo info;
    std::vector<int> parents;
    for (std::size_t p = 0; p < classes_.size(); ++p) {
      if (!classes_[p].isFinal) parents.push_back(static_cast<int>(p));
    }
    if (!parents.empty() && chance(55)) {
      d.parent = parents[static_cast<std::size_t>(below(static_cast<int>(parents.size())))];
      const ClassInfo& p = classes_[static_cast<std::size_t>(d.parent)];
      info.parent = d.parent;
      info.methods = p.methods;
      info.fields = p.fields;
    }
    info.family.push_back(k);
    classes_.push_back(info);  // visible to its own methods from here on
    for (int a = d.parent; a >= 0; a = classes_[static_cast<std::size_t>(a)].parent) {
      classes_[static_cast<std::size_t>(a)].family.push_back(k);
    }

    Ctx none;
    none.where = Where::FieldInit;
    const int fields = 1 + below(3);
    bool needsConstructor = false;
    for (int f = 0; f < fields; ++f) {
      FieldDef field;
      field.name = fresh("a");
      if (chance(50)) {
        field.init = gen(none, Ty::Int, 1);
      } else {
        needsConstructor = true;
      }
      classes_[static_cast<std::size_t>(k)].fields.push_back(field.name);
      d.fields.push_back(std::move(field));
    }
    if (chance(40)) {
      StaticDef s;
      s.name = fresh("s");
      s.init = below(50);
      classes_[static_cast<std::size_t>(k)].staticFields.push_back(s.name);
      d.statics.push_back(std::move(s));
    }
    if (chance(30)) {
      StaticDef s;
      s.name = fresh("h");
      s.isFunction = true;
      s.param = fresh("p");
      Ctx sc;
      sc.where = Where::Static;
      VarInfo p;
      p.name = s.param;
      sc.vars.push_back(p);
      s.result = gen(sc, Ty::Int, 2);
      classes_[static_cast<std::size_t>(k)].staticFunctions.push_back(s.name);
      d.statics.push_back(std::move(s));
    }

    if (needsConstructor || chance(40)) genConstructor(k, d);
    d.arity = d.hasConstructor ? static_cast<int>(d.constructorParams.size())
                               : (d.parent >= 0 ? classes_[static_cast<std::size_t>(d.parent)].arity : 0);
    classes_[static_cast<std::size_t>(k)].arity = d.arity;

    if (d.parent >= 0 && chance(60)) {
      const std::vector<MethodInfo> inherited = classes_[static_cast<std::size_t>(k)].methods;
      if (!inherited.empty()) {
        const MethodInfo m = inherited[static_cast<std::size_t>(below(static_cast<int>(inherited.size())))];
        d.methods.push_back(genMethod(k, m.name, m.index, m.params, true));
      }
    }
    const int methods = 1 + below(2);
    for (int m = 0; m < methods; ++m) {
      const int index = methodCount_++;
      const std::string name = fresh("m");
      const int params = below(3);
      d.methods.push_back(genMethod(k, name, index, params, false));
      classes_[static_cast<std::size_t>(k)].methods.push_back(MethodInfo{name, index, params});
    }
    d.isFinal = chance(20);
    classes_[static_cast<std::size_t>(k)].isFinal = d.isFinal;
    return d;
  }

  void genConstructor(int k, ClassDef& d) {
    d.hasConstructor = true;
    Ctx c;
    c.where = Where::Constructor;
    c.cls = k;
    const int params = below(3);
    for (int i = 0; i < params; ++i) {
      VarInfo p;
      p.name = fresh("p");
      d.constructorParams.push_back(p.name);
      c.vars.push_back(p);
    }
    if (d.parent >= 0) {
      const int arity = classes_[static_cast<std::size_t>(d.parent)].arity;
      for (int i = 0; i < arity; ++i) d.superArgs.push_back(gen(c, Ty::Int, 1));
    }
    for (const FieldDef& field : d.fields) {
      if (field.init) continue;
      StmtPtr s = statement(SK::FieldSet);
      s->flag = true;
      s->member = field.name;
      s->a = gen(c, Ty::Int, 1);
      d.constructorBody.push_back(std::move(s));
    }
    c.thisAvailable = true;
    Block rest = genBlock(c, below(3), 1);
    for (StmtPtr& s : rest) d.constructorBody.push_back(std::move(s));
  }

  MethodDef genMethod(int k, const std::string& name, int index, int params, bool isOverride) {
    MethodDef m;
    m.name = name;
    m.isOverride = isOverride;
    Ctx c;
    c.where = Where::Method;
    c.cls = k;
    c.methodIndex = index;
    c.overrides = isOverride ? name : std::string();
    c.thisAvailable = true;
    c.result = Ty::Int;
    for (int i = 0; i < params; ++i) {
      VarInfo p;
      p.name = fresh("p");
      m.params.push_back(p.name);
      c.vars.push_back(p);
    }
    m.body = genBlock(c, 1 + below(shape_.statements), shape_.depth - 1);
    StmtPtr ret = statement(SK::Return);
    ret->a = gen(c, Ty::Int, 2);
    m.body.push_back(std::move(ret));
    return m;
  }

  FunctionDef genFunction(int i) {
    FunctionInfo info;
    info.name = fresh("f");
    FunctionDef d;
    d.name = info.name;
    if (chance(8)) {
      // f(n): n + f(n - 1) down to 0.
      info.recursive = true;
      info.params = {Ty::Int};
      info.result = Ty::Int;
      const std::string n = fresh("n");
      d.params = {n};
      StmtPtr base = statement(SK::If);
      base->a = binary(Op::Le, varRef(n), intLit(0));
      StmtPtr ret = statement(SK::Return);
      ret->a = intLit(below(5));
      base->body.push_back(std::move(ret));
      d.body.push_back(std::move(base));
      StmtPtr rec = statement(SK::Return);
      ExprPtr self = make(EK::Call);
      self->text = info.name;
      self->kids.push_back(binary(Op::Sub, varRef(n), intLit(1)));
      rec->a = binary(chance(50) ? Op::Add : Op::Mul, varRef(n), std::move(self));
      d.body.push_back(std::move(rec));
      functions_.push_back(info);
      return d;
    }
    static const Ty kResults[] = {Ty::Int, Ty::Int, Ty::Double, Ty::Str, Ty::Bool, Ty::Void};
    info.result = kResults[below(6)];
    Ctx c;
    c.where = Where::Function;
    c.rank = i;
    c.result = info.result;
    c.canThrow = chance(35);
    const int params = below(4);
    for (int p = 0; p < params; ++p) {
      // A function parameter receives closures of the callers.
      static const Ty kParams[] = {Ty::Int, Ty::Int, Ty::Double, Ty::Str, Ty::Bool, Ty::Fn};
      VarInfo v;
      v.name = fresh("p");
      v.ty = kParams[below(6)];
      v.arity = 1;
      info.params.push_back(v.ty);
      d.params.push_back(v.name);
      c.vars.push_back(v);
    }
    d.body = genBlock(c, 1 + below(shape_.statements), shape_.depth);
    if (info.result != Ty::Void) {
      StmtPtr ret = statement(SK::Return);
      ret->a = gen(c, info.result, shape_.depth);
      d.body.push_back(std::move(ret));
    }
    info.mayThrow = c.threw;
    functions_.push_back(info);
    return d;
  }

  FunctionDef genMain() {
    FunctionDef d;
    d.name = "main";
    Ctx c;
    c.where = Where::Main;
    c.rank = static_cast<int>(functions_.size());
    for (const VarInfo& g : globals_) {
      StmtPtr s = statement(SK::Assign);
      s->name = g.name;
      s->a = g.ty == Ty::Int ? intLiteral() : stringLiteral();
      d.body.push_back(std::move(s));
    }
    Block first = genBlock(c, 1 + below(shape_.statements), shape_.depth);
    for (StmtPtr& s : first) d.body.push_back(std::move(s));
    for (const FunctionInfo& f : functions_) {
      Block call;
      if (f.result == Ty::Void) {
        StmtPtr s = statement(SK::CallStmt);
        s->a = callOf(c, f, 2);
        call.push_back(std::move(s));
      } else {
        StmtPtr s = statement(SK::Print);
        s->flag = true;
        ExprPtr label = make(EK::Str);
        label->text = f.name + ": ";
        s->args.push_back(std::move(label));
        s->args.push_back(callOf(c, f, 2));
        call.push_back(std::move(s));
      }
      if (!f.mayThrow) {
        d.body.push_back(std::move(call.front()));
        continue;
      }
      StmtPtr t = statement(SK::Try);
      t->body = std::move(call);
      t->name = fresh("e");
      StmtPtr p = statement(SK::Print);
      p->flag = true;
      ExprPtr label = make(EK::Str);
      label->text = f.name + " threw ";
      p->args.push_back(std::move(label));
      ExprPtr value = make(EK::ExcValue);
      value->kids.push_back(varRef(t->name));
      p->args.push_back(std::move(value));
      t->other.push_back(std::move(p));
      d.body.push_back(std::move(t));
    }
    Block last = genBlock(c, 1 + below(shape_.statements), shape_.depth);
    for (StmtPtr& s : last) d.body.push_back(std::move(s));
    return d;
  }

  // ---- printing declarations ----
  void printFunction(Printer& out, const FunctionDef& f) {
    out.line("function " + f.name + "(" + joined(f.params) + ") {");
    out.block(f.body);
    out.line("}");
  }

  void printClass(Printer& out, const ClassDef& d) {
    std::string head = d.isFinal ? "final class " : "class ";
    head += d.name;
    if (d.parent >= 0) head += " extends " + classNames_[static_cast<std::size_t>(d.parent)];
    out.line(head + " {");
    out.push();
    for (const FieldDef& f : d.fields) {
      out.line(f.name + (f.init ? " = " + out.expr(*f.init) : std::string()) + ";");
    }
    for (const StaticDef& s : d.statics) {
      if (!s.isFunction) {
        out.line("static " + s.name + " = " + std::to_string(s.init) + ";");
        continue;
      }
      out.line("static " + s.name + "(" + s.param + ") {");
      out.push();
      out.line("return " + out.expr(*s.result) + ";");
      out.pop();
      out.line("}");
    }
    if (d.hasConstructor) {
      out.line("constructor(" + joined(d.constructorParams) + ") {");
      out.push();
      if (d.parent >= 0) {
        std::string superArgs;
        for (std::size_t i = 0; i < d.superArgs.size(); ++i) {
          superArgs += (i ? ", " : "") + out.expr(*d.superArgs[i]);
        }
        out.line("super(" + superArgs + ");");
      }
      out.pop();
      out.block(d.constructorBody);
      out.line("}");
    }
    for (const MethodDef& m : d.methods) {
      out.line(std::string(m.isOverride ? "override " : "") + m.name + "(" + joined(m.params) + ") {");
      out.block(m.body);
      out.line("}");
    }
    out.pop();
    out.line("}");
  }

  static std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
    return s;
  }

  std::mt19937_64 rng_;
  ProgramShape shape_;
  int names_;
  int methodCount_ = 0;
  std::vector<VarInfo> globals_;
  std::vector<FunctionInfo> functions_;
  std::vector<ClassInfo> classes_;
  std::vector<std::string> classNames_;
};

}  // namespace program_generator

using namespace program_generator;

GeneratedProgram generateProgram(std::uint64_t seed, const ProgramShape& shape) {
  std::mt19937_64 stream(seed);
  for (;;) {
    Generator generator(stream(), shape);
    const Program p = generator.program(true);
    try {
      GeneratedProgram result;
      result.output = Interpreter(p).run();
      result.source = generator.print(p);
      for (const char c : result.source) result.lines += c == '\n';
      return result;
    } catch (const Rejected&) {
      // drawn again from the same stream
    }
  }
}

std::string generateLargeModule(std::uint64_t seed, std::size_t minLines) {
  ProgramShape shape;
  shape.functions = 40;
  shape.classes = 12;
  shape.statements = 6;
  shape.depth = 3;
  std::string source;
  std::size_t lines = 0;
  std::mt19937_64 stream(seed);
  int part = 0;
  while (lines < minLines) {
    // Parts draw their names from disjoint counters.
    Generator generator(stream(), shape, 10000000 * part++);
    const Program p = generator.program(false);
    std::string text = generator.print(p);
    if (!source.empty()) text = text.substr(text.find('\n') + 1);  // one "use io;"
    for (const char c : text) lines += c == '\n';
    source += text;
  }
  return source;
}

}  // namespace vorlan::program_test
