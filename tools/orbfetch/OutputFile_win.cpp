// OutputFile on Windows: the same promise as OutputFile.cpp. The temporary
// file is made beside the final target of any symbolic link or other
// reparse point, and moved onto it only when the transfer completed; a
// target that is no disk file (NUL, a console) is written in place. A
// failed transfer may keep its bytes as FILE.part, which -C - continues.
// Paths are UTF-8, turned into wide ones at every call.
#include "OutputFile.h"

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <vector>

namespace Orbfetch {
namespace {

std::wstring wide(const std::string& path) {
    return std::filesystem::u8path(path).wstring();
}

std::string utf8(const std::wstring& path) {
    return std::filesystem::path(path).u8string();
}

// The errno value whose text Output::setError shows.
int errorNumber(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIRECTORY: return EISDIR;
        default: return EIO;
    }
}

std::string randomSuffix() {
    static std::mt19937 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += digits[generator() % 36];
    }
    return suffix;
}

bool writeAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Moves `from` onto `target`. ReplaceFileW keeps the replaced file's access
// rights and attributes, so a private file stays private; a new file is
// simply moved into place.
bool moveOnto(const std::string& target, const std::string& from) {
    const std::wstring wideTarget = wide(target);
    const std::wstring wideFrom = wide(from);
    return GetFileAttributesW(wideTarget.c_str()) != INVALID_FILE_ATTRIBUTES
               ? ReplaceFileW(wideTarget.c_str(), wideFrom.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                              nullptr, nullptr) != 0
               : MoveFileExW(wideFrom.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

HANDLE handleOf(int descriptor) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}

}  // namespace

