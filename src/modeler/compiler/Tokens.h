// The tokens of the modeling language: their codes, the spelling of the
// keywords and operators, and the names under which syntax errors mention
// them.
//
// Codes: 0 is the end of input; 1 and 2 are the start tokens by which the
// compile entry points pick the grammar's start symbol (a module or one
// expression); a single-character token has the code of its character; the
// value tokens, keywords and operators are numbered from 258, as a bison
// grammar numbers its named tokens. 319 is a precedence marker of the
// grammar that the scanner never returns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlan {

inline constexpr std::int32_t kTokenEndOfInput = 0;
inline constexpr std::int32_t kTokenStartProgram = 1;
inline constexpr std::int32_t kTokenStartExpression = 2;
inline constexpr std::int32_t kTokenIdentifier = 258;
inline constexpr std::int32_t kTokenInteger = 259;
inline constexpr std::int32_t kTokenDouble = 260;
inline constexpr std::int32_t kTokenString = 261;
inline constexpr std::int32_t kTokenUse = 262;
inline constexpr std::int32_t kTokenAs = 263;
inline constexpr std::int32_t kTokenFrom = 264;
inline constexpr std::int32_t kTokenMinimize = 265;
inline constexpr std::int32_t kTokenMaximize = 266;
inline constexpr std::int32_t kTokenConstraint = 267;
inline constexpr std::int32_t kTokenTrue = 268;
inline constexpr std::int32_t kTokenFalse = 269;
inline constexpr std::int32_t kTokenNan = 270;
inline constexpr std::int32_t kTokenInf = 271;
inline constexpr std::int32_t kTokenNil = 272;
inline constexpr std::int32_t kTokenFor = 273;
inline constexpr std::int32_t kTokenBreak = 274;
inline constexpr std::int32_t kTokenContinue = 275;
inline constexpr std::int32_t kTokenIn = 276;
inline constexpr std::int32_t kTokenIf = 277;
inline constexpr std::int32_t kTokenElse = 278;
inline constexpr std::int32_t kTokenFunction = 279;
inline constexpr std::int32_t kTokenReturn = 280;
inline constexpr std::int32_t kTokenLocal = 281;
inline constexpr std::int32_t kTokenDo = 282;
inline constexpr std::int32_t kTokenWhile = 283;
inline constexpr std::int32_t kTokenTry = 284;
inline constexpr std::int32_t kTokenCatch = 285;
inline constexpr std::int32_t kTokenThrow = 286;
inline constexpr std::int32_t kTokenWith = 287;
inline constexpr std::int32_t kTokenTypeof = 288;
inline constexpr std::int32_t kTokenPragma = 289;
inline constexpr std::int32_t kTokenClass = 290;
inline constexpr std::int32_t kTokenConstructor = 291;
inline constexpr std::int32_t kTokenOverride = 292;
inline constexpr std::int32_t kTokenStatic = 293;
inline constexpr std::int32_t kTokenThis = 294;
inline constexpr std::int32_t kTokenSuper = 295;
inline constexpr std::int32_t kTokenExtends = 296;
inline constexpr std::int32_t kTokenFinal = 297;
inline constexpr std::int32_t kTokenNew = 298;
inline constexpr std::int32_t kTokenArrow = 299;
inline constexpr std::int32_t kTokenLink = 300;
inline constexpr std::int32_t kTokenAnd = 301;
inline constexpr std::int32_t kTokenOr = 302;
inline constexpr std::int32_t kTokenLessEqual = 303;
inline constexpr std::int32_t kTokenGreaterEqual = 304;
inline constexpr std::int32_t kTokenEqual = 305;
inline constexpr std::int32_t kTokenNotEqual = 306;
inline constexpr std::int32_t kTokenRange = 307;
inline constexpr std::int32_t kTokenEllipsis = 308;
inline constexpr std::int32_t kTokenAddAssign = 309;
inline constexpr std::int32_t kTokenSubAssign = 310;
inline constexpr std::int32_t kTokenMulAssign = 311;
inline constexpr std::int32_t kTokenDivAssign = 312;
inline constexpr std::int32_t kTokenModAssign = 313;
inline constexpr std::int32_t kTokenIs = 314;
inline constexpr std::int32_t kTokenIsNil = 315;
inline constexpr std::int32_t kTokenIsBool = 316;
inline constexpr std::int32_t kTokenIsInt = 317;
inline constexpr std::int32_t kTokenIsDouble = 318;
inline constexpr std::int32_t kTokenElseNonAssoc = 319;

// One named token: its code, its symbol in the grammar, its source text
// (empty for the start tokens, the value tokens and the marker) and its name
// in syntax-error messages.
struct TokenInfo {
  std::int32_t code;
  std::string_view symbol;
  std::string_view text;
  std::string_view name;
};

