/*
 * Loads and saves a solver by path: the extension selects a table entry whose reader or writer
 * does the conversion on a plain or gzip stream. A save runs its checks first, then writes into a
 * ReplacingFile, whose commit moves the finished temporary file over the target; an exception on
 * the way leaves the removal to its destructor. Plain output goes through DescriptorStreamBuf, so
 * that the errno of a failed write reaches the message. registerFileFormats hooks both operations
 * into the solver, with a new registry for each call.
 */
#include "io/FileFormats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <streambuf>
#include <utility>

#include "core/Errors.h"
#include "io/DotExporter.h"
#include "io/EnvironmentDocument.h"
#include "io/GzipStream.h"
#include "io/LpCreator.h"
#include "io/LpReader.h"
#include "io/MpsReader.h"
#include "io/ProgramExporter.h"
#include "io/SolutionTextFile.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/BSolver.h"
#include "solver/EnvironmentFiles.h"

namespace vorlan {

namespace {

constexpr const char* kGzipExtension = "gz";

std::string upperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool sameExtension(const std::string& a, const std::string& b) { return upperCase(a) == upperCase(b); }

std::string withReason(std::string message, int error) {
  if (error != 0) message += std::string(": ") + std::strerror(error);
  return message;
}

// An output buffer over a file descriptor that checks every write(2):
// overflow and sync report a refused or short write the standard way, and
// error() keeps the errno of the first failure.
class DescriptorStreamBuf : public std::streambuf {
public:
  static constexpr std::size_t kSize = 1 << 17;

  explicit DescriptorStreamBuf(int fd) : fd_(fd), buffer_(std::make_unique<char[]>(kSize)) {
    setp(buffer_.get(), buffer_.get() + kSize);
  }
  int error() const noexcept { return error_; }

protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return drain() ? 0 : -1; }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    // Large blocks skip the buffer.
    if (count < static_cast<std::streamsize>(kSize)) return std::streambuf::xsputn(data, count);
    // Bytes already buffered go out first, or the block would overtake them. Returning 0 makes the
    // owning ostream set badbit.
    if (!drain() || !writeAll(data, static_cast<std::size_t>(count))) return 0;
    return count;
  }

private:
  bool drain() {
    // The first error sticks: nothing is written after it, so the file gets no gap and error_
    // keeps the original cause.
    if (error_ != 0) return false;
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    if (!writeAll(pbase(), pending)) return false;
    setp(buffer_.get(), buffer_.get() + kSize);
    return true;
  }
  bool writeAll(const char* data, std::size_t size) {
    // write may take only part of the data: if 131072 bytes are offered and 100000 accepted, the
    // next round offers the remaining 31072. An interrupted call is repeated and does not count as
    // a failure.
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  // Borrowed: ReplacingFile opens and closes it.
  int fd_;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
};

// Where a save writes: a new file next to the target that replaces it only
// once complete. Until commit succeeds, destruction removes the temporary
// file and leaves the target alone.
class ReplacingFile {
public:
  ReplacingFile(const std::string& path, bool gzip) : path_(path), gzip_(gzip) {
    target_ = resolvedTarget(path);
    createTemporary();
    if (gzip_) {
      ::close(fd_);
      // The descriptor served only to create the file under an unused name, since the gzip stream
      // opens by path. With -1 nothing closes it a second time.
      fd_ = -1;
      gzipStream_ = std::make_unique<OutputGzipStream>();
      // A constructor that throws gets no destructor call, so the temporary file has to be removed
      // here.
      try {
        gzipStream_->open(temporary_);
      } catch (const FileError&) {
        ::unlink(temporary_.c_str());
        throw FileError("Cannot open file [" + path_ + "]");
      }
    } else {
      plainBuffer_ = std::make_unique<DescriptorStreamBuf>(fd_);
      plainStream_ = std::make_unique<std::ostream>(plainBuffer_.get());
    }
  }

  // Destroying the gzip stream closes its own file. The plain buffer does not flush when
  // destroyed, so its pending bytes are dropped along with the file. The descriptor is closed only
  // if commit has not already taken it.
  ~ReplacingFile() {
    if (committed_) return;
    gzipStream_.reset();
    plainStream_.reset();
    plainBuffer_.reset();
    if (fd_ >= 0) ::close(fd_);
    ::unlink(temporary_.c_str());
  }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  std::ostream& stream() { return gzip_ ? static_cast<std::ostream&>(*gzipStream_) : *plainStream_; }

