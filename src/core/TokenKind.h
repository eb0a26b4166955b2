// The kinds of token a document reader can stand on.
//
// The values are the token bytes of the binary form, so that both readers
// (binary and text) report the current token with one set of codes.
#pragma once

#include <cstdint>

namespace vorlan {

enum class TokenKind : std::uint8_t {
  End = 0x00,              // no token left
  CacheEntry = 0x01,       // cache declaration (consumed by the binary reader, never current)
  MapBegin = 0x10,
  MapEnd = 0x11,
  PropertyLiteral = 0x12,  // property, name written in full
  PropertyId = 0x13,       // property, name given by cache id
  Int8 = 0xA0,
  Int16 = 0xA1,
  Int32 = 0xA2,
  Int64 = 0xA3,
  Double = 0xB0,
  Nil = 0xC0,
  False = 0xC1,
  True = 0xC2,
  StringLiteral = 0xD0,
  StringId = 0xD1,
  BlobLz4 = 0xE0,          // start of a blob of LZ4 chunks
  BlobEnd = 0xE1,
  BlobZstd = 0xE2,         // start of a blob of zstd chunks
};

}  // namespace vorlan
