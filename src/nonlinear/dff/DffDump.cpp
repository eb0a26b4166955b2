#include "nonlinear/dff/DffDump.h"

#include <fstream>
#include <ostream>
#include <utility>

#include "core/CVMWriter.h"
#include "core/Errors.h"
#include "core/TraceContext.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/BParameters.h"
#include "solver/ParameterHandles.h"

namespace vorlan {

namespace {

constexpr std::int32_t kDumpFormatVersion = 2;
constexpr const char* kDumpExtension = ".minlp";

DffDumpWriterFactory& writerFactory() {
  static DffDumpWriterFactory factory;
  return factory;
}

bool hasDumpExtension(const std::string& path) {
  const std::string extension = kDumpExtension;
  return path.size() > extension.size() && path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
}

void traceDumpFailure(const std::string& reason) {
  if (auto* os = trace(TraceChannel::Minlp, 1)) *os << "Cannot dump the DFF: " << reason << std::endl;
}

void writeDffFile(const LightDff* dff, const std::string& path) {
  if (dff == nullptr) throw FileError("No model given");
  std::ofstream out(path, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
  if (!out.is_open()) throw FileError("Cannot open file [" + path + "]");
  writeDffDump(dff, out);
  out.close();
  if (out.fail()) throw FileError("Cannot write file [" + path + "]");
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
  if (!hasDumpExtension(path)) {
    traceDumpFailure("the file name [" + path + "] does not end with \"" + kDumpExtension + "\"");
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
