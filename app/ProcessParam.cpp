#include "app/ProcessParam.h"

#include <windows.h>

#include "app/OneShotRun.h"
#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Json.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"

TProcessParam* ActiveProcessParam = nullptr;

namespace {

bool HoldsNul(const std::wstring& value) { return value.find(L'\0') != std::wstring::npos; }

// A name holding NUL would reach the platform cut short, naming another file
// or mutex than the owner wrote: it is not used, and a line says so.
std::wstring UsableName(const std::wstring& value, const char* key) {
    if (!HoldsNul(value)) return value;
    TNvTrace::T(L"매개변수 파일의 값을 사용할 수 없습니다. %s=%s", {Utf8ToWide(key), value}, 0);
    return {};
}

bool ReadOpenFile(HANDLE file, std::uint64_t size, std::string& bytes) {
    if (size > MaxParamFileBytes) return false;
    std::string read(static_cast<size_t>(size), '\0');
    DWORD got = 0;
    if (!read.empty() && !::ReadFile(file, read.data(), static_cast<DWORD>(read.size()), &got, nullptr)) return false;
    read.resize(got);
    bytes = std::move(read);
    return true;
}

// Marks the open file for deletion: it goes when its last handle closes.
bool DeleteOpenFile(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Consumed on read, whatever it holds: read and deleted through one handle.
// A file that cannot be deleted would be obeyed by every later start, so it
// is not obeyed at all; the run goes on as without one. The reason can reach
// the debugger output only: the trace log's path is inside the file.
bool ConsumeParamFile(std::optional<TParamFile>& keys, const std::wstring& paramFile) {
    unsigned long error = 0;
    std::string bytes;
    switch (TakeParamFile(paramFile, bytes, error)) {
    case TTakeFile::Taken:
        keys = DecodeParamFile(bytes);
        return true;
    case TTakeFile::Missing:
        return false;
    case TTakeFile::NotTaken:
        break;
    }
    TNvTrace::T(L"매개변수 파일을 읽고 지울 수 없어 따르지 않습니다. Path=%s, Error=%d",
                {paramFile, static_cast<int>(error)}, 0);
    return false;
}

}  // namespace

std::optional<TParamFile> DecodeParamFile(std::string_view bytes) {
    const TJsonValue json = ParseJsonBytes(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    TParamFile keys;
    keys.Trace = JsonBool(json, ParamKey::Trace);
    keys.TracePath = JsonString(json, ParamKey::TracePath);
    keys.FsDir = JsonString(json, ParamKey::FsDir);
    keys.Type = JsonInt64(json, ParamKey::Type);
    if (JsonHas(json, ParamKey::RequestToken)) keys.RequestToken = JsonString(json, ParamKey::RequestToken);
    keys.OwnerX = JsonString(json, ParamKey::OwnerX);
    keys.EncPath = JsonString(json, ParamKey::EncPath);
    keys.DecPath = JsonString(json, ParamKey::DecPath);
    keys.ExitCode = JsonBool(json, ParamKey::ExitCode);
    return keys;
}

TTakeFile TakeParamFile(const std::wstring& path, std::string& bytes, unsigned long& error) {
    error = ERROR_SUCCESS;
    // One handle for the read and the deletion: no other file can take the
    // name between them. Others may read meanwhile, but neither write nor
    // delete. A link is opened as itself, never followed: what it leads to
    // is neither read nor deleted.
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TTakeFile::Missing
                                                                               : TTakeFile::NotTaken;
    }
    try {
        FILE_ATTRIBUTE_TAG_INFO info;
        LARGE_INTEGER size;
        std::string read;
        if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info) ||
            !::GetFileSizeEx(file.get(), &size)) {
            error = ::GetLastError();
            return TTakeFile::NotTaken;
        }
        if (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
            error = info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY ? ERROR_DIRECTORY : ErrorReparsePoint;
            return TTakeFile::NotTaken;
        }
        const auto bytesInFile = static_cast<std::uint64_t>(size.QuadPart);
        if (!ReadOpenFile(file.get(), bytesInFile, read)) {
            error = bytesInFile > MaxParamFileBytes ? ERROR_FILE_TOO_LARGE : ::GetLastError();
            return TTakeFile::NotTaken;
        }
        if (!DeleteOpenFile(file.get())) {
            error = ::GetLastError();
            return TTakeFile::NotTaken;
        }
        bytes = std::move(read);
    } catch (const std::exception&) {
        error = ERROR_INVALID_DATA;
        return TTakeFile::NotTaken;
    }
    return TTakeFile::Taken;
}

