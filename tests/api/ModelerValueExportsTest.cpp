// The modeler's values through the C interface: type codes, reference
// counts, maps, strings and iterators, and the refusals of each export.
//
// Counts are read from the object header the interface documents (the
// class, then a 32-bit count), only on objects the test knows to be alive.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace modeler_value_exports_test {

using modeler_data::refOf;
using modeler_data::intData;
using modeler_data::kNil;

// Treats `d.value` as the address of an object, so it must only get values that live on the heap.
// An integer such as `intData(4)` carries its number there and would be read as an address.
std::int32_t countOf(const VnmData& d) {
  // Mirrors only the start of the object header. The order and width of the two members decide
  // where the count is read, so they must follow the documented layout.
  struct Header {
    const void* cls;
    std::int32_t count;
  };
  return reinterpret_cast<const Header*>(static_cast<std::uintptr_t>(d.value))->count;
}

// Compares both words of the value. For objects that is identity: two separate strings with equal
// text have different addresses and are not the same.
bool same(const VnmData& a, const VnmData& b) { return a.value == b.value && a.type == b.type; }

// Gives each test its own modeler and an empty module named "values" in which expressions are
// evaluated. Tests count what they create with `vnm_inc_ref` and release it in their own body, so
// before `TearDown` deletes the modeler.
class ModelerValueExportsTest : public ApiTest {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    module = vnm_create_module(modeler, "values");
  }
  void TearDown() override {
    vnm_delete_modeler(modeler);
    ApiTest::TearDown();
  }

  // A new string held by the test (count 1).
  VnmData heldString(const std::string& text) {
    // The size is passed explicitly, so NUL bytes inside `text` are kept. The new string starts
    // with count 0, and the increment below makes the test its holder; the caller owes one
    // `vnm_dec_ref`.
    const VnmData s = vnm_create_string_2(modeler, text.data(), static_cast<int>(text.size()));
    vnm_inc_ref(refOf(s));
    return s;
  }
  // Asks for the length with a null buffer first, then copies that many bytes. Because the string
  // is used twice, somebody must hold it, as the test or a map does here. It must really be a
  // string: a refusal returns -1, which is no usable size.
  std::string textOf(const VnmData& s) {
    const int length = vnm_string(refOf(s), nullptr, 0);
    std::string text(static_cast<std::size_t>(length), '\0');
    vnm_string(refOf(s), text.data(), length);
    return text;
  }
  // The result comes back without a hold taken for the caller. Take one with `vnm_inc_ref` before
  // using the value in more than one call.
  VnmData eval(const char* expression) { return vnm_eval(refOf(module), expression); }

  VnmModeler* modeler = nullptr;
  VnmData module{};
};

TEST_F(ModelerValueExportsTest, TypeCodesOfEveryKind) {
  const std::string path = ::testing::TempDir() + "/ModelerValueExportsTest_types.vnm";
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the next one loads it.
  std::ofstream(path) << "class Point { x; }\n";
  const VnmData program = vnm_load_module_from_file(modeler, "types", path.c_str());
  std::filesystem::remove(path);
  const VnmData text = heldString("abc");
  const VnmData map = vnm_create_map(modeler);
  vnm_inc_ref(refOf(map));
  const VnmData iterator = vnm_create_iterator(refOf(map));
  vnm_inc_ref(refOf(iterator));
  const VnmData lambda = eval("a => a");
  vnm_inc_ref(refOf(lambda));
  // The first rows give raw type words that need no object. Word 5, a boolean, reports the integer
  // code just as word 1 does, so the code alone does not tell the two apart. A map iterator has no
  // code of its own and falls under OTHER.
  const struct {
    const char* what;
    std::uint64_t type;
    int code;
  } cases[] = {
      {"nil", 0, VNM_TYPE_NIL},
      {"integer", 1, VNM_TYPE_INT},
      {"boolean", 5, VNM_TYPE_INT},
      {"double", 2, VNM_TYPE_DOUBLE},
      {"string", text.type, VNM_TYPE_STRING},
      {"map", map.type, VNM_TYPE_MAP},
      {"module", module.type, VNM_TYPE_MODULE},
      {"builtin function", eval("println").type, VNM_TYPE_FUNCTION},
      {"user function", lambda.type, VNM_TYPE_FUNCTION},
      {"class", vnm_module_get(refOf(program), "Point").type, VNM_TYPE_CLASS},
      {"map iterator", iterator.type, VNM_TYPE_OTHER},
  };
  // `vnm_type` and `vnm_check_type` must agree on each row, and a matching check must leave no
  // error behind.
  for (const auto& c : cases) {
    EXPECT_EQ(vnm_type(c.type), c.code) << c.what;
    EXPECT_TRUE(vnm_check_type(c.type, c.code)) << c.what;
  }
  expectNoError();
  vnm_dec_ref(refOf(lambda));
  vnm_dec_ref(refOf(iterator));
  vnm_dec_ref(refOf(map));
  vnm_dec_ref(refOf(text));
}

