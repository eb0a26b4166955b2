/*
 * Builds a two-node DFF by hand, dumps it into the temporary folder and reads the file back token
 * by token. The reads consume the stream strictly in order, so they must follow the layout the
 * writer uses: a blob of nodes, a blob of objectives, then nothing. A read added, dropped or moved
 * shifts all those after it in the blob.
 */
#include "api/EngineRegistration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/CVMReader.h"
#include "io/BinaryReader.h"
#include "nonlinear/dff/DffDump.h"
#include "nonlinear/dff/HandBuiltDff.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace dff_dump_registration_test {

using hand_built_dff::handBuiltDff;
using T = DffNodeType;

// The registered engines dump a DFF to a ".minlp" file as a binary token
// stream at version 2 whose two blobs read back item by item.
TEST(DffDumpRegistrationTest, TheRegisteredWriterProducesAReadableMinlpFile) {
  registerEngines();
  const LightDff dff =
      handBuiltDff({{T::Float, -0.5, 4}, {T::Sum, 0, 1, {0}, {1.5}, false, 1, true}}, {1}, {{1, false}});
  // The file name is relative to the working folder.
  const std::filesystem::path saved = std::filesystem::current_path();
  // The working folder belongs to the whole process. It is restored right after the dump, before
  // the ASSERT on the result, because a failed ASSERT returns at once and would leave later tests
  // in the temporary folder.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  const std::string path =
      "vorlan-dff-dump-registration-" + std::to_string(static_cast<long long>(::getpid())) + ".minlp";
  std::filesystem::remove(path);
  BParameters parameters(nullptr);
  parameters.registerParameters();
  parameters.setString("dumpMinlpFile", path);
  const bool written = dumpMinlpFile(&dff, parameters);
  std::filesystem::current_path(saved);
  ASSERT_TRUE(written);
  // The working folder is back to the saved one by now, so the file needs its full path.
  const std::string inFolder = (std::filesystem::temp_directory_path() / path).string();

  std::ifstream in(inFolder, std::ios_base::binary);
  BinaryReader reader(in);
  EXPECT_EQ(reader.version(), 2);
  ASSERT_TRUE(reader.isBlob());
  {
    const std::unique_ptr<BlobReader> nodes = reader.openBlob();
    EXPECT_EQ(nodes->readInt64(), 2);
    // The columns are not in reading order: the zero byte and the two bounds stand between type
    // and group in the stream.
    const std::int64_t expected[2][5] = {{0, 0, 0, 0, 0}, {3, 1, 2 | 4, 1, 1}};  // type, group, flags, #ops, #coefs
    const double bounds[2][2] = {{-0.5, 4}, {0, 1}};
    for (int node = 0; node < 2; ++node) {
      SCOPED_TRACE(node);
      EXPECT_EQ(nodes->readByte(), expected[node][0]);
      EXPECT_EQ(nodes->readByte(), 0);
      // Exact comparison works because the bounds and the coefficient 1.5 are all exactly
      // representable in binary.
      EXPECT_EQ(nodes->readDouble(), bounds[node][0]);
      EXPECT_EQ(nodes->readDouble(), bounds[node][1]);
      EXPECT_EQ(nodes->readInt64(), expected[node][1]);
      EXPECT_EQ(nodes->readInt32(), expected[node][2]);
      EXPECT_EQ(nodes->readInt64(), expected[node][3]);
      // Node 0 has no operand and no coefficient, so its counts of 0 are followed directly by the
      // next item; reading one here would eat into node 1.
      if (node == 1) {
        EXPECT_EQ(nodes->readInt64(), 0);  // the operand
      }
      EXPECT_EQ(nodes->readInt64(), expected[node][4]);
      if (node == 1) {
        EXPECT_EQ(nodes->readDouble(), 1.5);
      }
    }
    nodes->close();
  }
  ASSERT_TRUE(reader.isBlob());
  {
    const std::unique_ptr<BlobReader> objectives = reader.openBlob();
    EXPECT_EQ(objectives->readInt64(), 1);
    EXPECT_EQ(objectives->readInt64(), 1);
    EXPECT_EQ(objectives->readByte(), 0);  // maximised
    objectives->close();
  }
  EXPECT_FALSE(reader.hasToken());
  in.close();
  std::filesystem::remove(inFolder);
}

}  // namespace dff_dump_registration_test
}  // namespace vorlan