  // Flushes, closes and syncs the temporary file, gives it the target's
  // permissions and renames it over the target.
  void commit() {
    std::ostream& out = stream();
    out.flush();
    if (gzip_) {
      // Closing writes the rest of the compressed data, so its result counts as much as the stream
      // state. If the stream has already failed, close is not called here and error() still holds
      // the earlier cause.
      if (!out || !gzipStream_->buffer().close()) fail(gzipStream_->buffer().error());
      syncToDisk();
    } else {
      if (!out) fail(plainBuffer_->error());
      // The data must be on disk before the rename; otherwise a crash could leave the target's
      // name on a file with missing content.
      if (::fsync(fd_) != 0) fail(errno);
      // fd_ is given up before the result of close is checked, so a failing close is not followed
      // by a second one in the destructor.
      const int fd = std::exchange(fd_, -1);
      if (::close(fd) != 0) fail(errno);
    }
    // Done before the rename, so the target's name never shows the temporary file's mode.
    keepTargetPermissions();
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
      throw FileError(withReason("Cannot replace file [" + path_ + "]", errno));
    }
    committed_ = true;
  }

private:
  // A symbolic link is followed, so that the file it names is replaced
  // rather than the link.
  static std::string resolvedTarget(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    // realpath allocates its result with malloc when given no buffer, hence free as the deleter.
    // If it fails, the path is used as given.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
  }

  void createTemporary() {
    // The folder keeps its slash: "/data/m.vnb" gives "/data/" and "m.vnb", and a temporary name
    // such as "/data/.m.vnb.0000a1b2.tmp". Staying in one folder keeps both names on one file
    // system, which rename requires.
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::random_device entropy;
    for (int attempt = 0; attempt < 64; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(entropy()));
      temporary_ = folder + "." + name + "." + suffix + ".tmp";
      // O_EXCL makes the call fail if the name exists, so no other file is overwritten; just that
      // failure earns another random suffix, up to 64 tries. The umask reduces mode 0666.
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) return;
      if (errno != EEXIST) break;
    }
    temporary_.clear();
    throw FileError("Cannot open file [" + path_ + "]");
  }

  // zlib closed its descriptor: the data reach the disk through a new one.
  void syncToDisk() {
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(errno);
    const int synced = ::fsync(fd);
    // Saved at once, because close may change errno.
    const int error = errno;
    ::close(fd);
    if (synced != 0) fail(error);
  }

  void keepTargetPermissions() {
    struct stat status {};
    if (::stat(target_.c_str(), &status) != 0) return;  // a new file keeps the creation mode
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640
    // becomes 0640.
    if (::chmod(temporary_.c_str(), status.st_mode & 07777) != 0) fail(errno);
  }

  [[noreturn]] void fail(int error) { throw FileError(withReason("Error while writing file [" + path_ + "]", error)); }

  std::string path_;
  std::string target_;
  std::string temporary_;
  bool gzip_;
  int fd_ = -1;
  bool committed_ = false;
  // Declared before the stream that points to it, so it is destroyed after it.
  std::unique_ptr<DescriptorStreamBuf> plainBuffer_;
  std::unique_ptr<std::ostream> plainStream_;
  std::unique_ptr<OutputGzipStream> gzipStream_;
};

// The format's extension and whether the file is gzip-compressed.
struct FormatChoice {
  std::string extension;
  bool gzip = false;
};

// For example, "m.cvm.gz" splits into "m.cvm" and "gz", and the second split yields "cvm" with
// gzip set. "m.gz" yields an empty extension, for which find returns null.
FormatChoice chooseFormat(const std::string& path) {
  ExtensionSplit split = splitExtension(path);
  if (split.extension != kGzipExtension) return {split.extension, false};
  return {splitExtension(split.rest).extension, true};
}

}  // namespace

ExtensionSplit splitExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {path, std::string()};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

