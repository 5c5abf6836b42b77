// Decrypt requests sent as WM_COPYDATA to the real, resident Dvardek.exe
// across processes: the data block shapes, every outcome line and result,
// requests in sequence, the request token and the packager folder. The cases
// on the default set-up are laid out for one resident that they share; a
// fresh one starts only where the parameter file differs. Library faults,
// and a library missing or broken, are the vendor-fault program's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"
#include "tools/owner/client/OwnerMutex.h"
#include "tools/owner/client/OwnerProcess.h"
#include "tools/owner/client/OwnerRequest.h"
#include "tools/owner/client/OwnerToken.h"

namespace {

using nlohmann::json;

const std::string Plain("plain bytes of a request\r\n\x00\x7F\x80\xFF", 30);

std::wstring Request(const std::wstring& enc, const std::wstring& dec) { return owner::MakeRequestJson(enc, dec); }

// A case on the shared resident: its document and target in its own folder.
struct TRequests : TSharedResidentTest {
    void SetUp() override {
        TSharedResidentTest::SetUp();
        if (HasFatalFailure()) return;
        enc = Doc(L"doc.fsd", Plain);
        dec = CasePath(L"doc.txt");
    }
    // Result 10, no line, the plain bytes written.
    void ExpectDecrypted(const std::wstring& encPath, const std::wstring& decPath) {
        ::DeleteFileW(decPath.c_str());
        EXPECT_EQ(Resident().Decrypt(encPath, decPath), 10);
        EXPECT_TRUE(Resident().NewLines().empty());
        EXPECT_EQ(ReadBytes(decPath), Plain);
    }

