// Standard streams over zlib's gzip file layer.
//
// GzipStreamBuf moves bytes between a std::streambuf and one gzip file
// opened with gzopen: mode "rb" for reading (zlib passes a file that is not
// compressed through unchanged) and "wb6" for writing (gzip, level 6). It
// works in blocks: reads refill up to kDataSize bytes per zlib call and keep
// the last kPutBack characters for putback; writes collect up to
// kDataSize + kPutBack - 1 bytes before handing them to zlib, one byte of
// the buffer being kept free so that overflow can always store the
// character it is given.
//
// Failures: open throws FileError; overflow and sync report a refused write
// the standard way (end of file, -1), which sets the owning stream's
// badbit; close says whether everything reached the file. The destructor
// closes and ignores errors, so a caller that cares calls close itself.
// A compressed file that is damaged (its data does not inflate, or the
// length and CRC of its trailer do not match it) or cut short ends the
// input early, the standard way, and marks the buffer damaged; zlib checks
// the trailer only after the last data byte, so only a reader that reaches
// the end of the file learns that the data it took is sound.
#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

struct gzFile_s;

namespace vorlan {

class GzipStreamBuf : public std::streambuf {
public:
  static constexpr std::size_t kPutBack = 4;
  static constexpr std::size_t kDataSize = 130044;

  GzipStreamBuf();
  ~GzipStreamBuf() override;
  GzipStreamBuf(const GzipStreamBuf&) = delete;
  GzipStreamBuf& operator=(const GzipStreamBuf&) = delete;

  // Closes the file open before (FileError "Error while closing file ["
  // previous path "]" when that fails), then opens `path` for reading
  // (std::ios_base::in) or writing (std::ios_base::out); the binary bit is
  // ignored. FileError "This mode is not supported." for a mode with the
  // at-end or append bit or with both directions, "Cannot open file [" path
  // "]" when zlib cannot open the file.
  void open(const std::string& path, std::ios_base::openmode mode);
  // Writes the pending output and closes the file. True when every byte
  // was accepted and the close succeeded (zlib's close writes the rest of
  // the compressed data); after a failure, error() holds the errno seen
  // (0 when zlib gave none). Closing a buffer that is not open is true.
  bool close();
  bool isOpen() const noexcept { return open_; }
  // The input ended early: the compressed file is truncated or corrupt.
  bool damaged() const noexcept { return damaged_; }
  const std::string& path() const noexcept { return path_; }
  int error() const noexcept { return error_; }

protected:
  int_type overflow(int_type c) override;
  int_type underflow() override;
  int sync() override;

private:
  // Hands the pending output to zlib; false when zlib did not take it all.
  bool flushPut();

  gzFile_s* file_ = nullptr;
  bool open_ = false;
  std::ios_base::openmode mode_{};
  std::string path_;
  int error_ = 0;
  bool damaged_ = false;
  std::array<char, kPutBack + kDataSize> buffer_{};
};

class InputGzipStream : public std::istream {
public:
  InputGzipStream() : std::istream(&buffer_) {}
  // Opens for reading; open's FileErrors pass.
  void open(const std::string& path) { buffer_.open(path, std::ios_base::in | std::ios_base::binary); }
  GzipStreamBuf& buffer() noexcept { return buffer_; }

private:
  GzipStreamBuf buffer_;
};

// Reads the compressed file at `path` through to its end, checking its data
// and its trailer: FileError "Cannot open file [" path "]" when it cannot be
// opened, compressedFileDamaged(path) when it is truncated or corrupt. A
// file that is not compressed passes (zlib reads it as it is).
void checkGzipFile(const std::string& path);
// The FileError text of a truncated or corrupt compressed file.
std::string compressedFileDamaged(const std::string& path);

class OutputGzipStream : public std::ostream {
public:
  OutputGzipStream() : std::ostream(&buffer_) {}
  // Opens for writing; open's FileErrors pass.
  void open(const std::string& path) { buffer_.open(path, std::ios_base::out | std::ios_base::binary); }
  GzipStreamBuf& buffer() noexcept { return buffer_; }

private:
  GzipStreamBuf buffer_;
};

}  // namespace vorlan
