// The binary reader and its blob reader.
//
// The input is untrusted. Token payloads have fixed sizes; texts end at a NUL
// and grow with the bytes read; cache ids are checked against the cache.
// Blob chunk lengths are checked against the chunk limit before any buffer
// is sized for them, and the compressed bytes are read in steps so that a
// length announcing more than the input holds costs no more memory than the
// bytes actually present. Decompression goes through the libraries' bounded
// decoders into buffers kept for the reader's lifetime.
#include "io/BinaryReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>
#include <limits>
#include <new>

#include <lz4.h>
#include <zstd.h>

#include "core/Errors.h"
#include "io/BinaryFormat.h"

namespace vorlan {

namespace {

// No token has this code: the reader stands on it after a blob it could not
// close, and every read fails there.
constexpr auto kBrokenToken = static_cast<TokenKind>(0xFF);

// A cache bigger than this cannot be addressed by 16-bit ids.
constexpr std::size_t kMaxCacheEntries = 32767;

// 2^26 bytes: the zstd chunk limit.
constexpr int kZstdWindowLogMax = 26;

// Compressed bytes are read in steps of this size.
constexpr std::size_t kReadStep = 1 << 20;

[[noreturn]] void throwCorrupted() { throw FileError("Error while reading the BLOB object: file is corrupted"); }
[[noreturn]] void throwEndOfBlob() { throw FileError("Error while reading the BLOB object: end of blob reached"); }
[[noreturn]] void throwMisaligned() { throw FileError("Error while reading the BLOB object: misaligned access"); }

// A byte buffer that keeps its content when it grows and never initializes.
class ByteBuffer {
public:
  unsigned char* data() { return data_.get(); }
  std::size_t capacity() const { return capacity_; }
  void reserve(std::size_t size) {
    if (size <= capacity_) return;
    const std::size_t grown = std::max(size, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<unsigned char[]>(grown);
    if (capacity_ > 0) std::memcpy(bigger.get(), data_.get(), capacity_);
    data_ = std::move(bigger);
    capacity_ = grown;
  }

private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t capacity_ = 0;
};

bool isIntegerToken(TokenKind kind) {
  return kind == TokenKind::Int8 || kind == TokenKind::Int16 || kind == TokenKind::Int32 || kind == TokenKind::Int64;
}

}  // namespace

// The decompression state shared by the blobs of one reader.
struct BinaryReader::Buffers {
  ByteBuffer compressed;
  ByteBuffer window;  // the decompressed content of the current chunk
  ZSTD_DCtx* zstd = nullptr;

  ~Buffers() { ZSTD_freeDCtx(zstd); }

  // Decompresses `size` bytes of `compressed` into `window`; returns the
  // decompressed size, at most `limit`.
  std::size_t decompress(BlobCodec codec, std::size_t size, std::size_t limit) {
    return codec == BlobCodec::Lz4 ? decompressLz4(size, limit) : decompressZstd(size, limit);
  }

private:
  std::size_t decompressLz4(std::size_t size, std::size_t limit) {
    window.reserve(limit);
    const int result = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed.data()),
                                           reinterpret_cast<char*>(window.data()), static_cast<int>(size),
                                           static_cast<int>(limit));
    if (result < 0) throwCorrupted();
    return static_cast<std::size_t>(result);
  }

  std::size_t decompressZstd(std::size_t size, std::size_t limit) {
    if (zstd == nullptr) {
      if ((zstd = ZSTD_createDCtx()) == nullptr) throw std::bad_alloc();
      // A frame may not ask the decoder for a window beyond the chunk limit.
      ZSTD_DCtx_setParameter(zstd, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    }
    const unsigned long long declared = ZSTD_getFrameContentSize(compressed.data(), size);
    if (declared == ZSTD_CONTENTSIZE_ERROR) throwCorrupted();
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN) {
      // One pass straight into the window; the frame cannot write past it.
      if (declared > limit) throwCorrupted();
      window.reserve(std::max<std::size_t>(static_cast<std::size_t>(declared), 1));
      const std::size_t result = ZSTD_decompressDCtx(zstd, window.data(), static_cast<std::size_t>(declared),
                                                     compressed.data(), size);
      if (ZSTD_isError(result) || result != declared) throwCorrupted();
      return result;
    }
    return decompressZstdStream(size, limit);
  }

