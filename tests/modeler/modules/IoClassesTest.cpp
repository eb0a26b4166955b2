#include "modeler/modules/IoClasses.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/modules/IoTestSupport.h"
#include "modeler/runtime/VModeler.h"

namespace vorlan {
namespace io_classes_test {

using bytecode_test::assemble;

class IoClassesTest : public io_test::IoFixture {
 protected:
  // A new file of `content` opened for reading in the default charset.
  Value fileReader(std::string_view name, std::string_view content) {
    const std::string file = path(name);
    io_test::writeFile(file, content);
    return keep(callFunction("openRead", {str(file)}));
  }
  Value stringReader(std::string_view content) {
    return keep(io.newStringReader(*static_cast<VString*>(str(content).asReference())));
  }
  Value stringWriter() { return keep(new VStringWriter(ioClass(IoClass::StringWriter))); }
  std::string writtenText(const Value& stringWriter) {
    return std::string(static_cast<VStringWriter*>(stringWriter.asReference())->text());
  }
  Value instanceOf(IoClass c);
  std::vector<std::string> memberNames(const VClass& cls) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cls.memberCount(); ++i) {
      names.emplace_back(cls.memberName(i)->view());
    }
    return names;
  }
};

struct ClassCase {
  IoClass id;
  const char* name;
  const char* base;  // "" for none
  bool final;
  std::vector<std::string> members;
};

const std::vector<std::string> kReaderMembers = {"close",      "eof",        "read",  "readInt",
                                                 "readDouble", "readString", "readln"};
const std::vector<std::string> kWriterMembers = {"close", "flush", "print", "println"};

TEST_F(IoClassesTest, ClassTreeFinalFlagsAndMemberOrder) {
  using enum IoClass;
  const ClassCase cases[] = {
      {Buffer, "io.Buffer", "", true, {}},
      {InputStream, "io.InputStream", "", false, {"close"}},
      {OutputStream, "io.OutputStream", "", false, {"close"}},
      {MemoryInputStream, "io.MemoryInputStream", "io.InputStream", true, {"close"}},
      {FileInputStream, "io.FileInputStream", "io.InputStream", true, {"close"}},
      {FileOutputStream, "io.FileOutputStream", "io.OutputStream", true, {"close"}},
      {TeeInputStream, "io.TeeInputStream", "io.InputStream", true, {"close"}},
      {TeeOutputStream, "io.TeeOutputStream", "io.OutputStream", true, {"close"}},
      {ConsoleInputStream, "io.ConsoleInputStream", "io.InputStream", true, {"close"}},
      {ConsoleOutputStream, "io.ConsoleOutputStream", "io.OutputStream", true, {"close"}},
      {Reader, "io.Reader", "", false, kReaderMembers},
      {Writer, "io.Writer", "", false, kWriterMembers},
      {StreamReader, "io.StreamReader", "io.Reader", true, kReaderMembers},
      {StreamWriter, "io.StreamWriter", "io.Writer", true, kWriterMembers},
      {StringReader, "io.StringReader", "io.Reader", true, kReaderMembers},
      {StringWriter, "io.StringWriter", "io.Writer", true, kWriterMembers},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    const VClass& cls = *ioClass(c.id);
    EXPECT_EQ(cls.name(), c.name);
    EXPECT_EQ(cls.module(), &io);
    EXPECT_EQ(cls.isFinal(), c.final);
    EXPECT_EQ(cls.superClass() != nullptr ? cls.superClass()->name() : "", c.base);
    EXPECT_EQ(memberNames(cls), c.members);
    for (std::size_t i = 0; i < cls.memberCount(); ++i) {
      const Member& m = cls.member(i);
      EXPECT_EQ(m.kind, MemberKind::Method);
      EXPECT_FALSE(m.inherited) << m.name->view();  // every class has its own copy
      EXPECT_EQ(static_cast<BuiltinFunction*>(m.function)->name()->view(),
                "io." + std::string(m.name->view()));
      if (cls.superClass() != nullptr) {
        EXPECT_NE(m.function, cls.superClass()->memberFunction(i)) << m.name->view();
      }
    }
  }
}

enum class Kind { Buffer, Input, Output, Reader, Writer };

