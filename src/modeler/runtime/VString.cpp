#include "modeler/runtime/VString.h"

#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VModeler.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ostream>

namespace vorlan {

namespace {

constexpr std::size_t kInlineOffset = 2;  // bytes 0 and 1 hold the counts
constexpr std::size_t kBufferOffset = 8;
constexpr std::size_t kEndOffset = 16;

bool isContinuationByte(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

template <class T>
T loadField(const unsigned char* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <class T>
void storeField(unsigned char* at, T value) noexcept {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace

std::int64_t djb2Continue(std::int64_t hash, const char* first, const char* last) noexcept {
  auto h = static_cast<std::uint64_t>(hash);
  for (; first != last; ++first) {
    h = h * 33 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(*first)));
  }
  return static_cast<std::int64_t>(h);
}

std::int64_t djb2Hash(const char* first, const char* last) noexcept {
  if (first == last) return 0;
  return djb2Continue(5381, first, last);
}

std::int64_t countCodePoints(const char* first, const char* last) noexcept {
  return std::count_if(first, last, [](char c) { return !isContinuationByte(c); });
}

VString::VString(VClass* stringClass, std::size_t byteLength) : Reference(stringClass) {
  if (byteLength <= kMaxShortBytes) {
    storage_[1] = static_cast<unsigned char>(byteLength);
    return;
  }
  char* buffer = new char[byteLength + 1]();
  storeField<std::uint64_t>(storage_, 1);
  storeField<char*>(storage_ + kBufferOffset, buffer);
  storeField<char*>(storage_ + kEndOffset, buffer + byteLength);
  capacity_ = byteLength;
}

VString::~VString() {
  if (!isShort()) delete[] loadField<char*>(storage_ + kBufferOffset);
}

void VString::destroy(Reference* object) { delete static_cast<VString*>(object); }

std::uint64_t VString::sizeWord() const noexcept { return loadField<std::uint64_t>(storage_); }

const char* VString::data() const noexcept {
  if (isShort()) return reinterpret_cast<const char*>(storage_ + kInlineOffset);
  return loadField<const char*>(storage_ + kBufferOffset);
}

std::size_t VString::byteLength() const noexcept {
  if (isShort()) return storage_[1];
  return static_cast<std::size_t>(loadField<const char*>(storage_ + kEndOffset) - data());
}

std::int64_t VString::length() const noexcept {
  if (isShort()) return storage_[0] / 2;
  return static_cast<std::int64_t>(sizeWord() >> 1);
}

void VString::setCounts(std::size_t byteLength, std::int64_t characters) noexcept {
  if (isShort()) {
    storage_[0] = static_cast<unsigned char>(2 * characters);
    storage_[1] = static_cast<unsigned char>(byteLength);
    storage_[kInlineOffset + byteLength] = 0;
    return;
  }
  storeField<std::uint64_t>(storage_, 2 * static_cast<std::uint64_t>(characters) + 1);
  char* buffer = mutableData();
  buffer[byteLength] = 0;
  storeField<char*>(storage_ + kEndOffset, buffer + byteLength);
}

VString* VString::allocate(VClass* stringClass, std::size_t byteLength) {
  return new VString(stringClass, byteLength);
}

void VString::finish(VString& s, const char* end, std::optional<std::int64_t> characters) {
  const char* first = s.data();
  assert(end >= first && static_cast<std::size_t>(end - first) <= s.byteLength());
  s.setCounts(static_cast<std::size_t>(end - first),
              characters ? *characters : countCodePoints(first, end));
  s.hash_ = djb2Hash(first, end);
}

void VString::appendInPlace(VString& s, const char* first, const char* last) {
  if (first == last) return;
  const std::size_t extra = static_cast<std::size_t>(last - first);
  const std::size_t oldLength = s.byteLength();
  const std::size_t newLength = oldLength + extra;
  const std::int64_t characters = s.length() + countCodePoints(first, last);
  const std::int64_t hash = djb2Continue(oldLength == 0 ? 5381 : s.hash_, first, last);
  if (newLength <= kMaxShortBytes) {  // short before, short after
    std::memmove(s.storage_ + kInlineOffset + oldLength, first, extra);
  } else if (s.isShort() || newLength > s.capacity_) {
    const std::size_t capacity = std::max(newLength, 2 * std::max(oldLength, kMaxShortBytes));
    char* buffer = new char[capacity + 1];
    std::memcpy(buffer, s.data(), oldLength);
    std::memcpy(buffer + oldLength, first, extra);  // before the old bytes go: they may be the source
    if (!s.isShort()) delete[] loadField<char*>(s.storage_ + kBufferOffset);
    storeField<std::uint64_t>(s.storage_, 1);  // long form from here on
    storeField<char*>(s.storage_ + kBufferOffset, buffer);
    s.capacity_ = capacity;
  } else {
    std::memmove(s.mutableData() + oldLength, first, extra);
  }
  s.setCounts(newLength, characters);
  s.hash_ = hash;
}

VString* VString::fromBytes(VClass* stringClass, const char* first, const char* last) {
  const auto byteLength = static_cast<std::size_t>(last - first);
  VString* s = allocate(stringClass, byteLength);
  if (byteLength != 0) std::memcpy(s->mutableData(), first, byteLength);
  finish(*s, s->data() + byteLength);
  return s;
}

VString* VString::copy(const VString& s) { return fromBytes(s.vclass(), s.data(), s.end()); }

VString* VString::slice(const VString& s, const char* first, const char* last) {
  assert(first >= s.data() && first <= last && last <= s.end());
  return fromBytes(s.vclass(), first, last);
}

int VString::compare(const VString& a, const VString& b) noexcept {
  const std::size_t common = std::min(a.byteLength(), b.byteLength());
  if (common != 0) {
    if (const int c = std::memcmp(a.data(), b.data(), common); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.byteLength() == b.byteLength()) return 0;
  return a.byteLength() < b.byteLength() ? -1 : 1;
}

bool VString::equals(const VString& a, const VString& b) noexcept {
  return a.hash_ == b.hash_ && a.view() == b.view();
}

void printVString(std::ostream& out, const VString& s) {
  out.write(s.data(), static_cast<std::streamsize>(s.byteLength()));
}

void installStringClasses(VModeler& modeler) {
  ClassOperations& string = modeler.stringClass().ops();
  string.destroy = &VString::destroy;
  string.compare = &stringCompare;
  string.add = &stringAdd;
  string.addRight = &stringAddRight;
  string.lt = &stringLt;
  string.ltRight = &stringLtRight;
  string.le = &stringLe;
  string.leRight = &stringLeRight;
  string.gt = &stringGt;
  string.gtRight = &stringGtRight;
  string.ge = &stringGe;
  string.geRight = &stringGeRight;
  string.eq = &stringEq;
  string.eqRight = &stringEq;  // equality is symmetric
  string.ne = &stringNe;
  string.neRight = &stringNe;
  string.toString = &stringToString;
  ClassOperations& builder = modeler.coreClass(CoreClass::StringBuilder).ops();
  builder.destroy = &StringBuilder::destroy;
  builder.toString = &stringBuilderToString;
}

}  // namespace vorlan
