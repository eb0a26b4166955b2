/*
 * Turns value types into message text and maps an iterable type to the type of its elements. A
 * single type is looked up in a table by its code, while a mask is read bit by bit in a fixed
 * order, with complete groups folded into one shorter text. Both rest on the numeric codes of
 * ExprType, so renumbering the enum means changing the table and the bit numbers here.
 */
#include "model/ExprType.h"

namespace vorlan {

namespace {

// Indexed by type code, so the order must follow the enum. A missing entry would compile and leave
// a null pointer at the end.
constexpr const char* kTypeTexts[kExprTypeCount] = {
    "",
    "boolean",
    "integer",
    "double",
    "interval",
    "one-dimensional bool array",
    "one-dimensional int array",
    "one-dimensional double array",
    "one-dimensional interval array",
    "multi-dimensional bool array",
    "multi-dimensional int array",
    "multi-dimensional double array",
    "multi-dimensional interval array",
    "unordered collection",
    "ordered collection",
    "unordered family",
    "ordered family",
    "function",
};

bool has(TypeMask mask, int bit) { return (mask >> bit) & 1U; }

}  // namespace

ExprType elementTypeOf(ExprType t) {
  switch (t) {
    case ExprType::Interval:
    case ExprType::IntArray:
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection:
      return ExprType::Int;
    case ExprType::BoolArray:
      return ExprType::Bool;
    case ExprType::DoubleArray:
      return ExprType::Double;
    case ExprType::IntervalArray:
      return ExprType::Interval;
    case ExprType::UnorderedFamily:
      return ExprType::UnorderedCollection;
    case ExprType::OrderedFamily:
      return ExprType::OrderedCollection;
    default:
      return t;
  }
}

const char* typeText(ExprType t) {
  const auto c = static_cast<unsigned>(t);
  return c < kExprTypeCount ? kTypeTexts[c] : "";
}

std::string typeListText(TypeMask mask) {
  std::string text;
  auto piece = [&text](const char* p) {
    text += p;
    text += ", ";
  };
  if (has(mask, 1)) piece("boolean");
  if (has(mask, 2)) piece("integer");
  if (has(mask, 3)) piece("double");
  if (has(mask, 4)) piece("interval");

  if (has(mask, 13) && has(mask, 14)) {
    piece("collection");
  } else {
    if (has(mask, 14)) piece("ordered collection");
    if (has(mask, 13)) piece("unordered collection");
  }

  if ((mask & masks::kArray) == masks::kArray) {
    piece("array");
  } else if ((mask & masks::kArray1) == masks::kArray1) {
    piece("one-dimensional array");
  } else if ((mask & masks::kArrayN) == masks::kArrayN) {
    piece("multidimensional array");
  } else {
    static constexpr const char* kKinds[4][3] = {
        {"bool array", "one-dimensional bool array", "multi-dimensional bool array"},
        {"int array", "one-dimensional int array", "multi-dimensional int array"},
        {"double array", "one-dimensional double array", "multi-dimensional double array"},
        {"interval array", "one-dimensional interval array", "multi-dimensional interval array"},
    };
    // Codes 5 to 8 and 9 to 12 list the element types in the same order: k = 1 pairs bits 6 and
    // 10, and both set give "int array".
    for (int k = 0; k < 4; ++k) {
      const bool one = has(mask, 5 + k);
      const bool multi = has(mask, 9 + k);
      if (one && multi) {
        piece(kKinds[k][0]);
      } else if (one) {
        piece(kKinds[k][1]);
      } else if (multi) {
        piece(kKinds[k][2]);
      }
    }
  }

  if (has(mask, 15) && has(mask, 16)) {
    piece("collection array");
  } else {
    if (has(mask, 16)) piece("ordered family");
    if (has(mask, 15)) piece("unordered family");
  }
  if (has(mask, 17)) piece("function");

  // Without this return, an empty text would make size() - 2 wrap around to a huge length.
  if (text.empty()) return text;
  text.resize(text.size() - 2);
  // No piece contains ", " itself, so the last match is a separator: mask 0xE becomes "boolean,
  // integer, double" and then "boolean, integer or double".
  const std::size_t last = text.rfind(", ");
  if (last != std::string::npos) text.replace(last, 2, " or ");
  return text;
}

}  // namespace vorlan
