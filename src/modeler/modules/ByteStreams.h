// Buffers and byte streams: the byte level of the modeler's text input and
// output. A Buffer is the one byte buffer every layer of the text stack
// exchanges; VInputStream and VOutputStream are the abstract byte streams,
// with file, console and memory forms. Every transfer is bulk: one stream
// operation moves as much as the Buffer allows.
//
// Streams and buffers are counted modeler objects. A stream keeps its
// Reference header right after its virtual-table pointer; the destroy
// operation of its class is destroyObject (a virtual delete). Every object
// counts the class it is built with and drops it on destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "modeler/runtime/VString.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VClass;

// Raises ModelerError "Error with I/O operation: " followed by the system
// text of `error` (strerror).
[[noreturn]] void throwIoError(int error);

// A byte buffer over [start, capacity end). Invariant:
// start <= position <= limit <= capacity end. Write mode: the free space is
// [position, limit) with limit = capacity end. Read mode: the pending bytes
// are [position, limit).
class Buffer : public Reference {
public:
  static constexpr std::size_t kStandardCapacity = 65536;

  // An owned array of `capacity` bytes in write mode.
  Buffer(VClass* bufferClass, std::size_t capacity);
  // Read mode over bytes that belong to another object, which must outlive
  // the Buffer; the Buffer never writes them.
  Buffer(VClass* bufferClass, const char* first, const char* last);
  ~Buffer();
  // The class's destroy operation.
  static void destroyObject(Reference* object);

  char* start() const noexcept { return start_; }
  char* position() const noexcept { return position_; }
  char* limit() const noexcept { return limit_; }
  char* capacityEnd() const noexcept { return end_; }
  bool owned() const noexcept { return owned_; }
  // limit - position: the free space (write mode) or the pending bytes (read mode).
  std::size_t remaining() const noexcept { return static_cast<std::size_t>(limit_ - position_); }
  // Moves the position by n bytes; n <= remaining().
  void advance(std::size_t n) noexcept;

  // limit = position, position = start.
  void flip() noexcept;
  // Moves [position, limit) to start, position = start + count, limit = capacity end.
  void compact() noexcept;
  // position = start, limit = capacity end.
  void clear() noexcept;

private:
  char* start_;
  char* position_;
  char* limit_;
  char* end_;
  bool owned_;
};

class VInputStream : public Reference {
public:
  explicit VInputStream(VClass* streamClass);
  virtual ~VInputStream();
  VInputStream(const VInputStream&) = delete;
  VInputStream& operator=(const VInputStream&) = delete;
  static void destroyObject(Reference* object);

  // Fills the target from its position towards its limit and advances its
  // position by the count returned; 0 means end of input.
  virtual std::int64_t read(Buffer& target) = 0;
  // Bytes that can be read without blocking.
  virtual std::int64_t available() = 0;
  virtual void close() = 0;
};

class VOutputStream : public Reference {
public:
  explicit VOutputStream(VClass* streamClass);
  virtual ~VOutputStream();
  VOutputStream(const VOutputStream&) = delete;
  VOutputStream& operator=(const VOutputStream&) = delete;
  static void destroyObject(Reference* object);

  // Writes the source's bytes [position, limit) and advances its position by
  // the count written (returned).
  virtual std::int64_t write(Buffer& source) = 0;
  virtual void close() = 0;
};

// A file opened for reading. Open from construction until close (idempotent);
// a path with a NUL byte or a failed open raises the I/O error and builds
// nothing. available() is the bytes waiting in a pipe, 0 for other files.
class VFileInputStream final : public VInputStream {
public:
  VFileInputStream(VClass* streamClass, VString& path);
  ~VFileInputStream() override;

  std::int64_t read(Buffer& target) override;
  std::int64_t available() override;
  void close() override;
  bool isOpen() const noexcept { return fd_ >= 0; }
  const VString& path() const noexcept { return *path_; }

private:
  RefPtr<VString> path_;
  int fd_;  // -1 once closed
};

enum class FileOutputMode { Truncate = 0, Append = 1 };

// A file opened for writing: Truncate creates or empties it, Append creates
// it or keeps its content and writes at its end.
class VFileOutputStream final : public VOutputStream {
public:
  VFileOutputStream(VClass* streamClass, VString& path, FileOutputMode mode);
  ~VFileOutputStream() override;

  std::int64_t write(Buffer& source) override;
  void close() override;
  bool isOpen() const noexcept { return fd_ >= 0; }
  const VString& path() const noexcept { return *path_; }

private:
  RefPtr<VString> path_;
  int fd_;  // -1 once closed
};

// Standard input (or the descriptor given). A read returns what one system
// read delivers: at least one byte unless at end of input, so a line typed
// on a terminal is returned as soon as it is complete.
class VConsoleInputStream final : public VInputStream {
public:
  explicit VConsoleInputStream(VClass* streamClass, int fd = 0);

  std::int64_t read(Buffer& target) override;
  std::int64_t available() override { return 0; }
  void close() override {}

private:
  int fd_;
};

// Standard output or standard error: every write puts all pending bytes into
// the stream and flushes it; close only flushes (the stream stays open).
class VConsoleOutputStream final : public VOutputStream {
public:
  VConsoleOutputStream(VClass* streamClass, std::FILE* stream);

  std::int64_t write(Buffer& source) override;
  void close() override;

private:
  std::FILE* stream_;
};

// Reads the bytes [first, last) of another object, which must outlive the
// stream.
class VMemoryInputStream final : public VInputStream {
public:
  VMemoryInputStream(VClass* streamClass, VClass* bufferClass, const char* first,
                     const char* last);

  std::int64_t read(Buffer& target) override;
  std::int64_t available() override { return static_cast<std::int64_t>(source_.remaining()); }
  void close() override {}

private:
  Buffer source_;  // read mode, embedded: count 0, lives with the stream
};

}  // namespace vorlan
