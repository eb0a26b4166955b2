// The binary writer and its blob writers.
//
// A blob is cut into blocks of a fixed size (64 KiB for LZ4, 16 MiB for zstd);
// each full block, and the rest at close, is compressed on its own and
// written as a chunk: an int32 compressed length and the compressed bytes. A
// zero length and the blob end byte close the blob. Items are aligned to
// their size within the uncompressed sequence; block sizes are multiples of
// 8, so alignment within a block is alignment within the blob and no item
// straddles two chunks. The block buffer grows only as items arrive, so a
// small blob costs little memory even with the 16 MiB zstd blocks.
#include "io/BinaryWriter.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <ostream>
#include <vector>

#include <lz4.h>
#include <zstd.h>

#include "core/Errors.h"
#include "core/TokenKind.h"
#include "io/BinaryFormat.h"

namespace vorlan {

namespace {

void putBytes(std::ostream& out, const unsigned char* bytes, std::size_t size) {
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

template <class T>
void putLittle(std::ostream& out, T value) {
  unsigned char bytes[sizeof(T)];
  storeLittle(bytes, value);
  putBytes(out, bytes, sizeof(T));
}

class ChunkedBlobWriter final : public BlobWriter {
public:
  ChunkedBlobWriter(std::ostream& out, BlobCodec codec)
      : out_(out), codec_(codec), blockSize_(blobBlockSize(codec)) {}
  ~ChunkedBlobWriter() override {
    if (closed_) return;
    try {
      close();
    } catch (...) {
      // Nothing can be reported from here; close() explicitly to see it.
    }
  }

  void writeByte(std::uint8_t value) override { put(value); }
  void writeInt32(std::int32_t value) override { put(value); }
  void writeInt64(std::int64_t value) override { put(value); }
  void writeDouble(double value) override { put(std::bit_cast<std::uint64_t>(value)); }

  void close() override {
    if (closed_) return;
    closed_ = true;
    if (used_ > 0) flush();
    putLittle<std::int32_t>(out_, 0);
    out_.put(static_cast<char>(TokenKind::BlobEnd));
  }

private:
  template <class T>
  void put(T value) {
    if (closed_) throw FileError("Blob is closed");
    std::size_t at = (used_ + sizeof(T) - 1) / sizeof(T) * sizeof(T);
    if (at == blockSize_) {  // the padding fills the block
      std::fill(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.end(), 0);
      used_ = at;
      flush();
      at = 0;
    }
    if (at + sizeof(T) > block_.size()) {
      block_.resize(std::min(blockSize_, std::max<std::size_t>(2 * block_.size(), 4096)));
    }
    std::fill(block_.data() + used_, block_.data() + at, 0);
    storeLittle(block_.data() + at, value);
    used_ = at + sizeof(T);
  }

  void flush() {
    const std::size_t bound = compressBound(used_);
    if (output_.size() < bound) output_.resize(bound);
    const std::size_t size = compress();
    putLittle(out_, static_cast<std::int32_t>(size));
    putBytes(out_, output_.data(), size);
    used_ = 0;
  }

  std::size_t compressBound(std::size_t size) const {
    return codec_ == BlobCodec::Lz4 ? static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size)))
                                    : ZSTD_compressBound(size);
  }

  // The compressed size of the block in output_; throws when the library fails.
  std::size_t compress() {
    if (codec_ == BlobCodec::Lz4) {
      const int size = LZ4_compress_default(reinterpret_cast<const char*>(block_.data()),
                                            reinterpret_cast<char*>(output_.data()), static_cast<int>(used_),
                                            static_cast<int>(output_.size()));
      if (size <= 0) throwCompressionError();
      return static_cast<std::size_t>(size);
    }
    const std::size_t size =
        ZSTD_compress(output_.data(), output_.size(), block_.data(), used_, kZstdLevel);
    if (ZSTD_isError(size) || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throwCompressionError();
    }
    return size;
  }

  [[noreturn]] static void throwCompressionError() { throw FileError("Error while compressing the BLOB object"); }

  std::ostream& out_;
  BlobCodec codec_;
  std::size_t blockSize_;                // uncompressed bytes per chunk
  std::vector<unsigned char> block_;     // holds the current block; grows up to blockSize_
  std::size_t used_ = 0;                 // bytes of the current block
  std::vector<unsigned char> output_;    // compressed output of one block
  bool closed_ = false;
};

}  // namespace