// Every refusal of this family: the call, its failure value, the code and
// the message recorded under the export's name.
TEST_F(ModelerValueExportsTest, RefusalsRecordCodeAndMessage) {
  // A second modeler supplies a value that the first one has to refuse, both as a key and as a
  // value.
  VnmModeler* other = vnm_create_modeler();
  const VnmData foreign = vnm_create_string(other, "elsewhere");
  vnm_inc_ref(refOf(foreign));
  const VnmData text = heldString("0123456789");
  const VnmData map = vnm_create_map(modeler);
  vnm_inc_ref(refOf(map));
  // The single entry, 4 under key 0, is the state that the refused calls below must leave
  // untouched.
  vnm_map_add(refOf(map), intData(4));
  char buffer[4];
  VnmData key{};
  VnmData value{};
  const std::string notAMap = "Incorrect value type. Expected type: Map. Type found: String.";
  const std::string nilKey = "Values of type 'nil' are not allowed as keys in maps.";
  const std::string mixed = "Cannot mix values that belong to different modeler instances.";
  // Calls are stored as functions so that each runs right before its own error is checked. The
  // lambdas capture locals by reference and are valid only inside this test.
  struct Case {
    const char* function;
    std::function<std::string()> call;  // the result, as text
    std::string result;
    int code;
    std::string message;
  };
  // Renders a value as "value/type", so a nil result reads "0/0". Calls without a result use the
  // text "-" instead.
  const auto data = [](const VnmData& d) { return std::to_string(d.value) + "/" + std::to_string(d.type); };
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  // The last two rows pass a map where an iterator belongs, yet the message names the null `key`
  // or `value`: null arguments are refused before the type is looked at. Nil keys are the only
  // rows with code 6.
  const std::vector<Case> cases = {
      {"vnm_check_type", [&] { return flag(vnm_check_type(text.type, VNM_TYPE_MAP)); }, "false", 0,
       "Incorrect value type. Expected type: map. "},
      {"vnm_check_type", [&] { return flag(vnm_check_type(1, 12)); }, "false", 0,
       "Incorrect value type. Expected type: unknown. "},
      {"vnm_inc_ref", [&] { return vnm_inc_ref(nullptr), std::string("-"); }, "-", 0,
       "Argument ref cannot be null."},
      {"vnm_ref_modeler", [&] { return std::to_string(vnm_ref_modeler(nullptr) == nullptr); }, "1", 0,
       "Argument ref cannot be null."},
      {"vnm_create_map", [&] { return data(vnm_create_map(nullptr)); }, "0/0", 0,
       "Argument modeler cannot be null."},
      {"vnm_map_count", [&] { return std::to_string(vnm_map_count(refOf(text))); }, "-1", 0, notAMap},
      {"vnm_map_count", [&] { return std::to_string(vnm_map_count(nullptr)); }, "-1", 0,
       "Argument map cannot be null."},
      {"vnm_map_get", [&] { return data(vnm_map_get(refOf(map), kNil)); }, "0/0", 6, nilKey},
      {"vnm_map_is_defined", [&] { return flag(vnm_map_is_defined(refOf(map), kNil)); }, "false", 6, nilKey},
      {"vnm_map_set", [&] { return vnm_map_set(refOf(map), kNil, intData(1)), std::string("-"); }, "-", 6,
       nilKey},
      {"vnm_map_set", [&] { return vnm_map_set(refOf(map), foreign, intData(1)), std::string("-"); }, "-", 0,
       mixed},
      {"vnm_map_set", [&] { return vnm_map_set(refOf(map), intData(0), foreign), std::string("-"); }, "-", 0,
       mixed},
      {"vnm_map_add", [&] { return vnm_map_add(refOf(map), foreign), std::string("-"); }, "-", 0, mixed},
      {"vnm_map_get", [&] { return data(vnm_map_get(refOf(map), foreign)); }, "0/0", 0, mixed},
      {"vnm_map_clear", [&] { return vnm_map_clear(refOf(text)), std::string("-"); }, "-", 0, notAMap},
      {"vnm_create_string", [&] { return data(vnm_create_string(modeler, nullptr)); }, "0/0", 0,
       "Argument str cannot be null."},
      {"vnm_create_string_2", [&] { return data(vnm_create_string_2(modeler, "ab", -1)); }, "0/0", 0,
       "strSize must be positive."},
      {"vnm_create_string_2", [&] { return data(vnm_create_string_2(nullptr, "ab", 2)); }, "0/0", 0,
       "Argument modeler cannot be null."},
      {"vnm_string", [&] { return std::to_string(vnm_string(refOf(map), buffer, 4)); }, "-1", 0,
       "Incorrect value type. Expected type: String. Type found: Map."},
      {"vnm_string_c_str", [&] { return std::to_string(vnm_string_c_str(nullptr) == nullptr); }, "1", 0,
       "Argument str cannot be null."},
      {"vnm_create_iterator", [&] { return data(vnm_create_iterator(refOf(text))); }, "0/0", 0,
       "The given object is not iterable"},
      {"vnm_create_iterator", [&] { return data(vnm_create_iterator(nullptr)); }, "0/0", 0,
       "Argument iterable cannot be null."},
      {"vnm_iterator_next", [&] { return flag(vnm_iterator_next(nullptr, &key, &value)); }, "false", 0,
       "Argument iterator cannot be null."},
      {"vnm_iterator_next", [&] { return flag(vnm_iterator_next(refOf(map), nullptr, &value)); }, "false", 0,
       "Argument key cannot be null."},
      {"vnm_iterator_next", [&] { return flag(vnm_iterator_next(refOf(map), &key, nullptr)); }, "false", 0,
       "Argument value cannot be null."},
  };
  // The call must come before `expectError`, since it is what records the error. The trace names
  // the row when a check fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + ": " + c.message);
    EXPECT_EQ(c.call(), c.result);
    expectError(c.code, c.message, c.function);
  }
  // The refused changes left the map as it was.
  EXPECT_EQ(vnm_map_count(refOf(map)), 1);
  // One row tried to store a foreign value under key 0, so this shows that a refused set does not
  // overwrite the old value either.
  EXPECT_TRUE(same(vnm_map_get(refOf(map), intData(0)), intData(4)));
  vnm_dec_ref(refOf(map));
  vnm_dec_ref(refOf(text));
  // The foreign string is released while the modeler it belongs to still exists.
  vnm_dec_ref(refOf(foreign));
  vnm_delete_modeler(other);
}