TProcessParam::TProcessParam() : sExeDir(ExtractFilePath(ModulePath())) {
    DvardekSettings = LoadSettings(sExeDir + SettingsFileName, sExeDir);
    Init();
}

TProcessParam::TProcessParam(TCommandLineSource source, std::wstring exeFolder, TDvardekSettings s)
    : TNvParam(std::move(source)), sExeDir(IncludeTrailingBackslash(exeFolder)), DvardekSettings(std::move(s)) {
    Init();
}

void TProcessParam::Init() {
    if (ActiveProcessParam) throw EAssertionFailed("Assertion failure (ProcessParam)");
    // Read before anything can fail, so that a start-up fault is answered too.
    bExitWithAnswer = ExistsParam(ExitCodeSwitch) || ExistsParam(ExitCodeSwitchElse);
    sFsDir = sExeDir + L"fsdinitg";
    if (!DirectoryExists(sFsDir)) sFsDir = sExeDir + L"conf\\fsdinitg";
    ActiveProcessParam = this;
}

TProcessParam::~TProcessParam() {
    std::unique_ptr<TNvTrace> trace = std::move(Trace);
    trace.reset();
    if (ActiveProcessParam == this) ActiveProcessParam = nullptr;
}

std::wstring TProcessParam::SwitchValue(const wchar_t* slash, const wchar_t* dash) const {
    std::wstring value = GetParamValue(slash);
    return value.empty() ? GetParamValue(dash) : value;
}

std::wstring TProcessParam::ChooseParamFile() const {
    const std::wstring named = SwitchValue(L"/p", L"-p");
    return !named.empty() && FileExists(named) ? named : sExeDir + DefaultParamFileName;
}

bool TProcessParam::ReadRequestToken(const std::optional<std::wstring>& token) {
    if (!token) return true;
    if (token->size() < MinRequestTokenLength) {
        // The owner asked for a token: ignoring a bad one would open the
        // window to every process, so the run ends instead.
        static_assert(MinRequestTokenLength == 16, "the line names the shortest length");
        TNvTrace::T(L"요청 토큰(RequestToken)이 16자 이상의 문자열이 아닙니다. 상주하지 않고 끝냅니다.", 0);
        return false;
    }
    sRequestToken = token;
    return true;
}

bool TProcessParam::IsParamOK() {
    const std::wstring paramFile = ChooseParamFile();
    std::wstring source, target;
    std::optional<TParamFile> keys;
    if (ConsumeParamFile(keys, paramFile)) {
        if (!keys) {
            // Nothing can be read from it: say so and end the run.
            TNvTrace::T(L"매개변수 파일이 JSON 객체가 아닙니다. Path=%s", {paramFile}, 0);
            return Ended(RequestMalformed);
        }
        if (keys->ExitCode) bExitWithAnswer = true;
        if (!Trace && keys->Trace) {
            const std::wstring tracePath = UsableName(keys->TracePath, ParamKey::TracePath);
            if (!tracePath.empty()) {
                ::DeleteFileW(tracePath.c_str());
                Trace = std::make_unique<TNvTrace>(tracePath, false);
            }
        }
        // A folder holding NUL is kept untested: every decryption then
        // refuses it by name, as it refuses any path the library cannot take.
        const std::wstring& fsDir = keys->FsDir;
        if (!fsDir.empty() && (HoldsNul(fsDir) || DirectoryExists(fsDir))) sFsDir = fsDir;
        if (keys->Type == TypeResident) {
            // A resident's exit codes say how it ended, never a request's answer.
            bExitWithAnswer = false;
            if (!ReadRequestToken(keys->RequestToken)) return false;
            sOwnerMtx = UsableName(keys->OwnerX, ParamKey::OwnerX);
            return true;
        }
        source = keys->EncPath;
        target = keys->DecPath;
    } else {
        // An empty configured code turns command-line decryption off: it must
        // not match the empty value of a missing switch.
        const std::wstring& accessCode = DvardekSettings.AccessCode;
        if (accessCode.empty() || !SameSecret(SwitchValue(L"/c", L"-c"), accessCode))
            return Ended(RequestTokenRefused);
        source = SwitchValue(L"/s", L"-s");
        target = SwitchValue(L"/d", L"-d");
    }
    if (source.empty()) return Ended(RequestMalformed);
    if (!OneShotSourceUsable(source)) return Ended(RequestPathRefused);
    if (!FileExists(source)) return Ended(RequestSourceMissing);
    return Ended(DecryptOneShot(source, target, sFsDir, TPackagerCalls{}, NameRules(DvardekSettings)));
}
