// TLS through Schannel, the Windows build's TLS, end to end against the
// loopback servers: the CA file as the only trust, verification turned off,
// the CA folder Schannel lacks, and a PKCS#12 client certificate. The
// certificate of a Windows test server names localhost too (curl 7.88's
// Schannel matches DNS names only).
#include <Networking/Http/ClientSettings.h>
#include <Networking/Http/HttpClient.h>

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstdio>
#include <memory>
#include <string>

#include <Support/CountingServer.h>
#include <Support/WindowsLimits.h>

namespace {

using Velgar::Networking::ClientSettings;
using Velgar::Networking::createHttpClient;
using Velgar::Networking::ErrorCode;
using Velgar::Networking::HttpClientType;
using Velgar::Networking::Request;
using Velgar::Networking::Response;
using Velgar::Testing::CountingServer;

// Builds a new client for each call, so a test can change settings between two calls and have the
// next one use them.
Response get(const ClientSettings& settings, const std::string& url) {
    const auto client = createHttpClient(HttpClientType::Cpr, settings);
    Request request;
    request.url = url;
    return client->get(request, {});
}

// unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose, which must
// not be given null.
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// The client certificate and key of `server` as one PKCS#12 file.
std::string writePkcs12(const CountingServer& server, const std::string& password) {
    const File certificateFile(std::fopen(server.clientCertificateFile().c_str(), "rb"));
    const File keyFile(std::fopen(server.clientKeyFile().c_str(), "rb"));
    if (!certificateFile || !keyFile) {
        throw std::runtime_error("cannot read the client's PEM files");
    }
    X509* certificate = PEM_read_X509(certificateFile.get(), nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr);
    // The algorithms every Windows can read (3DES, a SHA-1 MAC), not OpenSSL
    // 3's AES and PBKDF2 defaults.
    PKCS12* bundle = PKCS12_create(password.c_str(), "client", key, certificate, nullptr,
                                   NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                   NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 0, 0, 0);
    if (bundle != nullptr) {
        // Replaces the MAC that PKCS12_create made with its default digest by a SHA-1 one. The
        // length -1 has OpenSSL measure the password as zero-terminated text, and the null salt
        // has it make a random one.
        PKCS12_set_mac(bundle, password.c_str(), -1, nullptr, 0, 0, EVP_sha1());
    }
    const std::string path = server.clientCertificateFile() + ".p12";
    const File out(std::fopen(path.c_str(), "wb"));
    // The order matters: without a bundle or an open file, nothing is handed to i2d_PKCS12_fp. The
    // result is kept until the three objects are freed, so that the throw below leaks none of
    // them; their free functions accept null.
    const bool written = bundle != nullptr && out && i2d_PKCS12_fp(out.get(), bundle) == 1;
    PKCS12_free(bundle);
    EVP_PKEY_free(key);
    X509_free(certificate);
    if (!written) {
        throw std::runtime_error("cannot write " + path);
    }
    // Leaving the function closes out and so flushes the file, before the caller hands the path to
    // a client.
    return path;
}

TEST(Schannel, TrustsTheCaFileAloneWithAndWithoutReuse) {
    CountingServer server(CountingServer::Tls::On);
    // Both settings must behave alike: two requests by name succeed, then one by address is
    // refused.
    for (const bool reuse : {false, true}) {
        ClientSettings settings;
        settings.reuseConnections = reuse;
        settings.tls.caFile = server.certificateFile();
        for (int i = 0; i < 2; ++i) {
            const Response response = get(settings, server.localhostUrl("/bytes/4"));
            EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
            EXPECT_EQ(response.text, "xxxx");
        }
        // The address is no name of the certificate for Schannel: refused.
        const Response byAddress = get(settings, server.url("/bytes/4"));
        EXPECT_NE(byAddress.error.code, ErrorCode::Ok);
    }
    // Two rounds of two requests by name. The two by address failed before the server had a
    // request to count.
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST(Schannel, VerifyPeerOffAcceptsTheServer) {
    // Every such request failed while CURLOPT_CAPATH was set, even to null.
    CountingServer server(CountingServer::Tls::On);
    ClientSettings settings;
    settings.tls.verifyPeer = false;
    // No CA file is set and the URL uses the address, which the test above sees refused. With
    // verifyPeer off neither may matter.
    const Response response = get(settings, server.url("/bytes/3"));
    EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.text, "xxx");
}

TEST(Schannel, CaFolderFailsTheRequestByName) {
    CountingServer server(CountingServer::Tls::On);
    ClientSettings settings;
    settings.tls.caFile = server.certificateFile();
    // The CA file beside it is valid, so the failure can only come from the folder. It must be
    // reported, not ignored in favour of the file.
    settings.tls.caPath = "C:\\certificates";
    const Response response = get(settings, server.localhostUrl("/bytes/3"));
    EXPECT_NE(response.error.code, ErrorCode::Ok);
    EXPECT_NE(response.error.message.find("CA folder"), std::string::npos) << response.error.message;
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(Schannel, MissingCaFileFailsTheRequest) {
    CountingServer server(CountingServer::Tls::On);
    ClientSettings settings;
    settings.tls.caFile = "C:\\nonexistent\\orb-ca.pem";
    const Response response = get(settings, server.localhostUrl("/bytes/3"));
    EXPECT_NE(response.error.code, ErrorCode::Ok);
    EXPECT_FALSE(response.error.message.empty());
    // The call fails before a request reaches the server; a missing CA file must not lead to a
    // connection with some other trust.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(Schannel, PresentsAPkcs12ClientCertificate) {
    CountingServer server(CountingServer::Tls::RequireClientCertificate);
    ClientSettings settings;
    settings.tls.caFile = server.certificateFile();
    // First without a client certificate: the server demands one, so the call has to fail. This
    // part runs under Wine too, as it needs no PKCS#12 file.
    EXPECT_NE(get(settings, server.localhostUrl("/bytes/3")).error.code, ErrorCode::Ok);

    if (Velgar::Testing::underWine()) {
        GTEST_SKIP() << "Wine 8.0's PFXImportCertStore imports no PKCS#12 file written by OpenSSL "
                        "(libcurl reports \"Failed to import cert file\")";
    }
    settings.tls.clientCertificate = writePkcs12(server, "correct horse");
    settings.tls.clientKeyPassword = "correct horse";
    const Response response = get(settings, server.localhostUrl("/bytes/3"));
    EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.text, "xxx");
    // Only the call with the certificate counts; the one refused earlier never became a request.
    EXPECT_EQ(server.requestCount(), 1u);

    // The bundle stays the same and only its password is wrong. The error must point to the local
    // certificate, not to the server or to TLS in general.
    settings.tls.clientKeyPassword = "wrong";
    EXPECT_EQ(get(settings, server.localhostUrl("/bytes/3")).error.code,
              ErrorCode::SslLocalCertificateError);
}

}  // namespace