// `vnm_map_add` picks the integer key itself. With "key" already stored, the 7 still lands under 0
// and not 1, so string keys do not advance the numbering.
TEST_F(ModelerValueExportsTest, MapEntriesSetAddAndRemove) {
  const VnmData map = vnm_create_map(modeler);
  vnm_inc_ref(refOf(map));
  const VnmData key = heldString("key");
  vnm_map_set(refOf(map), key, intData(10));
  vnm_map_add(refOf(map), intData(7));
  vnm_map_add(refOf(map), kNil);  // ignored
  EXPECT_EQ(vnm_map_count(refOf(map)), 2);
  EXPECT_TRUE(same(vnm_map_get(refOf(map), key), intData(10)));
  EXPECT_TRUE(same(vnm_map_get(refOf(map), intData(0)), intData(7)));
  // A key that is not there reads as nil and is no error, as the final `expectNoError` confirms.
  // It also shows that the added nil took no key.
  EXPECT_TRUE(same(vnm_map_get(refOf(map), intData(1)), kNil));
  // A nil value removes the key.
  vnm_map_set(refOf(map), key, kNil);
  // Storing nil takes the entry out rather than keeping a nil value, so the count drops from 2 to
  // 1.
  EXPECT_FALSE(vnm_map_is_defined(refOf(map), key));
  EXPECT_EQ(vnm_map_count(refOf(map)), 1);
  vnm_map_clear(refOf(map));
  EXPECT_EQ(vnm_map_count(refOf(map)), 0);
  expectNoError();
  vnm_dec_ref(refOf(key));
  vnm_dec_ref(refOf(map));
}

