#include "ui/SelfTest.h"

#include "support/Norva.Format.h"
#include "support/Norva.Safe.h"
#include "support/Norva.Strings.h"

TSelfTestSet SelfTestSet(const std::wstring& sBase) {
    const std::wstring root = sBase + L"FasooPackagerADK_DLL\\Release\\";
    return {root + L"content\\encfile\\FED5.xls", root + L"content\\decfile\\FED5_dec.xls", root + L"fsdinit"};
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
        case TDecryptOutcome::NoTarget:
        case TDecryptOutcome::TargetIsSource:
        case TDecryptOutcome::TargetIsFolder:
        case TDecryptOutcome::TargetUnknown:
            return OutcomeLine(r, sSource);
        case TDecryptOutcome::CpidRefused:
            return L"CPID 값을 파수DRM 라이브러리에 전달할 수 없습니다.";
        case TDecryptOutcome::Decrypted:
            break;
    }
    return L"복호화 성공";
}
