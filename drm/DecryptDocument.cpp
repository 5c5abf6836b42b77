// The decryption steps, once, and the three callers' reports of their
// outcomes. No exception is handled here: the request handler catches what a
// library call raises; the temporary field lists are freed on the way out.
#include "drm/DecryptDocument.h"

#include <optional>

#include "drm/DecryptTarget.h"
#include "drm/LibraryText.h"
#include "support/Norva.Files.h"
#include "support/Norva.Safe.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"

namespace {

constexpr int kCpidField = 17;
constexpr int kRequestDecrypted = 10;
constexpr int kRequestFailed = 0;
constexpr wchar_t kPathRefusedLine[] = L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=%s";
constexpr wchar_t kCpidRefusedLine[] = L"CPID 값을 파수DRM 라이브러리에 전달할 수 없습니다. Path=%s";
constexpr wchar_t kNoTargetLine[] = L"파수DRM 복호화 저장 경로가 비어 있습니다.";
constexpr wchar_t kTargetIsSourceLine[] = L"파수DRM 복호화 저장 경로가 원본 파일입니다. DecPath=%s";
constexpr wchar_t kTargetIsFolderLine[] = L"파수DRM 복호화 저장 경로가 폴더입니다. DecPath=%s";
constexpr wchar_t kTargetUnknownLine[] = L"파수DRM 복호화 저장 경로를 확인 할 수 없습니다. DecPath=%s";

// The text of a refused destination, for the log and for the box alike.
std::wstring TargetRefusal(const TDecryptResult& r) {
    switch (r.Outcome) {
        case TDecryptOutcome::TargetIsSource: return Format(kTargetIsSourceLine, {r.sRefused});
        case TDecryptOutcome::TargetIsFolder: return Format(kTargetIsFolderLine, {r.sRefused});
        case TDecryptOutcome::TargetUnknown: return Format(kTargetUnknownLine, {r.sRefused});
        default: return kNoTargetLine;
    }
}

// The lines that the one-shot run and the request handler share: the
// outcomes that stop a run before the extract call.
void TraceStopped(const TDecryptResult& r, const std::wstring& sSource) {
    switch (r.Outcome) {
        case TDecryptOutcome::NotProtected:
            TNvTrace::T(L"파수DRM 파일이 아닙니다. Path=%s, Type=%d", {sSource, r.nCode}, 0);
            break;
        case TDecryptOutcome::NoHeader:
            TNvTrace::T(L"파일 헤더 정보를 가져올 수 없습니다. Path=%s", {sSource}, 0);
            break;
        case TDecryptOutcome::NoCpid:
            TNvTrace::T(L"CPID 값을 확인 할 수 없습니다.", 0);
            break;
        case TDecryptOutcome::NoPackagerFolder:
            TNvTrace::T(L"FSD 폴더가 없습니다.", 0);
            break;
        case TDecryptOutcome::PathRefused:
            TNvTrace::T(kPathRefusedLine, {r.sRefused}, 0);
            break;
        case TDecryptOutcome::CpidRefused:
            TNvTrace::T(kCpidRefusedLine, {sSource}, 0);
            break;
        case TDecryptOutcome::NoTarget:
        case TDecryptOutcome::TargetIsSource:
        case TDecryptOutcome::TargetIsFolder:
        case TDecryptOutcome::TargetUnknown:
            TNvTrace::T(TargetRefusal(r), 0);
            break;
        case TDecryptOutcome::ExtractFailed:
        case TDecryptOutcome::Decrypted:
            break;
    }
}

// The paths in the order they are tested; the first that cannot reach the
// library exactly, or none.
const std::wstring* RefusedPath(const TDecryptRun& run) {
    if (!LibraryText(run.sSource, TLibraryTextKind::Existing)) return &run.sSource;
    if (!LibraryText(run.sTarget, TLibraryTextKind::Target)) return &run.sTarget;
    if (!LibraryText(run.sFsDir, TLibraryTextKind::Existing)) return &run.sFsDir;
    return nullptr;
}

// What stops a run before its first library call, if anything.
std::optional<TDecryptResult> Refused(const TDecryptRun& run) {
    if (const std::wstring* refused = RefusedPath(run)) return TDecryptResult{TDecryptOutcome::PathRefused, 0, *refused};
    switch (CheckTarget(run.sSource, run.sTarget)) {
        case TTargetCheck::Usable: return std::nullopt;
        case TTargetCheck::Empty: return TDecryptResult{TDecryptOutcome::NoTarget, 0, run.sTarget};
        case TTargetCheck::IsSource: return TDecryptResult{TDecryptOutcome::TargetIsSource, 0, run.sTarget};
        case TTargetCheck::IsFolder: return TDecryptResult{TDecryptOutcome::TargetIsFolder, 0, run.sTarget};
        case TTargetCheck::Unknown: return TDecryptResult{TDecryptOutcome::TargetUnknown, 0, run.sTarget};
    }
    return std::nullopt;
}

TDecryptResult LibrarySteps(const TDecryptRun& run, TStringList& fields, const TPackagerCalls& calls) {
    const int code = calls.GetFileType(run.sSource);
    if (!IsProtectedType(code)) return {TDecryptOutcome::NotProtected, code};

    // A header of blanks is not empty: it goes on and splits into one empty field.
    const std::wstring header = calls.GetFileHeader(run.sSource);
    if (header.empty()) return {TDecryptOutcome::NoHeader, 0};

    // Cleared first; every field trimmed and kept, empty or repeated, so each
    // stays at its position.
    SplitString(header, L";", fields, true, false, true);
    if (fields.Count() <= kCpidField) return {TDecryptOutcome::NoCpid, 0};
    const std::wstring cpid = fields[kCpidField];

    if (run.bTestFolder && !DirectoryExists(run.sFsDir)) return {TDecryptOutcome::NoPackagerFolder, 0};
    if (!LibraryText(cpid, TLibraryTextKind::Plain)) return {TDecryptOutcome::CpidRefused, 0};

    const int result = calls.DoExtract(run.sFsDir, cpid, run.sSource, run.sTarget);
    if (result != 0) return {TDecryptOutcome::ExtractFailed, result};
    return {TDecryptOutcome::Decrypted, 0};
}

}  // namespace