Kind kindOf(IoClass c) {
  switch (c) {
    case IoClass::Buffer:
      return Kind::Buffer;
    case IoClass::InputStream:
    case IoClass::FileInputStream:
    case IoClass::ConsoleInputStream:
    case IoClass::MemoryInputStream:
    case IoClass::TeeInputStream:
      return Kind::Input;
    case IoClass::OutputStream:
    case IoClass::FileOutputStream:
    case IoClass::ConsoleOutputStream:
    case IoClass::TeeOutputStream:
      return Kind::Output;
    case IoClass::Reader:
    case IoClass::StreamReader:
    case IoClass::StringReader:
      return Kind::Reader;
    default:
      return Kind::Writer;
  }
}

// An open object of class `c`, of the native kind the class stands for
// (files for the streams, so that closing them shows).
Value IoClassesTest::instanceOf(IoClass c) {
  VClass* cls = ioClass(c);
  const std::string name = path(std::string(cls->name()) + ".txt");
  io_test::writeFile(name, "ab");
  auto& file = *static_cast<VString*>(str(name).asReference());
  switch (kindOf(c)) {
    case Kind::Buffer:
      return keep(io.newBuffer());
    case Kind::Input:
      return keep(new VFileInputStream(cls, file));
    case Kind::Output:
      return keep(new VFileOutputStream(cls, file, FileOutputMode::Truncate));
    case Kind::Reader:
      return keep(new VStringReader(cls, file));
    case Kind::Writer: {
      const RefPtr<VOutputStream> stream(new VFileOutputStream(ioClass(IoClass::FileOutputStream),
                                                               file, FileOutputMode::Truncate));
      return keep(new VStreamWriter(cls, *stream, charsets.lookup("utf-8").newEncoder(), false));
    }
  }
  return Value::nil();
}

// Whether the object (made by instanceOf(c)) is still open.
bool isOpen(IoClass c, const Value& v) {
  Reference* object = v.asReference();
  switch (kindOf(c)) {
    case Kind::Input:
      return static_cast<VFileInputStream*>(object)->isOpen();
    case Kind::Output:
      return static_cast<VFileOutputStream*>(object)->isOpen();
    case Kind::Reader:
      return !static_cast<VReader*>(object)->eof();  // close empties it
    case Kind::Writer:
      return static_cast<VStreamWriter*>(object)->isOpen();
    case Kind::Buffer:
      break;
  }
  return false;
}

TEST_F(IoClassesTest, EveryStreamReaderAndWriterIsAResourceButNoBuffer) {
  for (std::size_t i = 1; i < kIoClassCount; ++i) {
    const auto c = static_cast<IoClass>(i);
    const Value object = instanceOf(c);
    SCOPED_TRACE(object.typeName());
    const ClassOperations& ops = object.referenceClass()->ops();
    EXPECT_TRUE(ops.enter(object.asReference()));
    EXPECT_TRUE(isOpen(c, object));
    EXPECT_TRUE(ops.exit(object.asReference()));
    EXPECT_FALSE(isOpen(c, object));
  }
  const Value buffer = instanceOf(IoClass::Buffer);
  EXPECT_FALSE(buffer.referenceClass()->ops().enter(buffer.asReference()));
  const auto code = assemble("LOCAL_PUSH 1; ENTER 2; PUSH_NIL; RETURN; COUNTS 3, 1, 0");
  EXPECT_EQ(runError(code, {buffer}),
            "Cannot use try-with-resources statement on type 'io.Buffer'.");
}

TEST_F(IoClassesTest, TryWithResourcesOverAWriterLeavesTheFileCompleteAndClosed) {
  const std::string file = path("resource.txt");
  const Value writer = keep(callFunction("openWrite", {str(file)}));
  callMethod(writer, "print", {str("first line"), Value::fromInt(1)});
  // try (r = w) { r.println(t) }: the statement's end closes the writer.
  const Value println = method(*ioClass(IoClass::StreamWriter), "println");
  const auto code = assemble(R"(
      LOCAL_PUSH 1; ENTER 4
      LOCAL_PUSH 2; LOCAL_PUSH 4; LOCAL_PUSH 3; CALL 1; POP
      EXIT 4
      PUSH_NIL; RETURN
      COUNTS 5, 3, 0)");
  run(code, {writer, println, str(" done")});
  EXPECT_EQ(io_test::readFile(file), "first line1 done\n");
  EXPECT_FALSE(static_cast<VStreamWriter*>(writer.asReference())->isOpen());
  EXPECT_EQ(modeler.nativeResourceCount(), 0u);
  EXPECT_EQ(errorOf([&] { callMethod(writer, "print", {str("late")}); }), "Stream closed");
}

