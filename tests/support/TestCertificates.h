#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace benchloft::testing {

// An EC P-256 certificate and its private key, both PEM, made in the test with OpenSSL.
struct TestCertificate {
  std::string certificatePem;
  std::string keyPem;

  struct Spec {
    std::string commonName;    // empty: no common name
    std::string organization;  // empty: none
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    std::vector<std::string> emails;
    std::vector<std::string> uris;
    std::chrono::seconds validFrom = -std::chrono::hours(1);  // relative to now
    std::chrono::seconds validUntil = std::chrono::hours(24 * 30);
    std::string notAfterText;  // when set, the exact end of validity ("99991231235959Z")
    bool isAuthority = false;
  };

  // Signed by `issuer`, or self-signed when `issuer` is null.
  static TestCertificate make(const Spec& spec, const TestCertificate* issuer = nullptr);

  // Writes the PEM texts (several certificates may be joined in one file).
  static void write(const std::filesystem::path& file, const std::vector<std::string>& pems);
};

}  // namespace benchloft::testing