bool IsProtectedType(int code) { return code == 26 || code == 103 || code == 105 || code == 106; }

TDecryptResult DecryptDocument(const TDecryptRun& run, TStringList& fields, const TPackagerCalls& calls) {
    // All paths and the destination before the first library call: a run
    // that cannot hand over one of them exactly hands over none, and no
    // folder test sees them.
    if (std::optional<TDecryptResult> refused = Refused(run)) return *refused;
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

TDecryptResult DecryptDocument(const TDecryptRun& run, TStringList& fields) {
    return DecryptDocument(run, fields, TPackagerCalls{});
}

bool SourceRefused(const std::wstring& sSource) {
    if (sSource.find(L'\0') == std::wstring::npos) return false;
    TraceStopped({TDecryptOutcome::PathRefused, 0, sSource}, sSource);
    return true;
}

void DecryptOneShot(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                    const TPackagerCalls& calls) {
    TNvTrace::T(L"파수DRM 복호화 시작. EncPath=%s, DecPath=%s", {sSource, sTarget}, 0);
    TStringList* fields = nullptr;
    const ISafeObject guard = GuardObject(fields, new TStringList);
    const TDecryptResult r = DecryptDocument({sSource, sTarget, sFsDir, true}, *fields, calls);
    switch (r.Outcome) {
        case TDecryptOutcome::ExtractFailed:
            TNvTrace::T(L"파수DRM 복호화 실패, Error=%d", {r.nCode}, 0);
            break;
        case TDecryptOutcome::Decrypted:
            TNvTrace::T(L"파수DRM 복호화 성공", 0);
            break;
        default:
            TraceStopped(r, sSource);
            break;
    }
}

void DecryptOneShot(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir) {
    DecryptOneShot(sSource, sTarget, sFsDir, TPackagerCalls{});
}

int DecryptRequest(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                   TStringList& InfoList, const TPackagerCalls& calls) {
    if (SourceRefused(sSource)) return kRequestFailed;
    if (!FileExists(sSource)) {
        TNvTrace::T(L"파수DRM 복호화 대상 파일이 없습니다. EncPath=%s", {sSource}, 0);
        return kRequestFailed;
    }
    const TDecryptResult r = DecryptDocument({sSource, sTarget, sFsDir, true}, InfoList, calls);
    switch (r.Outcome) {
        case TDecryptOutcome::ExtractFailed:
            TNvTrace::T(L"파수DRM 복호화 실패, Path=%s, Error=%d", {sSource, r.nCode}, 0);
            break;
        case TDecryptOutcome::Decrypted:
            return kRequestDecrypted;
        default:
            TraceStopped(r, sSource);
            break;
    }
    return kRequestFailed;
}

int DecryptRequest(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                   TStringList& InfoList) {
    return DecryptRequest(sSource, sTarget, sFsDir, InfoList, TPackagerCalls{});
}

std::wstring DecryptSelfTest(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                             const TPackagerCalls& calls) {
    TStringList* fields = nullptr;
    const ISafeObject guard = GuardObject(fields, new TStringList);
    // The overwrite flag is set before the type query: with no handle yet,
    // that is what binds the library.
    const TDecryptResult r = DecryptDocument({sSource, sTarget, sFsDir, false, true}, *fields, calls);
    switch (r.Outcome) {
        case TDecryptOutcome::NotProtected:
            return Format(L"파수DRM 파일이 아닙니다. Type=%d", {r.nCode});
        case TDecryptOutcome::NoHeader:
            return L"파일 헤더 정보를 가져올 수 없습니다.";
        case TDecryptOutcome::NoCpid:
            return L"CPID 값을 확인 할 수 없습니다.";
        case TDecryptOutcome::NoPackagerFolder:  // the folder test is skipped: cannot arise
            return L"FSD 폴더가 없습니다.";
        case TDecryptOutcome::ExtractFailed:
            return L"복호화 실패";
        case TDecryptOutcome::PathRefused:
            return Format(kPathRefusedLine, {r.sRefused});
        case TDecryptOutcome::CpidRefused:
            return L"CPID 값을 파수DRM 라이브러리에 전달할 수 없습니다.";
        case TDecryptOutcome::NoTarget:
        case TDecryptOutcome::TargetIsSource:
        case TDecryptOutcome::TargetIsFolder:
        case TDecryptOutcome::TargetUnknown:
            return TargetRefusal(r);
        case TDecryptOutcome::Decrypted:
            break;
    }
    return L"복호화 성공";
}

std::wstring DecryptSelfTest(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir) {
    return DecryptSelfTest(sSource, sTarget, sFsDir, TPackagerCalls{});
}
