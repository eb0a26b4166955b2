// A token writer that keeps the bytes of every blob written through it, laid
// out as the blob contract says (little-endian items at offsets that are
// multiples of their size, zero gaps), and optionally copies each closed
// blob to a stream. Tokens other than blobs are not expected in a DFF dump:
// they throw.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/CVMWriter.h"
#include "core/Errors.h"

namespace vorlan {
namespace recording_token_writer {

struct RecordedBlob {
  std::string bytes;
  bool closed = false;
};

class RecordingBlobWriter final : public BlobWriter {
public:
  RecordingBlobWriter(RecordedBlob& blob, std::ostream* copy) : blob_(blob), copy_(copy) {}
  ~RecordingBlobWriter() override {
    if (!blob_.closed) close();
  }

  void writeByte(std::uint8_t value) override { put(value, 1); }
  void writeInt32(std::int32_t value) override { put(static_cast<std::uint32_t>(value), 4); }
  void writeInt64(std::int64_t value) override { put(static_cast<std::uint64_t>(value), 8); }
  void writeDouble(double value) override {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put(bits, 8);
  }
  void close() override {
    blob_.closed = true;
    if (copy_ != nullptr) copy_->write(blob_.bytes.data(), static_cast<std::streamsize>(blob_.bytes.size()));
  }

private:
  void put(std::uint64_t value, std::size_t size) {
    if (blob_.closed) throw FileError("write after close");
    while (blob_.bytes.size() % size != 0) blob_.bytes.push_back('\0');
    for (std::size_t i = 0; i < size; ++i) blob_.bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }

  RecordedBlob& blob_;
  std::ostream* copy_;
};

class RecordingTokenWriter final : public CVMWriter {
public:
  explicit RecordingTokenWriter(bool blobs = true, std::ostream* copy = nullptr) : blobs_(blobs), copy_(copy) {}

  std::deque<RecordedBlob> blobs;  // a deque: an open blob never moves

  std::unique_ptr<BlobWriter> openBlob() override {
    if (!blobs_) throw FileError("Blob not supported");
    blobs.emplace_back();
    return std::make_unique<RecordingBlobWriter>(blobs.back(), copy_);
  }
  bool supportsBlob() const override { return blobs_; }

  void beginMap() override { unexpected(); }
  void endMap() override { unexpected(); }
  std::int32_t declareString(const std::string&) override { return unexpected(); }
  std::int32_t declareProperty(const std::string&) override { return unexpected(); }
  void writeProperty(std::int32_t) override { unexpected(); }
  void writeBool(bool) override { unexpected(); }
  void writeDouble(double) override { unexpected(); }
  void writeLongLong(std::int64_t) override { unexpected(); }
  void writeInt(std::int32_t) override { unexpected(); }
  void writeLong(std::int32_t) override { unexpected(); }
  void writeChar(std::int8_t) override { unexpected(); }
  using CVMWriter::writeString;
  void writeString(const std::string&) override { unexpected(); }
  void writeStringId(std::int32_t) override { unexpected(); }
  void writeTrue() override { unexpected(); }
  void writeFalse() override { unexpected(); }
  void writeNil() override { unexpected(); }

private:
  static std::int32_t unexpected() { throw std::logic_error("the DFF dump writes blobs only"); }

  bool blobs_;
  std::ostream* copy_;
};

// The expected bytes of a blob, appended item by item with the same layout.
class BlobBytes {
public:
  BlobBytes& byte(std::uint8_t value) { return put(value, 1); }
  BlobBytes& int16(std::uint16_t value) { return put(value, 2); }
  BlobBytes& int32(std::uint32_t value) { return put(value, 4); }
  BlobBytes& int64(std::uint64_t value) { return put(value, 8); }
  BlobBytes& real(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return put(bits, 8);
  }
  const std::string& bytes() const { return bytes_; }

private:
  BlobBytes& put(std::uint64_t value, std::size_t size) {
    while (bytes_.size() % size != 0) bytes_.push_back('\0');
    for (std::size_t i = 0; i < size; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string bytes_;
};

}  // namespace recording_token_writer
}  // namespace vorlan
