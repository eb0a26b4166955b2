/*
 * Builds discarding and the end check on the virtual token tests and reads, so encodings share
 * them unless they override them.
 */
#include "core/CVMReader.h"

#include "core/Errors.h"

namespace vorlan {

namespace {

[[noreturn]] void throwCannotDiscard() { throw FileError("Cannot discard an invalid token"); }

void discardBlob(CVMReader& reader) { reader.openBlob()->close(); }

// Reads from a map begin to its matching end.
void discardMap(CVMReader& reader) {
  int depth = 0;
  // The caller stands on a map begin, so depth is 1 after the first pass and returns to 0 only at
  // the matching end.
  do {
    if (reader.isMapBegin()) {
      reader.readMapBegin();
      ++depth;
    } else if (reader.isMapEnd()) {
      reader.readMapEnd();
      --depth;
    } else if (reader.isProperty()) {
      reader.readProperty();
    } else if (reader.isValue()) {
      reader.skipValue();
    } else if (reader.isBlob()) {
      discardBlob(reader);
    } else {
      throwCannotDiscard();  // the input ended inside the map
    }
  } while (depth > 0);
}

}  // namespace

void CVMReader::skip() {
  if (isProperty()) readProperty();
  // Not an else: after a property name the same call goes on to discard its value.
  if (isValue()) {
    skipValue();
  } else if (isMapBegin()) {
    discardMap(*this);
  } else if (isBlob()) {
    discardBlob(*this);
  } else {
    throwCannotDiscard();
  }
}

void CVMReader::expectEnd() {
  if (hasToken()) throw FileError("EOF is expected but a token was found.");
}

}  // namespace vorlan
