/*
 * Formats integer ranges as text without using the locale.
 */
#include "presolve/graph/ExtendedValues.h"

#include <charconv>

namespace vorlan {

namespace {

void appendInteger(std::string& text, std::int64_t v) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room.
  char buffer[24];
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

}  // namespace

std::string intRangeToString(Int64Interval range) {
  std::string text;
  appendInteger(text, range.lo);
  if (range.lo != range.hi) {
    text += "..";
    appendInteger(text, range.hi);
  }
  return text;
}

}  // namespace vorlan
