// What Windows reads from the built executable without running it: the version resource that
// the file's properties show (and updaters and support staff read), and the application
// manifest that decides how the program starts.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <string>
#include <vector>

#include "cli/cli_fixture.h"

namespace pelk::test {
namespace {

using ::testing::HasSubstr;

std::wstring executable() { return utf8_path(PELK_BINARY).wstring(); }

// The executable's whole version resource, as GetFileVersionInfoW hands it out.
std::vector<unsigned char> version_resource() {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(executable().c_str(), &ignored);
    EXPECT_GT(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<unsigned char> data(size);
    if (size > 0 && !GetFileVersionInfoW(executable().c_str(), 0, size, data.data())) {
        ADD_FAILURE() << "GetFileVersionInfoW failed with error " << GetLastError();
        data.clear();
    }
    return data;
}

// A value of the U.S. English, UTF-16 string table; "(missing)" when there is none.
std::wstring string_value(const std::vector<unsigned char>& data, const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
    if (data.empty() || !VerQueryValueW(data.data(), key.c_str(), &value, &length) || length == 0) return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(ExecutableResources, VersionResourceCarriesTheProjectVersionNameAndManifestKeys) {
    const std::vector<unsigned char> data = version_resource();
    ASSERT_FALSE(data.empty());

    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &fixed, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto& info = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    const DWORD high = (PELK_VERSION_MAJOR << 16) | PELK_VERSION_MINOR;
    const DWORD low = PELK_VERSION_PATCH << 16;
    EXPECT_EQ(info.dwFileVersionMS, high);
    EXPECT_EQ(info.dwFileVersionLS, low);
    EXPECT_EQ(info.dwProductVersionMS, high);
    EXPECT_EQ(info.dwProductVersionLS, low);
    EXPECT_EQ(info.dwFileType, DWORD{VFT_APP});

    const std::wstring version = utf8_path(PELK_VERSION).wstring();
    EXPECT_EQ(string_value(data, L"FileVersion"), version);
    EXPECT_EQ(string_value(data, L"ProductVersion"), version);
    EXPECT_EQ(string_value(data, L"ProductName"), L"pelk-delta-helper");
    EXPECT_EQ(string_value(data, L"OriginalFilename"), L"pelk-delta-helper.exe");
    EXPECT_NE(string_value(data, L"FileDescription"), L"(missing)");
    // The ids of the keys the build requires, or "none", as its configuration stated them.
    EXPECT_EQ(string_value(data, L"ManifestKeys"), utf8_path(PELK_MANIFEST_KEY_IDS).wstring());
}

// The manifest as the loader finds it: resource 1 of type RT_MANIFEST.
std::string embedded_manifest() {
    const HMODULE image = LoadLibraryExW(executable().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr) {
        ADD_FAILURE() << "LoadLibraryExW failed with error " << GetLastError();
        return {};
    }
    std::string text;
    if (const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); found != nullptr) {
        const HGLOBAL loaded = LoadResource(image, found);
        const auto* bytes = static_cast<const char*>(LockResource(loaded));
        if (bytes != nullptr) text.assign(bytes, SizeofResource(image, found));
    }
    FreeLibrary(image);
    return text;
}

TEST(ExecutableResources, ManifestRunsAsInvokerOnWindows10And11WithLongPaths) {
    const std::string manifest = embedded_manifest();
    ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST resource 1";
    EXPECT_THAT(manifest, HasSubstr(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"));
    EXPECT_THAT(manifest, HasSubstr(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"));
    EXPECT_THAT(manifest, HasSubstr(">true</longPathAware>"));
    EXPECT_THAT(manifest, HasSubstr(R"(version=")" PELK_VERSION R"(.0")"));

    // The system builds the process's activation context from it: a manifest that does not
    // parse keeps the program from starting at all.
    const std::wstring source = executable();
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = source.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE activation = CreateActCtxW(&context);
    EXPECT_NE(activation, INVALID_HANDLE_VALUE) << "CreateActCtxW failed with error " << GetLastError();
    if (activation != INVALID_HANDLE_VALUE) ReleaseActCtx(activation);
}

}  // namespace
}  // namespace pelk::test
