// Value types of model expressions and the masks that hold sets of them.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {

// The one-byte value type of an expression; 0 until type inference ran.
enum class ExprType : std::uint8_t {
  Untyped = 0,
  Bool = 1,
  Int = 2,
  Double = 3,
  Interval = 4,
  BoolArray = 5,
  IntArray = 6,
  DoubleArray = 7,
  IntervalArray = 8,
  BoolArrayN = 9,        // multi-dimensional
  IntArrayN = 10,
  DoubleArrayN = 11,
  IntervalArrayN = 12,
  UnorderedCollection = 13,  // the value of a set
  OrderedCollection = 14,    // the value of a list
  UnorderedFamily = 15,
  OrderedFamily = 16,
  Function = 17,
};

inline constexpr int kExprTypeCount = 18;

// A set of value types: bit (1 << code) for each member.
using TypeMask = std::uint32_t;

constexpr TypeMask maskOf(ExprType t) { return TypeMask{1} << static_cast<unsigned>(t); }
constexpr TypeMask maskOf(std::uint8_t code) { return code < 32 ? TypeMask{1} << code : 0; }
template <typename... T>
constexpr TypeMask maskOf(ExprType a, ExprType b, T... rest) {
  return maskOf(a) | maskOf(b, rest...);
}
constexpr bool inMask(TypeMask mask, ExprType t) { return (mask & maskOf(t)) != 0; }
constexpr std::uint8_t code(ExprType t) { return static_cast<std::uint8_t>(t); }

// Frequently used sets.
namespace masks {
inline constexpr TypeMask kIntegral = maskOf(ExprType::Bool, ExprType::Int);
inline constexpr TypeMask kNumeric = maskOf(ExprType::Bool, ExprType::Int, ExprType::Double);
inline constexpr TypeMask kCollection = maskOf(ExprType::UnorderedCollection, ExprType::OrderedCollection);
inline constexpr TypeMask kFamily = maskOf(ExprType::UnorderedFamily, ExprType::OrderedFamily);
inline constexpr TypeMask kArray1 = 0x1E0;   // one-dimensional arrays
inline constexpr TypeMask kArrayN = 0x1E00;  // multi-dimensional arrays
inline constexpr TypeMask kArray = 0x1FE0;
// interval, one-dimensional bool, int and double arrays, both collections
inline constexpr TypeMask kIterable = 0x60F0;
// every type from boolean to ordered family
inline constexpr TypeMask kAnyValue = 0x1FFFE;
// every code, untyped and function included
inline constexpr TypeMask kAll = 0x3FFFF;
}  // namespace masks

// Element type of an iterable type (interval, int arrays and collections give
// integer, bool arrays boolean, ...); any other type is returned unchanged.
ExprType elementTypeOf(ExprType t);

// The text of a single type in messages ("boolean", "one-dimensional int
// array", ...); empty for untyped and unknown codes.
const char* typeText(ExprType t);

// The type list used in messages: "boolean, integer or double", with group
// texts ("collection", "array", "bool array", ...) for complete groups.
std::string typeListText(TypeMask mask);

}  // namespace vorlan
