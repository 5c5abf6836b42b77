// The decryption steps, once, and the outcome lines that its callers share.
// No exception is handled here: a library call's exception leaves the run
// (the overwrite flag is put back and staged names removed on the way).
#include "drm/DecryptDocument.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "drm/DecryptTarget.h"
#include "drm/NameStage.h"
#include "drm/StagedNames.h"
#include "support/Norva.Files.h"
#include "support/Norva.Format.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"

namespace {

constexpr int CpidField = 17;

// The run's texts for the library live here, not in the procedure's frame: a
// fault contained inside a library call leaves the run as an exception, and
// the frames it passes on the way must hold nothing to clean up (FaultGuard.h).
// Main thread only, one run at a time.
struct TRunTexts {
    std::optional<TLibraryText> Source, Target, FsDir, Cpid;
    std::vector<TLibraryText> StagePlaces;
} Texts;

// True when something is at the path: only a run with staged names asks,
// since it moves the result there itself and no library flag guards it.
bool Present(const std::wstring& path) {
    return ::GetFileAttributesW(WidePathForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The temporary folder of the user Dvardek runs as; empty when it has none.
std::wstring TempFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(temp, length);
}

// Where a run's staging folder may go, best first, each with the text the
// library gets: the folder the settings name, when they name one; then the
// destination's folder as it was named and the folders above it on its
// volume (a hard link and a rename there cost nothing); last the user's
// temporary folder (on another volume the source is copied there and the
// result copied back). Only a place that leaves the staged names room below
// MAX_PATH counts. The folder is always made new and private, so a parent
// that other users may write into does no harm.
bool TargetFolderExists(const TDecryptRun& run) {
    const std::wstring folder = TargetFolder(run.sTarget);
    return DirectoryExists(folder.empty() ? L"." : folder);
}

// A destination whose folder is missing cannot take the result from
// anywhere: its folder alone is tried, so the run fails before any library
// call, as when staged names lay only there.
std::vector<TLibraryText> StagePlaces(const TDecryptRun& run) {
    const std::wstring targetFolder = TargetFolder(run.sTarget);
    if (!TargetFolderExists(run)) {
        std::optional<TLibraryText> text =
            TLibraryText::Make(targetFolder, TLibraryTextKind::Existing, run.Names.bShortNames);
        if (!text) return {};
        return {std::move(*text)};
    }
    std::vector<std::wstring> folders;
    // A named folder that is not there is passed over, as one the library
    // cannot reach: the run does not fail for want of it.
    if (!run.Names.sStageDir.empty() && DirectoryExists(run.Names.sStageDir))
        folders.push_back(IncludeTrailingBackslash(run.Names.sStageDir));
    const std::vector<std::wstring> parents = StagingParents(FullPathName(run.sTarget));
    folders.push_back(targetFolder);
    if (!parents.empty()) folders.insert(folders.end(), parents.begin() + 1, parents.end());
    if (const std::wstring temp = TempFolder(); !temp.empty()) folders.push_back(temp);
    std::vector<TLibraryText> places;
    for (const std::wstring& folder : folders) {
        std::optional<TLibraryText> text = TLibraryText::Make(folder, TLibraryTextKind::Existing, run.Names.bShortNames);
        if (text && FullPathLength(AnsiToWide(text->Ansi())) + StagedNamesRoom < MAX_PATH)
            places.push_back(std::move(*text));
    }
    return places;
}

// A path that reaches the library in no form: why, as far as the line can say.
// bStaged: staged names could have stood in, had a place for them reached
// it (never when the destination's folder is missing: then the path has no
// form, and nothing more is known).
TDecryptResult Unreachable(const std::wstring& path, bool bStaged) {
    if (path.find(L'\0') == std::wstring::npos) {
        if (bStaged) return {TDecryptOutcome::NoStagingFolder, 0, path};
        const size_t length = FullPathLength(path);
        if (length >= MAX_PATH) return {TDecryptOutcome::PathTooLong, static_cast<int>(length), path};
    }
    return {TDecryptOutcome::PathRefused, 0, path};
}

// Every text converted once, in the order they are tested, and the
// destination tested; what stops the run before its first library call, if
// anything. bStage: the run hands the library staged names.
std::optional<TDecryptResult> Refused(const TDecryptRun& run, bool& bStage) {
    // A stream of a file: written to, it is the file's own content (the
    // protected original's, for a destination beside it); read, it is no
    // document. Refused before any name is converted or staged.
    if (NamesStream(run.sSource)) return TDecryptResult{TDecryptOutcome::PathRefused, 0, run.sSource};
    if (NamesStream(run.sTarget)) return TDecryptResult{TDecryptOutcome::TargetIsStream, 0, run.sTarget};
    const TNameRules& names = run.Names;
    Texts.Source = TLibraryText::Make(run.sSource, TLibraryTextKind::Existing, names.bShortNames);
    Texts.Target = TLibraryText::Make(run.sTarget, TLibraryTextKind::Target, names.bShortNames);
    bStage = false;
    if (!Texts.Source || !Texts.Target) {
        // Only a name the library cannot take costs the places' tests.
        Texts.StagePlaces.clear();
        if (names.bStageNames) Texts.StagePlaces = StagePlaces(run);
        switch (PlanNames(NameForm(Texts.Source.has_value(), run.sSource),
                          NameForm(Texts.Target.has_value(), run.sTarget), !Texts.StagePlaces.empty(),
                          names.bStageNames)) {
            case TNamePlan::HandOver: break;
            case TNamePlan::Stage: bStage = true; break;
            case TNamePlan::RefuseSource: return Unreachable(run.sSource, names.bStageNames && TargetFolderExists(run));
            case TNamePlan::RefuseTarget: return Unreachable(run.sTarget, names.bStageNames && TargetFolderExists(run));
        }
    }
    // The library reads what lies in its folder by names of its own: no
    // staged name can stand in for it, only its short form.
    Texts.FsDir = TLibraryText::Make(run.sFsDir, TLibraryTextKind::Existing, names.bShortNames);
    if (!Texts.FsDir) return Unreachable(run.sFsDir, false);
    switch (CheckTarget(run.sSource, run.sTarget)) {
        case TTargetCheck::Usable: break;
        case TTargetCheck::Empty: return TDecryptResult{TDecryptOutcome::NoTarget, 0, run.sTarget};
        case TTargetCheck::IsSource: return TDecryptResult{TDecryptOutcome::TargetIsSource, 0, run.sTarget};
        case TTargetCheck::IsFolder: return TDecryptResult{TDecryptOutcome::TargetIsFolder, 0, run.sTarget};
        case TTargetCheck::Unknown: return TDecryptResult{TDecryptOutcome::TargetUnknown, 0, run.sTarget};
    }
    if (bStage && !run.bOverwrite && Present(run.sTarget))
        return TDecryptResult{TDecryptOutcome::TargetExists, 0, run.sTarget};
    return std::nullopt;
}

TDecryptResult LibrarySteps(const TDecryptRun& run, TStringList& fields, const TPackagerCalls& calls) {
    const int code = calls.GetFileType(*Texts.Source);
    if (!IsProtectedType(code)) return {TDecryptOutcome::NotProtected, code};

    // A header of blanks is not empty: it goes on and splits into one empty field.
    const std::wstring header = calls.GetFileHeader(*Texts.Source);
    if (header.empty()) return {TDecryptOutcome::NoHeader, 0};

    // Cleared first; every field trimmed and kept, empty or repeated, so each
    // stays at its position.
    SplitString(header, L";", fields, true, false, true);
    if (fields.Count() <= CpidField) return {TDecryptOutcome::NoCpid, 0};

    if (run.bTestFolder && !DirectoryExists(run.sFsDir)) return {TDecryptOutcome::NoPackagerFolder, 0};
    Texts.Cpid = TLibraryText::Make(fields[CpidField], TLibraryTextKind::Plain);
    if (!Texts.Cpid) return {TDecryptOutcome::CpidRefused, 0};

    const int result = calls.DoExtract(*Texts.FsDir, *Texts.Cpid, *Texts.Source, *Texts.Target);
    if (result != 0) return {calls.HasExtract() ? TDecryptOutcome::ExtractFailed : TDecryptOutcome::NoExtract, result};
    return {TDecryptOutcome::Decrypted, 0};
}

// The library steps with the overwrite flag as the run asks.
TDecryptResult FlaggedSteps(const TDecryptRun& run, TStringList& fields, const TPackagerCalls& calls) {
    if (!run.bOverwrite) return LibrarySteps(run, fields, calls);
    // The flag belongs to the one packager handle that every request shares
    // (whether the library keeps it per handle is not known): it must not
    // outlive this run.
    calls.SetOverWriteFlag(1);
    TDecryptResult r;
    try {
        r = LibrarySteps(run, fields, calls);
    } catch (...) {
        calls.SetOverWriteFlag(0);
        throw;
    }
    calls.SetOverWriteFlag(0);
    return r;
}

// The library steps on staged names, and the result moved to the
// destination. The stage's destructor removes it on every way out: a fault
// contained inside a library call is thrown as an ordinary exception at the
// call site (FaultGuard.h), so the frames above the guard unwind as for any
// other exception.
TDecryptResult StagedSteps(const TDecryptRun& run, TStringList& fields, const TPackagerCalls& calls,
                           TStagedPaths* staged) {
    TNameStage stage;
    // A source the library can take is handed over as it is: staging it
    // could mean a copy of the whole document.
    const bool bSource = !Texts.Source;
    if (const DWORD error = stage.Make(Texts.StagePlaces, bSource ? run.sSource : std::wstring(), run.sTarget))
        return {TDecryptOutcome::StageFailed, static_cast<int>(error),
                stage.SourceFailed() ? run.sSource : run.sTarget, stage.FailedPath()};
    if (bSource) Texts.Source = stage.Source();
    Texts.Target = stage.Target();
    if (staged) *staged = {Texts.Source->Text(), Texts.Target->Text()};

    const TDecryptResult r = FlaggedSteps(run, fields, calls);
    if (r.Outcome != TDecryptOutcome::Decrypted) return r;
    switch (const DWORD error = stage.MoveResult(run.sTarget, run.bOverwrite)) {
        case 0: return r;
        // A file came to the destination after the test: it stays.
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return {TDecryptOutcome::TargetExists, 0, run.sTarget};
        default: return {TDecryptOutcome::StagedNotMoved, static_cast<int>(error), run.sTarget};
    }
}

}  // namespace

bool IsProtectedType(int code) { return code == 26 || code == 103 || code == 105 || code == 106; }

TDecryptResult DecryptDocument(const TDecryptRun& run, TStringList& fields, const TPackagerCalls& calls,
                               TStagedPaths* staged) {
    // All paths and the destination before the first library call: a run
    // that cannot hand over one of them exactly hands over none, and no
    // folder test sees them.
    bool bStage = false;
    if (std::optional<TDecryptResult> refused = Refused(run, bStage)) return *refused;
    if (!bStage) return FlaggedSteps(run, fields, calls);
    return StagedSteps(run, fields, calls, staged);
}

bool SourceRefused(const std::wstring& sSource) {
    return sSource.find(L'\0') != std::wstring::npos || NamesStream(sSource);
}

std::wstring OutcomeLine(const TDecryptResult& r, const std::wstring& sSource) {
    switch (r.Outcome) {
        case TDecryptOutcome::NotProtected:
            return Format(L"파수DRM 파일이 아닙니다. Path=%s, Type=%d", {sSource, r.nCode});
        case TDecryptOutcome::NoHeader:
            return Format(L"파일 헤더 정보를 가져올 수 없습니다. Path=%s", {sSource});
        case TDecryptOutcome::NoCpid:
            return L"CPID 값을 확인 할 수 없습니다.";
        case TDecryptOutcome::NoPackagerFolder:
            return L"FSD 폴더가 없습니다.";
        // A stream is a path the library is not handed: the destination's
        // refusal says so in the same words.
        case TDecryptOutcome::PathRefused:
        case TDecryptOutcome::TargetIsStream:
            return Format(L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=%s", {r.sRefused});
        case TDecryptOutcome::PathTooLong:
            return Format(L"파수DRM 라이브러리에 전달할 수 없는 긴 경로입니다. Path=%s, Length=%d", {r.sRefused, r.nCode});
        case TDecryptOutcome::NoStagingFolder:
            return Format(L"파수DRM 라이브러리에 전달할 수 없는 경로이며, 임시 이름을 만들 폴더가 없습니다. Path=%s",
                          {r.sRefused});
        case TDecryptOutcome::CpidRefused:
            return Format(L"CPID 값을 파수DRM 라이브러리에 전달할 수 없습니다. Path=%s", {sSource});
        case TDecryptOutcome::NoTarget:
            return L"파수DRM 복호화 저장 경로가 비어 있습니다.";
        case TDecryptOutcome::TargetIsSource:
            return Format(L"파수DRM 복호화 저장 경로가 원본 파일입니다. DecPath=%s", {r.sRefused});
        case TDecryptOutcome::TargetIsFolder:
            return Format(L"파수DRM 복호화 저장 경로가 폴더입니다. DecPath=%s", {r.sRefused});
        case TDecryptOutcome::TargetUnknown:
            return Format(L"파수DRM 복호화 저장 경로를 확인 할 수 없습니다. DecPath=%s", {r.sRefused});
        case TDecryptOutcome::TargetExists:
            return Format(L"파수DRM 복호화 저장 경로에 파일이 이미 있습니다. DecPath=%s", {r.sRefused});
        case TDecryptOutcome::StageFailed:
            return Format(L"파수DRM 라이브러리에 전달할 임시 이름을 만들 수 없습니다. Path=%s, Staged=%s, Error=%d",
                          {r.sRefused, r.sStaged, r.nCode});
        case TDecryptOutcome::StagedNotMoved:
            return Format(L"파수DRM 복호화 결과를 저장 경로로 옮길 수 없습니다. DecPath=%s, Error=%d",
                          {r.sRefused, r.nCode});
        case TDecryptOutcome::ExtractFailed:
        case TDecryptOutcome::NoExtract:
        case TDecryptOutcome::Decrypted:
            break;
    }
    return {};
}

std::wstring StagedLine(const std::wstring& sSource, const std::wstring& sTarget, const TStagedPaths& staged) {
    if (staged.Empty()) return {};
    return Format(L"파수DRM 라이브러리에 임시 이름으로 전달했습니다. EncPath=%s, StagedEncPath=%s, DecPath=%s, "
                  L"StagedDecPath=%s",
                  {sSource, staged.sSource, sTarget, staged.sTarget});
}

TStagedLineOnThrow::~TStagedLineOnThrow() {
    if (!bReturned && !Staged.Empty()) Write(StagedLine(sSource, sTarget, Staged));
}
