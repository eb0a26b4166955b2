// The modeler's loader operations that compile: finding a module by name
// along the lookup paths, loading a module from a source stream, and
// evaluating an expression inside a module.
//
// A module is registered, marked as loading, before its source is compiled,
// so that a use statement of another module that reaches back to it during
// that compilation finds the mark and fails: this is the whole of the
// circular-dependency check. Whatever fails while a module loads (its
// compilation or its initializer) makes the modeler forget the name again,
// so a corrected source can be loaded under it later.

#include "modeler/runtime/VModeler.h"

#include "modeler/compiler/Compiler.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoClasses.h"
#include "modeler/modules/IoModule.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace vorlan {

namespace {

// Source extensions in the order they are tried within one lookup path.
constexpr std::array<std::string_view, 2> kSourceExtensions = {".vnm", ".cvp"};

// Calls `function` with no arguments and a nil receiver; returns the result
// with the reference the call hands over.
Value callWithoutArguments(VModeler& modeler, Reference* function) {
  const Value receiver[1] = {Value::nil()};
  Value out;
  modeler.call(&out, Value::fromReference(function), receiver + 1, 0);
  return out;
}

// The file a module name stands for under one lookup path: the name's
// parts become directories.
std::string candidatePath(std::string_view directory, std::string_view name,
                          std::string_view extension) {
  std::string path(directory);
  path += '/';
  path += name;
  std::replace(path.end() - static_cast<std::ptrdiff_t>(name.size()), path.end(), '.', '/');
  path += extension;
  return path;
}

// A file input stream of the io module over `path`, or null when the file
// cannot be opened.
RefPtr<VFileInputStream> tryOpen(VModeler& modeler, IOModule& io, const std::string& path) {
  const RefPtr<VString> pathString(VString::fromText(&modeler.stringClass(), path));
  try {
    return RefPtr<VFileInputStream>(
        new VFileInputStream(io.ioClass(IoClass::FileInputStream), *pathString));
  } catch (const ModelerError&) {
    return {};  // the next candidate is tried
  }
}

}  // namespace

VModule& VModeler::getModule(std::string_view name) {
  checkModuleName(name);
  if (VModule* loaded = findModule(name)) {
    if (loaded->loading()) {
      throw ModelerError("Module '" + std::string(name) + "' is not initialized yet. " +
                         "This error is caused by circular dependencies between modules.");
    }
    return *loaded;
  }
  if (!lookupPaths_.empty()) {
    IOModule& io = static_cast<IOModule&>(getBuiltinModule("io"));
    // A copy: loading may add paths.
    const std::vector<RefPtr<VString>> paths = lookupPaths_;
    for (const RefPtr<VString>& directory : paths) {
      for (const std::string_view extension : kSourceExtensions) {
        const std::string path = candidatePath(directory->view(), name, extension);
        if (const RefPtr<VFileInputStream> stream = tryOpen(*this, io, path)) {
          return loadModule(name, *stream, path);
        }
      }
    }
  }
  if (VModule* builtin = instantiateBuiltin(name)) return *builtin;
  throw ModelerError("Cannot load module '" + std::string(name) +
                     "': The module doesn't exist or is not accessible.");
}

VModule& VModeler::loadModuleFromFile(std::string_view name, std::string_view path) {
  IOModule& io = static_cast<IOModule&>(getBuiltinModule("io"));
  const RefPtr<VString> pathString(VString::fromText(&stringClass(), path));
  const RefPtr<VFileInputStream> stream(
      new VFileInputStream(io.ioClass(IoClass::FileInputStream), *pathString));
  return loadModule(name, *stream, path);
}

VModule& VModeler::loadModule(std::string_view name, VInputStream& stream,
                              std::string_view fileName) {
  const RefPtr<VModule> module(newModule(name));
  module->setLoading(true);
  registerModule(*module);
  try {
    IOModule& io = static_cast<IOModule&>(getBuiltinModule("io"));
    compileModuleSource(*this, *module, stream, *io.ioClass(IoClass::Buffer), fileName);
    module->setLoading(false);
    if (Reference* initializer = module->initFunction()) {
      releaseValue(callWithoutArguments(*this, initializer));
    }
  } catch (...) {
    module->setLoading(false);
    forgetModule(name, *module);
    throw;
  }
  return *module;  // the loaded-module table keeps it
}

HeldValue VModeler::eval(VModule& module, std::string_view text) {
  const RefPtr<CodeSegment> code = compileExpressionSource(*this, module, text);
  const RefPtr<UserFunction> function(UserFunction::create(module, intern("<anonymous>"), *code));
  const Value result = callWithoutArguments(*this, function.get());
  HeldValue held(result);
  releaseValue(result);  // the call's own reference
  return held;
}

}  // namespace vorlan