TEST_F(IoClassesTest, CloseResourceClosesStreamsReadersAndWriters) {
  const std::string in = path("in.txt");
  io_test::writeFile(in, "abc");
  const Value inputStream = keep(new VFileInputStream(
      ioClass(IoClass::FileInputStream), *static_cast<VString*>(str(in).asReference())));
  const Value outputStream = keep(new VFileOutputStream(
      ioClass(IoClass::FileOutputStream),
      *static_cast<VString*>(str(path("out.txt")).asReference()), FileOutputMode::Truncate));
  const Value reader = fileReader("reader.txt", "x\ny\n");
  const Value writer = keep(callFunction("openWrite", {str(path("writer.txt"))}));
  for (const Value& v : {inputStream, outputStream, reader, writer}) {
    SCOPED_TRACE(v.typeName());
    const ClassOperations& ops = v.referenceClass()->ops();
    EXPECT_TRUE(ops.enter(v.asReference()));
    EXPECT_TRUE(ops.exit(v.asReference()));
  }
  EXPECT_EQ(errorOf([&] {
              Buffer target(ioClass(IoClass::Buffer), 16);
              static_cast<VInputStream*>(inputStream.asReference())->read(target);
            }),
            "Input stream is closed.");
  EXPECT_EQ(errorOf([&] {
              const char bytes[] = "z";
              Buffer source(ioClass(IoClass::Buffer), bytes, bytes + 1);
              static_cast<VOutputStream*>(outputStream.asReference())->write(source);
            }),
            "Output stream is closed.");
  EXPECT_EQ(errorOf([&] { callMethod(reader, "readln"); }), "Stream is closed");
  EXPECT_EQ(errorOf([&] { callMethod(writer, "flush"); }), "Stream closed");
}

// One sequence of reader calls, run over a string reader and a file reader.
struct ReadStep {
  const char* method;
  std::vector<Value> arguments;
  const char* result;  // as resultText gives it
};

// A String's bytes, "nil", or a scalar's type name and text ("int 12").
std::string resultText(const HeldValue& v) {
  if (v.get().isReference()) return io_test::IoFixture::text(v);
  if (v.get().isNil()) return "nil";
  return std::string(v.get().typeName()) + " " + valueText(v.get());
}

TEST_F(IoClassesTest, ReaderMethodsOverStringAndFile) {
  const std::string content = "  12 -3.5e1 word  rest of line\nabc\r\nxyz";
  const ReadStep steps[] = {
      {"eof", {}, "bool false"},
      {"readInt", {}, "int 12"},
      {"readDouble", {}, "double -35"},
      {"readString", {}, "word"},
      {"readln", {}, "rest of line"},
      {"read", {Value::fromBool(true)}, "a"},  // true reads one character
      {"read", {Value::fromInt(5)}, "bc\r\nx"},
      {"read", {Value::fromInt(0)}, ""},
      {"readln", {}, "yz"},
      {"eof", {}, "bool true"},
      {"read", {Value::fromInt(3)}, ""},
  };
  const std::string file = path("steps.txt");
  io_test::writeFile(file, content);
  const Value readers[] = {stringReader(content), keep(callFunction("openRead", {str(file)}))};
  for (const Value& reader : readers) {
    SCOPED_TRACE(reader.typeName());
    for (const ReadStep& s : steps) {
      SCOPED_TRACE(s.method);
      EXPECT_EQ(resultText(callMethod(reader, s.method, s.arguments)), s.result);
    }
    EXPECT_EQ(errorOf([&] { callMethod(reader, "readln"); }), "End of file reached.");
    EXPECT_EQ(resultText(callMethod(reader, "close")), "nil");
  }
}

