// A throw-away TLS identity for 127.0.0.1, made in memory; internal to the
// support library.
#pragma once

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace Velgar::Testing::detail {

struct SelfSignedCertificate {
    struct FreeKey {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct FreeCertificate {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    std::unique_ptr<EVP_PKEY, FreeKey> key;
    std::unique_ptr<X509, FreeCertificate> certificate;
};

// A P-256 key and a certificate for CN and IP address 127.0.0.1, valid from
// now for a day, signed by that key. Throws std::runtime_error on failure.
SelfSignedCertificate makeSelfSignedCertificate();

}  // namespace Velgar::Testing::detail
