// Naming one character of an input text in a message.
//
// A reader that refuses a character quotes it; pasting its first byte alone
// would make the message itself invalid UTF-8 whenever the character is not
// ASCII. These functions quote the character whole when its bytes are one
// well-formed UTF-8 sequence, and otherwise name the first byte by its code,
// so that a message built from them is valid UTF-8 whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlan {

// The length (1 to 4) of the well-formed UTF-8 sequence at the front of
// `bytes`, 0 when they start none: an empty range, a continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF, or a sequence the
// end of the range cuts short.
std::size_t utf8SequenceLength(std::string_view bytes) noexcept;

// The text naming the character at the front of the non-empty `bytes`: the
// character as they hold it when it is a well-formed sequence, else "0x"
// followed by the first byte in two upper-case hex digits ("0xFF").
std::string utf8CharacterText(std::string_view bytes);

}  // namespace vorlan
