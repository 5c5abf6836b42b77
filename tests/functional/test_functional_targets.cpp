// Destinations that must never reach the packager library: an empty one, the
// source itself under any spelling, a folder, a stream of the source. The stand-in runs in its
// reckless mode (DVK_STANDIN_RECKLESS=1): it overwrites whatever the overwrite
// flag says and reads an empty destination as "in place", so a destination
// that got through would put the plain copy over the protected source. Each
// case checks the line, the answer, that the library was never called and
// that the source is byte for byte what it was.
#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <iostream>
#include <string_view>
#include <nlohmann/json.hpp>

#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

using nlohmann::json;

const std::string Plain("plain text of a guarded source\r\n\x00\xFF", 34);
constexpr wchar_t Code[] = L"$739048K5";
constexpr wchar_t SourceName[] = L"protected document.fsd";

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring ShortName(const std::wstring& path) {
    wchar_t shortPath[MAX_PATH];
    const DWORD n = ::GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(shortPath, n) : std::wstring();
}

// A sandbox with the protected source, a subfolder and, where the platform
// makes one, a hard link to the source.
struct TTargetBox {
    TStage box;
    std::wstring enc = box.Protect(SourceName, Plain);
    std::string protectedBytes = ReadBytes(enc);
    std::wstring hardLink = box / L"hard link.txt";
    bool bHardLink = false;

    TTargetBox() {
        box.MakeFolder(L"sub");
        bHardLink = ::CreateHardLinkW(hardLink.c_str(), enc.c_str(), nullptr) != FALSE;
    }
};

struct TTargetCase {
    const char* name;
    // The destination for the box; empty text stands for the empty path.
    std::function<std::wstring(const TTargetBox&)> dec;
    // The line for the destination.
    std::function<std::wstring(const std::wstring& dec)> line;
};

std::wstring IsSource(const std::wstring& dec) { return TargetIsSourceLine(dec); }
std::wstring IsFolder(const std::wstring& dec) { return TargetIsFolderLine(dec); }
std::wstring Empty(const std::wstring&) { return NoTargetLine; }
std::wstring Stream(const std::wstring& dec) { return PathRefusedLine(dec); }

const TTargetCase Cases[] = {
    {"empty", [](const TTargetBox&) { return std::wstring(); }, Empty},
    {"blanks", [](const TTargetBox&) { return std::wstring(L"   "); }, Empty},
    {"the source's own text", [](const TTargetBox& t) { return t.enc; }, IsSource},
    {"another letter case", [](const TTargetBox& t) { return Upper(t.enc); }, IsSource},
    {"through ..", [](const TTargetBox& t) { return t.box / (L"sub\\..\\" + std::wstring(SourceName)); }, IsSource},
    {"its short name", [](const TTargetBox& t) { return ShortName(t.enc); }, IsSource},
    {"a hard link to it", [](const TTargetBox& t) { return t.hardLink; }, IsSource},
    {"the sandbox folder", [](const TTargetBox& t) { return t.box.Dir(); }, IsFolder},
    {"a folder without separator", [](const TTargetBox& t) { return t.box / L"sub"; }, IsFolder},
    // On NTFS each writes into the source itself ("::$DATA" is its content);
    // under Wine each is a file of its own.
    {"a stream of it", [](const TTargetBox& t) { return t.enc + L":plain"; }, Stream},
    {"its main stream", [](const TTargetBox& t) { return t.enc + L"::$DATA"; }, Stream},
    {"a stream of it, prefixed", [](const TTargetBox& t) { return L"\\\\?\\" + t.enc + L":plain"; }, Stream},
};

// The first Dvardek of a fresh Wine (the emulated PC) can leave its window
// unanswered for some seconds after it appears, and a send then fails at once
// as to a hung window: wait until the question which kinds it serves
// (answered without a line) comes back.
bool Answers(const TResident& dvk) {
    for (int i = 0; i < 300; ++i) {
        if (dvk.Send(ServedKindsRequestKind, {}) == HighestRequestKind) return true;
        ::Sleep(100);
    }
    return false;
}

bool Skipped(const TTargetCase& c, const TTargetBox& t) {
    if (t.bHardLink || std::string_view(c.name) != "a hard link to it") return false;
    std::cout << "no hard link could be made here: that case is left out\n";
    return true;
}

// The library's call log: none of the refused runs may have reached it.
struct TReckless {
    explicit TReckless(const TStage& box)
        : callLog(box / L"calls.log"), reckless(L"DVK_STANDIN_RECKLESS", L"1"), log(L"DVK_STANDIN_LOG", callLog) {}
    std::wstring callLog;
    TScopedEnv reckless;
    TScopedEnv log;
};