// The holding exports destroy a floating map at their end; storing and
// destroying count and release what the map holds.
TEST_F(ModelerValueExportsTest, HoldsAndStoresCountReferences) {
  const VnmData text = heldString("kept by the test");
  // Storing in the module adds a second reference to the test's own, and makes the name `text`
  // visible to the expressions evaluated below.
  vnm_module_set(refOf(module), "text", text);
  EXPECT_EQ(countOf(text), 2);

  // A map that only the call holds goes at the end of the call.
  EXPECT_EQ(vnm_map_count(refOf(eval("{}"))), 0);
  // Both entries refer to the same string. Their two references must be gone once the map is
  // destroyed, which brings the count back to 2.
  EXPECT_EQ(vnm_map_count(refOf(eval("{text, text}"))), 2);
  EXPECT_EQ(countOf(text), 2) << "the floating map was not destroyed";

  // A held map survives the calls and goes with its last release.
  const VnmData map = vnm_create_map(modeler);
  vnm_inc_ref(refOf(map));
  vnm_map_add(refOf(map), text);
  EXPECT_EQ(vnm_map_count(refOf(map)), 1);
  // The call above gave back whatever hold it took, leaving only the test's reference.
  EXPECT_EQ(countOf(map), 1);
  // One reference each from the test, the module and the map.
  EXPECT_EQ(countOf(text), 3);
  // This takes the map's count from 1 to 0, which destroys it and releases its entry, so the
  // string goes from 3 back to 2.
  vnm_dec_ref(refOf(map));
  EXPECT_EQ(countOf(text), 2);
  expectNoError();
  vnm_dec_ref(refOf(text));
}

TEST_F(ModelerValueExportsTest, StringBytesAndBuffers) {
  const VnmData ten = heldString("0123456789");
  char buffer[8];
  // The 'x' filler makes it visible which bytes a call wrote.
  std::memset(buffer, 'x', sizeof buffer);
  // The result is the full length, 10, not the 4 bytes copied. A result larger than the buffer
  // size therefore tells the caller that the text was cut.
  EXPECT_EQ(vnm_string(refOf(ten), buffer, 4), 10);
  EXPECT_EQ(std::string(buffer, 5), "0123x");  // 4 bytes, no NUL after them
  // A null buffer or a size of 0 copies nothing and still returns the length, which is what
  // `textOf` relies on.
  EXPECT_EQ(vnm_string(refOf(ten), nullptr, 4), 10);
  EXPECT_EQ(vnm_string(refOf(ten), buffer, 0), 10);

  // Exactly strSize bytes, NUL bytes included; the rest of the buffer is
  // filled with NUL bytes.
  const VnmData withNul = vnm_create_string_2(modeler, "a\0b", 3);
  // The buffer still holds "0123" from the first copy, so it is filled again before the padding is
  // checked.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(vnm_string(refOf(withNul), buffer, 8), 3);
  // Both strings are built with an explicit length of 8, because a comparison that stops at the
  // first NUL would see only "a".
  EXPECT_EQ(std::string(buffer, 8), std::string("a\0b\0\0\0\0\0", 8));
  EXPECT_EQ(vnm_string(refOf(vnm_create_string_2(modeler, "", 0)), nullptr, 0), 0);
  EXPECT_EQ(textOf(ten), "0123456789");
  expectNoError();
  vnm_dec_ref(refOf(ten));
}

