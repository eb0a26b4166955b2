// Helpers of the binary-format tests: byte strings from hex, a walk over a
// whole document through the reader interface, and an independent decoder
// of the blob chunks that uses only the compression libraries.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <lz4.h>
#include <zstd.h>

#include "core/CVMReader.h"
#include "core/Errors.h"

namespace vorlan::binary_testing {

// "10 a0 7f" -> the three bytes.
inline std::string hexBytes(const std::string& hex) {
  std::string bytes;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  return bytes;
}

inline std::string toHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

inline std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads every remaining byte of a blob, then closes it.
inline std::size_t drainBlob(CVMReader& reader) {
  auto blob = reader.openBlob();
  std::size_t count = 0;
  try {
    for (;;) {
      blob->readByte();
      ++count;
    }
  } catch (const FileError& e) {
    if (std::string(e.what()) != "Error while reading the BLOB object: end of blob reached") throw;
  }
  blob->close();
  return count;
}

// Reads one value (a map with everything in it, a blob, a scalar).
inline void walkValue(CVMReader& reader, int depth = 0) {
  if (depth > 1000) throw FileError("too deep");
  if (reader.isMapBegin()) {
    reader.readMapBegin();
    while (!reader.isMapEnd()) {
      if (reader.isProperty()) reader.readProperty();
      walkValue(reader, depth + 1);
    }
    reader.readMapEnd();
  } else if (reader.isBlob()) {
    drainBlob(reader);
  } else if (reader.isDouble()) {
    reader.readDouble();
  } else if (reader.isLongLong()) {
    reader.readLongLong();
  } else if (reader.isString()) {
    reader.readString();
  } else {
    reader.skipValue();  // booleans, nil; fails on anything else
  }
}

// Reads a whole document: one top-level map and the end of input.
inline void walkDocument(CVMReader& reader) {
  walkValue(reader);
  reader.expectEnd();
}

// A CVB document with each blob's chunks replaced by their decompressed
// content, decoded by the LZ4 and zstd libraries alone: two documents that
// differ only in how the compressor chose to encode the same bytes are
// equal in this form.
struct DecodedDocument {
  std::string tokens;                              // every byte outside blob chunks
  std::vector<std::vector<std::string>> blobs;     // per blob, per chunk, the decompressed bytes

  bool operator==(const DecodedDocument&) const = default;
};

inline std::string decodeChunk(unsigned char kind, const std::string& chunk) {
  std::string out;
  if (kind == 0xE0) {
    out.resize(1 << 20);
    const int size = LZ4_decompress_safe(chunk.data(), out.data(), static_cast<int>(chunk.size()),
                                         static_cast<int>(out.size()));
    if (size < 0) throw std::runtime_error("LZ4 refused a chunk");
    out.resize(static_cast<std::size_t>(size));
  } else {
    const unsigned long long size = ZSTD_getFrameContentSize(chunk.data(), chunk.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) {
      throw std::runtime_error("zstd frame without its size");
    }
    out.resize(static_cast<std::size_t>(size));
    const std::size_t got = ZSTD_decompress(out.data(), out.size(), chunk.data(), chunk.size());
    if (ZSTD_isError(got) || got != size) throw std::runtime_error("zstd refused a chunk");
  }
  return out;
}

// Splits a well-formed document (throws std::runtime_error otherwise).
inline DecodedDocument decodeDocument(const std::string& bytes) {
  DecodedDocument doc;
  std::size_t at = 7;
  auto need = [&](std::size_t n) {
    if (bytes.size() - at < n) throw std::runtime_error("document cut short");
  };
  if (bytes.size() < at) throw std::runtime_error("no header");
  doc.tokens = bytes.substr(0, 7);
  while (at < bytes.size()) {
    const auto kind = static_cast<unsigned char>(bytes[at]);
    std::size_t payload = 0;
    switch (kind) {
      case 0x01: case 0x12: case 0xD0: {
        const std::size_t nul = bytes.find('\0', at + 1);
        if (nul == std::string::npos) throw std::runtime_error("text without NUL");
        payload = nul - at;
        break;
      }
      case 0x13: case 0xD1: case 0xA1: payload = 2; break;
      case 0xA0: payload = 1; break;
      case 0xA2: payload = 4; break;
      case 0xA3: case 0xB0: payload = 8; break;
      case 0x10: case 0x11: case 0xC0: case 0xC1: case 0xC2: break;
      case 0xE0: case 0xE2: {
        doc.tokens += bytes[at++];
        std::vector<std::string> chunks;
        for (;;) {
          need(4);
          std::uint32_t bits = 0;
          for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
          const auto length = static_cast<std::int32_t>(bits);
          at += 4;
          if (length == 0) break;
          if (length < 0) throw std::runtime_error("negative chunk length");
          need(static_cast<std::size_t>(length));
          chunks.push_back(decodeChunk(kind, bytes.substr(at, static_cast<std::size_t>(length))));
          at += static_cast<std::size_t>(length);
        }
        need(1);
        if (static_cast<unsigned char>(bytes[at]) != 0xE1) throw std::runtime_error("blob without its end byte");
        doc.tokens += bytes[at++];
        doc.blobs.push_back(std::move(chunks));
        continue;
      }
      default: throw std::runtime_error("unknown token byte");
    }
    need(payload + 1);
    doc.tokens += bytes.substr(at, payload + 1);
    at += payload + 1;
  }
  return doc;
}

}  // namespace vorlan::binary_testing
