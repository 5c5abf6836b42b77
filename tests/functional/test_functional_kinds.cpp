// The request kinds against the real, resident Dvardek.exe, across
// processes: kind 2 (which kinds are served) and kind 3 (decrypt, and say
// why) beside kind 1, which answers as it always did and writes the same
// line; a window that no other process can steer through its window memory,
// a creation message, its text or a timer message; and one request at a
// time, with a library that pumps messages inside its extract, the
// watchdog's ticks included. One resident serves each table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"
#include "tools/owner/client/OwnerRequest.h"

namespace {

using nlohmann::json;

const std::string Plain("plain bytes of a request that says why\r\n\x00\xFF", 41);
constexpr wchar_t Token[] = L"kinds-token-0123456789abcdef";
// The largest data block Dvardek reads.
constexpr size_t Bound = 1024 * 1024;

std::vector<std::byte> Request(const std::wstring& enc, const std::wstring& dec, const std::wstring& token = Token) {
    return owner::PayloadBytes(owner::MakeRequestJson(enc, dec, token));
}

std::vector<std::byte> Text(const std::wstring& text) { return owner::PayloadBytes(text); }

// A path as a JSON string's text, made by hand: a JSON writer would replace a
// lone surrogate.
std::wstring JsonPath(std::wstring path) {
    for (size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 2)) path.insert(at, 1, L'\\');
    return path;
}

// The request handler's exception line of that class, whatever its message.
bool IsHandlerException(const std::wstring& line, const std::wstring& className) {
    return line.starts_with(HandlerExceptionHead(className)) && line.ends_with(HandlerExceptionTail);
}

// ExitProcess lies at the same address in every process of the session:
// called as a timer callback, it ends the process with the window's handle
// as exit code.
LPARAM ExitProcessAddress() {
    return reinterpret_cast<LPARAM>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "ExitProcess"));
}

// The one line a case expects: exactly this text, or an exception line of
// this class; neither: no line.
struct TLine {
    std::wstring text{};
    std::wstring exceptionClass{};
};

void ExpectLines(const std::vector<std::wstring>& lines, const TLine& expected) {
    if (!expected.exceptionClass.empty()) {
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(U8Lines(lines));
        EXPECT_TRUE(IsHandlerException(lines[0], expected.exceptionClass)) << U8(lines[0]);
    } else if (!expected.text.empty()) {
        EXPECT_EQ(U8Lines(lines), U8Lines({expected.text}));
    } else {
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(U8Lines(lines));
    }
}

// ------------------------------------------------------------ the answers

// One resident with a request token, the stand-in library and its packager
// folder, for every case of the answer table.
class Kinds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        stage = std::make_unique<TStage>(TStageSetup{.tag = L"kinds"});
        good = stage->Protect(L"good.fsd", Plain);
        dvk = std::make_unique<TResident>(*stage, TResidentSetup{.requestToken = Token});
    }
    static void TearDownTestSuite() {
        dvk.reset();
        stage.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(dvk && dvk->Ready());
        (void)dvk->NewLines();
    }

    static inline std::unique_ptr<TStage> stage;
    static inline std::unique_ptr<TResident> dvk;
    static inline std::wstring good;
};

// Moves a file or folder away for the length of one case.
struct TMovedAway {
    TMovedAway(std::wstring path) : from(std::move(path)), to(from + L".away") {
        EXPECT_TRUE(::MoveFileW(from.c_str(), to.c_str())) << U8(from);
    }
    ~TMovedAway() { EXPECT_TRUE(::MoveFileW(to.c_str(), from.c_str())) << U8(from); }
    std::wstring from, to;
};

