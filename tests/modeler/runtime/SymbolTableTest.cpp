#include "modeler/runtime/SymbolTable.h"

#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorlan {
namespace symbol_table_test {

class SymbolTableTest : public ::testing::Test {
protected:
  RefPtr<VString> make(std::string_view text) {
    return RefPtr<VString>(VString::fromText(&modeler_.stringClass(), text));
  }

  VModeler modeler_;
  VSymbolTable table_{modeler_.stringClass()};
};

TEST_F(SymbolTableTest, InterningTwiceGivesOneObjectAndId) {
  const InternedName first = table_.intern("count");
  const InternedName again = table_.intern("count");
  EXPECT_EQ(first.string, again.string);
  EXPECT_EQ(first.id, again.id);
  EXPECT_EQ(first.string->view(), "count");
  EXPECT_EQ(first.string->refCount(), 1u);  // the table's reference only

  RefPtr<VString> other = make("count");
  const InternedName viaString = table_.internString(other.get());
  EXPECT_EQ(viaString.string, first.string);
  EXPECT_EQ(viaString.id, first.id);
  EXPECT_EQ(other->refCount(), 1u);  // did not join the table
  EXPECT_EQ(table_.size(), 1);
}

TEST_F(SymbolTableTest, IdsFollowTheOrderOfFirstEntry) {
  RefPtr<VString> beta = make("beta");
  struct Step {
    const char* text;
    bool viaString;
    std::int64_t id;
  };
  const Step steps[] = {
      {"alpha", false, 0}, {"beta", true, 1}, {"", false, 2},
      {"alpha", true, 0},  {"Map", false, 3}, {"map", false, 4},
  };
  for (const Step& s : steps) {
    const InternedName n = s.viaString ? table_.internString(make(s.text).get()) : table_.intern(s.text);
    EXPECT_EQ(n.id, s.id) << s.text;
    EXPECT_EQ(n.string->view(), s.text);
    EXPECT_EQ(table_.symbol(n.id), n.string);
  }
  EXPECT_EQ(table_.size(), 5);
  // A String that joins keeps its identity and gains the table's reference.
  const InternedName joined = table_.internString(beta.get());
  EXPECT_NE(joined.string, beta.get());  // "beta" was already in through another String
  RefPtr<VString> gamma = make("gamma");
  EXPECT_EQ(table_.internString(gamma.get()).string, gamma.get());
  EXPECT_EQ(gamma->refCount(), 2u);
}

TEST_F(SymbolTableTest, HashesReadBytesAsSigned) {
  struct Row {
    std::string text;
    std::int64_t hash;
  };
  const Row rows[] = {{"", 0}, {"abc", 193485963}, {"\xC3\xA9", 5857809}};
  for (const Row& r : rows) {
    const InternedName n = table_.intern(r.text);
    EXPECT_EQ(n.string->hash(), r.hash);
    // A String built from the same bytes caches the same hash and finds it.
    RefPtr<VString> same = make(r.text);
    EXPECT_EQ(same->hash(), r.hash);
    EXPECT_EQ(table_.internString(same.get()).string, n.string);
  }
}

TEST_F(SymbolTableTest, EqualHashesKeepDifferentTexts) {
  // 33 * 'a' + 'B' == 33 * 'b' + '!': one djb2 value, two texts.
  const InternedName a = table_.intern("aB");
  const InternedName b = table_.intern("b!");
  ASSERT_EQ(a.string->hash(), b.string->hash());
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(table_.intern("aB").id, a.id);
  EXPECT_EQ(table_.intern("b!").id, b.id);
}

TEST_F(SymbolTableTest, TheModelerInternsThroughItsTable) {
  VString* s = modeler_.intern("vnTimeLimit");
  const InternedName n = modeler_.symbols().intern("vnTimeLimit");
  EXPECT_EQ(n.string, s);
  EXPECT_EQ(modeler_.symbol(n.id), s);
  EXPECT_EQ(modeler_.intern("nil"), modeler_.nilText());
  EXPECT_EQ(modeler_.intern("true"), modeler_.trueText());
  EXPECT_EQ(modeler_.intern("false"), modeler_.falseText());
}

}  // namespace
}  // namespace vorlan
