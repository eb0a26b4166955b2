/*
 * Tests a charset module both through its C++ interface and through its functions and properties
 * as the machine calls them. The fixture obtains the module from the machine, and its helpers turn
 * global names, texts and properties into values that the cases compare. Many comparisons are by
 * address, because a lookup, a global and the default must yield one shared charset object instead
 * of equal copies. The remaining cases cover name matching, the live alias list, and coder objects
 * whose state must stay apart from the prototypes they are cloned from.
 */
#include "modeler/modules/CharsetModule.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/Charsets.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmTestSupport.h"

namespace vorlan {
namespace charset_module_test {

using module_test::messageOf;

// Googletest builds a new fixture object for each test, so the strings gathered in `texts` last
// for one test.
class CharsetModuleTest : public vm_test::MachineFixture {
protected:
  // The base class is constructed before the members, so `modeler` is already usable when the
  // module is requested from it.
  CharsetModuleTest() : charsets(getCharsetModule(modeler)) {}

  // The global `name` of the module.
  Value global(const char* name) {
    std::uint32_t index = 0;
    // EXPECT_TRUE does not stop the test: for an unknown name the failure is recorded and, if
    // `findGlobal` leaves `index` alone, global 0 is returned.
    EXPECT_TRUE(charsets.findGlobal(modeler.intern(name), index)) << name;
    return charsets.global(index);
  }
  // Calls the module function `name`; the result is held.
  HeldValue invoke(const char* name, const std::vector<Value>& arguments) {
    return call(global(name), arguments);
  }
  // The message of the error the call raises (through the machine), or "(no error)".
  std::string invokeError(const char* name, const std::vector<Value>& arguments) {
    return messageOf<std::exception>([&] { invoke(name, arguments); });
  }
  // The returned value carries a bare pointer, so the RefPtr kept in `texts` is what lets the
  // string outlive this helper. Growth of the vector relocates the RefPtrs, not the strings, so
  // earlier values stay usable.
  Value text(const char* bytes) {
    texts.emplace_back(modeler.coreModule().newString(bytes));
    return Value::fromReference(texts.back().get());
  }
  // The property `name` of a charset value, read as the machine reads members.
  Value property(const Value& charset, const char* name) {
    Value out;
    // Goes through the operations table of the value's class instead of the C++ accessors, so
    // `charset` must hold a reference. A failed read is recorded and the default value is
    // returned.
    EXPECT_TRUE(charset.referenceClass()->ops().memberGet(charset.asReference(),
                                                          modeler.intern(name), &out));
    return out;
  }
  // The elements of a map used as a list, as texts ("#42" for an integer).
  static std::vector<std::string> listTexts(const Value& list) {
    std::vector<std::string> out;
    VMap::Cursor cursor(*VMap::fromValue(list));
    Value key;
    Value element;
    // The key is fetched but unused; the order of the result is the cursor's order. Anything that
    // is not an integer is cast to a string without a check, so lists passed here may hold
    // integers and strings only.
    while (cursor.next(key, element)) {
      out.push_back(element.isInt() ? "#" + std::to_string(element.asInt())
                                    : std::string(static_cast<VString*>(element.asReference())->view()));
    }
    return out;
  }
  // Calls the C++ `lookup` directly, whereas `invokeError` takes the path through the module
  // function and its argument checks.
  static std::string lookupError(const CharsetModule& module, std::string_view name) {
    return messageOf([&] { module.lookup(name); });
  }

