// Decoding of the copy-data payload, without a window.
#include <gtest/gtest.h>

#include "support/Norva.Json.h"
#include "support/Norva.Strings.h"
#include "drm/FaultGuard.h"
#include "tests/kit/DecryptCallers.h"
#include "tests/kit/FakePackager.h"
#include "tests/kit/TestKit.h"
#include "ui/CopyDataRequest.h"

namespace {

struct PayloadCase {
    std::wstring block;   // the data block as code units
    DWORD cbData;         // its declared size
    std::wstring expected;
};

class PayloadTextTable : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadTextTable, ReadsWithinTheBlockUpToTheFirstNul) {
    const PayloadCase& c = GetParam();
    EXPECT_EQ(PayloadText(c.block.data(), c.cbData), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadTextTable,
    ::testing::Values(PayloadCase{std::wstring(L"abc\0", 4), 8, L"abc"},   // n units and a closing NUL
                      PayloadCase{L"abcdef", 6, L"abc"},                  // no NUL: exactly the block
                      PayloadCase{L"abcdef", 7, L"abc"},                  // odd size: the last byte is not read
                      PayloadCase{L"abcdef", 1, L""},
                      PayloadCase{L"abcdef", 0, L""},
                      PayloadCase{std::wstring(L"a\0bc", 4), 8, L"a"}));

TEST(PayloadText, ANullBlockIsEmptyText) { EXPECT_EQ(PayloadText(nullptr, 64), L""); }

TEST(PayloadText, ABlockAboveTheBoundIsRefusedUnread) {
    EXPECT_THROW((void)PayloadText(nullptr, MaxPayloadBytes + 1), EPayloadTooLarge);
    const std::wstring big(MaxPayloadBytes / 2, L'x');
    EXPECT_EQ(PayloadText(big.data(), MaxPayloadBytes).size(), MaxPayloadBytes / 2);
}

struct RequestCase {
    const wchar_t* payload;
    const wchar_t* enc;
    const wchar_t* dec;
};

class ParseDecryptRequestTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ParseDecryptRequestTable, ReadsBothPathsExactly) {
    const TDecryptRequest r = ParseDecryptRequest(GetParam().payload);
    EXPECT_EQ(r.EncPath, GetParam().enc);
    EXPECT_EQ(r.DecPath, GetParam().dec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDecryptRequestTable,
    ::testing::Values(RequestCase{LR"({"EncPath":"C:\\a b\\x.doc","DecPath":" y "})", L"C:\\a b\\x.doc", L" y "},
                      RequestCase{LR"({"EncPath":"a","DecPath":"b"} trailing junk)", L"a", L"b"},
                      RequestCase{LR"({"encpath":"a","DecPath":"b"})", L"", L"b"},
                      RequestCase{LR"({"EncPath":1,"DecPath":null})", L"", L""},
                      RequestCase{LR"(["EncPath","a"])", L"", L""},
                      RequestCase{LR"("EncPath")", L"", L""},
                      RequestCase{L"{\"EncPath\":\"파수 문서.xls\"}", L"파수 문서.xls", L""},
                      // A lone surrogate cannot name a file: it reads as U+FFFD.
                      RequestCase{L"{\"EncPath\":\"a\xD800\"}", L"a\xFFFD", L""},
                      RequestCase{L"", L"", L""}));

TEST(ParseDecryptRequest, ReadsTheTokenOnlyWhenThereIsOne) {
    struct TCase {
        const wchar_t* payload;
        std::optional<std::wstring> token;
    };
    const TCase cases[] = {
        {LR"({"EncPath":"a"})", std::nullopt},
        {LR"({"EncPath":"a","Token":"0123456789abcdef"})", L"0123456789abcdef"},
        {LR"({"Token":""})", L""},
        {LR"({"Token":12})", L""},  // present but no string: never the right token
        {LR"({"token":"0123456789abcdef"})", std::nullopt},
        {LR"(["Token","0123456789abcdef"])", std::nullopt},
        {L"", std::nullopt},
    };
    for (const TCase& c : cases) EXPECT_EQ(ParseDecryptRequest(c.payload).Token, c.token) << WideToUtf8(c.payload);
}

TEST(ParseDecryptRequest, TextThatDoesNotParseRaises) {
    for (const wchar_t* text : {L"{\"EncPath\":\"a\"", L"   ", L"EncPath=a"})
        EXPECT_THROW((void)ParseDecryptRequest(text), EJsonParseError);
}

// ----- the request's decryption, with the kit's recording fake library -----

class RequestReports : public TDecryptCallerTest {};

TEST_F(RequestReports, EachEnding) {
    size_t seen = 0;
    for (const TEnding& c : Endings()) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib{c.nType, c.sHeader, c.nExtract, c.bHasExtract};
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(src, dst, FolderOf(c), InfoList, lib.Calls()), c.nRequest);
        const std::vector<std::wstring> lines = LogLines();
        if (c.request.empty()) {
            EXPECT_EQ(lines.size(), seen);
        } else {
            ASSERT_EQ(lines.size(), seen + 1);
            EXPECT_EQ(lines[seen], c.request);
        }
        seen = lines.size();
    }
}