// Each situation that both decrypt kinds reach, sent as kind 1 and then as
// kind 3: kind 1 answers 10 or 0 as it always did, kind 3 says why, and both
// write the same one line. The library is bound on first use and then stays,
// so the case without one comes first.
TEST_F(Kinds, BothDecryptKindsWriteTheSameLineAndKind3SaysWhy) {
    const std::wstring out = *stage / L"out.txt";
    const std::wstring plainFile = *stage / L"plain.txt";
    WriteBytes(plainFile, "not protected at all");
    const std::wstring missing = *stage / L"missing.fsd";
    const std::wstring unreadable = stage->Protect(L"unreadable.fsd", Plain, {L"--type", L"-2"});
    const std::wstring unknown = stage->Protect(L"unknown.fsd", Plain, {L"--type", L"7"});
    const std::wstring noHeader = stage->Protect(L"no-header.fsd", Plain, {L"--header", L""});
    const std::wstring noCpid = stage->Protect(L"no-cpid.fsd", Plain, {L"--fields", L"17"});
    const std::wstring faulting = stage->Protect(L"fault.fsd", Plain, {L"--fault", L"av-extract"});
    const std::wstring withNul = good + std::wstring(1, L'\0') + L"x";
    const std::wstring folder = *stage / L"work";

    struct TCase {
        const char* name;
        std::vector<std::byte> payload;
        LRESULT kind3;
        TLine line;
        std::function<std::unique_ptr<TMovedAway>()> around = [] { return nullptr; };
        std::optional<std::string> existing = std::nullopt;  // out holds this before each send
    };
    const TCase cases[] = {
        {"no library", Request(good, out), RequestNoLibrary, {NotProtectedLine(good, -1)},
         [&] { return std::make_unique<TMovedAway>(stage->Library()); }},
        {"decrypted", Request(good, out), RequestDecrypted, {}},
        {"not protected", Request(plainFile, out), RequestNotProtected, {NotProtectedLine(plainFile, 0)}},
        {"source missing", Request(missing, out), RequestSourceMissing, {NoSourceLine(missing)}},
        {"source is a folder", Request(folder, out), RequestSourceMissing, {NoSourceLine(folder)}},
        {"source holds a NUL", Request(withNul, out), RequestPathRefused, {PathRefusedLine(good + L"\\x00x")}},
        {"no destination", Request(good, L""), RequestTargetRefused, {NoTargetLine}},
        {"destination is the source", Request(good, good), RequestTargetRefused, {TargetIsSourceLine(good)}},
        {"destination is a folder", Request(good, folder), RequestTargetRefused, {TargetIsFolderLine(folder)}},
        // On NTFS the first writes into the protected original; under Wine
        // each would be a file of its own: neither is made.
        {"destination is a stream of the source", Request(good, good + L":plain"), RequestTargetRefused,
         {PathRefusedLine(good + L":plain")}},
        {"destination is a stream, prefixed", Request(good, L"\\\\?\\" + out + L":plain"), RequestTargetRefused,
         {PathRefusedLine(L"\\\\?\\" + out + L":plain")}},
        {"source is a stream", Request(good + L":enc", out), RequestPathRefused, {PathRefusedLine(good + L":enc")}},
        {"type -2", Request(unreadable, out), RequestUnreadable, {NotProtectedLine(unreadable, -2)}},
        {"type 7", Request(unknown, out), RequestUnknownType, {NotProtectedLine(unknown, 7)}},
        {"no header", Request(noHeader, out), RequestNoHeader, {NoHeaderLine(noHeader)}},
        {"no CPID", Request(noCpid, out), RequestNoHeader, {NoCpidLine}},
        {"no packager folder", Request(good, out), RequestNoFsDir, {NoFsDirLine},
         [&] { return std::make_unique<TMovedAway>(stage->FsDir()); }},
        {"destination exists", Request(good, out), RequestExtractFailed, {RequestFailedLine(good, 1004)},
         [] { return nullptr; }, "older"},
        {"fault inside the library", Request(faulting, out), RequestLibraryFault, {L"", L"EAccessViolation"}},
        {"no token", Request(good, out, L""), RequestTokenRefused, {TokenRefusedLine(true)}},
        {"another token", Request(good, out, L"kinds-token-0123456789abcdeF"), RequestTokenRefused,
         {TokenRefusedLine(false)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ULONG_PTR kind : {DecryptRequestKind, DecryptWhyRequestKind}) {
            SCOPED_TRACE(kind);
            ::DeleteFileW(out.c_str());
            if (c.existing) WriteBytes(out, *c.existing);
            LRESULT answer = kNoAnswer;
            {
                const auto moved = c.around();
                answer = dvk->Send(kind, c.payload);
            }
            EXPECT_EQ(answer, kind == DecryptWhyRequestKind    ? c.kind3
                              : c.kind3 == RequestDecrypted ? RequestDecrypted
                                                            : RequestFailed);
            ExpectLines(dvk->NewLines(), c.line);
            EXPECT_EQ(ReadBytes(out), c.existing ? *c.existing : c.kind3 == RequestDecrypted ? Plain : "<missing>");
        }
    }
    ::DeleteFileW(out.c_str());
    for (const std::wstring& stream : {good + L":plain", out + L":plain"})
        EXPECT_EQ(::GetFileAttributesW(stream.c_str()), INVALID_FILE_ATTRIBUTES) << U8(stream);
    EXPECT_TRUE(dvk->Running());
}

// What kind 3 refuses before the token: a sender without it learns nothing
// about files. Kind 1 reads these payloads as empty paths, and a token that
// is not there, as it always did.
// Kind 1 refuses the same way, with the same line, the payloads whose paths
// would name other files or carry more than any path: a lone surrogate, read,
// is the substitute character U+FFFD, whose file is there.
TEST_F(Kinds, Kind3RefusesAPayloadItCannotReadBeforeTheToken) {
    const std::wstring out = *stage / L"unread.txt";
    const std::vector<std::byte> overBound(Bound + 2, std::byte{' '});
    ASSERT_TRUE(::CopyFileW(good.c_str(), (*stage / L"sub\xFFFD.fsd").c_str(), FALSE));
    const std::wstring tooLong(32768, L'a');
    struct TCase {
        const char* name;
        std::vector<std::byte> payload;
        TLine line;
        bool kind1Same = false;  // kind 1 writes the same line
    };
    const TCase cases[] = {
        {"empty block", {}, {EmptyRequestLine}},
        {"only a NUL", Text(L""), {EmptyRequestLine}},
        {"a lone surrogate", Text(L"{\"EncPath\":\"a\xD800\",\"DecPath\":\"b\",\"Token\":\"x\"}"), {NotUtf16RequestLine},
         true},
        {"a lone surrogate naming the substitute's file",
         Text(L"{\"EncPath\":\"" + JsonPath(*stage / L"sub\xD800.fsd") + L"\",\"DecPath\":\"" + JsonPath(out) +
              L"\",\"Token\":\"" + Token + L"\"}"),
         {NotUtf16RequestLine}, true},
        {"a lone surrogate escaped", Text(L"{\"EncPath\":\"sub\\ud800.fsd\",\"DecPath\":\"b\"}"),
         {L"", L"EJsonParseError"}, true},
        {"EncPath longer than any path", Request(tooLong, out), {L"", L"EPayloadTooLarge"}, true},
        {"DecPath longer than any path", Request(good, tooLong), {L"", L"EPayloadTooLarge"}, true},
        {"an array", Text(Utf8ToWide(json::array({WideToUtf8(good), WideToUtf8(out)}).dump())), {NotObjectRequestLine}},
        {"a string", Text(L"\"EncPath\""), {NotObjectRequestLine}},
        {"no DecPath", Text(Utf8ToWide(json{{"EncPath", WideToUtf8(good)}}.dump())), {NoPathsRequestLine}},
        {"EncPath a number", Text(LR"({"EncPath":1,"DecPath":"x"})"), {NoPathsRequestLine}},
        {"key in another case", Text(Utf8ToWide(json{{"encPath", WideToUtf8(good)}, {"DecPath", WideToUtf8(out)}}.dump())),
         {NoPathsRequestLine}},
        {"not JSON", Text(L"{\"EncPath\":"), {L"", L"EJsonParseError"}},
        {"over the bound", overBound, {L"", L"EPayloadTooLarge"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.payload.empty() ? dvk->Send(DecryptWhyRequestKind, &c, 0) : dvk->Send(DecryptWhyRequestKind, c.payload),
                  RequestMalformed);
        ExpectLines(dvk->NewLines(), c.line);
        EXPECT_EQ(dvk->Send(DecryptRequestKind, c.payload), RequestFailed);
        const std::vector<std::wstring> kind1 = dvk->NewLines();
        if (c.kind1Same) ExpectLines(kind1, c.line);
        for (const std::wstring& line : kind1) EXPECT_LT(line.size(), 32767u + 200u);
    }
    EXPECT_EQ(ReadBytes(out), "<missing>");
}

// Kind 2 needs no token and reads no payload; other kinds are answered 0,
// unread; neither writes a line.
TEST_F(Kinds, Kind2AnswersTheHighestKindAndOtherKindsNothing) {
    const std::vector<std::byte> overBound(Bound + 2, std::byte{'x'});
    struct TCase {
        const char* name;
        ULONG_PTR kind;
        std::vector<std::byte> payload;
        LRESULT answer;
    };
    const TCase cases[] = {
        {"kind 2, no payload", ServedKindsRequestKind, {}, HighestRequestKind},
        {"kind 2, a request without token", ServedKindsRequestKind, Request(good, L"x", L""), HighestRequestKind},
        {"kind 2, text that is no JSON", ServedKindsRequestKind, Text(L"{{{"), HighestRequestKind},
        {"kind 2, over the bound", ServedKindsRequestKind, overBound, HighestRequestKind},
        {"kind 0", 0, Request(good, L"x"), RequestFailed},
        {"kind 4", 4, Request(good, L"x"), RequestFailed},
        {"kind 0x103", 0x103, Request(good, L"x"), RequestFailed},
        {"kind 3 with its top bit set", (ULONG_PTR{1} << (sizeof(ULONG_PTR) * 8 - 1)) | 3, Request(good, L"x"),
         RequestFailed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.payload.empty() ? dvk->Send(c.kind, &c, 0) : dvk->Send(c.kind, c.payload), c.answer);
        EXPECT_TRUE(dvk->NewLines().empty());
    }
    EXPECT_EQ(ReadBytes(*stage / L"x"), "<missing>");
}

// The owner client asks once which kinds are served, then says why.
TEST_F(Kinds, TheOwnerClientSaysWhy) {
    owner::TDecryptClient client(dvk->Window(), Token);
    const std::wstring out = *stage / L"client.txt", missing = *stage / L"absent.fsd";
    const owner::TDecryptAnswer decrypted = client.Decrypt(good, out, kSendTimeoutMs);
    EXPECT_EQ(decrypted.nAnswer, RequestDecrypted);
    EXPECT_TRUE(decrypted.bSaysWhy);
    EXPECT_EQ(client.SaysWhy(), std::optional<bool>(true));
    EXPECT_EQ(ReadBytes(out), Plain);
    const owner::TDecryptAnswer absent = client.Decrypt(missing, out + L"2", kSendTimeoutMs);
    EXPECT_EQ(absent.nAnswer, RequestSourceMissing);
    EXPECT_STREQ(RequestAnswerName(absent.nAnswer), "source-missing");
    EXPECT_EQ(U8Lines(dvk->NewLines()), U8Lines({NoSourceLine(missing)}));
    ::DeleteFileW(out.c_str());
}

// ------------------------------------------------------------ steering

// Another process writes the window's GWLP_USERDATA (any value: a pointer
// into memory it shaped, none at all) or sends it WM_NCCREATE and WM_CREATE
// with a creation record of its own: the window keeps its text, answers as
// before, and the process lives. This test process is such another process.
TEST_F(Kinds, NoOtherProcessSteersTheWindow) {
    const HWND hwnd = dvk->Window();
    const std::wstring out = *stage / L"steered.txt";
    auto expectServed = [&](const char* after) {
        SCOPED_TRACE(after);
        ::DeleteFileW(out.c_str());
        EXPECT_EQ(dvk->Send(DecryptWhyRequestKind, Request(good, out)), RequestDecrypted);
        EXPECT_EQ(ReadBytes(out), Plain);
        ::DeleteFileW(out.c_str());
        EXPECT_EQ(dvk->Decrypt(good, out), RequestDecrypted);
        EXPECT_EQ(dvk->Send(DecryptWhyRequestKind, Request(*stage / L"absent.fsd", out)), RequestSourceMissing);
        EXPECT_EQ(dvk->Send(ServedKindsRequestKind, {}), HighestRequestKind);
        EXPECT_EQ(U8Lines(dvk->NewLines()), U8Lines({NoSourceLine(*stage / L"absent.fsd")}));
        EXPECT_TRUE(dvk->Running());
        EXPECT_EQ(owner::FindRequestWindow(dvk->Pid(), 5000, dvk->Process().Handle()), hwnd);
        wchar_t text[64] = {};
        ::GetWindowTextW(hwnd, text, 64);
        EXPECT_EQ(std::wstring(text), RequestWindowText);
    };

    EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0) << "the window's memory names no object";
    for (const LONG_PTR value : {LONG_PTR{0x12345678}, LONG_PTR{-1}, LONG_PTR{0}}) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, value);
        ASSERT_EQ(::GetWindowLongPtrW(hwnd, GWLP_USERDATA), value) << "no other process can write it here";
        expectServed("GWLP_USERDATA written");
    }

    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0x12345678);
    for (const UINT msg : {UINT{WM_NCCREATE}, UINT{WM_CREATE}}) {
        CREATESTRUCTW cs{};
        cs.lpCreateParams = reinterpret_cast<LPVOID>(0x12345678);
        cs.lpszName = L"Steered";
        cs.lpszClass = RequestWindowClass;
        cs.cx = cs.cy = 100;
        DWORD_PTR result = 0;
        EXPECT_NE(::SendMessageTimeoutW(hwnd, msg, 0, reinterpret_cast<LPARAM>(&cs), SMTO_NORMAL, 10000, &result), 0);
        expectServed(msg == WM_NCCREATE ? "WM_NCCREATE sent" : "WM_CREATE sent");
    }
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);

    // Renamed from outside, by either call: owners still find it by its text.
    DWORD_PTR result = 0;
    EXPECT_NE(::SendMessageTimeoutW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Steered"), SMTO_NORMAL, 10000,
                                    &result),
              0);
    expectServed("WM_SETTEXT sent");
    (void)::SetWindowTextW(hwnd, L"Steered");
    expectServed("SetWindowTextW called");

    // A timer message that names a callback: dispatched, the system would call
    // that address in Dvardek, here ExitProcess with the window's handle as
    // the exit code. Ignored, it ends nothing; nor does one sent.
    const LPARAM exitProcess = ExitProcessAddress();
    ASSERT_NE(exitProcess, 0);
    for (const WPARAM id : {WPARAM{1}, WPARAM{77}}) {
        EXPECT_TRUE(::PostMessageW(hwnd, WM_TIMER, id, exitProcess));
        EXPECT_NE(::SendMessageTimeoutW(hwnd, WM_TIMER, id, exitProcess, SMTO_NORMAL, 10000, &result), 0);
    }
    EXPECT_EQ(dvk->WaitExit(500), std::nullopt) << "a posted timer message ended the process";
    expectServed("timer messages with a callback");
    ::DeleteFileW(out.c_str());
}

