// libFuzzer entry: reads any byte sequence as a binary document, the way a
// loader would, blobs included. Every input must end in a complete read or
// a FileError; anything else (another exception, a crash, a sanitizer
// report, an allocation above the fuzzer's limit) is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "io/BinaryTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    vorlan::BinaryReader reader(in);
    vorlan::binary_testing::walkDocument(reader);
  } catch (const vorlan::FileError&) {
  }
  return 0;
}
