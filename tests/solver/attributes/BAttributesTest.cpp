/*
 * Checks that the value of an attribute with a secret name stays out of printed text. The first
 * test fixes which names count as secret, the second looks at the text forms of a storing and of a
 * computing container, and the last follows a parameter through the solver's logger to the host's
 * writer.
 */
#include "solver/attributes/BAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/attributes/BFunctionalAttributes.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace b_attributes_test {

TEST(BAttributesTest, SecretNamesAreRecognisedInAnyCase) {
  struct Case {
    const char* name;
    bool secret;
  };
  // Upper case and an underscore do not hide the word, but it must be complete: "secre" and the
  // empty name do not count.
  const std::vector<Case> cases = {
      {"cloudSecret", true}, {"CLOUD_SECRET", true}, {"secret", true},     {"accessSecretKey", true},
      {"cloudKey", false},   {"secre", false},       {"logFile", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSecretAttributeName(c.name), c.secret) << c.name;
}

TEST(BAttributesTest, TheTextFormsNeverShowASecret) {
  BMapAttributes attrs(nullptr);
  attrs.addString("cloudSecret", "s3cr3t-token").addInt("timeout", 30);
  // An array is masked as a whole, so not even its number of elements shows.
  attrs.define("CLOUD_SECRET", ParameterEntry::make(AttributeValue(std::vector<std::string>{"a", "b"})));
  EXPECT_EQ(attrs.toString(), "cloudSecret = ********\ntimeout = 30\nCLOUD_SECRET = ********\n");
  EXPECT_EQ(attrs.toString("cloudSecret"), "cloudSecret = ********");
  EXPECT_EQ(attrs.valueToString("cloudSecret"), kHiddenValueText);
  // Read by name, the value is the host's own.
  EXPECT_EQ(attrs.getString("cloudSecret"), "s3cr3t-token");

  // This value comes from a getter at print time, so the mask has to apply to computed text as
  // well.
  BFunctionalAttributes computed(nullptr);
  computed.define<std::string>("accessSecret", [] { return std::string("s3cr3t-token"); });
  EXPECT_EQ(computed.toString(), "accessSecret = ********\n");
}

TEST(BAttributesTest, TheSolverLogNeverShowsASecretParameter) {
  TestSolver solver;
  BParameters& p = solver.parameters();
  p.define("cloudSecret", ParameterEntry::make(AttributeValue(std::string("s3cr3t-token"))));  // public
  AttributeCategoryRegistrar(p, "cloud").addString("cloudAccessSecret", "");
  p.setString("cloudAccessSecret", "s3cr3t-token");
  EXPECT_NE(p.toString().find("cloudSecret = ********\n"), std::string::npos);

  RecordingWriter writer;
  solver.setLogWriter(&RecordingWriter::write, &writer, 0);
  p.setInt("verbosity", 1);
  solver.printParams(solver.logger());
  solver.logger().flush();
  EXPECT_NE(writer.joined().find("cloudAccessSecret = ********"), std::string::npos) << writer.joined();
  // Searching for the first part of the token also catches a value that is only partly masked.
  EXPECT_EQ(writer.joined().find("s3cr3t"), std::string::npos) << writer.joined();
}

}  // namespace
}  // namespace vorlan
