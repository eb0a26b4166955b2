// The shared discard and end checks of the reader interface, run through the
// binary reader.
#include "core/CVMReader.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"

namespace vorlan {
namespace cvm_reader_test {

// Returns a version 3 document with its header kept, since the reader is given the stream from its
// first byte.
std::string document(const std::function<void(BinaryWriter&)>& write) {
  std::ostringstream out;
  BinaryWriter writer(out, 3);
  write(writer);
  return out.str();
}

// { skipped: <value>, kept: 1 }
std::string withSkippedValue(const std::function<void(BinaryWriter&)>& value) {
  // The lambda must write exactly one value: with none or two, "kept" would no longer follow as
  // the next property of the map.
  return document([&](BinaryWriter& w) {
    w.beginMap();
    writePropertyName(w, "skipped");
    value(w);
    writePropertyName(w, "kept");
    w.writeInt(1);
    w.endMap();
  });
}

TEST(CVMReaderTest, SkipDiscardsAPropertyAndItsValue) {
  struct Case {
    const char* name;
    std::function<void(BinaryWriter&)> value;
  };
  const std::vector<Case> cases = {
      {"integer", [](BinaryWriter& w) { w.writeLongLong(1LL << 40); }},
      {"string", [](BinaryWriter& w) { w.writeString("s"); }},
      {"nil", [](BinaryWriter& w) { w.writeNil(); }},
      {"empty map", [](BinaryWriter& w) { w.beginMap(); w.endMap(); }},
      {"blob",
       [](BinaryWriter& w) {
         // The blob is closed by its destructor when the lambda returns, which puts its end byte
         // before the "kept" property. As a discarded temporary it would be closed at the end of
         // its statement, as in the nested case below.
         auto blob = w.openBlob();
         blob->writeInt64(5);
       }},
      {"nested maps with properties and blobs",
       [](BinaryWriter& w) {
         w.beginMap();
         writePropertyName(w, "a");
         w.beginMap();
         w.writeDouble(1.5);
         w.openBlob()->writeInt32(3);
         w.beginMap();
         w.endMap();
         w.endMap();
         writePropertyName(w, "kept");  // a name like the outer one, inside the skipped map
         w.writeTrue();
         w.endMap();
       }},
  };
  for (const Case& c : cases) {
    std::istringstream in(withSkippedValue(c.value));
    BinaryReader reader(in);
    reader.readMapBegin();
    ASSERT_TRUE(reader.isProperty("skipped")) << c.name;
    reader.skip();
    // Fails if skip() took too little or too much. Had it stopped at the inner "kept" of the
    // nested case, the value read next would be true and not 1.
    reader.readProperty("kept");
    EXPECT_EQ(reader.readInt(), 1) << c.name;
    reader.readMapEnd();
    reader.expectEnd();
  }
}

TEST(CVMReaderTest, SkipDiscardsABareValueOrABlob) {
  std::istringstream in(document([](BinaryWriter& w) {
    w.beginMap();
    w.writeInt(7);
    w.openBlob()->writeByte(1);
    w.beginMap();
    w.writeNil();
    w.endMap();
    w.writeString("last");
    w.endMap();
  }));
  BinaryReader reader(in);
  reader.readMapBegin();
  // The three calls discard the 7, the blob and the inner map with its nil, each as one value,
  // which leaves the string next.
  reader.skip();
  reader.skip();
  reader.skip();
  EXPECT_EQ(reader.readString(), "last");
}

TEST(CVMReaderTest, SkipRefusesWhatCannotBeDiscarded) {
  struct Case {
    const char* name;
    std::string bytes;
    int reads;  // tokens read before the skip
  };
  // In the first two rows the one read brings the reader to the map end or to the end of input. In
  // the third, skip() starts on a property that has no value. In the last, the outer map is never
  // closed, so skip() gets through the inner map and then runs out of input.
  const std::vector<Case> cases = {
      {"a map end", document([](BinaryWriter& w) { w.beginMap(); w.endMap(); }), 1},
      {"the end of input", document([](BinaryWriter& w) { w.writeNil(); }), 1},
      {"a property before a map end",
       document([](BinaryWriter& w) {
         w.beginMap();
         writePropertyName(w, "p");
         w.endMap();
       }),
       1},
      {"a map the input ends in",
       document([](BinaryWriter& w) {
         w.beginMap();
         w.beginMap();
         w.writeNil();
         w.endMap();
       }),
       0},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.bytes);
    BinaryReader reader(in);
    for (int i = 0; i < c.reads; ++i) {
      // Steps over one token without using skip(), the method under test: a map is merely entered,
      // and the nil is discarded.
      reader.isMapBegin() ? reader.readMapBegin() : reader.skipValue();
    }
    try {
      reader.skip();
      ADD_FAILURE() << c.name;
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), "Cannot discard an invalid token") << c.name;
    }
  }
}

TEST(CVMReaderTest, ExpectEndPassesOnlyAtTheEnd) {
  std::istringstream in(document([](BinaryWriter& w) {
    w.beginMap();
    w.endMap();
  }));
  BinaryReader reader(in);
  try {
    reader.expectEnd();
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "EOF is expected but a token was found.");
  }
  // The failed check must not have consumed a token. If it had taken the map begin, this call
  // would meet the map end and throw.
  reader.skip();
  EXPECT_FALSE(reader.hasToken());
  reader.expectEnd();
}

}  // namespace
}  // namespace vorlan