  CharsetModule& charsets;
  // Destroyed before the base fixture, as members of a derived class are, so the strings are
  // released while the base part still exists.
  std::vector<RefPtr<VString>> texts;
};

TEST_F(CharsetModuleTest, GlobalsInConstructionOrder) {
  const char* names[] = {"CharsetEncoder", "CharsetDecoder", "Charset", "ISO_8859_1",
                         "UTF_8",          "default",        "lookup"};
  // Fatal on purpose: with another count the loop below could ask for a global that does not
  // exist.
  ASSERT_EQ(charsets.globalCount(), 7u);
  for (std::uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(charsets.globalName(i)->view(), names[i]);
    EXPECT_EQ(charsets.globalFlags(i), kGlobalReadOnly);
  }
  // The first three globals are the class objects themselves, which is why addresses are compared
  // and not only names.
  EXPECT_EQ(charsets.global(0).asReference(), &charsets.encoderClass());
  EXPECT_EQ(charsets.global(1).asReference(), &charsets.decoderClass());
  EXPECT_EQ(charsets.global(2).asReference(), &charsets.charsetClass());
  EXPECT_EQ(charsets.encoderClass().name(), "charset.CharsetEncoder");
  EXPECT_EQ(charsets.decoderClass().name(), "charset.CharsetDecoder");
  EXPECT_EQ(charsets.charsetClass().name(), "charset.Charset");
  EXPECT_TRUE(charsets.charsetClass().isFinal());
  // The global is found under the short name, while the function object carries the name qualified
  // by its module.
  EXPECT_EQ(static_cast<BuiltinFunction*>(global("lookup").asReference())->name()->view(),
            "charset.lookup");
  EXPECT_EQ(static_cast<BuiltinFunction*>(global("default").asReference())->name()->view(),
            "charset.default");
  // Index 4 is 'UTF_8' in the list above, counted from zero; the message must name both that
  // global and the module.
  EXPECT_EQ(messageOf([&] { charsets.storeGlobal(4, Value::nil()); }),
            "The class, function or global variable 'UTF_8' for the module 'charset' is readonly "
            "and cannot be modified.");
}

// Every charset in registration order with its alias list, and every alias
// finding its own charset.
TEST_F(CharsetModuleTest, CharsetsAndTheirAliases) {
  // Each row starts with the charset's own name, followed by its further names. The row position
  // is the registration position, so a charset added in the middle shifts all the rows after it.
  // No row exists for iso-8859-12.
  const std::vector<std::vector<std::string>> table = {
      {"ascii", "us-ascii"}, {"utf-8"}, {"utf-32"}, {"utf-32be"}, {"utf-32le"}, {"utf-16"},
      {"utf-16be"}, {"utf-16le"}, {"iso-8859-1", "latin", "latin1"},
      {"iso-8859-2", "latin2"}, {"iso-8859-3", "latin3"}, {"iso-8859-4", "latin4"},
      {"iso-8859-5", "cyrillic"}, {"iso-8859-6", "arabic"}, {"iso-8859-7", "greek"},
      {"iso-8859-8", "hebrew"}, {"iso-8859-9", "latin5"}, {"iso-8859-10", "latin6"},
      {"iso-8859-11", "thai"}, {"iso-8859-13", "latin7"}, {"iso-8859-14", "latin8"},
      {"iso-8859-15", "latin9"}, {"iso-8859-16", "latin10"}, {"cp1250", "windows-1250"},
      {"cp1251", "windows-1251"}, {"cp1252", "windows-1252"}, {"cp1253", "windows-1253"},
      {"cp1254", "windows-1254"}, {"cp1255", "windows-1255"}, {"cp1256", "windows-1256"},
      {"cp1257", "windows-1257"}, {"cp1258", "windows-1258"}, {"cp437", "pc-8", "ibm437"},
  };
  // Stops here on a different size, since the loop uses the table's index on the module's list.
  ASSERT_EQ(charsets.charsets().size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    Charset& charset = *charsets.charsets()[i];
    SCOPED_TRACE(table[i][0]);
    EXPECT_EQ(charset.name()->view(), table[i][0]);
    EXPECT_EQ(charset.name(), modeler.intern(table[i][0]));  // interned
    EXPECT_EQ(charset.vclass(), &charsets.charsetClass());
    // The property list begins with the charset's own name, unlike `CharsetInfo::aliases`, which
    // holds the further names only: "ascii" gives {"ascii", "us-ascii"} here.
    EXPECT_EQ(listTexts(Value::fromReference(charset.aliases())), table[i]);
    // Compares addresses, so an alias claimed by two charsets would fail for at least one of them.
    for (const std::string& alias : table[i]) EXPECT_EQ(&charsets.lookup(alias), &charset) << alias;
  }
  EXPECT_EQ(&charsets.defaultCharset(), &charsets.lookup("iso-8859-1"));
  EXPECT_EQ(global("ISO_8859_1").asReference(), &charsets.lookup("iso-8859-1"));
  EXPECT_EQ(global("UTF_8").asReference(), &charsets.lookup("utf-8"));
}

TEST_F(CharsetModuleTest, LookupIgnoresCaseDashesAndUnderscores) {
  struct Row {
    const char* name;
    const char* found;
  };
  // Separators are ignored on both sides of the comparison: "_utf__16-BE_" and the registered
  // "utf-16be" both come down to "utf16be". The last row guards against prefix matching, as
  // "iso885915" begins with "iso88591".
  const Row rows[] = {
      {"UTF8", "utf-8"},          {"Utf_8", "utf-8"},        {"u-t-f-8", "utf-8"},
      {"utf-8", "utf-8"},         {"ISO_8859_1", "iso-8859-1"}, {"Latin-1", "iso-8859-1"},
      {"LATIN1", "iso-8859-1"},   {"Windows_1252", "cp1252"}, {"IBM437", "cp437"},
      {"PC_8", "cp437"},          {"US-ASCII", "ascii"},     {"_utf__16-BE_", "utf-16be"},
      {"\xC4\xB0SO-8859-1", "iso-8859-1"},  // U+0130 lower-cases to i
      {"ISO-8859-15", "iso-8859-15"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(charsets.lookup(row.name).name()->view(), row.found) << row.name;
  }
  struct Failure {
    const char* name;
    const char* message;
  };
  // The message quotes the name exactly as it was passed, with its case and separators. A space is
  // not an ignored separator, so "utf 8" is not found, and the first two rows must not fall back
  // to iso-8859-1.
  const Failure failures[] = {
      {"iso-8859-12", "Cannot find charset with name 'iso-8859-12'"},
      {"ISO_8859_12", "Cannot find charset with name 'ISO_8859_12'"},
      {"", "Cannot find charset with name ''"},
      {"utf 8", "Cannot find charset with name 'utf 8'"},
      {"\xE2\x84\xAA" "oi8", "Cannot find charset with name '\xE2\x84\xAA" "oi8'"},
  };
  for (const Failure& failure : failures) {
    EXPECT_EQ(lookupError(charsets, failure.name), failure.message);
  }
}

TEST_F(CharsetModuleTest, FunctionsThroughTheMachine) {
  const HeldValue latin = invoke("lookup", {text("LATIN1")});
  // The function hands out the same object that the global holds.
  EXPECT_EQ(latin.get(), global("ISO_8859_1"));
  EXPECT_EQ(listTexts(property(latin.get(), "aliases")),
            (std::vector<std::string>{"iso-8859-1", "latin", "latin1"}));
  EXPECT_EQ(static_cast<VString*>(property(latin.get(), "name").asReference())->view(),
            "iso-8859-1");

  const HeldValue utf8 = invoke("lookup", {text("utf8")});
  EXPECT_EQ(utf8.get(), global("UTF_8"));
  EXPECT_EQ(listTexts(property(utf8.get(), "aliases")), (std::vector<std::string>{"utf-8"}));

  const HeldValue fallback = invoke("default", {});
  EXPECT_EQ(fallback.get(), global("ISO_8859_1"));
  // The new string is owned by the RefPtr, which releases it at the end of the test.
  const RefPtr<VString> printed(valueToString(fallback.get(), modeler));
  EXPECT_EQ(printed->view(), "<charset iso-8859-1>");
  const RefPtr<VString> printedUtf8(valueToString(utf8.get(), modeler));
  EXPECT_EQ(printedUtf8->view(), "<charset utf-8>");

  EXPECT_EQ(invokeError("lookup", {text("iso-8859-12")}),
            "Cannot find charset with name 'iso-8859-12'");
  EXPECT_EQ(invokeError("lookup", {Value::fromInt(1)}),
            "'String' is expected for agument #0 but 'int' was provided.");
  // The first argument also has the wrong type, yet the message is about the count: the count is
  // checked before the types.
  EXPECT_EQ(invokeError("lookup", {Value::fromInt(1), text("utf-8")}),
            "1 argument(s) were expected but 2 were provided.");
  EXPECT_EQ(invokeError("lookup", {}), "1 argument(s) were expected but 0 were provided.");
  EXPECT_EQ(invokeError("default", {text("utf-8")}),
            "0 argument(s) were expected but 1 were provided.");
}

// The "aliases" property is the live list: a String appended to it is a
// further name; elements that are not Strings are passed over.
TEST_F(CharsetModuleTest, AppendedAliasesAreFurtherNames) {
  Charset& greek = charsets.lookup("greek");
  const Value aliases = property(Value::fromReference(&greek), "aliases");
  // The property returns the charset's own list and not a copy, so the additions below reach
  // `lookup` without another registration step.
  EXPECT_EQ(aliases.asReference(), greek.aliases());
  VMap& list = *VMap::fromValue(aliases);
  list.add(Value::fromInt(42));
  // "Ell-Ot" is reduced to "ellot" when compared, which is why both spellings below find it, while
  // the list keeps the text as it was added.
  list.add(text("Ell-Ot"));
  EXPECT_EQ(&charsets.lookup("ELLOT"), &greek);
  EXPECT_EQ(&charsets.lookup("ell_ot"), &greek);
  EXPECT_EQ(listTexts(aliases),
            (std::vector<std::string>{"iso-8859-7", "greek", "#42", "Ell-Ot"}));
  // The integer 42 is in the list but is not converted to text for the comparison, so the name
  // "42" stays unknown.
  EXPECT_EQ(lookupError(charsets, "42"), "Cannot find charset with name '42'");
}

// Coder objects wrap fresh clones: their state never reaches the prototypes
// or other clones.
TEST_F(CharsetModuleTest, CoderObjectsCloneThePrototypes) {
  Charset& utf16 = charsets.lookup("utf-16");
  // Baseline for the checks below: each live encoder object adds one reference to its class.
  const std::uint32_t classCount = charsets.encoderClass().refCount();
  // Every call builds new input and output windows, so a difference between two calls can come
  // only from state inside the encoder. Eight bytes leave room for the mark and the character, and
  // only the bytes written are returned.
  auto encodeA = [](VCharsetEncoder& encoder) {
    const uint8_t in[] = {'A'};
    uint8_t out[8] = {};
    ByteInput input{in, in + 1};
    ByteOutput output{out, out + sizeof out};
    EXPECT_EQ(encoder.encode(input, output), 1);
    return std::vector<uint8_t>(out, output.position);
  };
  {
    // The inner block ends the lives of both encoder objects before the class count is compared
    // with the baseline again.
    const RefPtr<CharsetEncoderObject> first(charsets.newEncoderObject(utf16));
    EXPECT_EQ(first->vclass(), &charsets.encoderClass());
    EXPECT_EQ(charsets.encoderClass().refCount(), classCount + 1);
    EXPECT_EQ(encodeA(first->coder()), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x41}));
    EXPECT_EQ(encodeA(first->coder()), (std::vector<uint8_t>{0x00, 0x41}));  // mark written once
    // Created while `first` is alive and already past its mark; writing the mark again shows that
    // neither the prototype nor the other clone was touched.
    const RefPtr<CharsetEncoderObject> second(charsets.newEncoderObject(utf16));
    EXPECT_EQ(encodeA(second->coder()), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x41}));
    // The same must hold for a clone taken directly from the charset, without a wrapping object.
    const std::unique_ptr<VCharsetEncoder> plain = utf16.newEncoder();
    EXPECT_EQ(encodeA(*plain), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x41}));
  }
  EXPECT_EQ(charsets.encoderClass().refCount(), classCount);  // destroyed with its class count

  // The `true` marks the end of input, so an incomplete sequence would be an error here. `bytes`
  // is taken by value and therefore lives as long as the pointers into it.
  auto decode = [](VCharsetDecoder& decoder, std::vector<uint8_t> bytes) {
    uint8_t out[16] = {};
    ByteInput input{bytes.data(), bytes.data() + bytes.size()};
    ByteOutput output{out, out + sizeof out};
    EXPECT_EQ(decoder.decode(input, output, true), 1);
    return std::string(out, output.position);
  };
  // A little-endian mark read by one decoder leaves the next one big-endian.
  const RefPtr<CharsetDecoderObject> little(charsets.newDecoderObject(utf16));
  EXPECT_EQ(little->vclass(), &charsets.decoderClass());
  EXPECT_EQ(decode(little->coder(), {0xFF, 0xFE, 0x41, 0x00}), "A");
  const RefPtr<CharsetDecoderObject> big(charsets.newDecoderObject(utf16));
  // Without a mark the order is big-endian, so 00 41 is U+0041. Had the little-endian choice of
  // `little` leaked into the prototype, the same bytes would be read as U+4100.
  EXPECT_EQ(decode(big->coder(), {0x00, 0x41}), "A");
  const RefPtr<CharsetDecoderObject> utf8(charsets.newDecoderObject(charsets.lookup("utf-8")));
  EXPECT_EQ(decode(utf8->coder(), {0xEF, 0xBB, 0xBF, 0x41}), "A");
  // The temporary decoder lives until the end of the full expression, long enough for the call.
  // Byte 0x80 is U+20AC in this code page, three bytes as UTF-8.
  EXPECT_EQ(decode(*charsets.lookup("cp1252").newDecoder(), {0x80}), "\xE2\x82\xAC");
}

}  // namespace
}  // namespace vorlan