// ------------------------------------------------------------ one at a time

// One resident without a token, so that its self-test runs, and with a
// library whose "pump-extract" documents run its message loop inside the
// extract until the test lets them go.
class OneAtATime : public ::testing::Test {
protected:
    static constexpr wchar_t Release[] = L"FasooPackagerADK_DLL\\Release\\";

    static void SetUpTestSuite() {
        stage = std::make_unique<TStage>(TStageSetup{.tag = L"one at a time"});
        pumpName = L"DvkKindsPump-" + std::to_wstring(::GetCurrentProcessId());
        entered.reset(::CreateEventW(nullptr, FALSE, FALSE, (pumpName + L"-entered").c_str()));
        leave.reset(::CreateEventW(nullptr, FALSE, FALSE, (pumpName + L"-leave").c_str()));
        pumpEnv = std::make_unique<TScopedEnv>(L"DVK_STANDIN_PUMP", pumpName);
        logEnv = std::make_unique<TScopedEnv>(L"DVK_STANDIN_LOG", *stage / L"calls.log");
        pumping = stage->Protect(L"pump.fsd", Plain, {L"--fault", L"pump-extract"});
        good = stage->Protect(L"good.fsd", Plain);
        dvk = std::make_unique<TResident>(*stage);
    }
    static void TearDownTestSuite() {
        dvk.reset();
        logEnv.reset();
        pumpEnv.reset();
        stage.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(dvk && dvk->Ready());
        ASSERT_TRUE(entered && leave);
        (void)dvk->NewLines();
    }

