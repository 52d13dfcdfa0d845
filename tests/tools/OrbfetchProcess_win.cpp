// OrbfetchProcess on Windows: CreateProcessW with pipes for the two output
// streams, NUL as standard input, and the environment less its proxy
// variables. runShell needs bash, which a Windows test cannot count on.
#include "OrbfetchProcess.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Orbfetch::Testing {
namespace {


bool isProxyVariable(const std::wstring& name) {
    // Lower case is enough here, since the comparison ignores case as Windows does for variable
    // names: HTTP_PROXY matches http_proxy.
    static const wchar_t* const names[] = {L"http_proxy", L"https_proxy", L"all_proxy", L"no_proxy"};
    for (const wchar_t* candidate : names) {
        if (_wcsicmp(name.c_str(), candidate) == 0) {
            return true;
        }
    }
    return false;
}

std::wstring wide(const std::string& utf8) {
    return std::filesystem::u8path(utf8).wstring();
}

// A build path under Wine is a Unix path; drive Z: is the root.
std::string programPath() {
    const std::string path = ORBFETCH_PATH;
    // For example, /build/orbfetch becomes Z:/build/orbfetch, while C:/build/orbfetch stays as it
    // is.
    return !path.empty() && path.front() == '/' ? "Z:" + path : path;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument needs the quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so a run is held back until the next
        // character is known. Before a quote, n of them become 2n + 1, the odd one escaping the
        // quote: a\"b is written "a\\\"b". Before anything else they stay as they were.
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

std::wstring environmentBlock(const std::map<std::string, std::string>& added) {
    std::wstring block;
    wchar_t* const strings = GetEnvironmentStringsW();
    // The strings lie one after the other, each ended by a null, and an empty one ends the list.
    for (const wchar_t* entry = strings; *entry != 0; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        // The search starts at 1 because Windows keeps entries whose name itself begins with an
        // equals sign: "=C:=C:\work" has the name "=C:".
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        bool replaced = false;
        for (const auto& pair : added) {
            replaced = replaced || _wcsicmp(wide(pair.first).c_str(), name.c_str()) == 0;
        }
        if (!isProxyVariable(name) && !replaced) {
            block += text;
            block += L'\0';
        }
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : added) {
        block += wide(name) + L"=" + wide(value);
        block += L'\0';
    }
    // A second null after the last entry ends the block.
    block += L'\0';
    return block;
}

void drain(HANDLE pipe, std::string& into) {
    char buffer[65536];
    DWORD count = 0;
    // ReadFile fails once every write handle of the pipe is closed and its data has been read,
    // which is the normal way out of this loop.
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        into.append(buffer, count);
    }
    CloseHandle(pipe);
}

[[noreturn]] void fail(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

OrbfetchProcess::OrbfetchProcess(const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& environment)
    : OrbfetchProcess(Command{}, arguments, environment) {}

OrbfetchResult OrbfetchProcess::runShell(const std::string&, const std::map<std::string, std::string>&) {
    throw std::logic_error("runShell needs bash, which Windows tests do not use");
}

OrbfetchProcess::OrbfetchProcess(Command, std::vector<std::string> arguments,
                                 const std::map<std::string, std::string>& environment) {
    // CreateProcessW gets no separate application name below, so it takes the program from the
    // first word of this line; the quoting keeps a path with spaces in one piece.
    std::wstring commandLine = quoted(wide(programPath()));
    for (const std::string& argument : arguments) {
        commandLine += L" " + quoted(wide(argument));
    }
    std::wstring block = environmentBlock(environment);

    // TRUE makes the handles created with this inheritable, which the child needs in order to use
    // them as its standard streams.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherited, 0) || !CreatePipe(&errRead, &errWrite, &inherited, 0)) {
        fail("CreatePipe");
    }
    // Only the child's ends are inherited.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                         OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullInput;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION information{};
    // The command line is passed as writable data because CreateProcessW may modify it in place.
    // The flag says that the environment block is wide text.
    const BOOL created = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup,
                                        &information);
    // The parent's copies of the write ends must go, or the readers would never see the end of the
    // pipes and finish() would hang in join().
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nullInput != INVALID_HANDLE_VALUE) {
        CloseHandle(nullInput);
    }
    // No reader has started yet, so the read ends are closed here rather than by drain().
    if (!created) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        fail("CreateProcessW");
    }
    CloseHandle(information.hThread);
    pid_ = static_cast<pid_t>(information.dwProcessId);
    // This handle, not the process id, is what finish() waits on and closes.
    process_ = information.hProcess;
    outReader_ = std::thread(drain, outRead, std::ref(out_));
    errReader_ = std::thread(drain, errRead, std::ref(err_));
}

OrbfetchProcess::~OrbfetchProcess() {
    if (!finished_) {
        // The exit code 137 is the one the POSIX version reports for a child ended by SIGKILL.
        TerminateProcess(static_cast<HANDLE>(process_), 137);
        finish();
    }
}

// Waits for the process, then for the readers, and copies the output only after both joins. It is
// for one call per object, since it closes the process handle.
OrbfetchResult OrbfetchProcess::finish() {
    OrbfetchResult result;
    const HANDLE process = static_cast<HANDLE>(process_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    // This has to come before the handle is closed; if it fails, exitCode keeps its initial -1.
    if (GetExitCodeProcess(process, &code)) {
        result.exitCode = static_cast<int>(code);
    }
    CloseHandle(process);
    outReader_.join();
    errReader_.join();
    finished_ = true;
    result.out = out_;
    result.err = err_;
    return result;
}

OrbfetchResult runOrbfetch(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    OrbfetchProcess process(arguments, environment);
    return process.finish();
}

}  // namespace Orbfetch::Testing
