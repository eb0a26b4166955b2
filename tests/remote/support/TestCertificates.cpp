#include "remote/support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vorlan::test_certificates {
namespace authority_detail {

[[noreturn]] void fail(const std::string& step) {
  std::string text = "test certificates: " + step;
  if (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  throw std::runtime_error(text);
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) fail("EVP_EC_gen");
  return key;
}

std::string keyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    BIO_free(bio);
    fail("PEM_write_bio_PrivateKey");
  }
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

std::string certificatePem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (PEM_write_bio_X509(bio, certificate) != 1) {
    BIO_free(bio);
    fail("PEM_write_bio_X509");
  }
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) fail("extension " + value);
  if (X509_add_ext(certificate, extension, -1) != 1) {
    X509_EXTENSION_free(extension);
    fail("X509_add_ext " + value);
  }
  X509_EXTENSION_free(extension);
}

// Makes a certificate for `key` with the request's names and dates, issued
// by `issuer` with `issuerKey` (both null: by itself). isAuthority: a root.
X509* makeCertificate(const CertificateRequest& request, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                      std::int64_t serial, bool isAuthority) {
  X509* certificate = X509_new();
  if (certificate == nullptr) fail("X509_new");
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set_int64(X509_get_serialNumber(certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate), static_cast<long>(request.notBeforeOffset));
  X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(request.notAfterOffset));
  X509_set_pubkey(certificate, key);
  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vorlan tests"),
                             -1, -1, 0);
  if (!request.commonName.empty()) {
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1, 0);
  }
  X509* signer = issuer != nullptr ? issuer : certificate;
  EVP_PKEY* signerKey = issuerKey != nullptr ? issuerKey : key;
  X509_set_issuer_name(certificate, X509_get_subject_name(signer));

  if (isAuthority) {
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
  }
  addExtension(certificate, signer, NID_subject_key_identifier, "hash");
  if (issuer != nullptr) addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
  std::string names;
  for (const std::string& dns : request.dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : request.ipAddresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  if (!names.empty()) addExtension(certificate, signer, NID_subject_alt_name, names);

  if (X509_sign(certificate, signerKey, EVP_sha256()) == 0) {
    X509_free(certificate);
    fail("X509_sign");
  }
  return certificate;
}

std::atomic<int> authorityCount{0};

}  // namespace authority_detail

using namespace authority_detail;

TestAuthority::TestAuthority() {
  int number = ++authorityCount;
  std::string pattern = (std::filesystem::temp_directory_path() /
                         ("vorlan-tls-" + std::to_string(::getpid()) + "-" + std::to_string(number) + "-XXXXXX"))
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  folder_ = pattern;

  CertificateRequest request;
  request.commonName = "Vorlan Test Root " + std::to_string(number);
  request.notBeforeOffset = -24 * 3600;
  request.notAfterOffset = 30 * 24 * 3600;
  EVP_PKEY* key = newKey();
  X509* certificate = makeCertificate(request, key, nullptr, nullptr, 1, true);
  rootKey_ = key;
  rootCert_ = certificate;
  root_.certificatePem = certificatePem(certificate);
  root_.keyPem = keyPem(key);
  root_.certificateFile = writeFile("root.pem", root_.certificatePem);
  root_.keyFile = writeFile("root-key.pem", root_.keyPem);
}

TestAuthority::~TestAuthority() {
  X509_free(rootCert_);
  EVP_PKEY_free(rootKey_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path TestAuthority::writeFile(const std::string& name, const std::string& text) {
  std::filesystem::path path = folder_ / (std::to_string(++fileCount_) + "-" + name);
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("test certificates: cannot write " + path.string());
  return path;
}

Identity TestAuthority::make(const CertificateRequest& request, bool signByRoot) {
  EVP_PKEY* key = newKey();
  X509* certificate = nullptr;
  try {
    certificate = signByRoot ? makeCertificate(request, key, rootCert_, rootKey_, nextSerial_++, false)
                             : makeCertificate(request, key, nullptr, nullptr, nextSerial_++, false);
  } catch (...) {
    EVP_PKEY_free(key);
    throw;
  }
  Identity identity;
  identity.certificatePem = certificatePem(certificate);
  identity.keyPem = keyPem(key);
  X509_free(certificate);
  EVP_PKEY_free(key);
  std::string base = request.commonName.empty() ? std::string("server") : request.commonName;
  for (char& c : base) {
    if (c == '/' || c == '*' || c == ' ') c = '_';
  }
  identity.certificateFile = writeFile(base + ".pem", identity.certificatePem);
  identity.keyFile = writeFile(base + "-key.pem", identity.keyPem);
  return identity;
}

Identity TestAuthority::issue(const CertificateRequest& request) { return make(request, true); }

Identity TestAuthority::selfSigned(const CertificateRequest& request) { return make(request, false); }

Identity TestAuthority::loopbackServer() {
  CertificateRequest request;
  request.dnsNames = {"localhost"};
  request.ipAddresses = {"127.0.0.1"};
  return issue(request);
}

Identity TestAuthority::expiredServer() {
  CertificateRequest request;
  request.dnsNames = {"localhost"};
  request.ipAddresses = {"127.0.0.1"};
  request.notBeforeOffset = -2 * 24 * 3600;
  request.notAfterOffset = -24 * 3600;
  return issue(request);
}

Identity TestAuthority::notYetValidServer() {
  CertificateRequest request;
  request.dnsNames = {"localhost"};
  request.ipAddresses = {"127.0.0.1"};
  request.notBeforeOffset = 24 * 3600;
  request.notAfterOffset = 2 * 24 * 3600;
  return issue(request);
}

Identity TestAuthority::otherHostServer() {
  CertificateRequest request;
  request.commonName = "other.example";
  request.dnsNames = {"other.example"};
  return issue(request);
}

}  // namespace vorlan::test_certificates
