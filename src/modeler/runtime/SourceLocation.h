// A span of source text: the lines and columns of its first and last
// characters, both starting at 1 (lastColumn is the column just past the
// last character). Compiled code keeps one span per instruction word.
#pragma once

#include <cstdint>

namespace vorlan {

struct SourceLocation {
  std::int32_t firstLine = 1;
  std::int32_t lastLine = 1;
  std::int32_t firstColumn = 1;
  std::int32_t lastColumn = 1;

  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

}  // namespace vorlan
