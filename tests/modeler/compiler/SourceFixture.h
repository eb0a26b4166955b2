// Fixture of the tests that compile modeler source text: the compile driver's
// modeler, machine and module "m", plus the classes of the byte buffers and
// memory streams through which a source "file" is read.
//
//   EXPECT_EQ(compile("function main() { return 1 + 2; }"), "");
//   EXPECT_EQ(result("main"), "3");
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/CompileDriver.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VirtualMachine.h"

namespace vorlan::source_test {

// Public, so that table rows can drive it.
class SourceFixture : public compile_test::CompileFixture {
public:
  SourceFixture() {
    bufferClass->ops().destroy = &Buffer::destroyObject;
    streamClass->ops().destroy = &VInputStream::destroyObject;
  }
  void TestBody() override {}

  // Compiles the file "test.vn" holding `bytes` into module "m": "" when it
  // compiles, else the message of the ModelerError it throws.
  std::string compile(std::string_view bytes, std::string_view fileName = "test.vn") {
    const std::string& file = files_.emplace_back(bytes);  // the stream reads it in place
    const RefPtr<VInputStream> stream(new VMemoryInputStream(
        streamClass.get(), bufferClass.get(), file.data(), file.data() + file.size()));
    try {
      compileModuleSource(modeler, *module, *stream, *bufferClass, fileName);
    } catch (const ModelerError& e) {
      return e.what();
    }
    return "";
  }

  // compile(), then runs the module's initializer (the static fields) as
  // loading a module does.
  std::string load(std::string_view bytes) {
    std::string error = compile(bytes);
    if (error.empty() && module->initFunction() != nullptr) {
      call(Value::fromReference(module->initFunction()));
    }
    return error;
  }

  // The text form of what the module function `f` returns for `arguments`,
  // or "uncaught: " and the machine's message when it throws.
  std::string result(std::string_view f, std::vector<Value> arguments = {}) {
    try {
      const HeldValue value = call(globalValue(f), std::move(arguments));
      const RefPtr<VString> text(valueToString(value.get(), modeler));
      return std::string(text->view());
    } catch (const UncaughtModelerError& e) {
      return std::string("uncaught: ") + e.what();
    }
  }

  RefPtr<VClass> bufferClass{new VClass(modeler, nullptr, "Buffer")};
  RefPtr<VClass> streamClass{new VClass(modeler, nullptr, "MemoryInputStream")};

private:
  std::list<std::string> files_;  // stable addresses
};

}  // namespace vorlan::source_test
