// Constants and byte-order helpers shared by the binary writer and reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vorlan {

inline constexpr int kCvbHeaderSize = 7;  // "<CVB", two version digits, ">"
inline constexpr std::int32_t kCvbLatestVersion = 3;

enum class BlobCodec { Lz4, Zstd };

inline constexpr int kZstdLevel = 6;

// Uncompressed bytes per chunk, as the writer cuts them.
constexpr std::size_t blobBlockSize(BlobCodec codec) {
  return codec == BlobCodec::Lz4 ? std::size_t{65536} : std::size_t{16777216};
}

// The reader's limit on one chunk, compressed and decompressed alike.
constexpr std::size_t blobChunkLimit(BlobCodec codec) {
  return codec == BlobCodec::Lz4 ? std::size_t{1048576} : std::size_t{67108864};
}

// Stores an integer of any width little-endian, whatever the host's order.
template <class T>
void storeLittle(unsigned char* bytes, T value) {
  using U = std::make_unsigned_t<T>;
  U bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<unsigned char>(bits & 0xFFu);
    if constexpr (sizeof(T) > 1) bits = static_cast<U>(bits >> 8);
  }
}

// Loads a little-endian integer of the width of T.
template <class T>
T loadLittle(const unsigned char* bytes) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) {
    if constexpr (sizeof(T) > 1) bits = static_cast<U>(bits << 8);
    bits = static_cast<U>(bits | bytes[i]);
  }
  return static_cast<T>(bits);
}

}  // namespace vorlan
