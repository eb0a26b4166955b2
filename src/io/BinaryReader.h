// The binary token-stream reader (CVB, versions 1 to 3).
//
// Reads what BinaryWriter writes. The input is untrusted: every length read
// from it is checked against the format's limits before anything is
// allocated for it, texts and caches grow only with bytes actually read, and
// every malformed input ends in a FileError, never in a read out of bounds.
// Blob chunks are limited to 1 MiB (LZ4) and 64 MiB (zstd), compressed and
// decompressed. The reader takes its bytes from the stream's buffer: the end
// of the data is the end of the document, and an exception thrown by the
// buffer propagates unchanged.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/CVMReader.h"
#include "core/TokenKind.h"

namespace vorlan {

class BinaryReader final : public CVMReader {
public:
  // Checks the header and reads the first token. A header that is not
  // "<CVB" two digits ">" (or gives version 0) throws FileError "The provided
  // file is not recognized (wrong magic number)"; a version above 3 throws
  // "This file was saved with a more recent version of Vorlan Optimizer and
  // cannot be read."
  explicit BinaryReader(std::istream& in);
  ~BinaryReader() override;

  std::int32_t version() const { return version_; }
  // The current token; never CacheEntry.
  TokenKind token() const { return kind_; }

  bool isMapBegin() const override;
  bool isMapEnd() const override;
  bool isValue() const override;
  bool isProperty(const std::string& name) const override;
  bool isProperty() const override;
  bool isDouble() const override;
  bool isChar() const override;
  bool isInt() const override;
  bool isLong() const override;
  bool isLongLong() const override;
  bool isString() const override;
  bool isBool() const override;
  bool isTrue() const override;
  bool isFalse() const override;
  bool isNil() const override;
  bool isBlob() const override;
  bool hasToken() const override;

  void readMapBegin() override;
  void readMapEnd() override;
  void skipValue() override;
  std::string readProperty() override;
  void readProperty(const std::string& expected) override;
  std::string readString() override;
  double readDouble() override;
  std::int8_t readChar() override;
  std::int32_t readInt() override;
  std::int32_t readLong() override;
  std::int64_t readLongLong() override;
  bool readBool() override;
  void readFalse() override;
  void readTrue() override;
  void readNil() override;
  std::unique_ptr<BlobReader> openBlob() override;

private:
  friend class BinaryBlobReader;
  struct Buffers;

  void readHeader();
  void nextToken();
  // Reads exactly `size` bytes; false when the input ends first.
  bool readBytes(char* data, std::size_t size);
  void readPayload(char* data, std::size_t size);
  std::string readText();
  void expect(bool matches, const char* name) const;
  // After a blob that could not be closed: no token is accepted any more.
  void markBroken();

  std::streambuf& in_;
  std::int32_t version_ = 0;
  std::vector<std::string> cache_;
  TokenKind kind_ = TokenKind::End;
  std::int64_t integer_ = 0;
  double double_ = 0.0;
  std::string text_;
  std::unique_ptr<Buffers> buffers_;  // decompression state, made at the first blob
};

}  // namespace vorlan
