// Whether a file is open to its user alone: mode 0600 on POSIX; on Windows a
// protected access list whose one entry allows the current user.
//
//   OrbTest::expectPrivateToTheUser(file);
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <Support/WindowsLimits.h>

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#endif

namespace OrbTest {

// "" when the file is private to the user, else what is wrong with it.
inline std::string privacyProblem(const std::filesystem::path& file) {
#if defined(_WIN32)
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "its security descriptor cannot be read";
    }
    std::string problem;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    ACL_SIZE_INFORMATION size{};
    HANDLE token = nullptr;
    char user[256] = {};
    DWORD userSize = sizeof user;
    void* ace = nullptr;
    if (dacl == nullptr) {
        problem = "no access list: everyone may open it";
    } else if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation) ||
               size.AceCount != 1) {
        problem = "its access list has " + std::to_string(size.AceCount) + " entries, not 1";
    } else if (!GetAce(dacl, 0, &ace) ||
               static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
        problem = "its one entry does not allow access";
    } else if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
               !GetTokenInformation(token, TokenUser, user, userSize, &userSize) ||
               !EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                         reinterpret_cast<TOKEN_USER*>(user)->User.Sid)) {
        problem = "its one entry is not for the current user";
    } else if ((control & SE_DACL_PROTECTED) == 0) {
        problem = "its access list inherits from the folder";
    }
    if (token != nullptr) {
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return problem;
#else
    const auto permissions = std::filesystem::status(file).permissions() & std::filesystem::perms::all;
    if (permissions != (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)) {
        return "its mode is not 0600";
    }
    return {};
#endif
}

// Skips only this check under Wine, which reports a default access list
// (SYSTEM and the user) instead of the one a file was created with; the rest
// of the test still runs.
inline void expectPrivateToTheUser(const std::filesystem::path& file) {
    if (Velgar::Testing::underWine()) {
        GTEST_SKIP() << "the access-list check: Wine reports a default access list (SYSTEM and "
                        "the user), not the one a file was created with";
    }
    EXPECT_EQ(privacyProblem(file), "") << file;
}

}  // namespace OrbTest
