/*
 * Builds a small module named io with three classes and two native functions and calls the natives
 * through the machine, to check read-only globals, exact receiver classes, argument errors and
 * inherited members. Calls go through invoke(), which lays receiver and arguments out as a native
 * expects them. A native finds its module, and with it the class handles, through the function
 * object it is passed. A global count of live streams shows whether the class's destroy operation
 * ran.
 */
#include "modeler/modules/NativeBinding.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmTestSupport.h"

namespace vorlan {
namespace native_binding_test {

// Raised by the constructor of TestStream and lowered by its destructor. A test that expects an
// exact number must not keep streams of its own in the fixture.
int liveStreams = 0;

// A native object with virtual operations, as the io streams are.
class TestStream : public Reference {
public:
  TestStream(VClass* cls, std::string line) : Reference(cls), line_(std::move(line)) {
    ++liveStreams;
  }
  virtual ~TestStream() { --liveStreams; }
  virtual const std::string& line() const { return line_; }

private:
  std::string line_;
};

// A module keeping its class handles, reached by its natives through the
// function's module.
class TestIoModule final : public VModule {
public:
  // The order of these calls fixes the global indexes 0, 1 and 2, and the reader must exist before
  // it can be passed as the base of BufferedReader. The bool makes a class final, so only
  // StreamReader may have subclasses.
  explicit TestIoModule(VModeler& modeler) : VModule(modeler, "io") {
    reader = createBuiltinClass(*this, "StreamReader", destroyNativeObject<TestStream>, false);
    writer = createBuiltinClass(*this, "StreamWriter", destroyNativeObject<TestStream>, true);
    bufferedReader = createBuiltinClass(*this, "BufferedReader",
                                        destroyNativeObject<TestStream>, true, reader.get());
  }

  RefPtr<VClass> reader;
  RefPtr<VClass> writer;
  RefPtr<VClass> bufferedReader;
};

TestIoModule& ioOf(Reference* function) {
  // Neither cast is checked: `function` must be a BuiltinFunction registered in a TestIoModule, as
  // both natives of this module are.
  return static_cast<TestIoModule&>(static_cast<BuiltinFunction*>(function)->module());
}

void readlnEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  // The count is checked before the receiver, so a call wrong in both reports the count.
  checkArgumentCount(0, count);
  // Accepts StreamReader itself and no other class, not even a subclass; that check is what makes
  // the cast to TestStream valid.
  auto* stream = static_cast<TestStream*>(checkSelfClass(f, arguments, ioOf(function).reader.get()));
  *out = Value::fromReference(f.module().modeler().coreModule().newString(stream->line().c_str()));
}

// openRead(String line, Map options): a new StreamReader over `line`.
void openReadEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  checkArgumentCount(2, count);
  // Checked before argument 0, so a call with two wrong arguments names #1. The map's contents are
  // not used.
  argAsMap(f, arguments, 1);
  VString* line = argAsString(f, arguments, 0);
  *out = Value::fromReference(new TestStream(ioOf(function).reader.get(), std::string(line->view())));
}

class NativeBindingTest : public vm_test::MachineFixture {
protected:
  NativeBindingTest() : io(new TestIoModule(modeler)) {
    // Registration returns the index of the member, and memberFunction turns it into the function
    // object the tests call and compare.
    readln = io->reader->memberFunction(
        modeler.coreModule().registerBuiltinMethod(*io->reader, "readln", readlnEntry));
    openReadIndex = registerModuleFunction(*io, "openRead", openReadEntry);
  }

  // Calls `callee` with `self` as receiver; the result is held.
  HeldValue invoke(const Value& callee, const Value& self, std::vector<Value> arguments) {
    // The receiver lies directly before the first argument: the machine gets a pointer to element
    // 1 and a count without the receiver. With no arguments the count is 0 and the receiver is
    // still found one place before the pointer.
    arguments.insert(arguments.begin(), self);
    Value out;
    modeler.call(&out, callee, arguments.data() + 1, static_cast<std::int64_t>(arguments.size()) - 1);
    // `held` takes its own reference before the one from the call is given back; in the other
    // order a fresh result could be destroyed in between.
    HeldValue held(out);
    releaseValue(out);
    return held;
  }
  std::string invokeError(const Value& callee, const Value& self, std::vector<Value> arguments) {
    try {
      invoke(callee, self, std::move(arguments));
    } catch (const std::exception& e) {
      return e.what();
    }
    // An unexpected success gives an empty text, which matches none of the expected messages.
    return "";
  }
  Value stream(const RefPtr<VClass>& cls, const char* line) {
    // Keeping the stream in `streams` makes the returned value usable until the fixture is gone.
    streams.emplace_back(new TestStream(cls.get(), line));
    return Value::fromReference(streams.back().get());
  }

  RefPtr<TestIoModule> io;
  Reference* readln = nullptr;
  std::uint32_t openReadIndex = 0;
  std::vector<RefPtr<TestStream>> streams;
};

