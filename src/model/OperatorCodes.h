// Public operator codes: the `op` byte of an expression record.
#pragma once

#include <cstdint>

namespace vorlan::op {

// Gives each expression operator a fixed number, so that a record's operator byte can be compared
// or switched on by name. The values are distinct and run from 0 to 65 with one gap, so each fits
// in a byte. The rule checkers compare them to test an operand's form, and the segment analysis
// switches on them to pick a pattern. Since the number itself is what a record holds, renumbering
// a constant changes what stored records mean.
inline constexpr std::uint8_t kBool = 0;
inline constexpr std::uint8_t kFloat = 1;
inline constexpr std::uint8_t kConst = 2;
inline constexpr std::uint8_t kSum = 3;
inline constexpr std::uint8_t kSub = 4;
inline constexpr std::uint8_t kProd = 5;
inline constexpr std::uint8_t kMax = 6;
inline constexpr std::uint8_t kMin = 7;
inline constexpr std::uint8_t kEq = 8;
// SegmentAnalysis has no pattern for this operator: x != 5 falls through to its operands, reaches
// the bare argument x and fails, whereas x == 5 yields breakpoints 5 and 6.
inline constexpr std::uint8_t kNeq = 9;
inline constexpr std::uint8_t kGeq = 10;
inline constexpr std::uint8_t kLeq = 11;
inline constexpr std::uint8_t kGt = 12;
inline constexpr std::uint8_t kLt = 13;
inline constexpr std::uint8_t kIf = 14;
inline constexpr std::uint8_t kNot = 15;
inline constexpr std::uint8_t kAnd = 16;
inline constexpr std::uint8_t kOr = 17;
inline constexpr std::uint8_t kXor = 18;
inline constexpr std::uint8_t kAbs = 19;
inline constexpr std::uint8_t kDist = 20;
inline constexpr std::uint8_t kDiv = 21;
inline constexpr std::uint8_t kMod = 22;
// Operands are either the elements themselves or an iterable and a lambda, so code that takes
// operand v as element v must first rule out the lambda form.
inline constexpr std::uint8_t kArray = 23;
inline constexpr std::uint8_t kAt = 24;
inline constexpr std::uint8_t kScalar = 25;
inline constexpr std::uint8_t kCeil = 26;
inline constexpr std::uint8_t kFloor = 27;
inline constexpr std::uint8_t kRound = 28;
inline constexpr std::uint8_t kSqrt = 29;
inline constexpr std::uint8_t kLog = 30;
inline constexpr std::uint8_t kExp = 31;
inline constexpr std::uint8_t kPow = 32;
inline constexpr std::uint8_t kCos = 33;
inline constexpr std::uint8_t kSin = 34;
inline constexpr std::uint8_t kTan = 35;
inline constexpr std::uint8_t kInt = 36;
inline constexpr std::uint8_t kPiecewise = 37;
inline constexpr std::uint8_t kList = 38;
inline constexpr std::uint8_t kCount = 39;
inline constexpr std::uint8_t kIndexOf = 40;
inline constexpr std::uint8_t kPartition = 41;
inline constexpr std::uint8_t kDisjoint = 42;
inline constexpr std::uint8_t kExternalFunction = 43;
inline constexpr std::uint8_t kCall = 44;
// A one-argument lambda has two operands: the argument first, then the body.
inline constexpr std::uint8_t kLambdaFunction = 45;
inline constexpr std::uint8_t kArgument = 46;
inline constexpr std::uint8_t kRange = 47;
inline constexpr std::uint8_t kContains = 48;
inline constexpr std::uint8_t kSet = 49;
// 50 is not assigned.
inline constexpr std::uint8_t kCover = 51;
inline constexpr std::uint8_t kFind = 52;
inline constexpr std::uint8_t kSort = 53;
inline constexpr std::uint8_t kInterval = 54;
inline constexpr std::uint8_t kStart = 55;
inline constexpr std::uint8_t kEnd = 56;
inline constexpr std::uint8_t kLength = 57;
inline constexpr std::uint8_t kDistinct = 58;
inline constexpr std::uint8_t kIntersection = 59;
inline constexpr std::uint8_t kHull = 60;
inline constexpr std::uint8_t kStepArray = 61;
inline constexpr std::uint8_t kConstArray = 62;
inline constexpr std::uint8_t kUnion = 63;
inline constexpr std::uint8_t kOptionalInterval = 64;
inline constexpr std::uint8_t kPresence = 65;

}  // namespace vorlan::op