TEST_F(IoClassesTest, ReaderConversionErrorsReachTheCaller) {
  const struct {
    const char* content;
    const char* method;
    const char* message;
  } cases[] = {
      {"3.5", "readInt", "Cannot convert the current token to int"},
      {"9223372036854775808", "readInt", "Integer is too large to be accurately represented"},
      {"1e", "readDouble", "Cannot convert the current token to double"},
      {"   ", "readString", "End of file reached."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(errorOf([&] { callMethod(stringReader(c.content), c.method); }), c.message);
  }
  EXPECT_EQ(errorOf([&] { callMethod(stringReader("abc"), "read", {Value::fromInt(-1)}); }),
            "Number of characters to read cannot be negative");
}

TEST_F(IoClassesTest, EofOnAnEmptyFileIsTrue) {
  EXPECT_EQ(resultText(callMethod(fileReader("empty.txt", ""), "eof")), "bool true");
}

TEST_F(IoClassesTest, CallChecksCountThenArgumentThenReceiver) {
  const Value stdinReader = global("stdin");
  const Value writer = keep(callFunction("openWrite", {str(path("w.txt"))}));
  const Value reader = stringReader("text");
  const Value readerRead = method(*ioClass(IoClass::StringReader), "read");
  const Value baseReadln = method(*ioClass(IoClass::Reader), "readln");
  const Value streamReadln = method(*ioClass(IoClass::StreamReader), "readln");
  const struct {
    const char* label;
    Value callee;
    Value self;
    std::vector<Value> arguments;
    const char* message;
  } cases[] = {
      {"readln with an argument",
       streamReadln,
       stdinReader,
       {Value::fromInt(1)},
       "0 argument(s) were expected but 1 were provided."},
      {"read without argument",
       readerRead,
       reader,
       {},
       "1 argument(s) were expected but 0 were provided."},
      {"read with a double",
       readerRead,
       reader,
       {Value::fromDouble(2.0)},
       "An integer is expected for argument #0 but 'double' was provided."},
      {"wrong argument and wrong receiver",
       readerRead,
       writer,
       {Value::nil()},
       "An integer is expected for argument #0 but 'nil' was provided."},
      {"readln on a writer",
       streamReadln,
       writer,
       {},
       "Function 'io.readln' cannot be applied on type 'io.StreamWriter'. Type "
       "'io.StreamReader' is expected."},
      {"base method on a subclass instance",
       baseReadln,
       stdinReader,
       {},
       "Function 'io.readln' cannot be applied on type 'io.StreamReader'. Type 'io.Reader' is "
       "expected."},
      {"string reader method on a stream reader",
       readerRead,
       stdinReader,
       {Value::fromInt(1)},
       "Function 'io.read' cannot be applied on type 'io.StreamReader'. Type 'io.StringReader' "
       "is expected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(errorOf([&] { invoke(c.callee, c.self, c.arguments); }), c.message);
  }
  EXPECT_EQ(text(callMethod(reader, "readln")), "text");  // nothing consumed by the refusals
}

TEST_F(IoClassesTest, ProgramClassExtendingWriterInheritsPrintButCannotCallIt) {
  const RefPtr<VClass> derived(
      new VClass(modeler, module.get(), *ioClass(IoClass::Writer), "m.MyWriter"));
  derived->ops().destroy = &VClass::destroyInstance;
  const Value instance = keep(derived->newInstance());
  std::size_t index = 0;
  ASSERT_TRUE(derived->findMember(modeler.intern("print"), index));
  EXPECT_TRUE(derived->member(index).inherited);
  EXPECT_EQ(errorOf([&] { callMethod(instance, "print", {Value::fromInt(1)}); }),
            "Function 'io.print' cannot be applied on type 'm.MyWriter'. Type 'io.Writer' is "
            "expected.");
}

TEST_F(IoClassesTest, WriterMethodsOverStringAndFile) {
  const std::string file = path("out.txt");
  const Value fileWriter = keep(callFunction("openWrite", {str(file)}));
  const Value memoryWriter = stringWriter();
  for (const Value& writer : {fileWriter, memoryWriter}) {
    SCOPED_TRACE(writer.typeName());
    EXPECT_EQ(resultText(callMethod(writer, "print",
                                    {Value::nil(), Value::fromBool(true), Value::fromInt(42),
                                     Value::fromInt(-7), Value::fromDouble(2.5), str("abc")})),
              "nil");
    callMethod(writer, "println");
    callMethod(writer, "println", {Value::fromDouble(INFINITY), str(" "), Value::fromDouble(0.1)});
    callMethod(writer, "print");
    EXPECT_EQ(resultText(callMethod(writer, "flush")), "nil");
  }
  const std::string expected = "niltrue42-72.5abc\ninf 0.1\n";
  EXPECT_EQ(io_test::readFile(file), expected);
  EXPECT_EQ(writtenText(memoryWriter), expected);

  callMethod(fileWriter, "close");
  callMethod(memoryWriter, "close");
  EXPECT_EQ(errorOf([&] { callMethod(fileWriter, "print", {str("x")}); }), "Stream closed");
  callMethod(memoryWriter, "print", {str("x")});  // a string writer goes on
  EXPECT_EQ(writtenText(memoryWriter), expected + "x");
}

TEST_F(IoClassesTest, StdoutPrintsAtOnceAndPrintWithoutArgumentsPrintsNothing) {
  const std::string file = path("stdout.txt");
  const Value out = global("stdout");
  io_test::RedirectedDescriptor redirect(1, file, false);
  EXPECT_EQ(resultText(callMethod(out, "print")), "nil");
  EXPECT_EQ(io_test::readFile(file), "");
  callMethod(out, "print", {str("\xC3\xA9"), Value::fromInt(1)});
  EXPECT_EQ(io_test::readFile(file),
            "\xC3\xA9"
            "1");  // visible without flush
  callMethod(out, "println");
  EXPECT_EQ(io_test::readFile(file),
            "\xC3\xA9"
            "1\n");
}

TEST_F(IoClassesTest, TeeInputStreamCopiesWhatItDeliversToItsBranch) {
  const std::string content = "tee \xE2\x82\xAC text\nsecond\n";
  const std::string copy = path("copy.txt");
  const Value source =
      keep(io.newMemoryInputStream(content.data(), content.data() + content.size()));
  const Value branch = keep(new VFileOutputStream(ioClass(IoClass::FileOutputStream),
                                                  *static_cast<VString*>(str(copy).asReference()),
                                                  FileOutputMode::Truncate));
  const Value tee =
      keep(new VTeeInputStream(ioClass(IoClass::TeeInputStream), ioClass(IoClass::Buffer),
                               *static_cast<VInputStream*>(source.asReference()),
                               *static_cast<VOutputStream*>(branch.asReference())));
  const Value reader = keep(
      io.newStreamReader(*static_cast<VInputStream*>(tee.asReference()), charsets.lookup("utf-8")));
  EXPECT_EQ(text(callMethod(reader, "readln")), "tee \xE2\x82\xAC text");
  EXPECT_EQ(io_test::readFile(copy), content);  // the whole chunk the reader pulled
  EXPECT_EQ(resultText(callMethod(tee, "close")), "nil");
  EXPECT_EQ(errorOf([&] {
              const char bytes[] = "z";
              Buffer source2(ioClass(IoClass::Buffer), bytes, bytes + 1);
              static_cast<VOutputStream*>(branch.asReference())->write(source2);
            }),
            "Output stream is closed.");
}

TEST_F(IoClassesTest, TeeOutputStreamWritesToBothStreams) {
  const std::string first = path("first.txt");
  const std::string second = path("second.txt");
  auto fileStream = [&](const std::string& p) {
    return keep(new VFileOutputStream(ioClass(IoClass::FileOutputStream),
                                      *static_cast<VString*>(str(p).asReference()),
                                      FileOutputMode::Truncate));
  };
  const Value a = fileStream(first);
  const Value b = fileStream(second);
  const Value tee =
      keep(new VTeeOutputStream(ioClass(IoClass::TeeOutputStream), ioClass(IoClass::Buffer),
                                *static_cast<VOutputStream*>(a.asReference()),
                                *static_cast<VOutputStream*>(b.asReference())));
  const Value writer = keep(new VStreamWriter(ioClass(IoClass::StreamWriter),
                                              *static_cast<VOutputStream*>(tee.asReference()),
                                              charsets.lookup("iso-8859-1").newEncoder(), false));
  callMethod(writer, "println", {str("caf\xC3\xA9"), Value::fromInt(7)});
  callMethod(writer, "close");  // closes the tee, which closes both files
  EXPECT_EQ(io_test::readFile(first),
            "caf\xE9"
            "7\n");
  EXPECT_EQ(io_test::readFile(second),
            "caf\xE9"
            "7\n");
  EXPECT_TRUE(tee.referenceClass()->ops().exit(tee.asReference()));  // closing again is harmless
  EXPECT_FALSE(static_cast<VFileOutputStream*>(a.asReference())->isOpen());
  EXPECT_FALSE(static_cast<VFileOutputStream*>(b.asReference())->isOpen());
}

}  // namespace
}  // namespace vorlan
