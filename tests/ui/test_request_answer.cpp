// What each request kind answers, without a window: the procedure's outcomes
// and the exceptions that end a request mapped to the answers that say why,
// the payload shapes that kind 3 refuses, and the same line for the same
// ending whichever kind asked.
#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>
#include <vector>

#include "drm/FaultGuard.h"
#include "support/Norva.Exception.h"
#include "support/Norva.Json.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"
#include "tests/kit/FakePackager.h"
#include "tests/kit/TestKit.h"
#include "ui/CopyDataRequest.h"
#include "ui/RequestAnswer.h"

namespace {

TEST(DecryptAnswer, EachOutcomeHasItsAnswer) {
    struct TCase {
        TDecryptOutcome outcome;
        int code;
        LRESULT answer;
    };
    const TCase cases[] = {
        {TDecryptOutcome::Decrypted, 0, RequestDecrypted},
        {TDecryptOutcome::NotProtected, 0, RequestNotProtected},
        {TDecryptOutcome::NotProtected, -1, RequestNoLibrary},
        {TDecryptOutcome::NotProtected, -2, RequestUnreadable},
        {TDecryptOutcome::NotProtected, -3, RequestUnknownType},
        {TDecryptOutcome::NotProtected, 1, RequestUnknownType},
        {TDecryptOutcome::NotProtected, 104, RequestUnknownType},
        {TDecryptOutcome::NoHeader, 0, RequestNoHeader},
        {TDecryptOutcome::NoCpid, 0, RequestNoHeader},
        {TDecryptOutcome::CpidRefused, 0, RequestNoHeader},
        {TDecryptOutcome::NoPackagerFolder, 0, RequestNoFsDir},
        {TDecryptOutcome::ExtractFailed, 1004, RequestExtractFailed},
        {TDecryptOutcome::ExtractFailed, -1, RequestExtractFailed},  // the library's own -1
        {TDecryptOutcome::NoExtract, -1, RequestNoLibrary},
        {TDecryptOutcome::PathRefused, 0, RequestPathRefused},
        {TDecryptOutcome::PathTooLong, 300, RequestPathRefused},
        {TDecryptOutcome::NoStagingFolder, 0, RequestPathRefused},
        {TDecryptOutcome::NoTarget, 0, RequestTargetRefused},
        {TDecryptOutcome::TargetIsSource, 0, RequestTargetRefused},
        {TDecryptOutcome::TargetIsFolder, 0, RequestTargetRefused},
        {TDecryptOutcome::TargetUnknown, 0, RequestTargetRefused},
        {TDecryptOutcome::TargetIsStream, 0, RequestTargetRefused},
        // An outcome the table does not know is an error, never another reason.
        {static_cast<TDecryptOutcome>(1000), 0, RequestError},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        SCOPED_TRACE(c.code);
        const LRESULT answer = DecryptAnswer({c.outcome, c.code});
        EXPECT_EQ(answer, c.answer);
        EXPECT_NE(RequestAnswerName(answer), nullptr);
        EXPECT_EQ(PlainAnswer(answer), c.outcome == TDecryptOutcome::Decrypted ? 10 : 0);
    }
}

TEST(ExceptionAnswer, AFaultInsideTheLibraryIsToldApart) {
    const EAccessViolation av("av", EXCEPTION_ACCESS_VIOLATION);
    const EDivByZero div("div", EXCEPTION_INT_DIVIDE_BY_ZERO);
    const EExternalException other("overflow", EXCEPTION_INT_OVERFLOW);
    const EPayloadTooLarge large("large");
    const EJsonParseError json("json");
    const std::runtime_error runtime("runtime");
    const std::bad_alloc memory;
    const EUnknownException unknown("unknown");
    struct TCase {
        const std::exception* e;
        LRESULT answer;
    };
    const TCase cases[] = {
        {&av, RequestLibraryFault},      {&div, RequestLibraryFault},    {&other, RequestLibraryFault},
        {&large, RequestMalformed},      {&json, RequestMalformed},      {&runtime, RequestError},
        {&memory, RequestError},         {&unknown, RequestError},
    };
    for (const TCase& c : cases) EXPECT_EQ(ExceptionAnswer(*c.e), c.answer) << c.e->what();
}

TEST(IsUtf16Text, OnlyWholeSurrogatePairs) {
    struct TCase {
        std::wstring text;
        bool utf16;
    };
    const TCase cases[] = {
        {L"", true},
        {L"plain 파수 문서", true},
        {L"\xD83D\xDE00", true},            // a pair
        {L"a\xD83D\xDE00z\xD800\xDC00", true},
        {L"a\xD800", false},                 // a high half at the end
        {L"\xD800z", false},                 // a high half before no low one
        {L"\xDC00", false},                  // a low half alone
        {L"\xDE00\xD83D", false},            // a pair the wrong way round
        {L"\xD83D\xD83D\xDE00", false},
    };
    for (const TCase& c : cases) EXPECT_EQ(IsUtf16Text(c.text), c.utf16) << WideToUtf8(c.text);
}

TEST(ParseDecryptRequest, TheShapeKind3Takes) {
    struct TCase {
        std::wstring payload;
        TRequestShape shape;
    };
    const TCase cases[] = {
        {LR"({"EncPath":"a","DecPath":"b"})", TRequestShape::Complete},
        {LR"({"EncPath":"","DecPath":""})", TRequestShape::Complete},  // empty paths are the procedure's to refuse
        {LR"({"EncPath":"a","DecPath":"b","Token":1,"x":[]} junk)", TRequestShape::Complete},
        {L"", TRequestShape::Empty},
        {L"{\"EncPath\":\"a\xD800\",\"DecPath\":\"b\"}", TRequestShape::NotUtf16},
        {LR"(["EncPath","a","DecPath","b"])", TRequestShape::NotObject},
        {LR"("EncPath")", TRequestShape::NotObject},
        {L"null", TRequestShape::NotObject},
        {L"10", TRequestShape::NotObject},
        {LR"({})", TRequestShape::NoPaths},
        {LR"({"EncPath":"a"})", TRequestShape::NoPaths},
        {LR"({"DecPath":"b"})", TRequestShape::NoPaths},
        {LR"({"EncPath":1,"DecPath":"b"})", TRequestShape::NoPaths},
        {LR"({"EncPath":"a","DecPath":null})", TRequestShape::NoPaths},
        {LR"({"encPath":"a","DecPath":"b"})", TRequestShape::NoPaths},
    };
    for (const TCase& c : cases) EXPECT_EQ(ParseDecryptRequest(c.payload).Shape, c.shape) << WideToUtf8(c.payload);
}

// A path longer than Windows takes is no path: refused before either reaches
// a line, and the refusal's own message does not carry it.
TEST(ParseDecryptRequest, APathLongerThanAnyWindowsPathIsMalformed) {
    const std::wstring longest(MaxPathUnits, L'a'), over(MaxPathUnits + 1, L'a');
    auto request = [](const std::wstring& enc, const std::wstring& dec) {
        return L"{\"EncPath\":\"" + enc + L"\",\"DecPath\":\"" + dec + L"\"}";
    };
    EXPECT_EQ(ParseDecryptRequest(request(longest, longest)).EncPath, longest);
    for (const std::wstring& payload : {request(over, L"b"), request(L"a", over), request(over + over, over)}) {
        try {
            (void)ParseDecryptRequest(payload);
            ADD_FAILURE() << "no exception for a payload of " << payload.size() << " units";
        } catch (const EPayloadTooLarge& e) {
            EXPECT_EQ(ExceptionAnswer(e), RequestMalformed);
            EXPECT_LT(std::string(e.what()).size(), 200u) << e.what();
        }
    }
}

// Kind 1 reads every other shape as it always did, but text with a lone
// surrogate would name the file of the substitute character, U+FFFD: it is
// refused as kind 3 refuses it, with the same line, and nothing is read.
TEST(ServeDecryptRequest, Kind1RefusesTextThatIsNoUtf16) {
    TTempFolder dir;
    TNvTrace trace{dir.Path(), L"trace.log", false};
    const std::wstring substitute = dir / L"a\xFFFD.fsd", out = dir / L"plain.txt";
    WriteBytes(substitute, "protected");
    auto escaped = [](std::wstring path) {
        for (size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 2))
            path.insert(at, 1, L'\\');
        return path;
    };
    const std::wstring payload = L"{\"EncPath\":\"" + escaped(dir / L"a\xD800.fsd") + L"\",\"DecPath\":\"" +
                                 escaped(out) + L"\"}";
    ASSERT_EQ(ParseDecryptRequest(payload).EncPath, substitute) << "the reader no longer substitutes";
    COPYDATASTRUCT cds{DecryptRequestKind, static_cast<DWORD>(payload.size() * sizeof(wchar_t)),
                       const_cast<wchar_t*>(payload.data())};
    TStringList InfoList;
    EXPECT_EQ(ServeDecryptRequest(cds, dir / L"fsdinit\\", std::nullopt, InfoList), RequestFailed);
    cds.dwData = DecryptWhyRequestKind;
    EXPECT_EQ(ServeDecryptWhyRequest(cds, dir / L"fsdinit\\", std::nullopt, InfoList), RequestMalformed);
    const std::wstring line = ShapeLine(TRequestShape::NotUtf16);
    EXPECT_EQ(U8Lines(ReadLogLines(dir / L"trace.log")), U8Lines({line, line}));
    EXPECT_EQ(ReadBytes(out), "<missing>");
}

