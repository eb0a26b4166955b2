// A read-only stream buffer over bytes owned elsewhere, so that a reader
// takes them where they already are instead of from a copy. The bytes must
// outlive the buffer; putting back a character other than the one read
// fails, so the bytes are never written.
#pragma once

#include <cstddef>
#include <streambuf>

namespace vorlan {

class ReadOnlyBuffer final : public std::streambuf {
public:
  ReadOnlyBuffer(const char* data, std::size_t size) {
    char* first = const_cast<char*>(data);  // the get area is only read
    setg(first, first, first + size);
  }
};

}  // namespace vorlan
