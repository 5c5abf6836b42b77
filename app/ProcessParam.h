// The process parameters: where this run takes its parameters from (the
// parameter file, consumed on read, or the switches of command-line
// decryption), the one-shot decryption itself, and for a resident run the
// owner's mutex name and the packager folder.
#pragma once

#include <memory>
#include <string>

#include "app/Settings.h"
#include "contract/WireContract.h"
#include "support/Norva.Json.h"
#include "support/Norva.Param.h"
#include "ui/RequestToken.h"

class TNvTrace;

class TProcessParam : public TNvParam {
public:
    TProcessParam();
    // For tests: another command line, executable folder and settings.
    TProcessParam(TCommandLineSource source, std::wstring exeFolder, TDvardekSettings settings);
    ~TProcessParam() override;

    // True: stay resident (OwnerMtx may still be empty). False: all work is done.
    [[nodiscard]] bool IsParamOK();

    [[nodiscard]] const std::wstring& OwnerMtx() const { return sOwnerMtx; }
    [[nodiscard]] const std::wstring& FsDir() const { return sFsDir; }
    [[nodiscard]] const TRequestToken& RequestToken() const { return sRequestToken; }
    [[nodiscard]] const std::wstring& ExeDir() const { return sExeDir; }
    [[nodiscard]] const TDvardekSettings& Settings() const { return DvardekSettings; }
    // True when a one-shot start asked to end with its answer as the exit
    // code (ParamKey::ExitCode, ExitCodeSwitch); false for a resident start.
    [[nodiscard]] bool ExitWithAnswer() const { return bExitWithAnswer; }
    // The exit code of a start that IsParamOK ended: the one-shot answer
    // when ExitWithAnswer, else ExitNormal.
    [[nodiscard]] UINT EndedExitCode() const {
        return bExitWithAnswer ? static_cast<UINT>(nAnswer) : ExitNormal;
    }

private:
    void Init();
    [[nodiscard]] std::wstring ChooseParamFile() const;
    [[nodiscard]] std::wstring SwitchValue(const wchar_t* slash, const wchar_t* dash) const;
    [[nodiscard]] bool ReadRequestToken(const TJsonValue& json);
    // Ends IsParamOK's one-shot run with its answer.
    bool Ended(LRESULT answer) {
        nAnswer = answer;
        return false;
    }

    std::wstring sExeDir;
    TDvardekSettings DvardekSettings;
    std::wstring sFsDir;
    std::wstring sOwnerMtx;
    TRequestToken sRequestToken;
    std::unique_ptr<TNvTrace> Trace;
    bool bExitWithAnswer = false;
    LRESULT nAnswer = RequestError;
};

// The one live TProcessParam, from the end of its constructor to its destructor.
extern TProcessParam* ActiveProcessParam;

// Raised when a second TProcessParam is made while one lives.
class EAssertionFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
