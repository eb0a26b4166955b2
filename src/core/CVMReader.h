// The token-stream reader every structured document is read through.
//
// The reader stands on a current token (see TokenKind). The tests (is...)
// inspect it and never consume; the reads check their expectation, take the
// value and advance, and throw FileError naming the expected token when the
// current one does not match, leaving the reader on it. Integers are held as
// int64 whatever their width in the input: isChar, isInt and isLong compare
// the value with their range, and readChar, readInt and readLong return its
// low 8 or 32 bits. A reader checks the format header and reads the first
// token when it is constructed; after the top-level map's end hasToken() is
// false. Readers are created on a byte stream owned by the caller and never
// close it.
//
// Calling pattern of document code: readMapBegin(); while (!isMapEnd()) {
// test isProperty(name) for each known name, on a match readProperty() and
// read the value, otherwise skip(); } readMapEnd().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vorlan {

// The byte-level view of one blob while it is read: the reads matching
// BlobWriter's writes. close() drops what was not read and advances the
// document reader past the blob; destroying an open reader closes it (a
// failure there leaves the document reader on a token no read accepts).
// Failures are FileError.
class BlobReader {
public:
  virtual ~BlobReader() = default;

  virtual std::uint8_t readByte() = 0;
  virtual std::int32_t readInt32() = 0;  // aligned to 4
  virtual std::int64_t readInt64() = 0;  // aligned to 8
  virtual double readDouble() = 0;       // aligned to 8
  virtual void close() = 0;
};

class CVMReader {
public:
  virtual ~CVMReader() = default;

  // Discards the current item: a property and its value, a value, a whole
  // map (blobs inside it included) or a blob. Throws FileError "Cannot
  // discard an invalid token" on a map end, at the end of input, or when the
  // input ends inside the discarded map.
  virtual void skip();
  // Throws FileError "EOF is expected but a token was found." when a token
  // is left.
  virtual void expectEnd();

  virtual bool isMapBegin() const = 0;
  virtual bool isMapEnd() const = 0;
  // A token is left and it is no map begin or end, no property, no blob.
  virtual bool isValue() const = 0;
  // A property whose name equals `name`.
  virtual bool isProperty(const std::string& name) const = 0;
  virtual bool isProperty() const = 0;
  virtual bool isDouble() const = 0;  // an integer is no double
  virtual bool isChar() const = 0;    // an integer in [-128, 127]
  virtual bool isInt() const = 0;     // an integer in the int32 range
  virtual bool isLong() const = 0;    // same as isInt
  virtual bool isLongLong() const = 0;
  virtual bool isString() const = 0;
  virtual bool isBool() const = 0;
  virtual bool isTrue() const = 0;
  virtual bool isFalse() const = 0;
  virtual bool isNil() const = 0;
  virtual bool isBlob() const = 0;
  virtual bool hasToken() const = 0;

  virtual void readMapBegin() = 0;
  virtual void readMapEnd() = 0;
  virtual void skipValue() = 0;
  // Any property; returns its name.
  virtual std::string readProperty() = 0;
  // A property with exactly the name `expected`.
  virtual void readProperty(const std::string& expected) = 0;
  virtual std::string readString() = 0;
  virtual double readDouble() = 0;
  virtual std::int8_t readChar() = 0;
  virtual std::int32_t readInt() = 0;
  virtual std::int32_t readLong() = 0;
  virtual std::int64_t readLongLong() = 0;
  // Returns whether the token was true.
  virtual bool readBool() = 0;
  virtual void readFalse() = 0;
  virtual void readTrue() = 0;
  virtual void readNil() = 0;
  // On a blob start: the blob's reader, which must be closed (or destroyed)
  // before the next token of the document is read.
  virtual std::unique_ptr<BlobReader> openBlob() = 0;
};

}  // namespace vorlan