// Every named token, in code order: 1, 2, then 258 to 319.
inline constexpr std::array<TokenInfo, 64> kNamedTokens = {{
    {1, "TOKEN_START_PROGRAM", "", "TOKEN_START_PROGRAM"},
    {2, "TOKEN_START_EXPRESSION", "", "TOKEN_START_EXPRESSION"},
    {258, "TOKEN_IDENTIFIER", "", "identifier"},
    {259, "TOKEN_INTEGER", "", "integer"},
    {260, "TOKEN_DOUBLE", "", "double"},
    {261, "TOKEN_STRING", "", "string"},
    {262, "TOKEN_USE", "use", "`use` keyword"},
    {263, "TOKEN_AS", "as", "`as` keyword"},
    {264, "TOKEN_FROM", "from", "`from` keyword"},
    {265, "TOKEN_MINIMIZE", "minimize", "`minimize` keyword"},
    {266, "TOKEN_MAXIMIZE", "maximize", "`maximize` keyword"},
    {267, "TOKEN_CONSTRAINT", "constraint", "`constraint` keyword"},
    {268, "TOKEN_TRUE", "true", "`true` keyword"},
    {269, "TOKEN_FALSE", "false", "`false` keyword"},
    {270, "TOKEN_NAN", "nan", "`nan` keyword"},
    {271, "TOKEN_INF", "inf", "`inf` keyword"},
    {272, "TOKEN_NIL", "nil", "`nil` keyword"},
    {273, "TOKEN_FOR", "for", "`for` keyword"},
    {274, "TOKEN_BREAK", "break", "`break` keyword"},
    {275, "TOKEN_CONTINUE", "continue", "`continue` keyword"},
    {276, "TOKEN_IN", "in", "`in` keyword"},
    {277, "TOKEN_IF", "if", "`if` keyword"},
    {278, "TOKEN_ELSE", "else", "`else` keyword"},
    {279, "TOKEN_FUNCTION", "function", "`function` keyword"},
    {280, "TOKEN_RETURN", "return", "`return` keyword"},
    {281, "TOKEN_LOCAL", "local", "`local` keyword"},
    {282, "TOKEN_DO", "do", "`do` keyword"},
    {283, "TOKEN_WHILE", "while", "`while` keyword"},
    {284, "TOKEN_TRY", "try", "`try` keyword"},
    {285, "TOKEN_CATCH", "catch", "`catch` keyword"},
    {286, "TOKEN_THROW", "throw", "`throw` keyword"},
    {287, "TOKEN_WITH", "with", "`with` keyword"},
    {288, "TOKEN_TYPEOF", "typeof", "`typeof` keyword"},
    {289, "TOKEN_PRAGMA", "pragma", "`pragma` keyword"},
    {290, "TOKEN_CLASS", "class", "`class` keyword"},
    {291, "TOKEN_CONSTRUCTOR", "constructor", "`constructor` keyword"},
    {292, "TOKEN_OVERRIDE", "override", "`override` keyword"},
    {293, "TOKEN_STATIC", "static", "`static` keyword"},
    {294, "TOKEN_THIS", "this", "`this` keyword"},
    {295, "TOKEN_SUPER", "super", "`super` keyword"},
    {296, "TOKEN_EXTENDS", "extends", "`extends` keyword"},
    {297, "TOKEN_FINAL", "final", "`final` keyword"},
    {298, "TOKEN_NEW", "new", "`new` keyword"},
    {299, "TOKEN_ARROW", "=>", "=> operator"},
    {300, "TOKEN_LINK", "<-", "<- operator"},
    {301, "TOKEN_AND", "&&", "&& operator"},
    {302, "TOKEN_OR", "||", "|| operator"},
    {303, "TOKEN_LEQ", "<=", "<= operator"},
    {304, "TOKEN_GEQ", ">=", ">= operator"},
    {305, "TOKEN_EQ", "==", "== operator"},
    {306, "TOKEN_NEQ", "!=", "!= operator"},
    {307, "TOKEN_RANGE", "..", ".. operator"},
    {308, "TOKEN_ELLIPSIS", "...", "... operator"},
    {309, "TOKEN_ADD_ASSIGN", "+=", "+= operator"},
    {310, "TOKEN_SUB_ASSIGN", "-=", "-= operator"},
    {311, "TOKEN_MUL_ASSIGN", "*=", "*= operator"},
    {312, "TOKEN_DIV_ASSIGN", "/=", "/= operator"},
    {313, "TOKEN_MOD_ASSIGN", "%=", "%= operator"},
    {314, "TOKEN_IS", "is", "is operator"},
    {315, "TOKEN_IS_NIL", "is nil", "is nil operator"},
    {316, "TOKEN_IS_BOOL", "is bool", "is bool operator"},
    {317, "TOKEN_IS_INT", "is int", "is int operator"},
    {318, "TOKEN_IS_DOUBLE", "is double", "is double operator"},
    {319, "TOKEN_ELSE_NON_ASSOC", "", "TOKEN_ELSE_NON_ASSOC"},
}};

// The characters that are tokens by themselves.
inline constexpr std::string_view kSingleCharacterTokens = "?:<>+-*/%![].(){}=,;";

// The named token of `code`, or null when the code names none.
inline const TokenInfo* findNamedToken(std::int32_t code) noexcept {
  if (code == kTokenStartProgram || code == kTokenStartExpression) return &kNamedTokens[code - 1];
  if (code >= kTokenIdentifier && code <= kTokenElseNonAssoc) return &kNamedTokens[code - 256];
  return nullptr;
}

// The name of a token in syntax-error messages: "end-of-file" for the end of
// input, the character between single quotes for a single-character token,
// the table's name for a named one; an empty string for any other code.
inline std::string tokenName(std::int32_t code) {
  if (code == kTokenEndOfInput) return "end-of-file";
  if (code > 0 && code < 128 &&
      kSingleCharacterTokens.find(static_cast<char>(code)) != std::string_view::npos) {
    return std::string{'\'', static_cast<char>(code), '\''};
  }
  const TokenInfo* info = findNamedToken(code);
  return info != nullptr ? std::string(info->name) : std::string();
}

}  // namespace vorlan
