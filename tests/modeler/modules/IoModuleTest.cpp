/*
 * Exercises the io module through a live modeler: its globals, the three open functions, the
 * standard streams, and the native calls that build buffers and readers. Most tests look up a
 * module function or a method by name, run it through the machine, and compare either the returned
 * value, the bytes left on disk or the message of the raised error. Results are held by the
 * fixture until the test ends, so a reader or writer goes on existing after the statement that
 * made it. Tests that open files also watch the modeler's count of native resources, which rises
 * on opening and falls on closing.
 */
#include "modeler/modules/IoModule.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/IoTestSupport.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/VModeler.h"

namespace vorlan {
namespace io_module_test {

// Adds coder objects to the shared fixture. The modeler, the module and the temporary directory
// belong to the fixture, which GoogleTest builds anew for each test, so files and open resources
// do not carry over from one test to the next.
class IoModuleTest : public io_test::IoFixture {
 protected:
  VString& pathString(const std::string& p) { return *static_cast<VString*>(str(p).asReference()); }
  // A coder object differs from a charset value: it carries encoding state with it, so two files
  // opened with the same object share that state. Each call here makes a new object and keeps it
  // alive for the whole test.
  Value encoderObject(std::string_view name) {
    return keep(charsets.newEncoderObject(charsets.lookup(name)));
  }
  Value decoderObject(std::string_view name) {
    return keep(charsets.newDecoderObject(charsets.lookup(name)));
  }
  // The text of a file read through `reader` line by line, lines joined by '|'.
  std::string lines(const Value& reader) {
    std::string all;
    while (!callMethod(reader, "eof").get().asBool()) {
      if (!all.empty()) all += '|';
      all += text(callMethod(reader, "readln"));
    }
    return all;
  }
};

TEST_F(IoModuleTest, GlobalsAreReadOnlyInIndexOrder) {
  // The order is part of what is checked: position i must hold the global of index i. Classes take
  // 0 to 15, the standard streams 16 to 18 and the functions 19 to 21. A global inserted in the
  // middle shifts the bounds used in the loop and the indexes checked after it.
  const char* names[] = {"Buffer",
                         "InputStream",
                         "OutputStream",
                         "FileInputStream",
                         "FileOutputStream",
                         "ConsoleInputStream",
                         "ConsoleOutputStream",
                         "MemoryInputStream",
                         "TeeInputStream",
                         "TeeOutputStream",
                         "Reader",
                         "Writer",
                         "StreamReader",
                         "StreamWriter",
                         "StringReader",
                         "StringWriter",
                         "stdin",
                         "stdout",
                         "stderr",
                         "openRead",
                         "openWrite",
                         "openAppend"};
  // Fatal on a mismatch, because the loop runs to globalCount() and would read past the end of
  // names if the module had more globals than the table.
  ASSERT_EQ(io.globalCount(), std::size(names));
  for (std::uint32_t i = 0; i < io.globalCount(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(io.globalName(i)->view(), names[i]);
    EXPECT_EQ(io.globalFlags(i), kGlobalReadOnly);
    const Value v = io.global(i);
    // Must hold before the casts below, which take the reference without checking what kind of
    // value it is.
    ASSERT_TRUE(v.isReference());
    // The index decides the cast: below 16 the object is treated as a VClass, from 19 on as a
    // BuiltinFunction. The streams between them carry no name of their own and are checked by type
    // further down.
    if (i < 16) {
      EXPECT_EQ(static_cast<VClass*>(v.asReference())->name(), "io." + std::string(names[i]));
    } else if (i >= 19) {
      EXPECT_EQ(static_cast<BuiltinFunction*>(v.asReference())->name()->view(),
                "io." + std::string(names[i]));
    }
  }
  EXPECT_EQ(io.stdinIndex(), 16u);
  EXPECT_EQ(io.stdoutIndex(), 17u);
  EXPECT_EQ(io.stderrIndex(), 18u);
  EXPECT_EQ(io.global(16).typeName(), "io.StreamReader");
  EXPECT_EQ(io.global(17).typeName(), "io.StreamWriter");
  EXPECT_EQ(io.global(18).typeName(), "io.StreamWriter");
  // Ties the IoClass enumerators to the global indexes, so reordering one without the other shows
  // up here.
  EXPECT_EQ(io.global(3).asReference(), ioClass(IoClass::FileInputStream));
  EXPECT_EQ(io.global(7).asReference(), ioClass(IoClass::MemoryInputStream));
}

TEST_F(IoModuleTest, AssigningAGlobalThroughTheModuleIsRefused) {
  // Takes the module class's own store operation and calls it directly, so the refusal is shown to
  // come from the module and not from a check made earlier by a running program.
  MemberSetOp store = io.vclass()->ops().memberSet;
  const Value replacement = str("not a writer");
  for (const char* name : {"stdout", "stdin", "openRead", "Writer"}) {
    EXPECT_EQ(errorOf([&] { store(&io, modeler.intern(name), &replacement); }),
              "The class, function or global variable '" + std::string(name) +
                  "' for the module 'io' is readonly and cannot be modified.");
  }
  // An unknown name gives a different error from a read-only one, so storing cannot create a new
  // global either.
  EXPECT_EQ(errorOf([&] { store(&io, modeler.intern("stdlog"), &replacement); }),
            "The module 'io' has no class, function or global variable named 'stdlog'.");
  // An error alone would not prove that nothing was stored; the type shows that stdout is still
  // the writer and not the replacement string.
  EXPECT_EQ(io.global(io.stdoutIndex()).typeName(), "io.StreamWriter");
}

TEST_F(IoModuleTest, ArgumentListsThatFitNoFormAreRefused) {
  // This file is never created. The refusal depends on the argument types alone, so the expected
  // error is the overload message and not a failure to open.
  const Value file = str(path("any.txt"));
  const struct {
    const char* function;
    std::vector<Value> arguments;
    // The tail of the expected message: the argument count, then the type names joined by commas.
    // With no arguments the list is empty and the message ends in a space after the colon. The
    // word "arguments" stays plural even for one.
    const char* types;
  } cases[] = {
      {"openRead", {file, str("latin1")}, "2 arguments of types: String, String"},
      {"openRead", {}, "0 arguments of types: "},
      {"openRead",
       {Value::fromInt(1), Value::fromInt(2), Value::fromInt(3)},
       "3 arguments of types: int, int, int"},
      {"openRead",
       {file, encoderObject("utf-8")},
       "2 arguments of types: String, charset.CharsetEncoder"},
      {"openRead",
       {file, charset("utf-8"), charset("utf-8")},
       "3 arguments of types: String, charset.Charset, charset.Charset"},
      {"openRead", {Value::nil()}, "1 arguments of types: nil"},
      {"openWrite",
       {file, decoderObject("utf-8")},
       "2 arguments of types: String, charset.CharsetDecoder"},
      {"openWrite", {charset("utf-8")}, "1 arguments of types: charset.Charset"},
      {"openAppend", {file, Value::fromDouble(1.5)}, "2 arguments of types: String, double"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.types);
    EXPECT_EQ(errorOf([&] { callFunction(c.function, c.arguments); }),
              "Cannot find an overloaded function for 'io." + std::string(c.function) + "' with " +
                  c.types);
  }
  // None of the refused calls may leave a stream registered.
  EXPECT_EQ(modeler.nativeResourceCount(), 0u);
}

TEST_F(IoModuleTest, FilesThatCannotBeOpenedRaiseTheSystemError) {
  const std::string missing = path("missing.txt");
  // A missing file is no error for writing, since it gets created. A missing parent directory is
  // what makes openWrite and openAppend fail with the same ENOENT as openRead.
  const std::string inMissingDir = path("no-such-dir/out.txt");
  // Built with strerror because the wording of the system message differs between platforms.
  const std::string expected = std::string("Error with I/O operation: ") + std::strerror(ENOENT);
  EXPECT_EQ(errorOf([&] { callFunction("openRead", {str(missing)}); }), expected);
  EXPECT_EQ(errorOf([&] { callFunction("openRead", {str(missing), charset("utf-8")}); }), expected);
  EXPECT_EQ(errorOf([&] { callFunction("openWrite", {str(inMissingDir)}); }), expected);
  EXPECT_EQ(errorOf([&] {
              callFunction("openAppend", {str(inMissingDir), encoderObject("utf-8")});
            }),
            expected);
  EXPECT_EQ(modeler.nativeResourceCount(), 0u);
}

TEST_F(IoModuleTest, OpenWriteEmptiesAFileAndOpenAppendKeepsIt) {
  const std::string file = path("data.txt");
  io_test::writeFile(file, "old content\n");
  const Value appender = keep(callFunction("openAppend", {str(file)}));
  // Read before anything is printed, to show that opening for append by itself leaves the content
  // alone.
  EXPECT_EQ(io_test::readFile(file), "old content\n");
  callMethod(appender, "println", {str("more")});
  callMethod(appender, "close");
  EXPECT_EQ(io_test::readFile(file), "old content\nmore\n");

  const Value writer = keep(callFunction("openWrite", {str(file), charset("utf-8")}));
  // The file is already empty here, before the first print: openWrite truncates on opening, not on
  // the first write or on close.
  EXPECT_EQ(io_test::readFile(file), "");
  callMethod(writer, "print", {str("new")});
  callMethod(writer, "close");
  EXPECT_EQ(io_test::readFile(file), "new");
}

TEST_F(IoModuleTest, OpenedFilesAreNativeResourcesUntilClosed) {
  const std::string file = path("unflushed.txt");
  const std::string input = path("input.txt");
  io_test::writeFile(input, "line\n");
  const Value writer = keep(callFunction("openWrite", {str(file)}));
  const Value reader = keep(callFunction("openRead", {str(input)}));
  EXPECT_EQ(writer.typeName(), "io.StreamWriter");
  EXPECT_EQ(reader.typeName(), "io.StreamReader");
  EXPECT_EQ(modeler.nativeResourceCount(), 2u);
  callMethod(writer, "println", {str("never flushed"), Value::fromInt(3)});
  // The text still sits in the writer's buffer, so the file exists but is empty. This is what
  // gives the check after closeNativeResources its meaning.
  EXPECT_EQ(io_test::readFile(file), "");

  // The argument does not limit how many resources are closed: it is 1, yet both the writer and
  // the reader are gone afterwards.
  modeler.closeNativeResources(1);
  EXPECT_EQ(modeler.nativeResourceCount(), 0u);
  // Closing through the modeler flushes the writer first, so buffered text is not lost. The line
  // is "never flushed", then the integer 3 with no separator, then the newline of println.
  EXPECT_EQ(io_test::readFile(file), "never flushed3\n");
  // The script objects outlive their streams because the fixture holds them; using them now raises
  // an error. The writer and the reader word it differently.
  EXPECT_EQ(errorOf([&] { callMethod(writer, "print", {str("x")}); }), "Stream closed");
  EXPECT_EQ(errorOf([&] { callMethod(reader, "readln"); }), "Stream is closed");

  // Closing by hand leaves the list as well.
  const Value again = keep(callFunction("openAppend", {str(file)}));
  EXPECT_EQ(modeler.nativeResourceCount(), 1u);
  callMethod(again, "close");
  EXPECT_EQ(modeler.nativeResourceCount(), 0u);
}

TEST_F(IoModuleTest, FilesWithoutACharsetUseIso88591) {
  const std::string file = path("latin.txt");
  const Value writer = keep(callFunction("openWrite", {str(file)}));
  callMethod(writer, "println", {str("caf\xC3\xA9 \xC3\xBF")});
  callMethod(writer, "close");
  // Each two-byte UTF-8 sequence becomes one byte: C3 A9 is U+00E9, written as E9, and C3 BF is
  // U+00FF, written as FF, the highest character ISO-8859-1 can hold.
  EXPECT_EQ(io_test::readFile(file), "caf\xE9 \xFF\n");
  const Value reader = keep(callFunction("openRead", {str(file)}));
  EXPECT_EQ(text(callMethod(reader, "readln")), "caf\xC3\xA9 \xC3\xBF");
}

TEST_F(IoModuleTest, StandardStreamsAreUtf8OverTheConsole) {
  const std::string in = path("stdin.txt");
  io_test::writeFile(in, "\xC3\xA9t\xC3\xA9\n42\n");
  {
    // The inner block limits the redirection: the destructor puts the real descriptor 0 back
    // before the output checks start.
    io_test::RedirectedDescriptor redirect(0, in, true);
    EXPECT_EQ(text(callMethod(global("stdin"), "readln")), "\xC3\xA9t\xC3\xA9");
    // Goes through the same reader object as the readln before it, so input that the first call
    // may have buffered past its line is still available here.
    EXPECT_EQ(callMethod(global("stdin"), "readInt").get(), Value::fromInt(42));
  }
  for (const int fd : {1, 2}) {
    SCOPED_TRACE(fd);
    const std::string out = path("console" + std::to_string(fd) + ".txt");
    io_test::RedirectedDescriptor redirect(fd, out, false);
    callMethod(global(fd == 1 ? "stdout" : "stderr"), "print",
               {str("\xE2\x82\xAC"), Value::fromInt(5)});
    // Read while the redirection is still in force and without closing or flushing the stream, so
    // the bytes must have reached the descriptor during print. Writers from openWrite hold their
    // text back instead.
    EXPECT_EQ(io_test::readFile(out),
              "\xE2\x82\xAC"
              "5");  // flushed at once
  }
  EXPECT_EQ(modeler.nativeResourceCount(), 0u);  // the standard streams are not resources
}

// Text written to a file in a charset and read back through it; the file
// holds the charset's bytes.
TEST_F(IoModuleTest, FilesOpenInEveryCharset) {
  const std::string ascii = "Plain text 123\n";
  for (const RefPtr<Charset>& c : charsets.charsets()) {
    const std::string name(c->name()->view());
    SCOPED_TRACE(name);
    const std::string file = path("ascii-" + name + ".txt");
    // The charset is borrowed from the module's list, which keeps it alive, so the value needs no
    // keep().
    const Value charsetValue = Value::fromReference(c.get());
    const Value writer = keep(callFunction("openWrite", {str(file), charsetValue}));
    callMethod(writer, "print", {str(ascii)});
    callMethod(writer, "close");
    const Value reader = keep(callFunction("openRead", {str(file), charsetValue}));
    // Asks for 100 characters where the file has 15: read returns what there is when the input
    // ends early.
    EXPECT_EQ(text(callMethod(reader, "read", {Value::fromInt(100)})), ascii);
  }
  const struct {
    const char* charset;
    std::string text;
    // Entries with zero bytes are built with an explicit length, since a std::string made from a
    // plain literal would stop at the first \x00.
    std::string bytes;
  } cases[] = {
      {"utf-8", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"utf-16", "A\xE2\x82\xAC", std::string("\xFE\xFF\x00\x41\x20\xAC", 6)},
      {"utf-32le", "\xF0\x9F\x98\x80", std::string("\x00\xF6\x01\x00", 4)},
      {"iso-8859-5", "\xD0\x96", "\xB6"},
      {"cp1252", "\xE2\x82\xAC", "\x80"},
      {"cp437", "\xE2\x96\x91", "\xB0"},
      {"iso-8859-15", "\xE2\x82\xAC", "\xA4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    const std::string file = path(std::string("text-") + c.charset + ".txt");
    const Value writer = keep(callFunction("openWrite", {str(file), charset(c.charset)}));
    callMethod(writer, "print", {str(c.text)});
    callMethod(writer, "close");
    // Comparing the raw bytes catches a mistake that the encoder and decoder share, which a round
    // trip alone would hide. For example, U+20AC must be 80 in cp1252 but A4 in iso-8859-15.
    EXPECT_EQ(io_test::readFile(file), c.bytes);
    const Value reader = keep(callFunction("openRead", {str(file), charset(c.charset)}));
    EXPECT_EQ(text(callMethod(reader, "read", {Value::fromInt(10)})), c.text);
  }
}

TEST_F(IoModuleTest, CoderObjectsAreSharedByTheFilesOpenedWithThem) {
  // One UTF-16 encoder object writes the byte-order mark once, in the first
  // file only; the decoder object keeps the byte order it detected.
  const Value encoder = encoderObject("utf-16");
  const std::string first = path("first.txt");
  const std::string second = path("second.txt");
  // The order matters: the first file uses up the byte-order mark, so the second starts directly
  // with 00 61. Closing the first writer does not reset the encoder.
  for (const std::string& file : {first, second}) {
    const Value writer = keep(callFunction("openWrite", {str(file), encoder}));
    callMethod(writer, "print", {str("ab")});
    callMethod(writer, "close");
  }
  EXPECT_EQ(io_test::readFile(first), std::string("\xFE\xFF\x00\x61\x00\x62", 6));
  EXPECT_EQ(io_test::readFile(second), std::string("\x00\x61\x00\x62", 4));

  const std::string little = path("little.txt");
  const std::string unmarked = path("unmarked.txt");
  io_test::writeFile(little, std::string("\xFF\xFE\x61\x00", 4));
  io_test::writeFile(unmarked, std::string("\x62\x00", 2));
  const Value decoder = decoderObject("utf-16");
  const Value r1 = keep(callFunction("openRead", {str(little), decoder}));
  // This read has to come before the one from the second file, because the decoder learns the byte
  // order only on meeting the mark FF FE.
  EXPECT_EQ(text(callMethod(r1, "read", {Value::fromInt(5)})), "a");
  const Value r2 = keep(callFunction("openRead", {str(unmarked), decoder}));
  EXPECT_EQ(text(callMethod(r2, "read", {Value::fromInt(5)})), "b");  // little-endian still
  // A fresh decoder of the charset reads the unmarked file big-endian.
  const Value r3 = keep(callFunction("openRead", {str(unmarked), charset("utf-16")}));
  // The same two bytes 62 00 are U+0062, "b", in little-endian order and U+6200 in big-endian
  // order, which is E6 88 80 in UTF-8.
  EXPECT_EQ(text(callMethod(r3, "read", {Value::fromInt(5)})), "\xE6\x88\x80");  // U+6200
}

TEST_F(IoModuleTest, NativeOperationsForOtherSubsystems) {
  const RefPtr<Buffer> buffer(io.newBuffer());
  EXPECT_EQ(buffer->vclass(), ioClass(IoClass::Buffer));
  EXPECT_TRUE(buffer->owned());
  // A new buffer has its limit at full capacity, so everything from the start position counts as
  // remaining.
  EXPECT_EQ(buffer->remaining(), Buffer::kStandardCapacity);
  EXPECT_EQ(buffer->position(), buffer->start());

  const std::string bytes = "12 caf\xC3\xA9\n";
  // The view points into bytes without copying, as its start, position and limit show. The string
  // must therefore stay unchanged and outlive the view.
  const RefPtr<Buffer> view(io.newBufferView(bytes.data(), bytes.data() + bytes.size()));
  EXPECT_FALSE(view->owned());
  EXPECT_EQ(view->start(), bytes.data());
  EXPECT_EQ(view->position(), bytes.data());
  EXPECT_EQ(view->limit(), bytes.data() + bytes.size());
  EXPECT_EQ(view->capacityEnd(), view->limit());

  const RefPtr<VMemoryInputStream> memory(
      io.newMemoryInputStream(bytes.data(), bytes.data() + bytes.size()));
  EXPECT_EQ(memory->vclass(), ioClass(IoClass::MemoryInputStream));
  const Value reader = keep(io.newStreamReader(*memory, charsets.lookup("iso-8859-1")));
  EXPECT_EQ(reader.typeName(), "io.StreamReader");
  // A stream reader counts as a native resource even over memory, with no file involved; the
  // buffers and the memory stream made before it add nothing to the count.
  EXPECT_EQ(modeler.nativeResourceCount(), 1u);  // registered
  EXPECT_EQ(callMethod(reader, "readInt").get(), Value::fromInt(12));
  // The bytes C3 A9 are read as U+00C3 and U+00A9, each of which takes two bytes in the UTF-8
  // result. The space after 12 is missing from the line, so readInt has already consumed it.
  EXPECT_EQ(text(callMethod(reader, "readln")), "caf\xC3\x83\xC2\xA9");  // two Latin-1 characters

  const Value source = str("x y");
  const Value stringReader = keep(io.newStringReader(*static_cast<VString*>(source.asReference())));
  EXPECT_EQ(stringReader.typeName(), "io.StringReader");
  // The reader's characters start at the string's own data, so the string has to live as long as
  // the reader; here the fixture keeps both.
  EXPECT_EQ(static_cast<VStringReader*>(stringReader.asReference())->characters().start(),
            static_cast<VString*>(source.asReference())->data());  // read in place
  // readString stops at the blank, so only the first word of "x y" comes back.
  EXPECT_EQ(text(callMethod(stringReader, "readString")), "x");
}

TEST_F(IoModuleTest, OneModulePerModelerThroughTheRegistry) {
  // The accessor, the loader and the lookup by name must all give the object the fixture already
  // holds; a second copy would have its own globals and standard streams.
  EXPECT_EQ(&getIoModule(modeler), &io);
  EXPECT_EQ(&loadBuiltinModule(modeler, "io"), &io);
  EXPECT_EQ(modeler.findModule("io"), &io);
  EXPECT_EQ(modeler.findModule("charset"), &charsets);
  // A second modeler in the same process gets its own module, complete with its own stdout writer,
  // so the module is kept per modeler and not in a process-wide variable.
  VModeler other;
  IOModule& second = getIoModule(other);
  EXPECT_NE(&second, &io);
  EXPECT_EQ(second.global(second.stdoutIndex()).typeName(), "io.StreamWriter");
}

}  // namespace
}  // namespace vorlan
