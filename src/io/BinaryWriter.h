// The binary token-stream writer (CVB, versions 1 to 3).
//
// A 7-byte header "<CVB0v>", then one byte per token with a fixed payload.
// Integers take the narrowest of 1, 2, 4 or 8 bytes that holds them; texts
// are their bytes and a NUL; property names and string values declared in
// the one shared cache are written as 16-bit ids. From version 2 on, blobs
// carry bulk items compressed in chunks: LZ4 blocks of 64 KiB (version 2),
// zstd frames of 16 MiB at level 6 (version 3). All multi-byte items are
// little-endian. The writer writes to a stream it does not own and never
// checks the stream's state: the caller does, after the document.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "core/CVMWriter.h"

namespace vorlan {

class BinaryWriter final : public CVMWriter {
public:
  // The cache keeps at most this many entries (ids 0 to kMaxCacheEntries - 1).
  static constexpr std::int32_t kMaxCacheEntries = 32766;

  // Writes the header of `version`, 1 to 3; another version throws FileError
  // "CVB version not supported".
  BinaryWriter(std::ostream& out, std::int32_t version);

  std::int32_t version() const { return version_; }

  using CVMWriter::writeString;
  void beginMap() override;
  void endMap() override;
  std::int32_t declareString(const std::string& text) override;
  std::int32_t declareProperty(const std::string& name) override;
  void writeProperty(std::int32_t id) override;
  void writeBool(bool value) override;
  void writeDouble(double value) override;
  void writeLongLong(std::int64_t value) override;
  void writeInt(std::int32_t value) override;
  void writeLong(std::int32_t value) override;
  void writeChar(std::int8_t value) override;
  void writeString(const std::string& text) override;
  void writeStringId(std::int32_t id) override;
  void writeTrue() override;
  void writeFalse() override;
  void writeNil() override;
  // Version 2: an LZ4 blob; version 3: a zstd blob; version 1 throws
  // FileError "Blob not supported".
  std::unique_ptr<BlobWriter> openBlob() override;
  bool supportsBlob() const override { return version_ > 1; }

private:
  void putByte(std::uint8_t byte);
  void putText(const std::string& text);
  void putCacheId(std::int32_t id);
  std::int32_t declare(const std::string& text);

  std::ostream& out_;
  std::int32_t version_;
  std::int32_t cacheSize_ = 0;  // entries declared so far; their texts are not needed again
};

}  // namespace vorlan
