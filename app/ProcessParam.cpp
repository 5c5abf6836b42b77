#include "app/ProcessParam.h"

#include <windows.h>

#include "app/OneShotRun.h"
#include "support/Norva.Files.h"
#include "support/Norva.Json.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"

TProcessParam* ActiveProcessParam = nullptr;

namespace {

bool HoldsNul(const std::wstring& value) { return value.find(L'\0') != std::wstring::npos; }

// A name holding NUL would reach the platform cut short, naming another file
// or mutex than the owner wrote: it is not used, and a line says so.
std::wstring UsableName(const TJsonValue& json, const char* key) {
    std::wstring value = JsonString(json, key);
    if (!HoldsNul(value)) return value;
    TNvTrace::T(L"매개변수 파일의 값을 사용할 수 없습니다. %s=%s", {Utf8ToWide(key), value}, 0);
    return {};
}

// Consumed on read, whatever it holds: read and deleted through one handle.
// A file that cannot be deleted would be obeyed by every later start, so it
// is not obeyed at all; the run goes on as without one. The reason can reach
// the debugger output only: the trace log's path is inside the file.
bool TakeParamFile(TJsonValue& json, const std::wstring& paramFile) {
    unsigned long error = 0;
    switch (TakeJsonObjFromFile(json, paramFile, error)) {
    case TTakeFile::Taken:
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

bool TProcessParam::ReadRequestToken(const TJsonValue& json) {
    if (!JsonHas(json, ParamKey::RequestToken)) return true;
    std::wstring token = JsonString(json, ParamKey::RequestToken);
    if (token.size() < MinRequestTokenLength) {
        // The owner asked for a token: ignoring a bad one would open the
        // window to every process, so the run ends instead.
        static_assert(MinRequestTokenLength == 16, "the line names the shortest length");
        TNvTrace::T(L"요청 토큰(RequestToken)이 16자 이상의 문자열이 아닙니다. 상주하지 않고 끝냅니다.", 0);
        return false;
    }
    sRequestToken = std::move(token);
    return true;
}

bool TProcessParam::IsParamOK() {
    const std::wstring paramFile = ChooseParamFile();
    std::wstring source, target;
    TJsonValue json;
    if (TakeParamFile(json, paramFile)) {
        if (!json || !json->is_object()) {
            // Nothing can be read from it: say so and end the run.
            TNvTrace::T(L"매개변수 파일이 JSON 객체가 아닙니다. Path=%s", {paramFile}, 0);
            return Ended(RequestMalformed);
        }
        if (JsonBool(json, ParamKey::ExitCode)) bExitWithAnswer = true;
        if (!Trace && JsonBool(json, ParamKey::Trace)) {
            const std::wstring tracePath = UsableName(json, ParamKey::TracePath);
            if (!tracePath.empty()) {
                ::DeleteFileW(tracePath.c_str());
                Trace = std::make_unique<TNvTrace>(tracePath, false);
            }
        }
        // A folder holding NUL is kept untested: every decryption then
        // refuses it by name, as it refuses any path the library cannot take.
        const std::wstring fsDir = JsonString(json, ParamKey::FsDir);
        if (!fsDir.empty() && (HoldsNul(fsDir) || DirectoryExists(fsDir))) sFsDir = fsDir;
        if (JsonInt64(json, ParamKey::Type) == TypeResident) {
            // A resident's exit codes say how it ended, never a request's answer.
            bExitWithAnswer = false;
            if (!ReadRequestToken(json)) return false;
            sOwnerMtx = UsableName(json, ParamKey::OwnerX);
            return true;
        }
        source = JsonString(json, ParamKey::EncPath);
        target = JsonString(json, ParamKey::DecPath);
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
