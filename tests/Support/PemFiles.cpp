#include "PemFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <openssl/pem.h>

namespace Velgar::Testing::detail {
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
#if defined(_WIN32)
    // No mkdtemp: a random name, created only if it is new.
    std::random_device random;
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("orb-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate.string();
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/orb-test-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    path_ = text.data();
#endif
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

}  // namespace Velgar::Testing::detail
