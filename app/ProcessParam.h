// The process parameters: where this run takes its parameters from (the
// parameter file, consumed on read, or the switches of command-line
// decryption), the one-shot decryption itself, and for a resident run the
// owner's mutex name and the packager folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Settings.h"
#include "contract/WireContract.h"
#include "support/Norva.Json.h"
#include "support/Norva.Param.h"
#include "ui/RequestToken.h"

class TNvTrace;

// The keys of a parameter file. A key that is missing or holds another JSON
// type reads as empty text, false or 0.
struct TParamFile {
    bool Trace = false;
    std::wstring TracePath;
    std::wstring FsDir;
    std::int64_t Type = 0;
    std::optional<std::wstring> RequestToken;  // none: no such key (of any type)
    std::wstring OwnerX;
    std::wstring EncPath;
    std::wstring DecPath;
    bool ExitCode = false;  // the one-shot run ends with its answer as the exit code
};
// The keys from the file's bytes (UTF-8, parsed leniently: ParseJsonBytes);
// none when they hold no JSON object.
[[nodiscard]] std::optional<TParamFile> DecodeParamFile(std::string_view bytes);

// Files larger than this are not read: no parameter file comes near it.
inline constexpr std::uint64_t MaxParamFileBytes = 16u * 1024u * 1024u;
// What became of a parameter file that is read and deleted in one go.
enum class TTakeFile {
    Taken,     // read, and deleted: bytes holds what it held
    Missing,   // no file at the path
    NotTaken,  // there, but could not be opened, read or deleted: left in place, bytes unchanged
};
// Opens the file once, reads it whole and deletes it through the same handle.
// A file that cannot be deleted is not taken: its bytes are not returned, so a
// file that cannot go is never read twice. error is the system's error code
// for Missing and NotTaken.
[[nodiscard]] TTakeFile TakeParamFile(const std::wstring& path, std::string& bytes, unsigned long& error);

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
    [[nodiscard]] bool ReadRequestToken(const std::optional<std::wstring>& token);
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
