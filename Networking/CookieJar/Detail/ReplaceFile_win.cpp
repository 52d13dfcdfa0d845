// replaceFileAtomically for Windows: the same promise as the POSIX version in
// CookieFile.cpp (a private file written beside the target, flushed, then
// moved over it in one step), with UTF-8 paths turned into wide ones.
#include <Networking/CookieJar/Detail/CookieFile.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <optional>
#include <random>
#include <system_error>

namespace Velgar::Networking::detail {
namespace {

std::string systemMessage(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

std::string errorText(const char* what, const std::string& path, DWORD code) {
    return std::string(what) + " \"" + path + "\": " + systemMessage(code);
}

// A security descriptor whose only entry grants the current user full
// access, inheriting nothing: the cookies are never readable by others.
class PrivateDescriptor {
public:
    // A failure at any step leaves descriptor_ null, and replaceFileAtomically then refuses to
    // write at all.
    PrivateDescriptor() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        DWORD size = 0;
        // Expected to fail: with no buffer it only reports the size needed.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::string buffer(size, '\0');
        LPWSTR sidText = nullptr;
        // The SID that TOKEN_USER points to lies in the same buffer, so the buffer has to live
        // until the SID has been turned into text.
        if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                   &sidText)) {
            // "D:P" starts an access list protected from inheritance; its one entry allows ("A")
            // full file access ("FA") to the SID appended here.
            const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sidText + L")";
            LocalFree(sidText);
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &descriptor_, nullptr);
        }
        CloseHandle(token);
    }
    // The conversion allocates the descriptor for LocalFree, which accepts null. Copying is
    // deleted because two owners would free it twice.
    ~PrivateDescriptor() { LocalFree(descriptor_); }
    PrivateDescriptor(const PrivateDescriptor&) = delete;
    PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;

    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The wide form of a UTF-8 path; nothing for text that is not UTF-8.
std::optional<std::wstring> widePath(const std::string& utf8) {
    // MultiByteToWideChar rejects a length of zero, so an empty path would otherwise be reported
    // as not being UTF-8.
    if (utf8.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string randomSuffix() {
    // One generator for each thread, seeded at its first use, so no lock is needed.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    std::uint64_t value = generator();
    // Takes the low 48 bits as twelve hex digits, lowest first: a value ending in 0x2f starts the
    // suffix with "f2".
    for (int i = 0; i < 12; ++i, value >>= 4) {
        suffix += digits[value & 15];
    }
    return suffix;
}

}  // namespace

// Returns an empty string on success and the error text otherwise. The target is not touched
// before the final move, so an earlier failure leaves the old file as it was.
std::string replaceFileAtomically(const std::string& path, const std::string& content) {
    const std::optional<std::wstring> target = widePath(path);
    if (!target) {
        return "cannot write \"" + path + "\": the name is not UTF-8";
    }
    const PrivateDescriptor descriptor;
    if (descriptor.get() == nullptr) {
        return errorText("cannot make a private file for", path, GetLastError());
    }
    // Points at the descriptor, which must outlive CreateFileW. FALSE keeps child processes from
    // inheriting the handle.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    std::string temporary;
    std::wstring wideTemporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW refuses a name already taken. Only that error is worth another random suffix; a
    // different one, such as a missing directory, ends the loop at once.
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string suffix = ".tmp-" + randomSuffix();
        temporary = path + suffix;
        // The suffix is plain ASCII, so widening it character by character is exact. Appending it
        // to the full path keeps the temporary file in the target's directory.
        wideTemporary = *target + std::wstring(suffix.begin(), suffix.end());
        file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return errorText("cannot create a file beside", path, GetLastError());
    }
    std::string failure;
    std::size_t written = 0;
    while (failure.empty() && written < content.size()) {
        // WriteFile counts in 32 bits, so content goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes pieces of 1, 1 and 0.5. A short write continues from `written`.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1 << 30));
        DWORD count = 0;
        if (!WriteFile(file, content.data() + written, chunk, &count, nullptr)) {
            failure = errorText("cannot write", temporary, GetLastError());
        }
        written += count;
    }
    if (failure.empty() && !FlushFileBuffers(file)) {
        failure = errorText("cannot flush", temporary, GetLastError());
    }
    // CloseHandle stands first in the condition so that it runs even after a failure. The handle
    // shares nothing, so it must be closed before the file can be moved or deleted.
    if (!CloseHandle(file) && failure.empty()) {
        failure = errorText("cannot close", temporary, GetLastError());
    }
    // Write-through: the move is on the disk when the call returns.
    if (failure.empty() &&
        !MoveFileExW(wideTemporary.c_str(), target->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = errorText("cannot replace", path, GetLastError());
    }
    if (!failure.empty()) {
        // Whichever step failed, the temporary file and the cookies in it are not left behind.
        DeleteFileW(wideTemporary.c_str());
    }
    return failure;
}

}  // namespace Velgar::Networking::detail
