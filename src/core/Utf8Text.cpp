#include "core/Utf8Text.h"

namespace vorlan {

namespace {

std::string byteCode(unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
}

}  // namespace

// The lead byte fixes the length and the range of the second byte (the
// tighter ranges exclude overlong forms, surrogates and values past
// U+10FFFF); every later byte is a plain continuation byte.
std::size_t utf8SequenceLength(std::string_view bytes) noexcept {
  if (bytes.empty()) return 0;
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // below U+0800: overlong
    if (lead == 0xED) high = 0x9F;  // U+D800-U+DFFF: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // below U+10000: overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string utf8CharacterText(std::string_view bytes) {
  const std::size_t length = utf8SequenceLength(bytes);
  if (length > 0) return std::string(bytes.substr(0, length));
  return byteCode(static_cast<unsigned char>(bytes.front()));
}

}  // namespace vorlan