    // Waits until a pumping extract has begun; a failure lets it go.
    static bool WaitInside() {
        if (::WaitForSingleObject(entered.get(), 60000) == WAIT_OBJECT_0) return true;
        ::SetEvent(leave.get());
        return false;
    }

    // The library's extract calls since the last look, as "<source>|<destination>".
    static std::vector<std::string> NewExtracts() {
        static size_t seen = 0;
        std::vector<std::string> extracts;
        const std::vector<std::string> lines = ReadLines(*stage / L"calls.log");
        for (size_t i = seen; i < lines.size(); ++i) {
            if (!lines[i].starts_with("DoExtract_r|")) continue;
            const size_t src = lines[i].find('|', lines[i].find('|', 12) + 1);
            extracts.push_back(lines[i].substr(src + 1));
        }
        seen = lines.size();
        return extracts;
    }

    // Lines written while a case waits for one that comes by itself.
    static std::vector<std::wstring> LinesWithin(DWORD ms, size_t count) {
        std::vector<std::wstring> lines;
        for (DWORD waited = 0; lines.size() < count && waited < ms; waited += 10) {
            for (std::wstring& line : dvk->NewLines()) lines.push_back(std::move(line));
            if (lines.size() < count) ::Sleep(10);
        }
        return lines;
    }

