// Text writers: modeler values and internal text (UTF-8) turned into output,
// either a String in memory or the bytes of a charset on a byte stream.
//
// Every writer collects text in an embedded character Buffer of 65,536 bytes
// (write mode) and hands it on in bulk: a string writer appends it to its
// accumulated text, a stream writer encodes it into a byte Buffer of the same
// size and writes that to its VOutputStream. Writes are byte ranges, so a
// multi-byte character may be cut by the end of the character buffer; the
// encoder leaves such a tail unconsumed, compaction moves it to the front
// and the next write completes it, so only whole characters are encoded.
//
// Writers are counted modeler objects with virtual operations: the Reference
// header follows the virtual-table pointer and counts the class the writer
// is built with (the io module's class of the writer kind). The class's
// operations are destroyNativeObject<VWriter> (destroy, a virtual delete),
// nativeIsResource<VWriter> (enter) and nativeCloseResource<VWriter> (exit),
// from modules/NativeBinding.h; the modeler's native-resource cleanup closes
// writers through exit. The embedded buffers keep count 0 and count the
// writer's class too.
//
// After close the character buffer has no free space, so the next write of
// any kind runs flush: a closed stream writer raises "Stream closed" on every
// later write, a string writer simply continues.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/Charsets.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class StringBuilder;
class VClass;
class VString;

// The abstract writer (the io class "Writer").
class VWriter : public Reference {
public:
  explicit VWriter(VClass* writerClass);
  virtual ~VWriter();
  VWriter(const VWriter&) = delete;
  VWriter& operator=(const VWriter&) = delete;

  // Encodes and writes out everything pending; the writer is closed
  // afterwards. A second close of a stream writer does nothing.
  virtual void close() = 0;
  virtual bool isResource() = 0;
  // close, then true.
  virtual bool closeResource() = 0;
  // Encodes the whole characters pending and writes them out.
  virtual void flush() = 0;
  // Writes a line feed.
  virtual void newLine() = 0;
  // Internal text [first, last).
  virtual void writeChars(const char* first, const char* last) = 0;
  virtual void writeCString(const char* text) = 0;
  virtual void writeString(const VString& text) = 0;
  // "true" or "false".
  virtual void printBool(bool value) = 0;
  // Decimal, '-' first for a negative value.
  virtual void printInt(std::int64_t value) = 0;
  // "nan", "-nan", "inf", "-inf", or the "%.15g" form.
  virtual void printDouble(double value) = 0;
  // Encodes the pending characters, then the caller's characters
  // [position, limit) directly (advancing its position; an unfinished
  // trailing character stays there). Writes nothing out.
  virtual void writeBuffer(Buffer& chars) = 0;
  virtual void writeBuilder(const StringBuilder& builder) = 0;
  // Each value in turn, without separator: nil "nil", booleans, integers and
  // doubles as above, Strings raw (no quotes), other objects by their text
  // form (valueToString).
  virtual void print(const Value* values, std::int64_t count) = 0;
  // print, then newLine.
  virtual void println(const Value* values, std::int64_t count) = 0;
};

// The buffered writer every concrete writer derives from: implements every
// operation over the character buffer and leaves the destination to
// encodeChars and writeOut.
class VAbstractWriter : public VWriter {
public:
  explicit VAbstractWriter(VClass* writerClass);
  ~VAbstractWriter() override;

  void close() override;
  bool isResource() override { return true; }
  bool closeResource() override;
  void flush() override;
  void newLine() override;
  void writeChars(const char* first, const char* last) override;
  void writeCString(const char* text) override;
  void writeString(const VString& text) override;
  void printBool(bool value) override;
  void printInt(std::int64_t value) override;
  void printDouble(double value) override;
  void writeBuffer(Buffer& chars) override;
  void writeBuilder(const StringBuilder& builder) override;
  void print(const Value* values, std::int64_t count) override;
  void println(const Value* values, std::int64_t count) override;