// A text the library cannot take exactly: nothing more reaches the library,
// the request reports it once, and a path is named in the line.
TEST_F(RequestReports, TextsTheLibraryCannotTake) {
    size_t seen = 0;
    for (const TUntakable& c : UntakableTexts()) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib = FakeWithCpid(c.field17);
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(c.source, c.target, c.folder, InfoList, lib.Calls(), c.names), c.line.empty() ? 10 : 0);
        const std::vector<std::wstring> lines = LogLines();
        EXPECT_EQ(std::vector<std::wstring>(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end()),
                  c.line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.line});
        EXPECT_EQ(lib.calls, c.calls);
        seen = lines.size();
    }
}

// Both kinds refuse such a source before the file test, each with one line.
TEST_F(RequestReports, SourcesRefusedBeforeTheFileTest) {
    const std::wstring refused = PathRefused;
    size_t seen = 0;
    for (const TRefusedPath& c : RefusedSources()) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib = FakeWithCpid();
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(c.path, dst, fsDir, InfoList, lib.Calls()), 0);
        EXPECT_EQ(DecryptWhyRequest(c.path, dst, fsDir, InfoList, lib.Calls()), RequestPathRefused);
        const std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 2);
        for (size_t i = seen; i < lines.size(); ++i) EXPECT_EQ(lines[i], refused + c.shown);
        seen = lines.size();
        EXPECT_TRUE(lib.calls.empty());
    }
}

// A missing source is reported before any library call.
TEST_F(RequestReports, MissingSource) {
    TFakePackager lib;
    TStringList InfoList;
    const std::wstring gone = dir / L"없는 파일.fsd";
    EXPECT_EQ(DecryptRequest(gone, dst, fsDir, InfoList, lib.Calls()), 0);
    EXPECT_EQ(LogLines(), std::vector<std::wstring>{L"파수DRM 복호화 대상 파일이 없습니다. EncPath=" + gone});
    EXPECT_TRUE(lib.calls.empty());
    // A folder of that name is no file either.
    EXPECT_EQ(DecryptRequest(fsDir, dst, fsDir, InfoList, lib.Calls()), 0);
    EXPECT_TRUE(lib.calls.empty());
}

// InfoList keeps the last header's fields; the next split replaces them all.
TEST_F(RequestReports, ReusesInfoList) {
    TFakePackager lib;
    TStringList InfoList;
    lib.sHeader = FakeHeader(25, L"A");
    EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls()), 10);
    EXPECT_EQ(InfoList.Count(), 25);

    lib.sHeader = RepeatedFields(L"b", 17);
    EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls()), 0);
    EXPECT_EQ(InfoList.Count(), 17);
    EXPECT_EQ(InfoList.IndexOf(L"A"), -1);
    EXPECT_EQ(InfoList.IndexOf(L"f0"), -1);

    lib.sHeader = RepeatedFields(L"c", 18);
    EXPECT_EQ(DecryptRequest(src, dst, fsDir, InfoList, lib.Calls()), 10);
    EXPECT_EQ(lib.calls.back(), L"extract|" + fsDir + L"|c|" + src + L"|" + dst);
    EXPECT_EQ(InfoList.Count(), 18);
    EXPECT_EQ(InfoList.IndexOf(L"b"), -1);
}

// An exception from a library call leaves the request at once, unreported.
TEST_F(RequestReports, ExceptionsPassThrough) {
    const TFakePackager lib = FakeWithCpid();
    const TPackagerCalls calls = FaultingHeader(lib);
    TStringList InfoList;
    EXPECT_THROW((void)DecryptRequest(src, dst, fsDir, InfoList, calls), EAccessViolation);
    EXPECT_EQ(LogLines().size(), 0u);
}

// Refused destinations: one line each, and no library call.
TEST_F(RequestReports, DestinationsRefusedBeforeTheLibrary) {
    const std::wstring shortSource = ShortSource();
    ASSERT_FALSE(shortSource.empty());
    size_t seen = 0;
    for (const TRefusedPath& c : RefusedDestinations(shortSource)) {
        SCOPED_TRACE(c.name);
        const TFakePackager lib = FakeWithCpid();
        TStringList InfoList;
        EXPECT_EQ(DecryptRequest(src, c.path, fsDir, InfoList, lib.Calls()), 0);
        const std::vector<std::wstring> lines = LogLines();
        ASSERT_EQ(lines.size(), seen + 1);
        EXPECT_EQ(lines[seen], c.shown);
        seen = lines.size();
        ExpectNothingReached(lib);
    }
}

}  // namespace