  // A frame that does not declare its size: the window grows with the output.
  std::size_t decompressZstdStream(std::size_t size, std::size_t limit) {
    ZSTD_DCtx_reset(zstd, ZSTD_reset_session_only);
    ZSTD_inBuffer in{compressed.data(), size, 0};
    std::size_t produced = 0;
    for (;;) {
      const std::size_t room = std::min(window.capacity(), limit);
      if (produced == room) {
        if (room == limit) throwCorrupted();  // more than a chunk may hold
        window.reserve(std::min(limit, std::max<std::size_t>(produced * 2, 1 << 17)));
        continue;
      }
      ZSTD_outBuffer out{window.data(), room, produced};
      const std::size_t result = ZSTD_decompressStream(zstd, &out, &in);
      if (ZSTD_isError(result)) throwCorrupted();
      produced = out.pos;
      if (result == 0) break;  // the frame is complete
      if (in.pos == in.size && out.pos < out.size) throwCorrupted();  // the frame is cut short
    }
    if (in.pos != in.size) throwCorrupted();  // bytes after the frame
    return produced;
  }
};

// Reads the chunks of one blob from the document reader's input. The
// window holds the decompressed content of the last chunk read.
class BinaryBlobReader final : public BlobReader {
public:
  BinaryBlobReader(BinaryReader& reader, BlobCodec codec) : reader_(reader), codec_(codec) {}
  ~BinaryBlobReader() override {
    if (closed_) return;
    try {
      close();
    } catch (...) {
      // close() marked the document reader broken; nothing else to do here.
    }
  }

  std::uint8_t readByte() override { return take<std::uint8_t>(); }
  std::int32_t readInt32() override { return take<std::int32_t>(); }
  std::int64_t readInt64() override { return take<std::int64_t>(); }
  double readDouble() override { return std::bit_cast<double>(take<std::uint64_t>()); }

  void close() override {
    if (closed_) return;
    closed_ = true;
    try {
      if (!ended_) dropChunks();
      ended_ = true;
      windowSize_ = position_ = 0;  // reads after close find the blob ended
      char end = 0;
      if (!reader_.readBytes(&end, 1) || static_cast<TokenKind>(static_cast<unsigned char>(end)) != TokenKind::BlobEnd) {
        throwCorrupted();
      }
      reader_.nextToken();
    } catch (...) {
      reader_.markBroken();
      throw;
    }
  }

private:
  template <class T>
  T take() {
    position_ = (position_ + sizeof(T) - 1) / sizeof(T) * sizeof(T);
    if (position_ > windowSize_) throwMisaligned();
    if (position_ == windowSize_) loadChunk();
    if (windowSize_ - position_ < sizeof(T)) throwMisaligned();
    const T value = loadLittle<T>(reader_.buffers_->window.data() + position_);
    position_ += sizeof(T);
    return value;
  }

  // The length of the next chunk: 0 at the blob's end.
  std::size_t readLength() {
    unsigned char bytes[4];
    if (!reader_.readBytes(reinterpret_cast<char*>(bytes), 4)) throwCorrupted();
    const std::int32_t length = loadLittle<std::int32_t>(bytes);
    if (length < 0 || static_cast<std::size_t>(length) > blobChunkLimit(codec_)) throwCorrupted();
    return static_cast<std::size_t>(length);
  }

  void loadChunk() {
    if (ended_) throwEndOfBlob();
    ended_ = true;  // until the chunk is loaded: a failure here ends the blob
    windowSize_ = position_ = 0;
    const std::size_t length = readLength();
    if (length == 0) throwEndOfBlob();
    BinaryReader::Buffers& buffers = *reader_.buffers_;
    for (std::size_t done = 0; done < length;) {
      const std::size_t step = std::min(length - done, kReadStep);
      buffers.compressed.reserve(done + step);
      if (!reader_.readBytes(reinterpret_cast<char*>(buffers.compressed.data() + done), step)) throwCorrupted();
      done += step;
    }
    windowSize_ = buffers.decompress(codec_, length, blobChunkLimit(codec_));
    if (windowSize_ == 0) throwEndOfBlob();
    ended_ = false;
  }

  // Skips the chunks not read yet, up to and including the zero length.
  void dropChunks() {
    char scratch[4096];
    for (std::size_t length = readLength(); length > 0; length = readLength()) {
      while (length > 0) {
        const std::size_t step = std::min(length, sizeof scratch);
        if (!reader_.readBytes(scratch, step)) throwCorrupted();
        length -= step;
      }
    }
  }

  BinaryReader& reader_;
  BlobCodec codec_;
  std::size_t windowSize_ = 0;  // decompressed bytes of the current chunk
  std::size_t position_ = 0;    // read position in the window
  bool ended_ = false;          // the zero length was read (or the blob is unusable)
  bool closed_ = false;
};

BinaryReader::BinaryReader(std::istream& in) : in_(*in.rdbuf()) {
  readHeader();
  nextToken();
}

