#include "nonlinear/dff/DffDump.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <ostream>
#include <utility>

#include "core/CVMWriter.h"
#include "core/Errors.h"
#include "core/TraceContext.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

constexpr std::int32_t kDumpFormatVersion = 2;
constexpr const char* kDumpExtension = ".minlp";

DffDumpWriterFactory& writerFactory() {
  static DffDumpWriterFactory factory;
  return factory;
}

// The text from the last "." on is ".minlp", exactly.
bool hasDumpExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot != std::string::npos && path.compare(dot, std::string::npos, kDumpExtension) == 0;
}

// The file name comes with the model: it may only name a file of the
// working folder or of a folder below it.
bool staysInWorkingFolder(const std::string& path) {
  const std::filesystem::path p(path);
  if (p.has_root_name() || p.has_root_directory()) return false;
  // Split on both separators: one the platform does not split on still
  // goes up on another.
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::size_t stop = end == std::string::npos ? path.size() : end;
    if (path.compare(start, stop - start, "..") == 0) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

void traceDumpFailure(const std::string& reason) {
  if (auto* os = trace(TraceChannel::Minlp, 1)) *os << "Cannot dump the DFF: " << reason << std::endl;
}

void writeDffFile(const LightDff* dff, const std::string& path) {
  if (dff == nullptr) throw FileError("No model given");
  std::ofstream out(path, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  if (!out.is_open()) throw FileError("Cannot open file [" + path + "]");
  try {
    writeDffDump(dff, out);
    out.close();
    if (out.fail()) throw FileError("Cannot write file [" + path + "]");
  } catch (const FileError&) {
    // A dump cut short is no dump: it would read as a smaller model.
    out.close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw;
  }
}

}  // namespace

void registerDffDumpWriter(DffDumpWriterFactory factory) { writerFactory() = std::move(factory); }

void writeDffDump(const LightDff* dff, std::ostream& out) {
  if (dff == nullptr) throw FileError("No model given");
  const DffDumpWriterFactory& factory = writerFactory();
  if (!factory) throw FileError("No binary token writer is registered.");
  const std::unique_ptr<CVMWriter> writer = factory(out, kDumpFormatVersion);
  dff->writeNodes(*writer);
  dff->writeObjectives(*writer);
}

bool dumpMinlpFile(const LightDff* dff, const BParameters& parameters) {
  if (!parameters.isSet(param::dumpMinlpFile)) return false;
  const std::string path = parameters.get(param::dumpMinlpFile);
  if (path.empty()) return false;
  if (!hasDumpExtension(path)) return false;
  if (!staysInWorkingFolder(path)) {
    traceDumpFailure("the file name [" + path + "] is not a relative path inside the working folder");
    return false;
  }
  try {
    writeDffFile(dff, path);
  } catch (const FileError& error) {
    traceDumpFailure(error.message());
    return false;
  }
  return true;
}

}  // namespace vorlan
