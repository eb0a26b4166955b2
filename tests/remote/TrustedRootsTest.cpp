/*
 * Checks the built-in root certificates in both forms in which they are offered: one PEM text per
 * certificate, and four larger blocks. The texts are parsed with OpenSSL, so the tests cover what
 * a TLS library would read and not just the markers. Joining and counting then show that both
 * forms hold the same certificates in the same order.
 */
#include "remote/TrustedRoots.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::trusted_roots_test {

// Lets unique_ptr release a certificate through OpenSSL, since X509 objects are reference counted
// and must not be deleted.
struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Every certificate of a PEM text, in order; stops at the first block that
// does not parse.
std::vector<X509Ptr> readCertificates(std::string_view pem) {
  std::vector<X509Ptr> certificates;
  // The BIO reads straight from the caller's text without copying it, so the text must outlive the
  // loop. Passing the size means that no terminating zero is needed.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  // The end of the text and a broken block both give null, so callers compare the number returned
  // with the number they expect.
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    certificates.emplace_back(certificate);
  }
  BIO_free(bio);
  return certificates;
}

std::size_t countOf(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(TrustedRootsTest, EachEntryIsOneSelfIssuedCertificationAuthority) {
  auto roots = trustedRootCertificates();
  // Without a lower bound an empty list would pass, as the loop would check nothing.
  ASSERT_GE(roots.size(), 100u);
  std::set<std::string_view> distinct;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    std::string_view pem = roots[i];
    SCOPED_TRACE("certificate " + std::to_string(i));
    EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n"));
    EXPECT_EQ(countOf(pem, "-----BEGIN"), 1u);
    auto certificates = readCertificates(pem);
    ASSERT_EQ(certificates.size(), 1u);
    X509* certificate = certificates[0].get();
    // Compares names and extensions of the certificate with itself as issuer; it does not verify
    // the signature.
    EXPECT_EQ(X509_check_issued(certificate, certificate), X509_V_OK);
    // Several positive results stand for different kinds of authority; only 0 means none.
    EXPECT_GT(X509_check_ca(certificate), 0);
    distinct.insert(pem);
  }
  EXPECT_EQ(distinct.size(), roots.size());
}

TEST(TrustedRootsTest, FourBlocksHoldEveryCertificateOnceInOrderAndInProportion) {
  auto roots = trustedRootCertificates();
  auto blocks = trustedRootCertificateBlocks();
  ASSERT_EQ(blocks.size(), 4u);

  std::string joinedRoots;
  for (std::string_view pem : roots) joinedRoots += pem;
  std::string joinedBlocks;
  for (std::string_view block : blocks) joinedBlocks += block;
  EXPECT_EQ(joinedBlocks, joinedRoots);

  // The block bounds are the cumulative proportions 38, 79, 117 and 150 out
  // of 150, rounded to the nearest certificate.
  const std::size_t n = roots.size();
  const std::size_t cumulative[] = {38, 79, 117, 150};
  std::size_t previous = 0;
  std::size_t first = 0;
  for (std::size_t b = 0; b < 4; ++b) {
    // Rounds n * cumulative / 150 to the nearest integer by doubling and adding half the divisor.
    // For n = 142 and 38 this is (10792 + 150) / 300 = 36; the next bounds are 75, 111 and 142.
    std::size_t bound = (n * cumulative[b] * 2 + 150) / 300;
    SCOPED_TRACE("block " + std::to_string(b));
    EXPECT_EQ(countOf(blocks[b], "-----BEGIN CERTIFICATE-----"), bound - previous);
    EXPECT_EQ(readCertificates(blocks[b]).size(), bound - previous);
    EXPECT_TRUE(blocks[b].starts_with(roots[first]));
    EXPECT_TRUE(blocks[b].ends_with(roots[bound - 1]));
    first = bound;
    previous = bound;
  }
  EXPECT_EQ(previous, n);
  if (n == 142) {
    // Debian's list: blocks of 36, 39, 36 and 31 certificates.
    std::vector<std::size_t> sizes;
    for (std::string_view block : blocks) sizes.push_back(countOf(block, "-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{36, 39, 36, 31}));
  }
}

TEST(TrustedRootsTest, EveryBlockLoadsIntoOneCertificateStore) {
  X509_STORE* store = X509_STORE_new();
  ASSERT_NE(store, nullptr);
  std::size_t added = 0;
  for (std::string_view block : trustedRootCertificateBlocks()) {
    for (auto& certificate : readCertificates(block)) {
      // The store takes a reference of its own, so the certificates may be freed when the vector
      // goes.
      EXPECT_EQ(X509_STORE_add_cert(store, certificate.get()), 1);
      ++added;
    }
  }
  EXPECT_EQ(added, trustedRootCertificates().size());
  X509_STORE_free(store);
}

}  // namespace vorlan::trusted_roots_test
