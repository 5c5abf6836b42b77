// The parameter file that tells Dvardek what to do at its start.
#include "tools/owner/client/OwnerParamFile.h"

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <system_error>
#include <vector>

namespace owner {
namespace {

[[noreturn]] void ThrowLastError(const char* call) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), call);
}

}  // namespace

// "D:P(A;OICI;FA;;;<the current user>)": full access for this user alone,
// inherited by the files, nothing inherited from the parent folder.
TLocalMemory OwnerOnlyDescriptor() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) ThrowLastError("OpenProcessToken");
    const unique_handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> user(size ? size : 1);
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) ThrowLastError("GetTokenInformation");
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
        ThrowLastError("ConvertSidToStringSidW");
    const TLocalMemory sidText(sid, &::LocalFree);
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        ThrowLastError("ConvertStringSecurityDescriptorToSecurityDescriptorW");
    return TLocalMemory(sd, &::LocalFree);
}

std::wstring PrivateParamFolder() {
    wchar_t base[MAX_PATH];
    const HRESULT hr = ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                         SHGFP_TYPE_CURRENT, base);
    if (FAILED(hr)) throw std::system_error(static_cast<int>(hr), std::system_category(), "SHGetFolderPathW");
    const std::wstring folder = std::wstring(base) + L"\\dvardek-owner\\";
    const auto sd = OwnerOnlyDescriptor();
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    if (::CreateDirectoryW(folder.c_str(), &sa)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) ThrowLastError("CreateDirectoryW");
    // An older or loosened list is replaced; a folder this user may not
    // change is not used.
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted)) ThrowLastError("GetSecurityDescriptorDacl");
    const DWORD status = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                 nullptr, nullptr, dacl, nullptr);
    if (status != ERROR_SUCCESS) throw std::system_error(static_cast<int>(status), std::system_category(), "SetNamedSecurityInfoW");
    return folder;
}

std::wstring PrivateParamPath() {
    // Several threads may ask at once (one per resident): the sequence keeps
    // their names apart where the clock alone could repeat.
    static std::atomic<unsigned> sequence{0};
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return PrivateParamFolder() + L"fsd-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(static_cast<unsigned long long>(counter.QuadPart)) + L"-" +
           std::to_wstring(sequence.fetch_add(1)) + L".json";
}

nlohmann::json MakeParamJson(const TOwnerParam& param) {
    nlohmann::json json{
        {ParamKey::Trace, param.Trace},
        {ParamKey::TracePath, WideToUtf8(param.TracePath)},
        {ParamKey::FsDir, WideToUtf8(param.FsDir)},
        {ParamKey::Type, param.Type},
        {ParamKey::OwnerX, WideToUtf8(param.OwnerX)},
        {ParamKey::EncPath, WideToUtf8(param.EncPath)},
        {ParamKey::DecPath, WideToUtf8(param.DecPath)},
    };
    if (!param.RequestToken.empty()) json[ParamKey::RequestToken] = WideToUtf8(param.RequestToken);
    return json;
}

bool WriteTextFile(const std::wstring& path, std::string_view bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    return file && WriteAll(file.get(), bytes);
}

bool WriteParamFile(const std::wstring& path, const nlohmann::json& json) {
    // Texts were put in as UTF-8; dump keeps them as they are (no \u escapes).
    return WriteTextFile(path, json.dump());
}

std::wstring DefaultParamPath(const std::wstring& exePath) {
    const size_t slash = exePath.find_last_of(L"\\/:");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : exePath.substr(0, slash + 1);
    return folder + kDefaultParamFileName;
}

}  // namespace owner