TEST(ShapeLine, OneLineForEachShapeKind3Refuses) {
    EXPECT_EQ(ShapeLine(TRequestShape::Complete), L"");
    std::set<std::wstring> lines;
    for (TRequestShape shape :
         {TRequestShape::Empty, TRequestShape::NotUtf16, TRequestShape::NotObject, TRequestShape::NoPaths}) {
        const std::wstring line = ShapeLine(shape);
        EXPECT_TRUE(line.starts_with(L"파수DRM 복호화 요청")) << WideToUtf8(line);
        lines.insert(line);
    }
    EXPECT_EQ(lines.size(), 4u);
}

// Kind 1 and kind 3 reach the same ending and write the same one line for
// it; only the answer says more.
TEST(DecryptWhyRequest, SameLineAsKind1AndTheAnswerThatSaysWhy) {
    TTempFolder dir;
    TNvTrace trace{dir.Path(), L"trace.log", false};
    const std::wstring src = dir / L"원본 문서.fsd", dst = dir / L"plain.txt", fsDir = dir / L"fsdinitg\\";
    WriteBytes(src, "protected");
    ::CreateDirectoryW(fsDir.c_str(), nullptr);
    const std::wstring good = FakeHeader(18, L"K");
    struct TCase {
        const char* name;
        std::wstring source, target, folder;
        TFakePackager lib;
        LRESULT answer;
        bool logged;
    };
    const TCase cases[] = {
        {"decrypted", src, dst, fsDir, {26, good, 0}, RequestDecrypted, false},
        {"plain file", src, dst, fsDir, {0, good, 0}, RequestNotProtected, true},
        {"no library", src, dst, fsDir, {-1, good, 0}, RequestNoLibrary, true},
        {"unreadable", src, dst, fsDir, {-2, good, 0}, RequestUnreadable, true},
        {"unknown type", src, dst, fsDir, {104, good, 0}, RequestUnknownType, true},
        {"no header", src, dst, fsDir, {26, L"", 0}, RequestNoHeader, true},
        {"no CPID", src, dst, fsDir, {26, FakeHeader(17, L"K"), 0}, RequestNoHeader, true},
        {"no packager folder", src, dst, dir / L"missing\\", {26, good, 0}, RequestNoFsDir, true},
        {"extract failed", src, dst, fsDir, {26, good, 1004}, RequestExtractFailed, true},
        {"extract gives -1", src, dst, fsDir, {26, good, -1}, RequestExtractFailed, true},
        {"no extract entry point", src, dst, fsDir, {26, good, -1, false}, RequestNoLibrary, true},
        {"source missing", dir / L"none.fsd", dst, fsDir, {26, good, 0}, RequestSourceMissing, true},
        {"source is a folder", fsDir, dst, fsDir, {26, good, 0}, RequestSourceMissing, true},
        {"source holds a NUL", src + std::wstring(1, L'\0') + L"x", dst, fsDir, {26, good, 0}, RequestPathRefused,
         true},
        {"no destination", src, L"", fsDir, {26, good, 0}, RequestTargetRefused, true},
        {"destination is the source", src, src, fsDir, {26, good, 0}, RequestTargetRefused, true},
        {"destination is a folder", src, fsDir, fsDir, {26, good, 0}, RequestTargetRefused, true},
        {"source is a stream", src + L":enc", dst, fsDir, {26, good, 0}, RequestPathRefused, true},
        {"destination is a stream", src, dst + L":plain", fsDir, {26, good, 0}, RequestTargetRefused, true},
    };
    size_t seen = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(c.source, c.target, c.folder, InfoList, c.lib.Calls()), PlainAnswer(c.answer));
        EXPECT_EQ(DecryptWhyRequest(c.source, c.target, c.folder, InfoList, c.lib.Calls()), c.answer);
        const std::vector<std::wstring> lines = ReadLogLines(dir / L"trace.log");
        ASSERT_EQ(lines.size(), seen + (c.logged ? 2 : 0));
        if (c.logged) {
            EXPECT_EQ(U8(lines[seen]), U8(lines[seen + 1]));
        }
        seen = lines.size();
    }
}

}  // namespace