    std::wstring enc, dec;
};

// ------------------------------------------------------------ data blocks

using Payloads = TRequests;

TEST_F(Payloads, EveryShapeOfTheDataBlock) {
    const std::wstring valid = Request(enc, dec);
    auto bytesOf = [](const std::wstring& text) { return Utf16Bytes(text); };
    auto withNul = [](const std::wstring& text) { return owner::PayloadBytes(text); };
    std::vector<std::byte> odd = bytesOf(valid);
    odd.push_back(std::byte{' '});
    // The closing brace only as the odd byte: it is not read.
    std::vector<std::byte> oddBrace = bytesOf(valid.substr(0, valid.size() - 1));
    oddBrace.push_back(std::byte{'}'});
    std::vector<std::byte> exactBound = withNul(valid);
    exactBound.resize(1024 * 1024);
    const std::vector<std::byte> overBound(1024 * 1024 + 2, std::byte{' '});
    const std::wstring folder = Stage().FsDir();
    const std::wstring absent = CasePath(L"absent.fsd");

    struct TCase {
        const char* name;
        ULONG_PTR dwData;
        std::vector<std::byte> bytes;
        bool nullData;  // lpData null, cbData = bytes.size()
        LRESULT result;
        std::wstring line;            // the one line expected; empty: none
        std::wstring exceptionClass;  // else: the class of the one exception line expected
    };
    const TCase cases[] = {
        {"dwData 0 is not served", 0, withNul(valid), false, 0, L"", L""},
        {"dwData 4 is not served", 4, withNul(valid), false, 0, L"", L""},
        // dwData is pointer-sized: 1 with the top bit set is not 1.
        {"dwData 1 with its top bit set", (ULONG_PTR{1} << (sizeof(ULONG_PTR) * 8 - 1)) | 1, withNul(valid), false, 0,
         L"", L""},
        {"NUL-terminated request", 1, withNul(valid), false, 10, L"", L""},
        {"request without NUL", 1, bytesOf(valid), false, 10, L"", L""},
        {"odd cbData: last byte not read", 1, odd, false, 10, L"", L""},
        {"odd cbData: a brace as the last byte is not read", 1, oddBrace, false, 0, L"", L"EJsonParseError"},
        {"trailing junk after the object", 1, withNul(valid + L" trailing {junk"), false, 10, L"", L""},
        {"text ends at the first NUL", 1, withNul(std::wstring(1, L'\0') + valid), false, 0, NoSourceLine(L""), L""},
        {"block ends before the closing brace", 1, bytesOf(valid.substr(0, valid.size() - 1)), false, 0, L"",
         L"EJsonParseError"},
        {"cbData 0 with a block", 1, {}, false, 0, NoSourceLine(L""), L""},
        {"null lpData with cbData 0", 1, {}, true, 0, NoSourceLine(L""), L""},
        {"null lpData with cbData 8", 1, std::vector<std::byte>(8), true, 0, NoSourceLine(L""), L""},
        {"empty object", 1, withNul(L"{}"), false, 0, NoSourceLine(L""), L""},
        {"array", 1, withNul(Utf8ToWide(json::array({WideToUtf8(enc), WideToUtf8(dec)}).dump())), false, 0,
         NoSourceLine(L""), L""},
        {"string", 1, withNul(Utf8ToWide(json(WideToUtf8(enc)).dump())), false, 0, NoSourceLine(L""), L""},
        {"number", 1, withNul(L"10"), false, 0, NoSourceLine(L""), L""},
        {"null", 1, withNul(L"null"), false, 0, NoSourceLine(L""), L""},
        {"key in other case", 1,
         withNul(Utf8ToWide(json{{"encPath", WideToUtf8(enc)}, {"DecPath", WideToUtf8(dec)}}.dump())), false, 0,
         NoSourceLine(L""), L""},
        {"EncPath not a string", 1, withNul(L"{\"EncPath\":1,\"DecPath\":\"x\"}"), false, 0, NoSourceLine(L""), L""},
        {"source is a folder", 1, withNul(Request(folder, dec)), false, 0, NoSourceLine(folder), L""},
        {"source missing", 1, withNul(Request(absent, dec)), false, 0, NoSourceLine(absent), L""},
        {"unparsable text", 1, withNul(L"{\"EncPath\":"), false, 0, L"", L"EJsonParseError"},
        {"blanks only", 1, withNul(L"   "), false, 0, L"", L"EJsonParseError"},
        {"block of exactly the bound", 1, exactBound, false, 10, L"", L""},
        {"block over the bound", 1, overBound, false, 0, L"", L"EPayloadTooLarge"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(dec.c_str());
        const LRESULT result = c.nullData
                                   ? Resident().Send(c.dwData, nullptr, static_cast<DWORD>(c.bytes.size()))
                               : c.bytes.empty() ? Resident().Send(c.dwData, &c, 0)
                                                 : Resident().Send(c.dwData, c.bytes);
        EXPECT_EQ(result, c.result);
        const std::vector<std::wstring> lines = Resident().NewLines();
        if (!c.exceptionClass.empty()) {
            ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(U8Lines(lines));
            EXPECT_TRUE(IsHandlerException(lines[0], c.exceptionClass, L"")) << U8(lines[0]);
        } else if (!c.line.empty()) {
            EXPECT_EQ(U8Lines(lines), U8Lines({c.line}));
        } else {
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(U8Lines(lines));
        }
        EXPECT_EQ(ReadBytes(dec), c.result == 10 ? Plain : "<missing>");
    }
    // The window serves on after all of them.
    ExpectDecrypted(enc, dec);
}

TEST_F(Payloads, OverTheBoundNamesTheSize) {
    const std::vector<std::byte> block(1024 * 1024 + 1, std::byte{'{'});
    EXPECT_EQ(Resident().Send(1, block), 0);
    const auto lines = Resident().NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(U8(lines[0]), U8(HandlerExceptionHead(L"EPayloadTooLarge") +
                               L"request of 1048577 bytes exceeds the bound of 1048576 bytes" + HandlerExceptionTail));
}

// ------------------------------------------------------------- outcomes

struct TOutcomeCase {
    const char* name;
    std::vector<std::wstring> pack;  // fsdpack options; {"plain"}: an unprotected file
    LRESULT result;
    // The outcome line for the source path; null: decrypted (no line).
    std::function<std::wstring(const std::wstring& enc)> line;
    std::function<void(const std::wstring& caseDir, std::wstring& dec)> prepare = nullptr;
};

class RequestOutcome : public TRequests, public ::testing::WithParamInterface<TOutcomeCase> {};

TEST_P(RequestOutcome, ResultAndOneLine) {
    const TOutcomeCase& c = GetParam();
    std::wstring source = CasePath(L"case.fsd");
    if (c.pack == std::vector<std::wstring>{L"plain"})
        WriteBytes(source, Plain);
    else
        source = Doc(L"case.fsd", Plain, c.pack);
    std::wstring target = dec;
    if (c.prepare) c.prepare(CaseDir(), target);
    const std::string before = ReadBytes(target);

    EXPECT_EQ(Resident().Decrypt(source, target), c.result);
    if (c.line) {
        EXPECT_EQ(U8Lines(Resident().NewLines()), U8Lines({c.line(source)}));
        EXPECT_EQ(ReadBytes(target), before) << "a failed request leaves the target as it was";
    } else {
        EXPECT_TRUE(Resident().NewLines().empty()) << "success writes no line";
        EXPECT_EQ(ReadBytes(target), Plain);
    }
}

std::wstring HeaderWithField17(const std::wstring& field17, int extraFields = 0) {
    std::wstring header = L"FSD;26";
    for (int i = 2; i < 17; ++i) header += L";f" + std::to_wstring(i);
    header += L";" + field17;
    for (int i = 0; i < extraFields; ++i) header += L";x" + std::to_wstring(i);
    return header;
}

auto Line(std::wstring (*make)(const std::wstring&)) { return std::function<std::wstring(const std::wstring&)>(make); }
auto Fixed(const wchar_t* text) {
    return std::function<std::wstring(const std::wstring&)>([text](const std::wstring&) { return text; });
}
auto NotProtected(int type) {
    return std::function<std::wstring(const std::wstring&)>(
        [type](const std::wstring& enc) { return NotProtectedLine(enc, type); });
}
auto ExtractFailed(int code) {
    return std::function<std::wstring(const std::wstring&)>(
        [code](const std::wstring& enc) { return RequestFailedLine(enc, code); });
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RequestOutcome,
    ::testing::Values(
        TOutcomeCase{"Type26", {L"--type", L"26"}, 10, nullptr},
        TOutcomeCase{"Type103", {L"--type", L"103"}, 10, nullptr},
        TOutcomeCase{"Type105", {L"--type", L"105"}, 10, nullptr},
        TOutcomeCase{"Type106", {L"--type", L"106"}, 10, nullptr},
        TOutcomeCase{"PlainFile", {L"plain"}, 0, NotProtected(0)},
        TOutcomeCase{"Type27", {L"--type", L"27"}, 0, NotProtected(27)},
        TOutcomeCase{"TypeNegative", {L"--type", L"-5"}, 0, NotProtected(-5)},
        TOutcomeCase{"EmptyHeader", {L"--header", L""}, 0, Line(NoHeaderLine)},
        TOutcomeCase{"NullHeader", {L"--fault", L"null-header"}, 0, Line(NoHeaderLine)},
        TOutcomeCase{"SeventeenFields", {L"--fields", L"17"}, 0, Fixed(NoCpidLine)},
        TOutcomeCase{"BlankHeader", {L"--header", L"   "}, 0, Fixed(NoCpidLine)},
        TOutcomeCase{"NineteenFields", {L"--fields", L"19"}, 10, nullptr},
        TOutcomeCase{"EmptyCpidMatchesEmptyKey", {L"--key", L"", L"--header", HeaderWithField17(L"")}, 10, nullptr},
        TOutcomeCase{"CpidTrimmed", {L"--key", L"CP-1", L"--header", HeaderWithField17(L" \tCP-1 ")}, 10, nullptr},
        TOutcomeCase{
            "CpidTakenFromField17", {L"--key", L"CP-1", L"--header", HeaderWithField17(L"CP-1", 2)}, 10, nullptr},
        TOutcomeCase{"EmptyFieldsCount", {L"--key", L"K", L"--header", L";;;;;;;;;;;;;;;;;K"}, 10, nullptr},
        TOutcomeCase{"WrongCpid", {L"--header", HeaderWithField17(L"WRONG")}, 0, ExtractFailed(1002)},
        TOutcomeCase{
            "CpidInOtherCase", {L"--key", L"cp-1", L"--header", HeaderWithField17(L"CP-1")}, 0, ExtractFailed(1002)},
        // The handler sets no overwrite flag: an existing target is refused.
        TOutcomeCase{"TargetExists",
                     {},
                     0,
                     ExtractFailed(1004),
                     [](const std::wstring&, std::wstring& target) { WriteBytes(target, "keep"); }},
        TOutcomeCase{"TargetFolderMissing",
                     {},
                     0,
                     ExtractFailed(1005),
                     [](const std::wstring& dir, std::wstring& target) { target = dir + L"missing\\doc.txt"; }},
        // Refused before the library: it might read an empty target as "in place".
        TOutcomeCase{
            "TargetEmpty", {}, 0, Fixed(NoTargetLine), [](const std::wstring&, std::wstring& target) { target.clear(); }},
        TOutcomeCase{"KoreanPaths",
                     {},
                     10,
                     nullptr,
                     [](const std::wstring& dir, std::wstring& target) { target = dir + L"복호화된 문서.txt"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Payloads, KoreanSourcePath) {
    const std::wstring source = Doc(L"보호된 문서.fsd", Plain);
    ExpectDecrypted(source, CasePath(L"문서.txt"));
    // The same paths written with \u escapes.
    const json escaped{{"EncPath", WideToUtf8(source)}, {"DecPath", WideToUtf8(CasePath(L"문서 2.txt"))}};
    const std::wstring text = Utf8ToWide(escaped.dump(-1, ' ', true));
    ASSERT_EQ(text.find(L'문'), std::wstring::npos);
    EXPECT_EQ(Resident().SendText(text), 10);
    EXPECT_EQ(ReadBytes(CasePath(L"문서 2.txt")), Plain);
}

// ----------------------------------------- texts the library cannot take

// Under code page 949 the plain conversion turns a WON SIGN into a backslash
// and an accented letter into a plain one. A request never reaches another
// file than it names, never writes outside the destination's folder, and a
// NUL or a line end in a path never shortens it or forges a log line.
TEST_F(Payloads, PathsReachTheLibraryExactlyOrNotAtAll) {
    const std::string other = "another document";
    (void)Doc(L"secret.fsd", other, {L"--key", L"OTHER-KEY"});
    (void)Doc(L"resume.fsd", other, {L"--key", L"OTHER-KEY"});
    const std::wstring won = Doc(L"x\u20A9..\u20A9secret.fsd", Plain);
    const std::wstring accented = Doc(L"r\u00E9sum\u00E9.fsd", Plain);
    const std::wstring out = CasePath(L"out\\");
    ForceDirectories(out);
    const std::wstring forged = L"\r\n[2024-01-01 00:00:00] 파수DRM 복호화 성공";
    const std::wstring forgedLogged = L"\\r\\n[2024-01-01 00:00:00] 파수DRM 복호화 성공";
    struct TCase {
        const char* name;
        std::wstring enc, dec;
        std::wstring line;  // the one line; empty: decrypted, no line
    };
    const TCase cases[] = {
        {"source with WON SIGNs", won, out + L"1.txt", L""},
        {"source with accents", accented, out + L"2.txt", L""},
        // Under staged names, written where they name.
        {"target name with WON SIGNs", won, out + L"x\u20A9..\u20A9..\u20A9copy.bin", L""},
        {"target name with accents", accented, out + L"r\u00E9sum\u00E9.txt", L""},
        {"target name outside the code page", won, out + L"\u0100.txt", L""},
        // Cut at its NUL, the source would name the existing document.
        {"source with NUL", won + std::wstring(L"\0.txt", 5), out + L"3.txt", PathRefusedLine(won + L"\\x00.txt")},
        {"target with NUL", won, out + std::wstring(L"4.txt\0.exe", 10), PathRefusedLine(out + L"4.txt\\x00.exe")},
        // The forged time's colons make it a stream's name, refused before the
        // file test.
        {"source with a forged line", CasePath(L"absent.fsd") + forged, out + L"5.txt",
         PathRefusedLine(CasePath(L"absent.fsd") + forgedLogged)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resident().Decrypt(c.enc, c.dec), c.line.empty() ? 10 : 0);
        EXPECT_EQ(U8Lines(Resident().NewLines()), U8Lines(c.line.empty() ? std::vector<std::wstring>{} : std::vector{c.line}));
        if (c.line.empty()) {
            EXPECT_EQ(ReadBytes(c.dec), Plain);
        }
    }
    // Nothing was written where the plain conversions or a cut point.
    for (const std::wstring& path : {CasePath(L"copy.bin"), out + L"resume.txt", out + L"?.txt", out + L"4.txt",
                                     out + L"3.txt"}) {
        EXPECT_FALSE(Exists(path)) << U8(path);
    }
    // Every line of the log ends with CR LF, and no CR or LF stands alone.
    const std::string log = ReadBytes(Stage().LogPath());
    size_t lineEnds = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log.compare(i, 2, "\r\n") == 0) {
            ++lineEnds;
            ++i;
        } else {
            EXPECT_TRUE(log[i] != '\r' && log[i] != '\n') << "a lone line end at byte " << i;
        }
    }
    EXPECT_EQ(lineEnds, Stage().LogLines().size());
}

// ------------------------------------------------------ packager folder

TEST(RequestFolder, MissingPackagerFolderStopsBeforeTheExtract) {
    TStage box({.fsDir = false});
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 0);
    EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({NoFsDirLine}));
    EXPECT_FALSE(Exists(box / L"doc.txt"));
}

TEST(RequestFolder, FsDirOfTheParameterFileServesTheWindow) {
    TStage box({.fsDir = false});
    box.MakeFolder(L"elsewhere");
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk(box, {.fsDir = box / L"elsewhere"});
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
    EXPECT_EQ(ReadBytes(box / L"doc.txt"), Plain);
}

// ---------------------------------------------------- requests in sequence

using Sequence = TRequests;

// The field list is reused: a later header never sees an earlier one's fields.
TEST_F(Sequence, FieldsOfAnEarlierHeaderNeverLeak) {
    const std::wstring long19 = Doc(L"long.fsd", Plain, {L"--fields", L"19"});
    const std::wstring short17 = Doc(L"short.fsd", Plain, {L"--fields", L"17"});
    const std::wstring emptyCpid = Doc(L"empty.fsd", Plain, {L"--header", HeaderWithField17(L"")});
    const std::wstring blank = Doc(L"blank.fsd", Plain, {L"--header", L" "});

    ExpectDecrypted(long19, dec);
    EXPECT_EQ(Resident().Decrypt(short17, dec), 0);
    EXPECT_EQ(U8Lines(Resident().NewLines()), U8Lines({NoCpidLine}));
    ExpectDecrypted(enc, dec);
    // 18 fields whose field 17 is empty: the empty CPID reaches the extract,
    // not the earlier request's key.
    EXPECT_EQ(Resident().Decrypt(emptyCpid, dec), 0);
    EXPECT_EQ(U8Lines(Resident().NewLines()), U8Lines({RequestFailedLine(emptyCpid, 1002)}));
    ExpectDecrypted(long19, dec);
    EXPECT_EQ(Resident().Decrypt(blank, dec), 0);
    EXPECT_EQ(U8Lines(Resident().NewLines()), U8Lines({NoCpidLine}));
    for (int i = 0; i < 20; ++i) ExpectDecrypted(enc, dec);
}

// Requests from several senders at once are served one at a time, each
// with its own paths and outcome.
TEST_F(Sequence, ConcurrentSendersAreServedOneAtATime) {
    const std::wstring short17 = Doc(L"short.fsd", Plain, {L"--fields", L"17"});
    constexpr int Senders = 4, Rounds = 10;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Senders; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < Rounds; ++r) {
                const std::wstring target = CasePath(L"out-" + std::to_wstring(t) + L"-" + std::to_wstring(r) + L".txt");
                // Odd senders alternate with requests that stop at the CPID.
                const bool fail = t % 2 == 1 && r % 2 == 1;
                if (Resident().Decrypt(fail ? short17 : enc, target) != (fail ? 0 : 10)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    const auto lines = Resident().NewLines();
    EXPECT_EQ(lines.size(), static_cast<size_t>(Senders / 2 * Rounds / 2));
    for (const auto& line : lines) EXPECT_EQ(U8(line), U8(NoCpidLine));
    for (int t = 0; t < Senders; ++t) {
        for (int r = 0; r < Rounds; ++r) {
            const bool fail = t % 2 == 1 && r % 2 == 1;
            const std::wstring target = CasePath(L"out-" + std::to_wstring(t) + L"-" + std::to_wstring(r) + L".txt");
            EXPECT_EQ(ReadBytes(target), fail ? "<missing>" : Plain);
        }
    }
}

// Many requests, failed ones and contained faults included: every answer
// and line stays right, and the process's handle count stays where it was.
TEST_F(Sequence, ManyRequestsKeepAnsweringAndLeakNoHandles) {
    const std::wstring faulty = Doc(L"fault.fsd", Plain, {L"--fault", L"av-extract"});
    const std::wstring wrong = Doc(L"wrong.fsd", Plain, {L"--header", HeaderWithField17(L"WRONG")});
    auto round = [&] {
        EXPECT_EQ(Resident().Decrypt(enc, dec), 10);
        ::DeleteFileW(dec.c_str());
        EXPECT_EQ(Resident().Decrypt(faulty, dec), 0);
        EXPECT_EQ(Resident().Decrypt(wrong, dec), 0);
        EXPECT_EQ(Resident().Decrypt(CasePath(L"absent.fsd"), dec), 0);
        EXPECT_EQ(Resident().SendText(L"{\"EncPath\":"), 0);
    };
    for (int i = 0; i < 5; ++i) round();
    // Counted by the kit: Wine answers GetProcessHandleCount of another
    // process with 0, while its system handle table lists the handles.
    const std::optional<DWORD> before = Resident().HandleCount();
    ASSERT_TRUE(before && *before > 0) << "no handle count to compare";
    for (int i = 0; i < 100; ++i) round();
    const std::optional<DWORD> after = Resident().HandleCount();
    ASSERT_TRUE(after.has_value());
    EXPECT_LE(*after, *before + 2) << "handles before " << *before << ", after " << *after;
    EXPECT_EQ(Resident().NewLines().size(), 105u * 4);
}

// ------------------------------------------------------------ request token

// With a token in the parameter file only requests that carry it are served;
// every other one is answered 0 with one line that names neither token.
TEST(RequestToken, OnlyTheOwnersTokenIsServed) {
    TStage box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
    const std::wstring token = owner::MakeRequestToken(), other = owner::MakeRequestToken();
    TResident dvk(box, {.requestToken = token});
    ASSERT_TRUE(dvk.Ready());
    std::wstring lastChanged = token;
    lastChanged.back() = lastChanged.back() == L'0' ? L'1' : L'0';
    const auto request = [&](const json& tokenMember) {
        json r{{"EncPath", WideToUtf8(enc)}, {"DecPath", WideToUtf8(dec)}};
        if (!tokenMember.is_discarded()) r["Token"] = tokenMember;
        return Utf8ToWide(r.dump());
    };
    const json none(json::value_t::discarded);
    struct TCase {
        const char* name;
        std::wstring payload;
        LRESULT result;
        std::wstring line;  // empty: none
    };
    const TCase cases[] = {
        {"the owner's token", request(WideToUtf8(token)), 10, L""},
        {"no token", request(none), 0, TokenRefusedLine(true)},
        {"another token", request(WideToUtf8(other)), 0, TokenRefusedLine(false)},
        {"its last character changed", request(WideToUtf8(lastChanged)), 0, TokenRefusedLine(false)},
        {"its first half", request(WideToUtf8(token.substr(0, token.size() / 2))), 0, TokenRefusedLine(false)},
        {"empty", request(""), 0, TokenRefusedLine(false)},
        {"a number", request(1234567890), 0, TokenRefusedLine(false)},
        {"in other case", Utf8ToWide(json{{"EncPath", WideToUtf8(enc)}, {"DecPath", WideToUtf8(dec)},
                                          {"token", WideToUtf8(token)}}.dump()),
         0, TokenRefusedLine(true)},
        {"no paths", Utf8ToWide(json{{"Token", WideToUtf8(token)}}.dump()), 0, NoSourceLine(L"")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(dec.c_str());
        EXPECT_EQ(dvk.SendText(c.payload), c.result);
        EXPECT_EQ(U8Lines(dvk.NewLines()), c.line.empty() ? U8Lines({}) : U8Lines({c.line}));
        EXPECT_EQ(ReadBytes(dec), c.result == 10 ? Plain : "<missing>");
    }
    EXPECT_EQ(dvk.Decrypt(enc, box / L"again.txt"), 10) << "the window serves on";
    const std::string log = ReadBytes(box.LogPath());
    for (const std::wstring& secret : {token, other})
        EXPECT_EQ(log.find(WideToUtf8(secret.substr(0, 8))), std::string::npos) << "a token reached the log";
}

// Without a token in the parameter file requests need none: a "Token" member
// is ignored.
using RequestWithoutToken = TRequests;

TEST_F(RequestWithoutToken, NoneConfiguredIgnoresTheMember) {
    EXPECT_EQ(Resident().SendText(owner::MakeRequestJson(enc, CasePath(L"a.txt"))), 10);
    EXPECT_EQ(Resident().SendText(owner::MakeRequestJson(enc, CasePath(L"b.txt"), owner::MakeRequestToken())), 10);
    EXPECT_TRUE(Resident().NewLines().empty());
}

// A token that is too short or no string: the start ends with one line
// instead of opening a window that anyone could use.
TEST(RequestToken, ABadTokenSettingEndsTheStart) {
    const json values[] = {"0123456789abcde", "", 12345678901234567890ull, nullptr, json::array({"0123456789abcdef"})};
    for (const json& value : values) {
        SCOPED_TRACE(value.dump());
        TStage box;
        owner::TOwnerMutex mutex(owner::MakeUniqueMutexName());
        json text = box.ResidentParam(mutex.Name());
        text["RequestToken"] = value;
        ASSERT_TRUE(box.WriteParam(text));
        owner::TDvardekProcess process;
        ASSERT_TRUE(StartDvardek(process, box.Exe(), {}, box.Dir()));
        EXPECT_EQ(owner::FindRequestWindow(process.Pid(), 20000, process.Handle()), nullptr);
        EXPECT_EQ(process.WaitExit(20000), std::optional<DWORD>(0));
        EXPECT_EQ(U8Lines(box.LogLines()), U8Lines({BadTokenSettingLine}));
        EXPECT_FALSE(Exists(box.ParamPath()));
    }
}

// ------------------------------------------------------------- links

// A link as the source counts as what it leads to; one that leads nowhere
// is a missing source.
using RequestLinks = TRequests;

TEST_F(RequestLinks, ASourceLinkIsFollowed) {
    if (!LinksCanBeMade()) GTEST_SKIP() << "this system makes no links (Wine 8 does not)";
    struct TCase {
        const char* name;
        std::wstring target;
        LRESULT result;
    };
    int n = 0;
    for (const TCase& c : {TCase{"to the document", enc, 10}, TCase{"dangling", CasePath(L"gone.fsd"), 0},
                           TCase{"to a folder", Stage().FsDir(), 0}}) {
        SCOPED_TRACE(c.name);
        const std::wstring link = CasePath(L"link" + std::to_wstring(++n) + L".fsd");
        ASSERT_TRUE(MakeLink(TLinkKind::FileSymlink, link, c.target));
        ::DeleteFileW(dec.c_str());
        EXPECT_EQ(Resident().Decrypt(link, dec), c.result);
        EXPECT_EQ(U8Lines(Resident().NewLines()), c.result == 10 ? U8Lines({}) : U8Lines({NoSourceLine(link)}));
        EXPECT_EQ(ReadBytes(dec), c.result == 10 ? Plain : "<missing>");
    }
}

}  // namespace
