// The file formats a solver saves to and loads from, chosen by file name.
//
// The last extension of the path names the format; a last extension "gz"
// adds gzip compression (io/GzipStream.h) and the one before it names the
// format. Extensions compare without regard to case. Formats kept only for
// compatibility answer when the registry's advanced-formats flag (the
// solver parameter "useAdvancedFormats") is set: those of kind
// NoLongerSupported are refused otherwise with a message that says so,
// those of kind Hidden are not found at all.
//
// Saving never leaves a half-written file behind, nor destroys the file it
// replaces when it fails: the document is written to a new temporary file
// in the target's folder, every write, the close and the flush to the disk
// are checked, and only then is the temporary file renamed over the target
// (which keeps the permissions of the file it replaces). On any failure the
// temporary file is removed and a FileError raised; a full disk is such a
// failure.
//
// A table is built afresh for every save and load; it holds no state
// across calls and nothing is shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vorlan {

class BSolver;

using FormatReader = std::function<void(BSolver& solver, std::istream& in)>;
using FormatWriter = std::function<void(BSolver& solver, std::ostream& out)>;

enum class FormatKind : std::int32_t {
  Available = 0,          // always
  NoLongerSupported = 1,  // with advanced formats only; refused otherwise
  Hidden = 2,             // with advanced formats only; unknown otherwise
};

struct FileFormat {
  std::string name;             // display name
  std::string extension;        // without the dot
  std::string legacyExtension;  // a second extension of the same format; may be empty
  FormatReader reader;          // empty: the format cannot be loaded
  FormatWriter writer;          // empty: the format cannot be saved
  FormatKind kind = FormatKind::Available;
};

// The text after the last '.' of `path` (path separators are not looked
// at), and `path` cut at that dot; no dot: an empty extension and the path
// unchanged.
struct ExtensionSplit {
  std::string rest;
  std::string extension;
};
ExtensionSplit splitExtension(const std::string& path);

class FileFormatRegistry {
public:
  // The table of every format, in the order in which find tries them; the
  // advanced-formats flag starts unset.
  FileFormatRegistry();

  void setAdvancedFormats(bool advanced) noexcept { advancedFormats_ = advanced; }
  bool advancedFormats() const noexcept { return advancedFormats_; }
  const std::vector<FileFormat>& formats() const noexcept { return formats_; }

  // The first format whose extension or legacy extension equals
  // `extension` ignoring case; none for an empty extension and for a
  // Hidden format without advanced formats.
  const FileFormat* find(const std::string& extension) const;

  // Reads the file at `path` into the solver. FileError "The input file
  // format is not recognized for [" path "]" when no format with a reader
  // matches, the unsupported-format message (see the class comment),
  // "Cannot open file [" path "]"; the reader's own errors pass unchanged.
  void load(BSolver& solver, const std::string& path) const;

  // Writes the solver's environment to the file at `path`. FileError "The
  // output file format cannot handle external functions" when the model
  // holds one (whatever the path), "The output file format is not
  // recognized for [" path "]", the unsupported-format message, "Cannot
  // open file [" path "]" when no temporary file can be created next to the
  // target, "Error while writing file [" path "]" (with the system's reason
  // when there is one) when a write, the close or the flush to the disk
  // fails, "Cannot replace file [" path "]" (with the reason) when the
  // rename fails; the writer's own errors pass unchanged. In every failure
  // the previous file is left as it was.
  void save(BSolver& solver, const std::string& path) const;

private:
  // Throws the unsupported-format FileError for `format` when needed.
  void checkSupported(const FileFormat& format) const;

  std::vector<FileFormat> formats_;
  bool advancedFormats_ = false;
};

// Installs FileFormatRegistry's save and load as the solver's environment
// file operations (solver/EnvironmentFiles.h). Runs once per process,
// however often and from however many threads it is called.
void registerFileFormats();

}  // namespace vorlan
