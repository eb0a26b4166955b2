// Shared helpers of the module tests: a temporary directory whose files go
// away with it, whole-file reads and writes, the message of an expected
// error, bare classes for native objects, and the standard charsets by name.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "modeler/modules/Charsets.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"

namespace vorlan::module_test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A new directory /tmp/vorlan-<tag>-XXXXXX for the lifetime of the object;
// the files named through path() are removed with it.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(std::string_view tag) {
    std::string pattern = "/tmp/vorlan-" + std::string(tag) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~TemporaryDirectory() {
    for (const std::string& f : files_) ::unlink(f.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  // False when the directory could not be made.
  bool made() const noexcept { return !dir_.empty(); }
  // The directory's own path.
  const std::string& location() const noexcept { return dir_; }

  // A path in the directory, removed with it.
  std::string path(std::string_view name) {
    files_.push_back(dir_ + "/" + std::string(name));
    return files_.back();
  }

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

// The message of the `Error` that `action` raises, or "(no error)"; any other
// exception passes through.
template <class Error = ModelerError, class F>
std::string messageOf(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// A class of `modeler` named `name`, in no module, whose instances are
// destroyed by `destroy`.
inline RefPtr<VClass> newClass(VModeler& modeler, std::string_view name, DestroyOp destroy) {
  RefPtr<VClass> c(new VClass(modeler, nullptr, name));
  c->ops().destroy = destroy;
  return c;
}

// A class for `T` objects that are resources (readers, writers): destroyed
// by a virtual delete, entered and left through isResource and closeResource.
template <class T>
RefPtr<VClass> newResourceClass(VModeler& modeler, std::string_view name) {
  RefPtr<VClass> c = newClass(modeler, name, &destroyNativeObject<T>);
  c->ops().enter = &nativeIsResource<T>;
  c->ops().exit = &nativeCloseResource<T>;
  return c;
}

// The standard charset `name`; throws when there is none.
inline const CharsetInfo& standardCharset(std::string_view name) {
  static const std::vector<CharsetInfo> all = makeStandardCharsets();
  for (const CharsetInfo& info : all) {
    if (info.name == name) return info;
  }
  throw std::runtime_error("no charset " + std::string(name));
}

}  // namespace vorlan::module_test
