// Code-signature check of a downloaded installer: a trusted signature by one named publisher.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace tav::platform {

// The certificate authorities that the system trusts.
inline constexpr const char* kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";

struct SignaturePolicy {
  // The signer's common name must equal this; an empty publisher refuses every file.
  std::string publisher;
  // Certificate authorities (PEM) that a signature must chain to.
  std::filesystem::path trust_store = kSystemTrustStore;
  // The verifier tool, found on PATH unless given with a folder.
  std::string tool = "osslsigncode";
  std::chrono::milliseconds tool_timeout{60000};
};

// Succeeds only when `file` carries a valid signature that chains to the trust store and
// whose signer is the policy's publisher. Every doubt refuses: a missing or hanging tool, an
// unreadable signature, several signers. The error text describes the refusal (Spanish).
Result<void> verify_code_signature(const std::filesystem::path& file,
                                   const SignaturePolicy& policy);

}  // namespace tav::platform