// A floating string stays alive through vnm_string_c_str (for both storage
// forms: inline up to 20 bytes, a separate block beyond) and is freed by
// the host's hold and release.
TEST_F(ModelerValueExportsTest, CStrKeepsFloatingStringsAlive) {
  // The two texts are 5 and 32 bytes long, one for each storage form.
  for (const std::string text : {"short", "a text of more than twenty bytes"}) {
    const VnmData s = vnm_create_string(modeler, text.c_str());
    const char* bytes = vnm_string_c_str(refOf(s));
    ASSERT_NE(bytes, nullptr);
    // The count is 0, so the pointer is not backed by any reference. It stays usable only until
    // the string is destroyed.
    EXPECT_EQ(countOf(s), 0);
    EXPECT_STREQ(bytes, text.c_str());
    // A second call returns the same address, not a fresh copy.
    EXPECT_EQ(vnm_string_c_str(refOf(s)), bytes);
    // Going from 0 to 1 and back to 0 is what destroys the string; `bytes` must not be read after
    // the release.
    vnm_inc_ref(refOf(s));
    vnm_dec_ref(refOf(s));
  }
  expectNoError();
}

TEST_F(ModelerValueExportsTest, MapIteratorYieldsEachEntryOnce) {
  const VnmData map = vnm_create_map(modeler);
  vnm_inc_ref(refOf(map));
  const VnmData name = heldString("name");
  vnm_map_add(refOf(map), intData(5));
  vnm_map_add(refOf(map), intData(6));
  // The same string serves as key and value, so both sides of an entry are checked for text.
  vnm_map_set(refOf(map), name, name);
  const VnmData iterator = vnm_create_iterator(refOf(map));
  vnm_inc_ref(refOf(iterator));
  std::vector<std::string> seen;
  VnmData key{};
  VnmData value{};
  while (vnm_iterator_next(refOf(iterator), &key, &value)) {
    // A string's `value` is an address, so its text is fetched with `textOf`; integers are printed
    // directly. The strings read here are held by the map.
    seen.push_back((vnm_type(key.type) == VNM_TYPE_STRING ? textOf(key) : std::to_string(key.value)) + "=" +
                   (vnm_type(value.type) == VNM_TYPE_STRING ? textOf(value) : std::to_string(value.value)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0=5", "1=6", "name=name"}));
  // An exhausted iterator keeps answering false, and asking again is not an error.
  EXPECT_FALSE(vnm_iterator_next(refOf(iterator), &key, &value));
  expectNoError();
  vnm_dec_ref(refOf(iterator));
  vnm_dec_ref(refOf(name));
  vnm_dec_ref(refOf(map));
}

// The modeler can be found from a reference alone, both for a map the test holds and for the
// module, on which it takes no reference.
TEST_F(ModelerValueExportsTest, ReferencesKnowTheirModeler) {
  const VnmData map = vnm_create_map(modeler);
  vnm_inc_ref(refOf(map));
  EXPECT_EQ(vnm_ref_modeler(refOf(map)), modeler);
  EXPECT_EQ(vnm_ref_modeler(refOf(module)), modeler);
  expectNoError();
  vnm_dec_ref(refOf(map));
}

}  // namespace
}  // namespace vorlan::test
