// The parameter file that tells Dvardek what to do at its start.
#include "tools/owner/OwnerClient.h"

#include "support/Norva.Strings.h"

namespace owner {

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
    if (!file) return false;
    DWORD written = 0;
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
           written == bytes.size();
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
