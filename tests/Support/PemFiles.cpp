/*
 * Creates a uniquely named folder for test files and writes OpenSSL certificates and keys into
 * files as PEM. The folder lives as long as its object, so paths obtained from file() must not be
 * used after that. The caller keeps ownership of the certificate and key passed in.
 */
#include "PemFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/pem.h>

namespace Velgar::Testing::Detail {
namespace {

// unique_ptr does not call its deleter on null, so a failed fopen() never reaches fclose().
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

File openForWriting(const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
    return file;
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
    // An empty TMPDIR counts as unset; otherwise the folder would land in the root directory.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/orb-test-XXXXXX";
    // mkdtemp() replaces the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    path_ = text.data();
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::file(const std::string& name) const { return path_ + "/" + name; }

void writeCertificatePem(const std::string& path, X509* certificate) {
    const File file = openForWriting(path);
    if (PEM_write_X509(file.get(), certificate) != 1) {
        throw std::runtime_error("cannot write the certificate to " + path);
    }
}

void writeKeyPem(const std::string& path, EVP_PKEY* key, const std::string& password) {
    const File file = openForWriting(path);
    // Cipher and password are null together, which makes OpenSSL write the key unencrypted. A
    // cipher without a password would make it ask for one.
    const EVP_CIPHER* cipher = password.empty() ? nullptr : EVP_aes_256_cbc();
    auto* secret = password.empty()
                       ? nullptr
                       : reinterpret_cast<unsigned char*>(const_cast<char*>(password.data()));
    if (PEM_write_PrivateKey(file.get(), key, cipher, secret, static_cast<int>(password.size()),
                             nullptr, nullptr) != 1) {
        throw std::runtime_error("cannot write the key to " + path);
    }
}

}  // namespace Velgar::Testing::Detail
