// The parameter file that tells Dvardek what to do at its start: its keys,
// its text, and the places it is written to.
#pragma once

#include "contract/WireContract.h"

#include <nlohmann/json.hpp>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace owner {

inline constexpr auto& kDefaultParamFileName = DefaultParamFileName;
inline constexpr std::int64_t kTypeResident = TypeResident;

// The parameter file's keys. Every key is written, an empty text included:
// Dvardek reads an empty text exactly as a missing key. RequestToken is the
// exception: it is written only when set, since an empty one is refused.
struct TOwnerParam {
    bool Trace = false;
    std::wstring TracePath;
    std::wstring FsDir;
    std::int64_t Type = 0;
    std::wstring OwnerX;
    std::wstring EncPath;
    std::wstring DecPath;
    std::wstring RequestToken;
};

[[nodiscard]] nlohmann::json MakeParamJson(const TOwnerParam& param);
// UTF-8 without byte-order mark, replacing any file of that name.
[[nodiscard]] bool WriteParamFile(const std::wstring& path, const nlohmann::json& json);
[[nodiscard]] bool WriteTextFile(const std::wstring& path, std::string_view bytes);

// The parameter file's default place: beside the executable.
[[nodiscard]] std::wstring DefaultParamPath(const std::wstring& exePath);
// A new parameter-file path for one start, in a folder of this user's local
// application data that only this user may open (the file can hold the
// request token): the folder is created, or its access list set again, with
// a protected list that grants the current user alone. Absolute, so that it
// can go to Dvardek as "/p". Throws std::system_error when the folder cannot
// be made private.
[[nodiscard]] std::wstring PrivateParamPath();
// The folder PrivateParamPath uses, made private as it describes.
[[nodiscard]] std::wstring PrivateParamFolder();
// The security descriptor that folder gets: a protected access list with one
// entry, full access for the current user, inherited by what the folder holds.
using TLocalMemory = std::unique_ptr<void, HLOCAL(WINAPI*)(HLOCAL)>;
[[nodiscard]] TLocalMemory OwnerOnlyDescriptor();

}  // namespace owner
