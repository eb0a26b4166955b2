// Texts the checked operations hand out by the caller-buffer rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorlan {

// `read(buffer, size)` copies at most `size` bytes and returns the full
// length: asked first for the length, then for that many bytes.
template <class Read>
std::string checkedText(Read read) {
  std::string text(static_cast<std::size_t>(read(nullptr, 0)), '\0');
  read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

}  // namespace vorlan
