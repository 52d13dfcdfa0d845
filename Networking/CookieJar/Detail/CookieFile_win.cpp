// The cookie file's reading and writing for Windows, with the same promises
// as the POSIX versions in CookieFile.cpp: a save writes a private file beside
// the target (the final target of a symbolic link), flushes it and moves it
// over the target in one step; a load reads disk files only. Paths are UTF-8,
// turned into wide ones.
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
    PrivateDescriptor() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::string buffer(size, '\0');
        LPWSTR sidText = nullptr;
        if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                   &sidText)) {
            const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sidText + L")";
            LocalFree(sidText);
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &descriptor_, nullptr);
        }
        CloseHandle(token);
    }
    ~PrivateDescriptor() { LocalFree(descriptor_); }
    PrivateDescriptor(const PrivateDescriptor&) = delete;
    PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;

    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The wide form of a UTF-8 path; nothing for text that is not UTF-8.
std::optional<std::wstring> widePath(const std::string& utf8) {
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
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    std::uint64_t value = generator();
    for (int i = 0; i < 12; ++i, value >>= 4) {
        suffix += digits[value & 15];
    }
    return suffix;
}

std::string utf8Path(const std::wstring& wide) {
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The file a write to `path` must replace: `path`, or the final target of the
// symbolic link (or other name surrogate) it is. Nothing, with the error in
// `code`, when a link leads nowhere.
std::optional<std::wstring> writeTarget(const std::wstring& path, DWORD& code) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    // Opening follows every link to the file itself.
    const Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        code = GetLastError();
        return std::nullopt;
    }
    std::wstring resolved(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file.get(), resolved.data(), static_cast<DWORD>(resolved.size()),
                                                   FILE_NAME_NORMALIZED);
    if (length == 0 || length >= resolved.size()) {
        code = GetLastError();
        return std::nullopt;
    }
    resolved.resize(length);
    if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        resolved.replace(0, 8, L"\\\\");
    } else if (resolved.rfind(L"\\\\?\\", 0) == 0) {
        resolved.erase(0, 4);
    }
    return resolved;
}

}  // namespace

std::string replaceFileAtomically(const std::string& linkOrPath, const std::string& content) {
    const std::optional<std::wstring> named = widePath(linkOrPath);
    if (!named) {
        return "cannot write \"" + linkOrPath + "\": the name is not UTF-8";
    }
    DWORD code = ERROR_SUCCESS;
    const std::optional<std::wstring> target = writeTarget(*named, code);
    if (!target) {
        return errorText("cannot reach the target of the symbolic link", linkOrPath, code);
    }
    const std::string path = *target == *named ? linkOrPath : utf8Path(*target);
    const PrivateDescriptor descriptor;
    if (descriptor.get() == nullptr) {
        return errorText("cannot make a private file for", path, GetLastError());
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    std::string temporary;
    std::wstring wideTemporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string suffix = ".tmp-" + randomSuffix();
        temporary = path + suffix;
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
        DeleteFileW(wideTemporary.c_str());
    }
    return failure;
}

std::string readRegularFile(const std::string& path, std::string& content) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide) {
        return "cannot open cookie file \"" + path + "\": the name is not UTF-8";
    }
    // Folders open too (backup semantics), so that they are named as such.
    const Handle file(CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        return errorText("cannot open cookie file", path, GetLastError());
    }
    // A pipe's read waits for its writer and a device may never end.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        return "cookie file \"" + path + "\" is not a regular file";
    }
    if (!GetFileInformationByHandle(file.get(), &information)) {
        return errorText("cannot read cookie file", path, GetLastError());
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "cookie file \"" + path + "\" is not a regular file";
    }
    content.clear();
    content.reserve((static_cast<std::size_t>(information.nFileSizeHigh) << 16 << 16) | information.nFileSizeLow);
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
            return errorText("cannot read cookie file", path, GetLastError());
        }
        if (count == 0) {
            return {};
        }
        content.append(buffer, count);
    }
}

}  // namespace Velgar::Networking::detail
