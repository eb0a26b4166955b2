// POSIX form of the byte streams: open, read, write and close on file
// descriptors, with strerror as the system text of a failure. System calls
// interrupted by a signal are retried.
#include "modeler/modules/ByteStreams.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"

namespace vorlan {

namespace {

// The path's bytes unchanged; a NUL byte would silently open a shorter name.
const char* checkedPath(const VString& path) {
  if (std::memchr(path.data(), '\0', path.byteLength()) != nullptr) throwIoError(EINVAL);
  // The pointer belongs to the string, so the path must stay alive while it is used.
  return path.data();
}

int openFile(const VString& path, int flags) {
  const char* name = checkedPath(path);
  int fd;
  do {
    // The mode 0666 matters only with O_CREAT and is narrowed by the process's umask; O_CLOEXEC
    // keeps the descriptor from being inherited by a program started through exec.
    fd = ::open(name, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throwIoError(errno);
  return fd;
}

// One read into the buffer's free space; advances it by the count.
std::int64_t readOnce(int fd, Buffer& target) {
  ssize_t n;
  do {
    n = ::read(fd, target.position(), target.remaining());
  } while (n < 0 && errno == EINTR);
  // A count of 0 is not an error. It means the end of the input, or that the buffer had no free
  // space, so callers need to make room before they take 0 as the end.
  if (n < 0) throwIoError(errno);
  target.advance(static_cast<std::size_t>(n));
  return n;
}

}  // namespace

void throwIoError(int error) {
  throw ModelerError(std::string("Error with I/O operation: ") + std::strerror(error));
}

// ---- Buffer ----

Buffer::Buffer(VClass* bufferClass, std::size_t capacity)
    : Reference(bufferClass), start_(new char[capacity]), position_(start_),
      limit_(start_ + capacity), end_(limit_), owned_(true) {
  // Paired with the release in the destructor.
  bufferClass->retain();
}

Buffer::Buffer(VClass* bufferClass, const char* first, const char* last)
    : Reference(bufferClass), start_(const_cast<char*>(first)), position_(start_),
      limit_(const_cast<char*>(last)), end_(limit_), owned_(false) {
  // This form borrows the bytes: they must outlive the buffer, and the destructor does not free
  // them. Position and limit span the whole range, so it is ready to be read from at once.
  bufferClass->retain();
}

Buffer::~Buffer() {
  if (owned_) delete[] start_;
  start_ = position_ = limit_ = end_ = nullptr;
  vclass()->release();
}

void Buffer::destroyObject(Reference* object) { delete static_cast<Buffer*>(object); }

void Buffer::advance(std::size_t n) noexcept {
  assert(n <= remaining());
  position_ += n;
}

// Switches from filling to draining. With capacity 8 and 5 bytes stored, position 5 and limit 8
// become position 0 and limit 5, so remaining() now counts the stored bytes.
void Buffer::flip() noexcept {
  limit_ = position_;
  position_ = start_;
}

// Switches back to filling but keeps what was not consumed. With capacity 8, position 3 and limit
// 5, the two pending bytes move to the start, position becomes 2 and limit 8. The ranges can
// overlap, hence memmove.
void Buffer::compact() noexcept {
  const std::size_t pending = remaining();
  if (pending != 0 && position_ != start_) std::memmove(start_, position_, pending);
  position_ = start_ + pending;
  limit_ = end_;
}

// Resets the marks only; the old bytes stay in memory until overwritten.
void Buffer::clear() noexcept {
  position_ = start_;
  limit_ = end_;
}

// ---- abstract streams ----

VInputStream::VInputStream(VClass* streamClass) : Reference(streamClass) { streamClass->retain(); }
VInputStream::~VInputStream() { vclass()->release(); }
void VInputStream::destroyObject(Reference* object) { delete static_cast<VInputStream*>(object); }

VOutputStream::VOutputStream(VClass* streamClass) : Reference(streamClass) {
  streamClass->retain();
}
VOutputStream::~VOutputStream() { vclass()->release(); }
void VOutputStream::destroyObject(Reference* object) {
  delete static_cast<VOutputStream*>(object);
}

// ---- files ----

VFileInputStream::VFileInputStream(VClass* streamClass, VString& path)
    : VInputStream(streamClass), path_(&path), fd_(openFile(path, O_RDONLY)) {}

VFileInputStream::~VFileInputStream() {
  if (fd_ >= 0) ::close(fd_);  // a failure here has nobody to report to
}

std::int64_t VFileInputStream::read(Buffer& target) {
  if (fd_ < 0) throw ModelerError("Input stream is closed.");
  return readOnce(fd_, target);
}

std::int64_t VFileInputStream::available() {
  if (fd_ < 0) throw ModelerError("Input stream is closed.");
  struct stat info;
  // Only a pipe reports a count. A regular file gives 0 even with data left, and so does a failed
  // query, so 0 does not mean the end of the input.
  if (::fstat(fd_, &info) != 0 || !S_ISFIFO(info.st_mode)) return 0;
  int waiting = 0;
  if (::ioctl(fd_, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

void VFileInputStream::close() {
  // Closing twice is harmless, and the descriptor is forgotten before the system call so that the
  // destructor cannot close it again after a failure.
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;  // Linux releases the descriptor even when close reports an error
  if (::close(fd) != 0) throwIoError(errno);
}

// Truncation happens on opening, before anything is written. If opening throws, this class's
// destructor does not run, but the base class's does and releases the stream class.
VFileOutputStream::VFileOutputStream(VClass* streamClass, VString& path, FileOutputMode mode)
    : VOutputStream(streamClass), path_(&path),
      fd_(openFile(path, mode == FileOutputMode::Append ? O_WRONLY | O_CREAT | O_APPEND
                                                        : O_WRONLY | O_CREAT | O_TRUNC)) {}

VFileOutputStream::~VFileOutputStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops until everything is written: if 10 bytes are pending and the first call takes 6, the next
// one offers the remaining 4. The source advances only once all of it is out.
std::int64_t VFileOutputStream::write(Buffer& source) {
  if (fd_ < 0) throw ModelerError("Output stream is closed.");
  const char* first = source.position();
  std::size_t left = source.remaining();
  while (left != 0) {  // a disk file takes everything in one call; a pipe may not
    const ssize_t n = ::write(fd_, first, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwIoError(errno);  // the source's position is left unchanged
    }
    first += n;
    left -= static_cast<std::size_t>(n);
  }
  const std::size_t written = static_cast<std::size_t>(first - source.position());
  source.advance(written);
  return static_cast<std::int64_t>(written);
}

void VFileOutputStream::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throwIoError(errno);
}

// ---- console ----

VConsoleInputStream::VConsoleInputStream(VClass* streamClass, int fd)
    : VInputStream(streamClass), fd_(fd) {}

std::int64_t VConsoleInputStream::read(Buffer& target) { return readOnce(fd_, target); }

VConsoleOutputStream::VConsoleOutputStream(VClass* streamClass, std::FILE* stream)
    : VOutputStream(streamClass), stream_(stream) {}

std::int64_t VConsoleOutputStream::write(Buffer& source) {
  // A short count is returned rather than thrown, and the source moves by just that much. The
  // flush makes the output appear at once instead of waiting in the C library's buffer.
  const std::size_t n = std::fwrite(source.position(), 1, source.remaining(), stream_);
  source.advance(n);
  std::fflush(stream_);
  return static_cast<std::int64_t>(n);
}

// The FILE was passed in by the caller, so it is flushed but stays open.
void VConsoleOutputStream::close() { std::fflush(stream_); }

// ---- memory ----

VMemoryInputStream::VMemoryInputStream(VClass* streamClass, VClass* bufferClass,
                                       const char* first, const char* last)
    : VInputStream(streamClass), source_(bufferClass, first, last) {}

std::int64_t VMemoryInputStream::read(Buffer& target) {
  // The smaller side limits the copy: with 4 bytes free and 10 left, 4 are copied and 6 wait for
  // the next call. An exhausted source gives 0.
  const std::size_t n = std::min(target.remaining(), source_.remaining());
  // The test avoids calling memcpy with pointers that may be null when the range is empty.
  if (n != 0) std::memcpy(target.position(), source_.position(), n);
  target.advance(n);
  source_.advance(n);
  return static_cast<std::int64_t>(n);
}

}  // namespace vorlan
