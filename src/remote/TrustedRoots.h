// The public root certification authorities the library trusts when it is
// given no certificate file: data of the library, made at build time from
// the distribution's certificate list. The system's own store is never read.
#pragma once

#include <span>
#include <string_view>

namespace vorlan {

// One PEM certificate block ("-----BEGIN CERTIFICATE-----" ... "-----END
// CERTIFICATE-----\n") per entry, in a fixed order.
std::span<const std::string_view> trustedRootCertificates();

// The same certificates as four consecutive blocks, each a run of the PEM
// blocks above (so separated by newlines): the form in which the TLS stream
// and the HTTP client hand them to OpenSSL and libcurl. Together they hold
// every certificate once, in the order above.
std::span<const std::string_view> trustedRootCertificateBlocks();

}  // namespace vorlan
