// The -u password prompt on the Windows console (echo off through
// SetConsoleMode, back on whatever ends the prompt), and base64 from
// CryptoAPI.
#include <windows.h>
#include <wincrypt.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace Orbfetch {
namespace {

// Echo off on the console input for its lifetime.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) : input_(input) {
        if (GetConsoleMode(input_, &saved_)) {
            SetConsoleMode(input_, (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
        }
    }
    ~EchoOff() { SetConsoleMode(input_, saved_); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE input_;
    DWORD saved_ = 0;
};

std::string toUtf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

}  // namespace

// The console's own handles, not the standard streams: the password is asked
// of the person even when output goes to a pipe. Nothing without a console.
std::optional<std::string> readConsolePassword(const std::string& prompt) {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) {
        CloseHandle(input);
        return std::nullopt;
    }
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    std::wstring line;
    bool ended = false;
    {
        // Echo goes off before the prompt shows.
        const EchoOff echoOff(input);
        if (output != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(output, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
        }
        wchar_t c = 0;
        DWORD count = 0;
        while (ReadConsoleW(input, &c, 1, &count, nullptr) && count == 1) {
            if (c == L'\n') {
                ended = true;
                break;
            }
            if (c != L'\r') {
                line += c;
            }
        }
    }
    if (output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(output, "\r\n", 2, &written, nullptr);
        CloseHandle(output);
    }
    CloseHandle(input);
    if (!ended && line.empty()) {
        return std::nullopt;
    }
    return toUtf8(line);
}

std::string base64(const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    std::string encoded;
    if (CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &length)) {
        encoded.resize(length);
    }
    if (encoded.empty() ||
        !CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, encoded.data(), &length)) {
        throw std::runtime_error("base64 encoding failed");
    }
    encoded.resize(length);
    return encoded;
}

}  // namespace Orbfetch
