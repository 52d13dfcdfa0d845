// A temporary folder that removes itself, and PEM files of test identities
// written into it; internal to the support library.
#pragma once

#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace Velgar::Testing::Detail {

class TemporaryFolder {
public:
    // Under $TMPDIR or /tmp. Throws std::runtime_error when it cannot.
    TemporaryFolder();
    // Removes the folder and everything in it.
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Each throws std::runtime_error when the file cannot be written.
void writeCertificatePem(const std::string& path, X509* certificate);
// Encrypted with AES-256 when `password` is not empty.
void writeKeyPem(const std::string& path, EVP_PKEY* key, const std::string& password = "");

}  // namespace Velgar::Testing::Detail