FileFormatRegistry::FileFormatRegistry() {
  const FormatReader binaryReader = [](BSolver& solver, std::istream& in) { loadEnvironmentBinary(in, solver); };
  const FormatWriter binaryWriter = [](BSolver& solver, std::ostream& out) { saveEnvironmentBinary(out, solver); };
  const FormatReader textReader = [](BSolver& solver, std::istream& in) { loadEnvironmentText(in, solver); };
  const FormatWriter textWriter = [](BSolver& solver, std::ostream& out) { saveEnvironmentText(out, solver); };
  const FormatWriter solutionWriter = [](BSolver& solver, std::ostream& out) { writeSolutionText(out, solver); };
  const FormatWriter programWriter = [](BSolver& solver, std::ostream& out) { ProgramExporter(solver, out).write(); };
  const FormatWriter dotWriter = [](BSolver& solver, std::ostream& out) { DotExporter(solver.model(), out).write(); };
  // The LP and MPS readers drive a builder over the loading solver, made
  // for this read alone; the reader ends with the builder's build, which
  // closes the model.
  const FormatReader lpReader = [](BSolver& solver, std::istream& in) {
    LpLsCreator creator(solver);
    readLp(in, creator);
  };
  const FormatReader mpsReader = [](BSolver& solver, std::istream& in) {
    LpLsCreator creator(solver);
    readMps(in, creator);
  };
  // find returns the first match, so the order would matter if extensions overlapped. A nullptr
  // becomes an empty std::function, which load and save test before use.
  formats_ = {
      {"Vorlan Binary Model", "vnb", "cvb", binaryReader, binaryWriter, FormatKind::Available},
      {"Vorlan Solution file", "sol", "", nullptr, solutionWriter, FormatKind::Available},
      {"Vorlan Program", "vnm", "cvp", nullptr, programWriter, FormatKind::Available},
      {"Vorlan Text Model", "cvm", "", textReader, textWriter, FormatKind::NoLongerSupported},
      {"Linear Program", "lp", "", lpReader, nullptr, FormatKind::NoLongerSupported},
      {"Linear Program", "mps", "", mpsReader, nullptr, FormatKind::NoLongerSupported},
      {"Quadratic Program", "qps", "", mpsReader, nullptr, FormatKind::NoLongerSupported},
      {"DOT (Graphviz)", "dot", "", nullptr, dotWriter, FormatKind::Hidden},
  };
}

const FileFormat* FileFormatRegistry::find(const std::string& extension) const {
  if (extension.empty()) return nullptr;
  for (const FileFormat& format : formats_) {
    const bool matches = sameExtension(format.extension, extension) ||
                         (!format.legacyExtension.empty() && sameExtension(format.legacyExtension, extension));
    if (!matches) continue;
    // Ends the search instead of moving on, so a hidden format looks the same as an unknown one.
    if (format.kind == FormatKind::Hidden && !advancedFormats_) return nullptr;
    // Points into formats_, so it is valid only as long as this registry.
    return &format;
  }
  return nullptr;
}

void FileFormatRegistry::checkSupported(const FileFormat& format) const {
  if (advancedFormats_ || format.kind != FormatKind::NoLongerSupported) return;
  throw FileError(upperCase(format.extension) + " files are not supported anymore: " +
                  "please use Vorlan formalism for a better experience.");
}

void FileFormatRegistry::load(BSolver& solver, const std::string& path) const {
  const FormatChoice choice = chooseFormat(path);
  const FileFormat* format = find(choice.extension);
  if (format == nullptr || !format->reader) {
    throw FileError("The input file format is not recognized for [" + path + "]");
  }
  checkSupported(*format);
  if (choice.gzip) {
    // zlib checks the trailer of the compressed data only at its end, which
    // a reader need not reach: the file is read through once first, so that
    // a truncated or corrupt one loads nothing.
    checkGzipFile(path);
    InputGzipStream in;
    try {
      in.open(path);
    } catch (const FileError&) {
      throw FileError("Cannot open file [" + path + "]");
    }
    try {
      format->reader(solver, in);
    } catch (...) {
      // A reader that hits the early end may throw an error of its own; the damage is the
      // underlying cause and replaces it.
      if (in.buffer().damaged()) throw FileError(compressedFileDamaged(path));
      throw;
    }
    if (in.buffer().damaged()) throw FileError(compressedFileDamaged(path));
  } else {
    std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
    if (!in.is_open()) throw FileError("Cannot open file [" + path + "]");
    format->reader(solver, in);
  }
}

void FileFormatRegistry::save(BSolver& solver, const std::string& path) const {
  if (solver.model().operatorCount(op::kExternalFunction) > 0) {
    throw FileError("The output file format cannot handle external functions");
  }
  const FormatChoice choice = chooseFormat(path);
  const FileFormat* format = find(choice.extension);
  if (format == nullptr || !format->writer) {
    throw FileError("The output file format is not recognized for [" + path + "]");
  }
  checkSupported(*format);
  // Created only after the checks above have passed, so a refused save touches no file. If the
  // writer throws, commit is skipped and the destructor removes the temporary file.
  ReplacingFile file(path, choice.gzip);
  format->writer(solver, file.stream());
  file.commit();
}

void registerFileFormats() {
  static std::once_flag once;
  // If the registration throws, call_once leaves the flag unset and a later call tries again.
  std::call_once(once, [] {
    registerEnvironmentFiles(
        [](BSolver& solver, const std::string& path, bool advanced) {
          FileFormatRegistry registry;
          registry.setAdvancedFormats(advanced);
          registry.save(solver, path);
        },
        [](BSolver& solver, const std::string& path, bool advanced) {
          FileFormatRegistry registry;
          registry.setAdvancedFormats(advanced);
          registry.load(solver, path);
        });
  });
}

}  // namespace vorlan
