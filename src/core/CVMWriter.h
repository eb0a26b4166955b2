// The token-stream writer every structured document is written through.
//
// A document is one top-level map; a map is a sequence of entries, each a
// property (a name) followed by its value, or a bare value (maps of bare
// values serve as arrays). Values are maps, integers, doubles, booleans, nil,
// strings and, where the encoding supports them, blobs of bulk items.
// Document code is written once against this interface; the binary and text
// encodings implement it. A writer is created on a byte stream owned by the
// caller and never closes it. Every failure is a FileError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vorlan {

// The byte-level view of one blob while it is written. Items are stored
// little-endian at offsets that are multiples of their size (the gaps are
// zero bytes). The blob ends when it is closed; destroying an open writer
// closes it (a failure there is lost: call close() to see it). Writing after
// close() throws FileError.
class BlobWriter {
public:
  virtual ~BlobWriter() = default;

  virtual void writeByte(std::uint8_t value) = 0;
  virtual void writeInt32(std::int32_t value) = 0;  // aligned to 4
  virtual void writeInt64(std::int64_t value) = 0;  // aligned to 8
  virtual void writeDouble(double value) = 0;       // aligned to 8
  virtual void close() = 0;
};

class CVMWriter {
public:
  virtual ~CVMWriter() = default;

  // Opens a map: the top-level map, the value of the pending property or a
  // bare value of the enclosing map.
  virtual void beginMap() = 0;
  // Closes the innermost open map.
  virtual void endMap() = 0;
  // Register a string value or a property name in the writer's cache and
  // return its id, valid only with this writer, for writeStringId and
  // writeProperty respectively.
  virtual std::int32_t declareString(const std::string& text) = 0;
  virtual std::int32_t declareProperty(const std::string& name) = 0;
  // Writes the property whose name was declared with `id`.
  virtual void writeProperty(std::int32_t id) = 0;
  virtual void writeBool(bool value) = 0;
  virtual void writeDouble(double value) = 0;
  virtual void writeLongLong(std::int64_t value) = 0;
  // These three sign-extend and write as writeLongLong.
  virtual void writeInt(std::int32_t value) = 0;
  virtual void writeLong(std::int32_t value) = 0;
  virtual void writeChar(std::int8_t value) = 0;
  // Builds a string and calls the overload below. Implementations that
  // override the other overload add `using CVMWriter::writeString;`.
  virtual void writeString(const char* text);
  // A string value written in full.
  virtual void writeString(const std::string& text) = 0;
  // The string value declared with `id`.
  virtual void writeStringId(std::int32_t id) = 0;
  virtual void writeTrue() = 0;
  virtual void writeFalse() = 0;
  virtual void writeNil() = 0;
  // Starts a blob value; it must be closed before the next token is written.
  // Throws FileError where supportsBlob() is false.
  virtual std::unique_ptr<BlobWriter> openBlob() = 0;
  virtual bool supportsBlob() const = 0;
};

// Declares a property name and writes it.
inline void writePropertyName(CVMWriter& writer, const std::string& name) {
  writer.writeProperty(writer.declareProperty(name));
}

}  // namespace vorlan
