// The scanner of the modeling language: turns UTF-8 text into tokens, each
// with a value and a source span.
//
// Longest match over three states (initial, inside a quoted string, inside a
// block comment); between rules matching the same length the earlier rule
// wins, so keywords outrank identifiers. Lexical errors never stop the scan:
// they go to the context's error callback, the offending text is dropped and
// scanning goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "modeler/runtime/SourceLocation.h"

namespace vorlan {

class LexerContext;
class VString;

// The value of the token just returned: `string` for identifier and string
// tokens (interned, with one reference raised for the receiver, who releases
// it), `integer` for integer literals, `real` for double literals.
struct TokenValue {
  VString* string = nullptr;
  std::int64_t integer = 0;
  double real = 0.0;
};

enum class ScannerMode : std::uint8_t { Initial, String, Comment };

// The scanner's state between calls, kept by its LexerContext. The buffer
// holds [position, end) unread bytes of input; it starts at 16384 bytes and
// grows when a token outgrows it.
class ScannerState {
public:
  static constexpr std::size_t kInitialBufferSize = 16384;
  static constexpr std::size_t kReadSize = 8192;

  bool started = false;  // set up on the first nextToken
  ScannerMode mode = ScannerMode::Initial;
  bool atLineStart = true;
  bool endOfInput = false;  // the input returned 0 bytes
  std::vector<char> buffer;
  std::size_t position = 0;  // next unread byte
  std::size_t end = 0;       // end of the bytes read
};

// The next token's code (0 at the end of input), its value in `value` and
// its span in `location`, which holds the previous token's span on entry.
// Returns the context's pending start token first when one is set.
std::int32_t nextToken(LexerContext& context, TokenValue& value, SourceLocation& location);

// The code point of `digits` (hex, at most 8; -1 for more). Values above
// 0x10FFFF and surrogates are reported as "Invalid unicode character #<n>"
// at `location` and give U+FFFD.
std::int32_t decodeUnicodeEscape(LexerContext& context, const SourceLocation& location,
                                 std::string_view digits);

// The value of an integer literal; beyond int64 reports "'<text>' is not a
// valid integer." and gives 0.
std::int64_t parseIntegerLiteral(LexerContext& context, const SourceLocation& location,
                                 std::string_view text);
// The value of a double literal; a text the number reader rejects reports
// "'<text>' is not a valid double." and gives 0.0.
double parseDoubleLiteral(LexerContext& context, const SourceLocation& location,
                          std::string_view text);

}  // namespace vorlan
