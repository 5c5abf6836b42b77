#include "app/OneShotRun.h"

#include "support/Norva.Safe.h"
#include "ui/RequestAnswer.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"

bool OneShotSourceUsable(const std::wstring& sSource) {
    if (!SourceRefused(sSource)) return true;
    TNvTrace::T(OutcomeLine({TDecryptOutcome::PathRefused, 0, sSource}, sSource), 0);
    return false;
}

LRESULT DecryptOneShot(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                    const TPackagerCalls& calls, const TNameRules& names) {
    TNvTrace::T(L"파수DRM 복호화 시작. EncPath=%s, DecPath=%s", {sSource, sTarget}, 0);
    TStringList* fields = nullptr;
    const ISafeObject guard = GuardObject(fields, new TStringList);
    TStagedPaths staged;
    // The exception's own line follows, where start-up catches it.
    TStagedLineOnThrow onThrow(sSource, sTarget, staged, [](std::wstring_view line) { TNvTrace::T(line, 0); });
    const TDecryptResult r = DecryptDocument({sSource, sTarget, sFsDir, true, false, names}, *fields, calls, &staged);
    onThrow.Returned();
    if (r.Outcome != TDecryptOutcome::Decrypted && !staged.Empty())
        TNvTrace::T(StagedLine(sSource, sTarget, staged), 0);
    switch (r.Outcome) {
        case TDecryptOutcome::ExtractFailed:
        case TDecryptOutcome::NoExtract:
            TNvTrace::T(L"파수DRM 복호화 실패, Error=%d", {r.nCode}, 0);
            break;
        case TDecryptOutcome::Decrypted:
            TNvTrace::T(L"파수DRM 복호화 성공", 0);
            break;
        default:
            TNvTrace::T(OutcomeLine(r, sSource), 0);
            break;
    }
    return DecryptAnswer(r);
}
