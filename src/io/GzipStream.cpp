#include "io/GzipStream.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/Errors.h"

namespace vorlan {

namespace {

// zlib's errno after a failed call, 0 when the failure was zlib's own.
int zlibErrno(gzFile file) {
  int code = Z_OK;
  gzerror(file, &code);
  return code == Z_ERRNO ? errno : 0;
}

}  // namespace

GzipStreamBuf::GzipStreamBuf() {
  char* data = buffer_.data() + kPutBack;
  setg(data, data, data);
  setp(buffer_.data(), buffer_.data() + buffer_.size() - 1);
}

GzipStreamBuf::~GzipStreamBuf() {
  if (open_) close();
}

void GzipStreamBuf::open(const std::string& path, std::ios_base::openmode mode) {
  if (open_ && !close()) throw FileError("Error while closing file [" + path_ + "]");
  mode_ = mode;
  path_ = path;
  const bool in = (mode & std::ios_base::in) != 0;
  const bool out = (mode & std::ios_base::out) != 0;
  if ((mode & (std::ios_base::ate | std::ios_base::app)) != 0 || (in && out)) {
    throw FileError("This mode is not supported.");
  }
  file_ = gzopen(path.c_str(), in ? "rb" : "wb6");
  if (file_ == nullptr) throw FileError("Cannot open file [" + path + "]");
  open_ = true;
  error_ = 0;
  damaged_ = false;
  char* data = buffer_.data() + kPutBack;
  setg(data, data, data);
  // Only an output file has a put area: bytes put into a reading buffer
  // go through overflow, which refuses them.
  if (out) {
    setp(buffer_.data(), buffer_.data() + buffer_.size() - 1);
  } else {
    setp(nullptr, nullptr);
  }
}

bool GzipStreamBuf::close() {
  if (!open_) return true;
  bool ok = pptr() == pbase() || flushPut();
  errno = 0;
  const int closed = gzclose(file_);
  if (closed != Z_OK && ok) {
    ok = false;
    error_ = closed == Z_ERRNO ? errno : 0;
  }
  file_ = nullptr;
  open_ = false;
  return ok;
}

bool GzipStreamBuf::flushPut() {
  const std::ptrdiff_t pending = pptr() - pbase();
  errno = 0;
  const int written = gzwrite(file_, pbase(), static_cast<unsigned>(pending));
  if (written != pending) {
    error_ = zlibErrno(file_);
    return false;
  }
  pbump(static_cast<int>(-pending));
  return true;
}

GzipStreamBuf::int_type GzipStreamBuf::overflow(int_type c) {
  if (!open_ || (mode_ & std::ios_base::out) == 0) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  if (!flushPut()) return traits_type::eof();
  return traits_type::eq_int_type(c, traits_type::eof()) ? traits_type::not_eof(c) : c;
}

GzipStreamBuf::int_type GzipStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!open_ || (mode_ & std::ios_base::in) == 0) return traits_type::eof();
  char* data = buffer_.data() + kPutBack;
  std::size_t kept = static_cast<std::size_t>(gptr() - eback());
  if (kept > kPutBack) kept = kPutBack;
  std::memmove(data - kept, gptr() - kept, kept);
  errno = 0;
  const int read = gzread(file_, data, static_cast<unsigned>(kDataSize));
  if (read <= 0) {
    // zlib answers a cut (the end of the file before the end of the data
    // and its trailer) with Z_BUF_ERROR and a read of 0, damaged data or a
    // trailer that does not match with Z_DATA_ERROR and -1.
    int code = Z_OK;
    gzerror(file_, &code);
    if (code == Z_BUF_ERROR || code == Z_DATA_ERROR) {
      damaged_ = true;
    } else if (read < 0) {
      error_ = zlibErrno(file_);
    }
    return traits_type::eof();
  }
  setg(data - kept, data, data + read);
  return traits_type::to_int_type(*gptr());
}

std::string compressedFileDamaged(const std::string& path) {
  return "The compressed file [" + path + "] is truncated or corrupt.";
}

void checkGzipFile(const std::string& path) {
  InputGzipStream in;
  in.open(path);
  in.ignore(std::numeric_limits<std::streamsize>::max());
  if (in.buffer().damaged()) throw FileError(compressedFileDamaged(path));
}

int GzipStreamBuf::sync() {
  if (pptr() > pbase() && !flushPut()) return -1;
  return 0;
}

}  // namespace vorlan
