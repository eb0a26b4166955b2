// A certification authority for tests, made at run time with OpenSSL: a
// root, the certificates it issues for loopback servers (valid, expired, not
// yet valid, for another host, with chosen alternative names) and
// self-signed ones. Keys are EC P-256, signatures SHA-256. Every certificate
// and key is kept as PEM text and written to a file in a temporary folder
// that lives as long as the authority.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// OpenSSL's key and certificate types, without its headers.
struct evp_pkey_st;
struct x509_st;

namespace vorlan::test_certificates {

// What a certificate should say. Offsets are seconds from now.
struct CertificateRequest {
  std::string commonName = "localhost";
  std::vector<std::string> dnsNames;     // subject alternative names, DNS
  std::vector<std::string> ipAddresses;  // subject alternative names, IP (text form)
  std::int64_t notBeforeOffset = -3600;
  std::int64_t notAfterOffset = 24 * 3600;
};

// A certificate with its private key, as text and as files.
struct Identity {
  std::string certificatePem;
  std::string keyPem;
  std::filesystem::path certificateFile;
  std::filesystem::path keyFile;
};

class TestAuthority {
public:
  // Makes the root "Vorlan Test Root <n>" and its folder.
  TestAuthority();
  // Removes the folder and every file written into it.
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The root certificate (PEM) and the file holding only it.
  const std::string& rootPem() const noexcept { return root_.certificatePem; }
  const std::filesystem::path& rootFile() const noexcept { return root_.certificateFile; }
  const std::filesystem::path& folder() const noexcept { return folder_; }

  // A server certificate signed by the root.
  Identity issue(const CertificateRequest& request);
  // A certificate signed by its own key (issuer = subject), no authority.
  Identity selfSigned(const CertificateRequest& request);

  // The usual cases: valid for 127.0.0.1 and localhost, the same expired,
  // the same not yet valid, and valid for "other.example" only.
  Identity loopbackServer();
  Identity expiredServer();
  Identity notYetValidServer();
  Identity otherHostServer();

  // Writes `text` to a new file of the folder and returns its path.
  std::filesystem::path writeFile(const std::string& name, const std::string& text);

private:
  Identity make(const CertificateRequest& request, bool signByRoot);

  std::filesystem::path folder_;
  Identity root_;
  evp_pkey_st* rootKey_ = nullptr;
  x509_st* rootCert_ = nullptr;
  std::int64_t nextSerial_ = 2;
  int fileCount_ = 0;
};

}  // namespace vorlan::test_certificates