  // The characters written and not yet encoded are [start, position).
  const Buffer& characters() const noexcept { return chars_; }

protected:
  // Consumes characters of `chars` from its position towards its limit
  // (an unfinished trailing character may stay unless endOfInput).
  virtual void encodeChars(Buffer& chars, bool endOfInput) = 0;
  // Hands the encoded output to the destination.
  virtual void writeOut() = 0;

  // One byte; flushes first when the buffer has no free space.
  void putChar(char c);
  // No free space left (the state after close).
  void closeCharacters() noexcept;
  // Encodes the characters pending in the buffer; the buffer is back in
  // write mode afterwards, also when encoding fails.
  void encodePending(bool endOfInput);

  Buffer chars_;  // write mode; embedded, count 0
};

// Accumulates internal text in memory; no charset involved.
class VStringWriter final : public VAbstractWriter {
public:
  explicit VStringWriter(VClass* writerClass);

  // The text accumulated by the flushes so far: [start, position) of this
  // buffer (read it after flush).
  const Buffer& accumulated() const noexcept { return *text_; }
  // Flushes, then the whole text written so far.
  std::string_view text();

protected:
  void encodeChars(Buffer& chars, bool endOfInput) override;
  void writeOut() override {}

private:
  std::unique_ptr<Buffer> text_;  // starts at the standard capacity, doubles as needed
};

// Encodes with a charset encoder onto a byte stream.
class VStreamWriter : public VAbstractWriter {
public:
  // Takes a reference to `stream` and owns `encoder` (not null). When `registered`,
  // the writer is a native resource of kind 1 of the class's modeler until
  // it is closed (files the io module opens; not the console streams).
  VStreamWriter(VClass* writerClass, VOutputStream& stream,
                std::unique_ptr<VCharsetEncoder> encoder, bool registered);
  // Closes (errors are dropped: nobody is left to report them to).
  ~VStreamWriter() override;

  // Nothing once closed; otherwise unregisters, encodes everything pending
  // (an unfinished trailing character is dropped), writes it out, closes
  // the stream and drops it.
  void close() override;

  bool isOpen() const noexcept { return static_cast<bool>(stream_); }
  // Null once closed.
  VOutputStream* stream() const noexcept { return stream_.get(); }
  VCharsetEncoder& encoder() const noexcept { return *encoder_; }

protected:
  // Encodes into the byte buffer, writing it out whenever it is full.
  void encodeChars(Buffer& chars, bool endOfInput) override;
  // One write of the byte buffer to the stream; the bytes the stream did
  // not take stay for the next time. Raises "Stream closed" once closed.
  void writeOut() override;

private:
  RefPtr<VOutputStream> stream_;  // null once closed
  std::unique_ptr<VCharsetEncoder> encoder_;
  Buffer bytes_;  // write mode; embedded, count 0
  bool registered_;
};

// A writer that flushes after every operation (standard output and standard
// error): T's operation, then flush. close, flush and writeBuilder are T's.
// println flushes after the values, after the line break and at the end.
template <class T>
class VAutoFlushWriter final : public T {
public:
  template <class... Args>
  explicit VAutoFlushWriter(Args&&... args) : T(std::forward<Args>(args)...) {}

  void newLine() override {
    T::newLine();
    this->flush();
  }
  void writeChars(const char* first, const char* last) override {
    T::writeChars(first, last);
    this->flush();
  }
  void writeCString(const char* text) override {
    T::writeCString(text);
    this->flush();
  }
  void writeString(const VString& text) override {
    T::writeString(text);
    this->flush();
  }
  void printBool(bool value) override {
    T::printBool(value);
    this->flush();
  }
  void printInt(std::int64_t value) override {
    T::printInt(value);
    this->flush();
  }
  void printDouble(double value) override {
    T::printDouble(value);
    this->flush();
  }
  void writeBuffer(Buffer& chars) override {
    T::writeBuffer(chars);
    this->flush();
  }
  void print(const Value* values, std::int64_t count) override {
    T::print(values, count);
    this->flush();
  }
  void println(const Value* values, std::int64_t count) override {
    T::println(values, count);
    this->flush();
  }
};

extern template class VAutoFlushWriter<VStreamWriter>;

}  // namespace vorlan