BinaryWriter::BinaryWriter(std::ostream& out, std::int32_t version) : out_(out), version_(version) {
  if (version < 1 || version > kCvbLatestVersion) throw FileError("CVB version not supported");
  const char header[kCvbHeaderSize] = {'<', 'C', 'V', 'B', '0', static_cast<char>('0' + version), '>'};
  out_.write(header, kCvbHeaderSize);
}

void BinaryWriter::putByte(std::uint8_t byte) { out_.put(static_cast<char>(byte)); }

void BinaryWriter::putText(const std::string& text) {
  // The reader ends a text at its first NUL: one inside would corrupt the
  // document instead of ending it.
  if (text.find('\0') != std::string::npos) {
    throw FileError("A text holding a NUL character cannot be written in the binary format.");
  }
  out_.write(text.c_str(), static_cast<std::streamsize>(text.size() + 1));
}

void BinaryWriter::putCacheId(std::int32_t id) {
  assert(id >= 0 && id < cacheSize_ && "an id this writer returned");
  putLittle(out_, static_cast<std::int16_t>(id));
}

std::int32_t BinaryWriter::declare(const std::string& text) {
  if (cacheSize_ >= kMaxCacheEntries) {
    throw FileError("Cannot cache more than " + std::to_string(kMaxCacheEntries + 1) +
                    " properties or strings with the binary format.");
  }
  putByte(static_cast<std::uint8_t>(TokenKind::CacheEntry));
  putText(text);
  return cacheSize_++;
}

void BinaryWriter::beginMap() { putByte(static_cast<std::uint8_t>(TokenKind::MapBegin)); }
void BinaryWriter::endMap() { putByte(static_cast<std::uint8_t>(TokenKind::MapEnd)); }
std::int32_t BinaryWriter::declareString(const std::string& text) { return declare(text); }
std::int32_t BinaryWriter::declareProperty(const std::string& name) { return declare(name); }

void BinaryWriter::writeProperty(std::int32_t id) {
  putByte(static_cast<std::uint8_t>(TokenKind::PropertyId));
  putCacheId(id);
}

void BinaryWriter::writeBool(bool value) { value ? writeTrue() : writeFalse(); }

void BinaryWriter::writeDouble(double value) {
  putByte(static_cast<std::uint8_t>(TokenKind::Double));
  putLittle(out_, std::bit_cast<std::uint64_t>(value));
}

void BinaryWriter::writeLongLong(std::int64_t value) {
  if (value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max()) {
    putByte(static_cast<std::uint8_t>(TokenKind::Int8));
    putLittle(out_, static_cast<std::int8_t>(value));
  } else if (value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max()) {
    putByte(static_cast<std::uint8_t>(TokenKind::Int16));
    putLittle(out_, static_cast<std::int16_t>(value));
  } else if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
    putByte(static_cast<std::uint8_t>(TokenKind::Int32));
    putLittle(out_, static_cast<std::int32_t>(value));
  } else {
    putByte(static_cast<std::uint8_t>(TokenKind::Int64));
    putLittle(out_, value);
  }
}

void BinaryWriter::writeInt(std::int32_t value) { writeLongLong(value); }
void BinaryWriter::writeLong(std::int32_t value) { writeLongLong(value); }
void BinaryWriter::writeChar(std::int8_t value) { writeLongLong(value); }

void BinaryWriter::writeString(const std::string& text) {
  putByte(static_cast<std::uint8_t>(TokenKind::StringLiteral));
  putText(text);
}

void BinaryWriter::writeStringId(std::int32_t id) {
  putByte(static_cast<std::uint8_t>(TokenKind::StringId));
  putCacheId(id);
}

void BinaryWriter::writeTrue() { putByte(static_cast<std::uint8_t>(TokenKind::True)); }
void BinaryWriter::writeFalse() { putByte(static_cast<std::uint8_t>(TokenKind::False)); }
void BinaryWriter::writeNil() { putByte(static_cast<std::uint8_t>(TokenKind::Nil)); }

std::unique_ptr<BlobWriter> BinaryWriter::openBlob() {
  if (!supportsBlob()) throw FileError("Blob not supported");
  const BlobCodec codec = version_ >= 3 ? BlobCodec::Zstd : BlobCodec::Lz4;
  putByte(static_cast<std::uint8_t>(codec == BlobCodec::Zstd ? TokenKind::BlobZstd : TokenKind::BlobLz4));
  return std::make_unique<ChunkedBlobWriter>(out_, codec);
}

}  // namespace vorlan