TEST_F(NativeBindingTest, ClassesAndFunctionsAreReadOnlyGlobalsInRegistrationOrder) {
  const char* names[] = {"StreamReader", "StreamWriter", "BufferedReader", "openRead"};
  for (std::uint32_t i = 0; i < 4; ++i) {
    std::uint32_t index;
    ASSERT_TRUE(io->findGlobal(modeler.intern(names[i]), index)) << names[i];
    EXPECT_EQ(index, i);
    EXPECT_EQ(io->globalFlags(index), kGlobalReadOnly);
  }
  EXPECT_EQ(openReadIndex, 3u);
  EXPECT_EQ(io->reader->name(), "io.StreamReader");
  EXPECT_EQ(io->reader->module(), io.get());
  EXPECT_FALSE(io->reader->isFinal());
  EXPECT_TRUE(io->writer->isFinal());
  EXPECT_EQ(io->bufferedReader->superClass(), io->reader.get());
  EXPECT_EQ(io->global(0).referenceClass(), io->reader->vclass());
  // The global holds the class object itself, the same one the handle points to.
  EXPECT_EQ(io->global(0).asReference(), io->reader.get());
  EXPECT_EQ(static_cast<BuiltinFunction*>(io->global(3).asReference())->name()->view(),
            "io.openRead");
  // A method is named after the module, not the class: "io.readln".
  EXPECT_EQ(static_cast<BuiltinFunction*>(readln)->name()->view(), "io.readln");
}

TEST_F(NativeBindingTest, MethodsApplyToExactlyTheirClass) {
  EXPECT_EQ(invokeError(Value::fromReference(readln), stream(io->writer, "w"), {}),
            "Function 'io.readln' cannot be applied on type 'io.StreamWriter'. Type "
            "'io.StreamReader' is expected.");
  // BufferedReader derives from StreamReader and is refused all the same.
  EXPECT_EQ(invokeError(Value::fromReference(readln), stream(io->bufferedReader, "b"), {}),
            "Function 'io.readln' cannot be applied on type 'io.BufferedReader'. Type "
            "'io.StreamReader' is expected.");
  // Wrong receiver and wrong count together: the count is what gets reported.
  EXPECT_EQ(invokeError(Value::fromReference(readln), stream(io->writer, "w"), {Value::nil()}),
            "0 argument(s) were expected but 1 were provided.");
  const HeldValue line = invoke(Value::fromReference(readln), stream(io->reader, "hello"), {});
  EXPECT_EQ(static_cast<VString*>(line.get().asReference())->view(), "hello");
}

TEST_F(NativeBindingTest, ModuleFunctionsCheckArgumentsFromTheLast) {
  const Value openRead = io->global(openReadIndex);
  const RefPtr<VString> text(modeler.coreModule().newString("line"));
  const RefPtr<VMap> options(modeler.coreModule().newMap());
  // Both arguments are wrong here and #1 is named; in the next call the map is right, so the
  // complaint moves on to #0.
  EXPECT_EQ(invokeError(openRead, Value::nil(), {Value::fromInt(1), Value::fromInt(2)}),
            "'Map' is expected for agument #1 but 'int' was provided.");
  EXPECT_EQ(invokeError(openRead, Value::nil(),
                        {Value::fromInt(1), Value::fromReference(options.get())}),
            "'String' is expected for agument #0 but 'int' was provided.");
  {
    // The block ends the life of both results, so the count after it shows that giving up the last
    // reference deletes the stream.
    const HeldValue reader = invoke(openRead, Value::nil(),
                                    {Value::fromReference(text.get()),
                                     Value::fromReference(options.get())});
    EXPECT_EQ(reader.get().referenceClass(), io->reader.get());
    EXPECT_EQ(liveStreams, 1);
    const HeldValue line = invoke(Value::fromReference(readln), reader.get(), {});
    EXPECT_EQ(static_cast<VString*>(line.get().asReference())->view(), "line");
  }
  EXPECT_EQ(liveStreams, 0);  // the class's destroy operation deleted it
}

TEST_F(NativeBindingTest, SubclassCopiesMembersAndRegistrationMakesThemItsOwn) {
  // Created after readln was registered on its base.
  const RefPtr<VClass> lines = createBuiltinClass(*io, "LineReader",
                                                  destroyNativeObject<TestStream>, true,
                                                  io->reader.get());
  std::uint32_t global;
  ASSERT_TRUE(io->findGlobal(modeler.intern("LineReader"), global));
  // Follows openRead, which holds index 3.
  EXPECT_EQ(global, 4u);
  std::size_t inherited;
  // The subclass got the base's member when it was created: the same function object, marked as
  // inherited.
  ASSERT_TRUE(lines->findMember(modeler.intern("readln"), inherited));
  EXPECT_TRUE(lines->member(inherited).inherited);
  EXPECT_EQ(lines->memberFunction(inherited), readln);
  // Registering under a name the class already has reuses the slot: the index stays, the inherited
  // mark goes, and the function is a new object, no longer the base's.
  const std::size_t own =
      modeler.coreModule().registerBuiltinMethod(*lines, "readln", readlnEntry);
  EXPECT_EQ(own, inherited);
  EXPECT_FALSE(lines->member(own).inherited);
  EXPECT_NE(lines->memberFunction(own), readln);
}

}  // namespace
}  // namespace vorlan
