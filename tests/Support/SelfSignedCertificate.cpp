/*
 * Builds a TLS identity in memory with OpenSSL: a fresh key, then a certificate that names itself
 * as issuer and is signed with that key. Failures go through check, which throws, and the owning
 * pointers in the result free whatever was made by then. Signing comes last because the signature
 * covers the fields set before it.
 */
#include "SelfSignedCertificate.h"

#include <stdexcept>

#include <openssl/x509v3.h>

namespace Velgar::Testing::detail {
namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("self-signed certificate: ") + what);
    }
}

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // The certificate takes a copy, so the extension is freed here, and before the check so that a
    // throw does not leak it.
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    check(added == 1, "add extension");
}

}  // namespace

SelfSignedCertificate makeSelfSignedCertificate() {
    SelfSignedCertificate result;
    result.key.reset(EVP_EC_gen("P-256"));
    check(result.key != nullptr, "key");

    result.certificate.reset(X509_new());
    X509* certificate = result.certificate.get();
    check(certificate != nullptr, "allocation");
    // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
    check(X509_set_version(certificate, 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) == 1, "serial");
    // Starts a minute back, so a verifier whose clock lags slightly still accepts it.
    check(X509_gmtime_adj(X509_getm_notBefore(certificate), -60) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(certificate), 86400) != nullptr, "validity");
    check(X509_set_pubkey(certificate, result.key.get()) == 1, "public key");

    X509_NAME* name = X509_get_subject_name(certificate);
    const auto* commonName = reinterpret_cast<const unsigned char*>("127.0.0.1");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0) == 1,
          "subject");
    check(X509_set_issuer_name(certificate, name) == 1, "issuer");
#if defined(_WIN32)
    // curl 7.88's Schannel matches DNS names only: Windows tests of a right
    // name go through localhost, and 127.0.0.1 is the name it cannot match.
    addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
#else
    addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
#endif
    addExtension(certificate, NID_basic_constraints, "critical,CA:FALSE");

    // Returns the signature's size, not 1, on success.
    check(X509_sign(certificate, result.key.get(), EVP_sha256()) > 0, "signature");
    return result;
}

}  // namespace Velgar::Testing::detail