TEST(TargetRequest, RefusedBeforeTheLibraryAndTheSourceStays) {
    TTargetBox t;
    const TReckless lib(t.box);
    TResident dvk(t.box);
    ASSERT_TRUE(dvk.Ready());
    ASSERT_TRUE(Answers(dvk));
    for (const TTargetCase& c : Cases) {
        SCOPED_TRACE(c.name);
        if (Skipped(c, t)) continue;
        const std::wstring dec = c.dec(t);
        EXPECT_EQ(dvk.Decrypt(t.enc, dec), 0);
        const std::optional<DWORD> exited = dvk.Process().WaitExit(0);
        ASSERT_FALSE(exited.has_value()) << "Dvardek ended with " << *exited;
        EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({c.line(dec)}));
        EXPECT_EQ(ReadBytes(t.enc), t.protectedBytes);
        EXPECT_EQ(ReadBytes(lib.callLog), "<missing>") << "a library call";
    }
    // The same library decrypts a destination of its own.
    EXPECT_EQ(dvk.Decrypt(t.enc, t.box / L"plain.txt"), 10);
    EXPECT_EQ(ReadBytes(t.box / L"plain.txt"), Plain);
    EXPECT_EQ(ReadBytes(t.enc), t.protectedBytes);
}

// With the overwrite flag off, the reckless library still replaces an
// existing destination that is another file: that one is the owner's to
// choose, and only the source is guarded.
TEST(TargetRequest, AnotherExistingFileIsTheLibrarysToDecide) {
    TTargetBox t;
    const TReckless lib(t.box);
    TResident dvk(t.box);
    ASSERT_TRUE(dvk.Ready());
    ASSERT_TRUE(Answers(dvk));
    WriteBytes(t.box / L"older.txt", "older");
    EXPECT_EQ(dvk.Decrypt(t.enc, t.box / L"older.txt"), 10);
    EXPECT_EQ(ReadBytes(t.box / L"older.txt"), Plain);
}

json OneShot(const TStage& box, const std::wstring& enc, const std::optional<std::wstring>& dec) {
    json param{{"Trace", true}, {"TracePath", WideToUtf8(box.LogPath())}, {"EncPath", WideToUtf8(enc)}};
    if (dec) param["DecPath"] = WideToUtf8(*dec);
    return param;
}

TEST(TargetOneShot, ParameterFileRefusedBeforeTheLibrary) {
    TTargetBox t;
    const TReckless lib(t.box);
    for (const TTargetCase& c : Cases) {
        SCOPED_TRACE(c.name);
        if (Skipped(c, t)) continue;
        const std::wstring dec = c.dec(t);
        ::DeleteFileW(t.box.LogPath().c_str());
        WriteBytes(t.box.ParamPath(), OneShot(t.box, t.enc, dec).dump());
        EXPECT_EQ(t.box.Run({}), 0u);
        EXPECT_EQ(U8Lines(t.box.LogLines()), U8Lines({StartLine(t.enc, dec), c.line(dec)}));
        EXPECT_EQ(ReadBytes(t.enc), t.protectedBytes);
        EXPECT_EQ(ReadBytes(lib.callLog), "<missing>") << "a library call";
    }
    // A parameter file without DecPath reads it as empty.
    WriteBytes(t.box.ParamPath(), OneShot(t.box, t.enc, std::nullopt).dump());
    EXPECT_EQ(t.box.Run({}), 0u);
    EXPECT_EQ(U8Lines(t.box.LogLines()), U8Lines({StartLine(t.enc, L""), NoTargetLine}));
    EXPECT_EQ(ReadBytes(t.enc), t.protectedBytes);
    EXPECT_EQ(ReadBytes(lib.callLog), "<missing>");
}

// Command-line runs have no log: the line reaches the debugger output.
TEST(TargetOneShot, CommandLineRefusedBeforeTheLibrary) {
    TTargetBox t;
    const TReckless lib(t.box);
    struct TCase {
        const char* name;
        std::vector<std::wstring> args;
        std::wstring line;
    };
    const TCase cases[] = {
        {"no /d", {L"/c", Code, L"/s", t.enc}, NoTargetLine},
        {"/d the source", {L"/c", Code, L"/s", t.enc, L"/d", Upper(t.enc)}, TargetIsSourceLine(Upper(t.enc))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = t.box.RunDebug(c.args);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0u);
        ASSERT_EQ(run.messages.size(), 2u) << testing::PrintToString(U8Lines(run.messages));
        EXPECT_EQ(U8(run.messages[1]), U8(c.line));
        EXPECT_EQ(ReadBytes(t.enc), t.protectedBytes);
        EXPECT_EQ(ReadBytes(lib.callLog), "<missing>");
    }
}

}  // namespace
