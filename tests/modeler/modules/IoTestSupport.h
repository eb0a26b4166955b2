// Shared fixture of the io tests: a modeler with its machine and its io
// module, a temporary directory, and helpers that call the module's
// functions and the methods of its objects through the machine.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmTestSupport.h"

namespace vorlan::io_test {

using module_test::readFile;
using module_test::writeFile;

// Points descriptor `fd` (0, 1 or 2) at a file of the temporary directory
// for its lifetime, restoring the original descriptor at the end.
class RedirectedDescriptor {
 public:
  RedirectedDescriptor(int fd, const std::string& path, bool forReading) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = ::dup(fd);
    const int file =
        ::open(path.c_str(), forReading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, fd);
    ::close(file);
  }
  ~RedirectedDescriptor() {
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  RedirectedDescriptor(const RedirectedDescriptor&) = delete;
  RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;

 private:
  int fd_;
  int saved_;
};

class IoFixture : public vm_test::MachineFixture {
 protected:
  IoFixture() : io(getIoModule(modeler)), charsets(getCharsetModule(modeler)) {}

  // A path in the temporary directory, removed at the end of the test.
  std::string path(std::string_view name) { return dir_.path(name); }

  // A value kept alive until the end of the test.
  Value keep(Reference* object) {
    kept_.emplace_back(Value::fromReference(object));
    return kept_.back().get();
  }
  Value keep(const HeldValue& held) {
    kept_.push_back(held);
    return held.get();
  }
  Value str(std::string_view text) { return keep(VString::fromText(&modeler.stringClass(), text)); }
  Value charset(std::string_view name) { return Value::fromReference(&charsets.lookup(name)); }

  Value global(std::string_view name) {
    std::uint32_t index = 0;
    if (!io.findGlobal(modeler.intern(name), index)) return Value::nil();
    return io.global(index);
  }
  VClass* ioClass(IoClass c) const { return io.ioClass(c); }

  // The method `name` of class `cls` (its own copy).
  Value method(const VClass& cls, std::string_view name) {
    std::size_t index = 0;
    if (!cls.findMember(modeler.intern(name), index)) return Value::nil();
    return Value::fromReference(cls.memberFunction(index));
  }

  // Calls `callee` with `self` as receiver; the result is held.
  HeldValue invoke(const Value& callee, const Value& self, std::vector<Value> arguments) {
    arguments.insert(arguments.begin(), self);
    Value out;
    modeler.call(&out, callee, arguments.data() + 1,
                 static_cast<std::int64_t>(arguments.size()) - 1);
    HeldValue held(out);
    releaseValue(out);
    return held;
  }
  // The module function `name` with a nil receiver.
  HeldValue callFunction(std::string_view name, std::vector<Value> arguments) {
    return invoke(global(name), Value::nil(), std::move(arguments));
  }
  // The method `name` of the receiver's own class.
  HeldValue callMethod(const Value& self, std::string_view name,
                       std::vector<Value> arguments = {}) {
    return invoke(method(*self.referenceClass(), name), self, std::move(arguments));
  }

  // The message of the error `action` raises, or "(no error)"; an error
  // that leaves the machine uncaught counts as well.
  template <class F>
  static std::string errorOf(F&& action) {
    return module_test::messageOf<std::exception>(std::forward<F>(action));
  }

 public:
  // The bytes of a String result.
  static std::string text(const HeldValue& value) {
    if (!value.get().isReference()) return "(" + std::string(value.get().typeName()) + ")";
    return std::string(static_cast<VString*>(value.get().asReference())->view());
  }

 protected:
  IOModule& io;
  CharsetModule& charsets;

 private:
  std::vector<HeldValue> kept_;
  module_test::TemporaryDirectory dir_{"io"};  // destroyed first
};

}  // namespace vorlan::io_test
