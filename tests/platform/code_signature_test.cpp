// The code-signature check: trusted chain, intact digest, the one right signer; else refused.
#include "platform/code_signature.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "support/update_fixture.h"

namespace tav::platform {
namespace {

using namespace std::chrono_literals;
using test::update_material;

// The policy that accepts the fixture's signed file. Tests start from it and change a single
// field, so a refusal can be put down to that field.
SignaturePolicy test_policy() {
  SignaturePolicy p;
  p.publisher = test::kTestPublisher;
  p.trust_store = update_material().ca;
  return p;
}

TEST(CodeSignature, OnlyTheTrustedPublishersIntactFilePasses) {
  const auto& m = update_material();
  // The control: without this pass, the refusals below could come from a check that refuses
  // whatever it is given.
  EXPECT_TRUE(verify_code_signature(m.dir / "signed.msi", test_policy()).ok());

  struct Case {
    const char* file;
    SignaturePolicy policy;
    const char* why;
  };
  SignaturePolicy system_store = test_policy();
  system_store.trust_store = kSystemTrustStore;
  SignaturePolicy no_publisher = test_policy();
  no_publisher.publisher = "";
  SignaturePolicy near_name = test_policy();
  // One trailing blank: the publisher is compared exactly, neither trimmed nor matched by its
  // beginning.
  near_name.publisher = std::string(test::kTestPublisher) + " ";
  SignaturePolicy missing_store = test_policy();
  missing_store.trust_store = m.dir / "no-such-store.pem";
  const Case cases[] = {
      {"unsigned.msi", test_policy(), "no signature"},
      {"tampered.msi", test_policy(), "changed after signing"},
      {"other.msi", test_policy(), "another publisher of the same authority"},
      {"signed.msi", system_store, "an authority the store does not hold"},
      {"signed.msi", missing_store, "no trust store"},
      {"signed.msi", no_publisher, "no publisher configured"},
      {"signed.msi", near_name, "a name that only nearly matches"},
      {"payload1.txt", test_policy(), "not an installer at all"},
      {"does-not-exist.msi", test_policy(), "no file"},
  };
  // The wording differs by cause, so just a non-empty message is required; why names the case if
  // it fails.
  for (const Case& c : cases) {
    auto r = verify_code_signature(m.dir / c.file, c.policy);
    ASSERT_FALSE(r.ok()) << c.why;
    EXPECT_FALSE(r.error().message().empty()) << c.why;
  }
}

TEST(CodeSignature, TheToolFailingClosesTheCheck) {
  const auto& m = update_material();
  test::TempDir dir;
  const auto hanging = dir.path() / "hanging-tool";
  const auto lying = dir.path() / "lying-tool";
  {
    // Each stream is a temporary closed at the end of its statement, so the scripts are completely
    // written before they are run.
    std::ofstream(hanging) << "#!/bin/sh\nsleep 20\n";
    std::ofstream(lying) << "#!/bin/sh\necho Succeeded\nexit 0\n";
  }
  // A file made by ofstream has no execute permission, and the tool could not be started without
  // it.
  std::filesystem::permissions(hanging, std::filesystem::perms::owner_all);
  std::filesystem::permissions(lying, std::filesystem::perms::owner_all);

  SignaturePolicy missing = test_policy();
  missing.tool = (dir.path() / "no-such-tool").string();
  auto r = verify_code_signature(m.dir / "signed.msi", missing);
  ASSERT_FALSE(r.ok());
  // The text after the colon is the system's own for a program that does not exist.
  EXPECT_EQ(r.error().message(), "no se pudo comprobar la firma: No such file or directory");

  SignaturePolicy slow = test_policy();
  slow.tool = hanging.string();
  slow.tool_timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  r = verify_code_signature(m.dir / "signed.msi", slow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "no se pudo comprobar la firma: timed out");
  // The script sleeps 20 s, so staying under 10 s shows that the check gave up at its 300 ms limit
  // and did not wait for the tool to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // A verifier that says yes but yields no signature to read the signer from.
  SignaturePolicy liar = test_policy();
  liar.tool = lying.string();
  // Exit status 0 and the word "Succeeded" are not enough: the signer must also be read and match.
  r = verify_code_signature(m.dir / "signed.msi", liar);
  ASSERT_FALSE(r.ok());
}

}  // namespace
}  // namespace tav::platform