BinaryReader::~BinaryReader() = default;

void BinaryReader::readHeader() {
  char header[kCvbHeaderSize] = {};
  readBytes(header, kCvbHeaderSize);  // missing bytes stay zero
  int version = 0;
  if (std::memcmp(header, "<CVB", 4) == 0 && header[6] == '>') {
    for (int i = 4; i < 6 && header[i] >= '0' && header[i] <= '9'; ++i) version = version * 10 + (header[i] - '0');
  }
  if (version <= 0) throw FileError("The provided file is not recognized (wrong magic number)");
  if (version > kCvbLatestVersion) {
    throw FileError("This file was saved with a more recent version of Vorlan Optimizer and cannot be read.");
  }
  version_ = version;
}

bool BinaryReader::readBytes(char* data, std::size_t size) {
  // A buffer may hand out fewer bytes than asked before its end.
  std::size_t done = 0;
  while (done < size) {
    const std::streamsize got = in_.sgetn(data + done, static_cast<std::streamsize>(size - done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void BinaryReader::readPayload(char* data, std::size_t size) {
  if (!readBytes(data, size)) {
    throw FileError("File is corrupted: " + std::to_string(size) + " byte(s) were expected but EOF was reached.");
  }
}

std::string BinaryReader::readText() {
  std::string text;
  for (;;) {
    const auto c = in_.sbumpc();
    if (c == std::streambuf::traits_type::eof()) {
      throw FileError("File is corrupted: String was not NULL-Terminated but EOF was reached.");
    }
    if (c == 0) return text;
    text.push_back(std::streambuf::traits_type::to_char_type(c));
  }
}

void BinaryReader::markBroken() { kind_ = kBrokenToken; }

void BinaryReader::nextToken() {
  unsigned char payload[8];
  for (;;) {
    const auto c = in_.sbumpc();
    if (c == std::streambuf::traits_type::eof()) {
      kind_ = TokenKind::End;
      return;
    }
    const auto kind = static_cast<TokenKind>(c);
    switch (kind) {
      case TokenKind::CacheEntry:
        if (cache_.size() >= kMaxCacheEntries) throw FileError("File is corrupted: too many cached strings");
        cache_.push_back(readText());
        continue;
      case TokenKind::MapBegin:
      case TokenKind::MapEnd:
      case TokenKind::Nil:
      case TokenKind::False:
      case TokenKind::True:
        break;
      case TokenKind::PropertyLiteral:
      case TokenKind::StringLiteral:
        text_ = readText();
        break;
      case TokenKind::PropertyId:
      case TokenKind::StringId: {
        readPayload(reinterpret_cast<char*>(payload), 2);
        integer_ = loadLittle<std::int16_t>(payload);
        if (integer_ < 0 || static_cast<std::size_t>(integer_) >= cache_.size()) {
          throw FileError("File is corrupted: wrong string cache index");
        }
        text_ = cache_[static_cast<std::size_t>(integer_)];
        break;
      }
      case TokenKind::Int8:
        readPayload(reinterpret_cast<char*>(payload), 1);
        integer_ = loadLittle<std::int8_t>(payload);
        break;
      case TokenKind::Int16:
        readPayload(reinterpret_cast<char*>(payload), 2);
        integer_ = loadLittle<std::int16_t>(payload);
        break;
      case TokenKind::Int32:
        readPayload(reinterpret_cast<char*>(payload), 4);
        integer_ = loadLittle<std::int32_t>(payload);
        break;
      case TokenKind::Int64:
        readPayload(reinterpret_cast<char*>(payload), 8);
        integer_ = loadLittle<std::int64_t>(payload);
        break;
      case TokenKind::Double:
        readPayload(reinterpret_cast<char*>(payload), 8);
        double_ = std::bit_cast<double>(loadLittle<std::uint64_t>(payload));
        break;
      case TokenKind::BlobLz4:
      case TokenKind::BlobEnd:
        if (version_ < 2) throw FileError("File is corrupted: wrong value type");
        break;
      case TokenKind::BlobZstd:
        if (version_ < 3) throw FileError("File is corrupted: wrong value type");
        break;
      default:
        throw FileError("File is corrupted: wrong value type");
    }
    kind_ = kind;
    return;
  }
}

void BinaryReader::expect(bool matches, const char* name) const {
  if (!matches) {
    throw FileError(std::string("Unexpected token. Token expected: '") + name +
                    "', token id in cache : " + std::to_string(static_cast<int>(kind_)));
  }
}

bool BinaryReader::isMapBegin() const { return kind_ == TokenKind::MapBegin; }
bool BinaryReader::isMapEnd() const { return kind_ == TokenKind::MapEnd; }

bool BinaryReader::isValue() const {
  if (kind_ == kBrokenToken) return false;
  switch (kind_) {
    case TokenKind::End:
    case TokenKind::MapBegin:
    case TokenKind::MapEnd:
    case TokenKind::PropertyLiteral:
    case TokenKind::PropertyId:
    case TokenKind::BlobLz4:
    case TokenKind::BlobZstd:
      return false;
    default:
      return true;
  }
}

bool BinaryReader::isProperty(const std::string& name) const { return isProperty() && text_ == name; }
bool BinaryReader::isProperty() const {
  return kind_ == TokenKind::PropertyLiteral || kind_ == TokenKind::PropertyId;
}
bool BinaryReader::isDouble() const { return kind_ == TokenKind::Double; }
bool BinaryReader::isChar() const {
  return isIntegerToken(kind_) && integer_ >= std::numeric_limits<std::int8_t>::min() &&
         integer_ <= std::numeric_limits<std::int8_t>::max();
}
bool BinaryReader::isInt() const {
  return isIntegerToken(kind_) && integer_ >= std::numeric_limits<std::int32_t>::min() &&
         integer_ <= std::numeric_limits<std::int32_t>::max();
}
bool BinaryReader::isLong() const { return isInt(); }
bool BinaryReader::isLongLong() const { return isIntegerToken(kind_); }
bool BinaryReader::isString() const { return kind_ == TokenKind::StringLiteral || kind_ == TokenKind::StringId; }
bool BinaryReader::isBool() const { return kind_ == TokenKind::False || kind_ == TokenKind::True; }
bool BinaryReader::isTrue() const { return kind_ == TokenKind::True; }
bool BinaryReader::isFalse() const { return kind_ == TokenKind::False; }
bool BinaryReader::isNil() const { return kind_ == TokenKind::Nil; }
bool BinaryReader::isBlob() const { return kind_ == TokenKind::BlobLz4 || kind_ == TokenKind::BlobZstd; }
bool BinaryReader::hasToken() const { return kind_ != TokenKind::End; }

void BinaryReader::readMapBegin() {
  expect(isMapBegin(), "open-map");
  nextToken();
}

void BinaryReader::readMapEnd() {
  expect(isMapEnd(), "end-map");
  nextToken();
}

void BinaryReader::skipValue() {
  expect(isValue(), "value");
  nextToken();
}

std::string BinaryReader::readProperty() {
  expect(isProperty(), "property");
  std::string name = std::move(text_);
  nextToken();
  return name;
}

void BinaryReader::readProperty(const std::string& expected) {
  expect(isProperty(), "property");
  if (text_ != expected) {
    throw FileError("Unexpected property. Expected property '" + expected + "'. Property found '" + text_ + "'");
  }
  nextToken();
}

std::string BinaryReader::readString() {
  expect(isString(), "string");
  std::string text = std::move(text_);
  nextToken();
  return text;
}

double BinaryReader::readDouble() {
  expect(isDouble(), "double");
  const double value = double_;
  nextToken();
  return value;
}

std::int8_t BinaryReader::readChar() {
  expect(isChar(), "char");
  const auto value = static_cast<std::int8_t>(integer_);
  nextToken();
  return value;
}

std::int32_t BinaryReader::readInt() {
  expect(isInt(), "int");
  const auto value = static_cast<std::int32_t>(integer_);
  nextToken();
  return value;
}

std::int32_t BinaryReader::readLong() {
  expect(isLong(), "long");
  const auto value = static_cast<std::int32_t>(integer_);
  nextToken();
  return value;
}

std::int64_t BinaryReader::readLongLong() {
  expect(isLongLong(), "long long");
  const std::int64_t value = integer_;
  nextToken();
  return value;
}

bool BinaryReader::readBool() {
  expect(isBool(), "bool");
  const bool value = isTrue();
  nextToken();
  return value;
}

void BinaryReader::readFalse() {
  expect(isFalse(), "false");
  nextToken();
}

void BinaryReader::readTrue() {
  expect(isTrue(), "true");
  nextToken();
}

void BinaryReader::readNil() {
  expect(isNil(), "nil");
  nextToken();
}

std::unique_ptr<BlobReader> BinaryReader::openBlob() {
  expect(isBlob(), "open-blob");
  if (!buffers_) buffers_ = std::make_unique<Buffers>();
  return std::make_unique<BinaryBlobReader>(*this, kind_ == TokenKind::BlobZstd ? BlobCodec::Zstd : BlobCodec::Lz4);
}

}  // namespace vorlan