    static inline std::unique_ptr<TStage> stage;
    static inline std::unique_ptr<TResident> dvk;
    static inline std::unique_ptr<TScopedEnv> pumpEnv, logEnv;
    static inline std::wstring pumpName, pumping, good;
    static inline unique_handle entered, leave;
};

// While a request is inside the library, which pumps: another request of
// either decrypt kind is answered busy at once with one line, kind 2 as ever,
// a click on the self-test is refused with its line; the running request
// completes unchanged, and the next one is served.
TEST_F(OneAtATime, ARequestDuringARequestIsAnsweredBusy) {
    const std::wstring first = *stage / L"first.txt", second = *stage / L"second.txt";
    (void)NewExtracts();
    LRESULT firstAnswer = kNoAnswer;
    std::thread sender([&] { firstAnswer = dvk->Send(DecryptWhyRequestKind, Request(pumping, first, L"")); });
    if (!WaitInside()) {
        sender.join();
        FAIL() << "the library never pumped";
    }

    struct TCase {
        const char* name;
        ULONG_PTR kind;
        std::vector<std::byte> payload;
        LRESULT answer;
        const wchar_t* line;
    };
    const TCase during[] = {
        {"kind 3", DecryptWhyRequestKind, Request(good, second, L""), RequestBusy, BusyRequestLine},
        {"kind 1", DecryptRequestKind, Request(good, second, L""), RequestFailed, BusyRequestLine},
        {"kind 3 unreadable", DecryptWhyRequestKind, Text(L"[1,2]"), RequestBusy, BusyRequestLine},
        {"kind 2", ServedKindsRequestKind, {}, HighestRequestKind, nullptr},
        {"kind 4", 4, Request(good, second, L""), RequestFailed, nullptr},
    };
    for (const TCase& c : during) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.payload.empty() ? dvk->Send(c.kind, &c, 0) : dvk->Send(c.kind, c.payload), c.answer);
        EXPECT_EQ(U8Lines(dvk->NewLines()), c.line ? U8Lines({c.line}) : std::vector<std::string>{});
    }
    // The library's loop dispatches what is posted to the window too: a timer
    // message naming a callback (ExitProcess, as in the steering test) must
    // not reach it either.
    EXPECT_TRUE(::PostMessageW(dvk->Window(), WM_TIMER, 1, ExitProcessAddress()));
    const HWND button = FindSelfTestButton(dvk->Window());
    EXPECT_TRUE(PostSelfTestClick(dvk->Window(), button));
    EXPECT_EQ(U8Lines(LinesWithin(10000, 1)), U8Lines({SelfTestBusyLine}));
    EXPECT_EQ(MessageBoxOf(dvk->Pid()), nullptr) << "the self-test ran";

    ::SetEvent(leave.get());
    sender.join();
    EXPECT_EQ(firstAnswer, RequestDecrypted);
    EXPECT_EQ(ReadBytes(first), Plain);
    EXPECT_EQ(ReadBytes(second), "<missing>");
    EXPECT_TRUE(dvk->NewLines().empty());
    EXPECT_EQ(NewExtracts(), (std::vector<std::string>{Ansi(pumping) + "|" + Ansi(first)}))
        << "the library saw another request's texts";

    EXPECT_EQ(dvk->Send(DecryptWhyRequestKind, Request(good, second, L"")), RequestDecrypted);
    EXPECT_EQ(dvk->Decrypt(good, *stage / L"third.txt"), RequestDecrypted);
    EXPECT_EQ(ReadBytes(second), Plain);
    EXPECT_TRUE(dvk->NewLines().empty());
}

