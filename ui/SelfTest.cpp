#include "ui/SelfTest.h"

#include "support/Norva.Format.h"
#include "support/Norva.Safe.h"
#include "support/Norva.Strings.h"

TSelfTestSet SelfTestSet(const std::wstring& sBase) {
    const std::wstring root = sBase + L"FasooPackagerADK_DLL\\Release\\";
    return {root + L"content\\encfile\\FED5.xls", root + L"content\\decfile\\FED5_dec.xls", root + L"fsdinit"};
}

namespace {

std::wstring BoxText(const TDecryptResult& r, const std::wstring& sSource) {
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
        case TDecryptOutcome::NoExtract:
            return L"복호화 실패";
        case TDecryptOutcome::PathRefused:
        case TDecryptOutcome::PathTooLong:
        case TDecryptOutcome::NoStagingFolder:
        case TDecryptOutcome::NoTarget:
        case TDecryptOutcome::TargetIsSource:
        case TDecryptOutcome::TargetIsFolder:
        case TDecryptOutcome::TargetUnknown:
        case TDecryptOutcome::TargetIsStream:
        case TDecryptOutcome::TargetExists:
        case TDecryptOutcome::StageFailed:
        case TDecryptOutcome::StagedNotMoved:
            return OutcomeLine(r, sSource);
        case TDecryptOutcome::CpidRefused:
            return L"CPID 값을 파수DRM 라이브러리에 전달할 수 없습니다.";
        case TDecryptOutcome::Decrypted:
            break;
    }
    return L"복호화 성공";
}

}  // namespace

std::wstring DecryptSelfTest(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                             const TPackagerCalls& calls, const TNameRules& names) {
    TStringList* fields = nullptr;
    const ISafeObject guard = GuardObject(fields, new TStringList);
    // The overwrite flag is set before the type query: with no handle yet,
    // that is what binds the library.
    TStagedPaths staged;
    const TDecryptResult r = DecryptDocument({sSource, sTarget, sFsDir, false, true, names}, *fields, calls, &staged);
    const std::wstring text = BoxText(r, sSource);
    if (r.Outcome == TDecryptOutcome::Decrypted || staged.Empty()) return text;
    return text + L"\n" + StagedLine(sSource, sTarget, staged);
}
