// Reading modeler values in tests of the vnm_* exports: the reference of a
// value record, immediate values, the reference count from the documented
// object header (class address, then a 32-bit count), and a string's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vorlan/vorlan.h"

namespace vorlan::test::modeler_data {

inline VnmReference* refOf(const VnmData& d) {
  return reinterpret_cast<VnmReference*>(static_cast<std::uintptr_t>(d.value));
}
inline VnmData intData(std::int64_t v) { return VnmData{static_cast<std::uint64_t>(v), 1}; }
inline constexpr VnmData kNil{0, 0};

inline std::int32_t countOf(const VnmData& d) {
  struct Header {
    void* cls;
    std::int32_t count;
  };
  return reinterpret_cast<const Header*>(refOf(d))->count;
}

inline std::string text(const VnmData& s) {
  const int length = vnm_string(refOf(s), nullptr, 0);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  vnm_string(refOf(s), bytes.data(), length);
  return bytes;
}

}  // namespace vorlan::test::modeler_data