// Only a plain file of that name: a link or other reparse point there was not
// left by orbfetch. The attributes are the name's own, not its target's.
void OutputFile::findPart() {
    WIN32_FILE_ATTRIBUTE_DATA part{};
    if (GetFileAttributesExW(wide(partPath_).c_str(), GetFileExInfoStandard, &part) &&
        (part.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        resumesPart_ = true;
        existingSize_ = (static_cast<off_t>(part.nFileSizeHigh) << 32) | part.nFileSizeLow;
    }
}

OutputFile::~OutputFile() {
    fail();
}

bool OutputFile::openTarget() {
    // Opening follows every link to the file itself.
    const HANDLE existing = CreateFileW(wide(path_).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        if (code == ERROR_PATH_NOT_FOUND) {
            // A link whose target is gone, or a missing folder: createTemporary reports it.
            return true;
        }
        setError("cannot write '" + path_ + "'", errorNumber(code));
        return false;
    }
    const DWORD type = GetFileType(existing);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(existing, &information) != 0;
    if (type == FILE_TYPE_DISK && known) {
        std::vector<wchar_t> finalPath(32768);
        const DWORD length = GetFinalPathNameByHandleW(existing, finalPath.data(),
                                                       static_cast<DWORD>(finalPath.size()), FILE_NAME_NORMALIZED);
        if (length > 0 && length < finalPath.size()) {
            std::wstring resolved(finalPath.data(), length);
            if (resolved.rfind(L"\\\\?\\", 0) == 0) {
                resolved.erase(0, 4);
            }
            target_ = utf8(resolved);
        }
        existingSize_ = (static_cast<off_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    }
    CloseHandle(existing);
    if (known && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        setError("cannot write '" + path_ + "'", EISDIR);
        return false;
    }
    if (type != FILE_TYPE_DISK) {
        // Moving a file onto a device would fail or replace it.
        inPlace_ = true;
        const HANDLE device = CreateFileW(wide(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            setError("cannot write '" + path_ + "'", errorNumber(GetLastError()));
            return false;
        }
        descriptor_ = static_cast<int>(reinterpret_cast<std::intptr_t>(device));
        return false;
    }
    return true;
}

bool OutputFile::createTemporary() {
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 32 && code == ERROR_FILE_EXISTS; ++attempt) {
        temporaryPath_ = target_ + ".orbfetch-" + randomSuffix();
        // Not shared: nothing else writes or deletes it under us.
        file = CreateFileW(wide(temporaryPath_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        code = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (file == INVALID_HANDLE_VALUE) {
        temporaryPath_.clear();
        setError("cannot create a file next to '" + path_ + "'", errorNumber(code));
        return false;
    }
    descriptor_ = static_cast<int>(reinterpret_cast<std::intptr_t>(file));
    return true;
}

void OutputFile::write(const std::string& bytes) {
    if (descriptor_ < 0 || failed()) {
        return;
    }
    if (!writeAll(handleOf(descriptor_), bytes.data(), bytes.size())) {
        setError("cannot write '" + path_ + "'", errorNumber(GetLastError()));
        return;
    }
    wroteAny_ = wroteAny_ || !bytes.empty();
    written_ += static_cast<off_t>(bytes.size());
}

void OutputFile::restart() {
    if (descriptor_ < 0 || failed() || !wroteAny_) {
        return;
    }
    if (inPlace()) {
        setError("cannot take back what went into '" + path_ + "' before the transfer started again", ESPIPE);
        return;
    }
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(handleOf(descriptor_), start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handleOf(descriptor_))) {
        setError("cannot write '" + path_ + "'", errorNumber(GetLastError()));
        return;
    }
    wroteAny_ = false;
    written_ = 0;
}

bool OutputFile::appendTo(const std::string& path) {
    const HANDLE target = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        setError("cannot append to '" + path_ + "'", errorNumber(GetLastError()));
        return false;
    }
    const LARGE_INTEGER start{};
    bool done = SetFilePointerEx(handleOf(descriptor_), start, nullptr, FILE_BEGIN) != 0;
    std::vector<char> buffer(1 << 16);
    while (done) {
        DWORD count = 0;
        if (!ReadFile(handleOf(descriptor_), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
            done = false;
            break;
        }
        if (count == 0) {
            break;
        }
        done = writeAll(target, buffer.data(), count);
    }
    if (!done) {
        setError("cannot append to '" + path_ + "'", errorNumber(GetLastError()));
    }
    if (!CloseHandle(target) && done) {
        setError("cannot append to '" + path_ + "'", errorNumber(GetLastError()));
        done = false;
    }
    return done;
}

bool OutputFile::commit() {
    if (descriptor_ < 0 || failed()) {
        return false;
    }
    if (append_) {
        bool appended = appendTo(resumesPart_ ? partPath_ : target_);
        fail();
        if (appended && resumesPart_ && !moveOnto(target_, partPath_)) {
            setError("cannot rename '" + partPath_ + "' to '" + path_ + "'", errorNumber(GetLastError()));
            appended = false;
        }
        return appended;
    }
    const HANDLE file = handleOf(descriptor_);
    descriptor_ = -1;
    if (!CloseHandle(file)) {
        setError("cannot write '" + path_ + "'", errorNumber(GetLastError()));
        removeTemporary();
        return false;
    }
    if (inPlace()) {
        return true;
    }
    if (!moveOnto(target_, temporaryPath_)) {
        setError("cannot rename the download to '" + path_ + "'", errorNumber(GetLastError()));
        removeTemporary();
        return false;
    }
    temporaryPath_.clear();
    if (resumesPart_) {
        // A whole body replaced what the part held.
        DeleteFileW(wide(partPath_).c_str());
    }
    return true;
}

bool OutputFile::keepPartial(bool continuation) {
    if (descriptor_ < 0 || inPlace() || failed() || !wroteAny_ || temporaryPath_.empty()) {
        return false;
    }
    if (continuation) {
        // Only the part this download resumed can be continued.
        const bool kept = resumesPart_ && appendTo(partPath_);
        kept_ = kept ? existingSize_ + written_ : 0;
        fail();
        return kept;
    }
    const HANDLE file = handleOf(descriptor_);
    descriptor_ = -1;
    if (!CloseHandle(file) || !MoveFileExW(wide(temporaryPath_).c_str(), wide(partPath_).c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        removeTemporary();
        return false;
    }
    temporaryPath_.clear();
    kept_ = written_;
    return true;
}

void OutputFile::fail() {
    if (descriptor_ >= 0) {
        CloseHandle(handleOf(descriptor_));
        descriptor_ = -1;
    }
    removeTemporary();
}

void OutputFile::removeTemporary() {
    if (!temporaryPath_.empty()) {
        DeleteFileW(wide(temporaryPath_).c_str());
        temporaryPath_.clear();
    }
}

}  // namespace Orbfetch