// Requests are refused while the self-test's library calls run, and served
// while its message box is open afterwards.
TEST_F(OneAtATime, RequestsDuringTheSelfTestsLibraryCallsAreAnsweredBusy) {
    const std::wstring root = std::wstring(Release);
    stage->MakeFolder(root + L"content\\encfile");
    stage->MakeFolder(root + L"content\\decfile");
    stage->MakeFolder(root + L"fsdinit");
    ASSERT_TRUE(::CopyFileW(pumping.c_str(), (*stage / (root + L"content\\encfile\\FED5.xls")).c_str(), FALSE));
    const std::wstring during = *stage / L"during-self-test.txt", boxOpen = *stage / L"box-open.txt";

    const HWND button = FindSelfTestButton(dvk->Window());
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(PostSelfTestClick(dvk->Window(), button));
    ASSERT_TRUE(WaitInside()) << "the self-test's library never pumped";
    EXPECT_EQ(dvk->Send(DecryptWhyRequestKind, Request(good, during, L"")), RequestBusy);
    EXPECT_EQ(dvk->Send(DecryptRequestKind, Request(good, during, L"")), RequestFailed);
    EXPECT_EQ(dvk->Send(ServedKindsRequestKind, {}), HighestRequestKind);
    EXPECT_EQ(U8Lines(dvk->NewLines()), U8Lines({BusySelfTestRequestLine, BusySelfTestRequestLine}));
    ::SetEvent(leave.get());

    const HWND box = WaitForMessageBox(dvk->Pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(U8(MessageBoxText(box)), U8(L"복호화 성공"));
    EXPECT_EQ(dvk->Send(DecryptWhyRequestKind, Request(good, boxOpen, L"")), RequestDecrypted);
    EXPECT_TRUE(CloseMessageBox(box));
    EXPECT_EQ(ReadBytes(boxOpen), Plain);
    EXPECT_EQ(ReadBytes(during), "<missing>");
    EXPECT_EQ(ReadBytes(*stage / (root + L"content\\decfile\\FED5_dec.xls")), Plain);
    EXPECT_TRUE(dvk->NewLines().empty());
    EXPECT_TRUE(dvk->Running());
}

// ------------------------------------------------------------ the watchdog inside the library

// The library dispatches the watchdog's ticks too. The owner lets go of its
// mutex early in a run that is inside the library: the run completes and is
// answered (a request), the process ends with 99 right after it, with no
// line. A resident of its own, on the suite's pump.
TEST_F(OneAtATime, TheOwnerGoingDuringALibraryCallEndsTheProcessRightAfterTheRun) {
    constexpr DWORD Interval = 1000;  // the watchdog's
    const std::wstring root = std::wstring(Release);
    stage->MakeFolder(root + L"content\\encfile");
    stage->MakeFolder(root + L"content\\decfile");
    stage->MakeFolder(root + L"fsdinit");
    ASSERT_TRUE(::CopyFileW(pumping.c_str(), (*stage / (root + L"content\\encfile\\FED5.xls")).c_str(), FALSE));
    const std::wstring selfTestOut = *stage / (root + L"content\\decfile\\FED5_dec.xls");
    for (const bool bRequest : {true, false}) {
        SCOPED_TRACE(bRequest ? "a request" : "the self-test");
        const std::wstring out = *stage / L"owner-gone.txt";
        ::DeleteFileW(out.c_str());
        ::DeleteFileW(selfTestOut.c_str());
        TResident watched(*stage);
        ASSERT_TRUE(watched.Ready());
        (void)watched.NewLines();
        LRESULT answer = kNoAnswer;
        std::thread sender;
        if (bRequest) {
            sender = std::thread([&] { answer = watched.Send(DecryptWhyRequestKind, Request(pumping, out, L"")); });
        } else {
            ASSERT_TRUE(PostSelfTestClick(watched.Window(), FindSelfTestButton(watched.Window())));
        }
        if (!WaitInside()) {
            if (sender.joinable()) sender.join();
            FAIL() << "the library never pumped";
        }
        ::Sleep(300);
        watched.CloseMutex();
        ::Sleep(Interval + 500);  // a tick or two inside the call
        EXPECT_TRUE(watched.Running()) << "a tick ended the run in the middle";
        ::SetEvent(leave.get());
        if (sender.joinable()) sender.join();
        EXPECT_EQ(watched.WaitExit(Interval), std::optional<DWORD>(ExitOwnerGone))
            << "not ended within a second of the run's end";
        if (bRequest) {
            EXPECT_EQ(answer, RequestDecrypted) << "the sender lost its answer";
            EXPECT_EQ(ReadBytes(out), Plain);
        } else {
            EXPECT_EQ(ReadBytes(selfTestOut), Plain);
        }
        EXPECT_TRUE(watched.NewLines().empty());
    }
}

}  // namespace
