// The real Dvardek.exe started the ways an owner starts it for one file: a
// parameter file (beside it, or named by "/p") or the switches of
// command-line decryption. Each case checks what the owner can see: the exit
// code, the decrypted file, the parameter file consumed or left, and the
// trace log or, without one, the debugger output.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>

#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

using nlohmann::json;

const std::string Plain("plain text of a document\r\n\x00\x01\xFF end", 32);
constexpr wchar_t Code[] = L"$739048K5";


// ---------------------------------------------------------------- run modes

struct TTypeCase {
    const char* name;
    std::optional<json> type;  // nothing: the key is left out
};

class OneShotType : public ::testing::TestWithParam<TTypeCase> {};

// Only the integer 1 asks for resident mode; every other Type, the key
// missing, and values of other JSON types decrypt the one file.
TEST_P(OneShotType, DecryptsTheFileAndConsumesTheParameterFile) {
    TStage box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
    json param = box.OneShotParam(enc, dec);
    if (GetParam().type) param["Type"] = *GetParam().type;
    box.WriteParam(param);

    EXPECT_EQ(box.Run({}), 0u);
    EXPECT_FALSE(Exists(box.ParamPath())) << "the parameter file is consumed on read";
    EXPECT_EQ(ReadBytes(dec), Plain);
    EXPECT_EQ(U8Lines(box.LogLines()), U8Lines({StartLine(enc, dec), OneShotDoneLine}));
}

INSTANTIATE_TEST_SUITE_P(Types, OneShotType,
                         ::testing::Values(TTypeCase{"Missing", std::nullopt}, TTypeCase{"Zero", json(0)},
                                           TTypeCase{"Two", json(2)}, TTypeCase{"MinusOne", json(-1)},
                                           TTypeCase{"OneAsText", json("1")}, TTypeCase{"OneAsFloat", json(1.0)},
                                           TTypeCase{"OneAsBoolean", json(true)},
                                           // 2^32 + 1: equal to 1 only if cut to 32 bits
                                           TTypeCase{"OneAbove32Bits", json(4294967297LL)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OneShot, ParameterFileWithByteOrderMarkIsRead) {
    TStage box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
    WriteBytes(box.ParamPath(), "\xEF\xBB\xBF" + box.OneShotParam(enc, dec).dump());
    EXPECT_EQ(box.Run({}), 0u);
    EXPECT_EQ(ReadBytes(dec), Plain);
}

// Resident mode asked for without an owner mutex: the file is consumed, the
// log is opened (its old file deleted) and freed without a line, nothing is
// decrypted, no window is made, and the process ends with 0 (not 98).
TEST(OneShot, ResidentWithoutOwnerEndsAtOnceWithZero) {
    for (const bool emptyOwner : {false, true}) {
        SCOPED_TRACE(emptyOwner ? "OwnerX empty" : "OwnerX missing");
        TStage box;
        const std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
        WriteBytes(box.LogPath(), "old log\r\n");
        json param = box.OneShotParam(enc, dec);
        param["Type"] = 1;
        if (emptyOwner) param["OwnerX"] = "";
        box.WriteParam(param);

        EXPECT_EQ(box.Run({}), 0u);
        EXPECT_FALSE(Exists(box.ParamPath()));
        EXPECT_FALSE(Exists(dec));
        EXPECT_FALSE(Exists(box.LogPath())) << "the old log is deleted and no line is written";
    }
}

TEST(OneShot, WithoutEncPathConsumesTheFileAndDecryptsNothing) {
    TStage box;
    box.WriteParam(json{{"Trace", true}, {"TracePath", WideToUtf8(box.LogPath())}, {"Type", 0}});
    EXPECT_EQ(box.Run({}), 0u);
    EXPECT_FALSE(Exists(box.ParamPath()));
    EXPECT_TRUE(box.LogLines().empty()) << "a missing source writes no line in one-shot mode";
}

TEST(OneShot, MissingSourceFileWritesNothing) {
    TStage box;
    box.WriteParam(box.OneShotParam(box / L"absent.fsd", box / L"doc.txt"));
    EXPECT_EQ(box.Run({}), 0u);
    EXPECT_FALSE(Exists(box.ParamPath()));
    EXPECT_FALSE(Exists(box / L"doc.txt"));
    EXPECT_TRUE(box.LogLines().empty());
}

// ------------------------------------------------------- one-shot outcomes

struct TOutcomeCase {
    const char* name;
    std::vector<std::wstring> pack;  // fsdpack options; {"plain"}: an unprotected file
    bool withLibrary = true;
    bool withFsDir = true;
    bool decExists = false;
    // The outcome line for the source path; empty: decrypted.
    std::function<std::wstring(const std::wstring& enc)> line;
};

class OneShotOutcome : public ::testing::TestWithParam<TOutcomeCase> {};

// Every outcome ends with exit code 0; the log holds the start line and the
// one outcome line.
TEST_P(OneShotOutcome, EndsWithZeroAndOneOutcomeLine) {
    const TOutcomeCase& c = GetParam();
    TStage box({.library = StandinIf(c.withLibrary), .fsDir = c.withFsDir});
    std::wstring enc = box / L"doc.fsd";
    if (c.pack == std::vector<std::wstring>{L"plain"})
        WriteBytes(enc, Plain);
    else
        enc = box.Protect(L"doc.fsd", Plain, c.pack);
    const std::wstring dec = box / L"doc.txt";
    if (c.decExists) WriteBytes(dec, "keep");
    box.WriteParam(box.OneShotParam(enc, dec));

    EXPECT_EQ(box.Run({}), 0u);
    const std::wstring outcome = c.line ? c.line(enc) : std::wstring(OneShotDoneLine);
    EXPECT_EQ(U8Lines(box.LogLines()), U8Lines({StartLine(enc, dec), outcome}));
    const std::string expected = !c.line ? Plain : c.decExists ? "keep" : "<missing>";
    EXPECT_EQ(ReadBytes(dec), expected);
}

const std::wstring WrongCpidHeader = L"FSD;26;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13;f14;f15;f16;WRONG";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OneShotOutcome,
    ::testing::Values(
        TOutcomeCase{"Decrypted", {}, true, true, false, nullptr},
        TOutcomeCase{"Type105", {L"--type", L"105"}, true, true, false, nullptr},
        TOutcomeCase{"PlainFile",
                     {L"plain"},
                     true,
                     true,
                     false,
                     [](const std::wstring& enc) { return NotProtectedLine(enc, 0); }},
        TOutcomeCase{"Type27",
                     {L"--type", L"27"},
                     true,
                     true,
                     false,
                     [](const std::wstring& enc) { return NotProtectedLine(enc, 27); }},
        TOutcomeCase{
            "NoLibrary", {}, false, true, false, [](const std::wstring& enc) { return NotProtectedLine(enc, -1); }},
        TOutcomeCase{"EmptyHeader",
                     {L"--header", L""},
                     true,
                     true,
                     false,
                     [](const std::wstring& enc) { return NoHeaderLine(enc); }},
        TOutcomeCase{"SeventeenFields",
                     {L"--fields", L"17"},
                     true,
                     true,
                     false,
                     [](const std::wstring&) { return std::wstring(NoCpidLine); }},
        TOutcomeCase{
            "NoPackagerFolder", {}, true, false, false, [](const std::wstring&) { return std::wstring(NoFsDirLine); }},
        TOutcomeCase{"WrongCpid",
                     {L"--header", WrongCpidHeader},
                     true,
                     true,
                     false,
                     [](const std::wstring&) { return OneShotFailedLine(1002); }},
        // The one-shot run sets no overwrite flag, so an existing target stays.
        TOutcomeCase{
            "TargetExists", {}, true, true, true, [](const std::wstring&) { return OneShotFailedLine(1004); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------- one-shot answers as exit codes

struct TAnswerCase {
    const char* name;
    DWORD exitCode;
    // Prepares the stage; the arguments to start Dvardek with.
    std::function<std::vector<std::wstring>(const TStage& box)> start;
    TLibrary library = TLibrary::Standin;
    bool fsDir = true;
    bool lockSource = false;  // doc.fsd held open, sharing nothing, while Dvardek runs
};

void PrintTo(const TAnswerCase& c, std::ostream* os) { *os << c.name; }

class OneShotAnswerExit : public ::testing::TestWithParam<TAnswerCase> {};

// A one-shot start that asks for it ends with the answer a kind 3 request
// gets for the same run; the log holds the same lines as without it.
TEST_P(OneShotAnswerExit, EndsWithTheAnswer) {
    const TAnswerCase& c = GetParam();
    TStage box({.library = c.library, .fsDir = c.fsDir});
    const std::vector<std::wstring> args = c.start(box);
    const unique_hfile locked(c.lockSource ? ::CreateFileW((box / L"doc.fsd").c_str(), GENERIC_READ, 0, nullptr,
                                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                           : INVALID_HANDLE_VALUE);
    ASSERT_EQ(c.lockSource, static_cast<bool>(locked));
    EXPECT_EQ(box.Run(args), c.exitCode);
    EXPECT_FALSE(Exists(box.ParamPath())) << "the parameter file is consumed on read";
}

// A parameter file for enc to doc.txt with "ExitCode" as given; its arguments.
std::vector<std::wstring> AnswerParam(const TStage& box, const std::wstring& enc, std::optional<json> exitCode = true,
                                      const std::function<void(json&)>& change = {}) {
    json param = box.OneShotParam(enc, box / L"doc.txt");
    if (exitCode) param["ExitCode"] = *exitCode;
    if (change) change(param);
    box.WriteParam(param);
    return {};
}

std::vector<std::wstring> Protected(const TStage& box, const std::vector<std::wstring>& pack = {}) {
    return AnswerParam(box, box.Protect(L"doc.fsd", Plain, pack));
}

std::vector<std::wstring> CommandLineRun(const TStage& box, const std::wstring& code, const std::wstring& exitSwitch) {
    return {L"/c", code, L"/s", box.Protect(L"doc.fsd", Plain), L"/d", box / L"doc.txt", exitSwitch};
}

// The rows that stand for the table in the emulated PC: each way to ask
// (the rows of switches are named so that the filter of command-line cases
// keeps them there), each side of the library's binding (a decryption, a
// type, a contained fault), and what a start that does not ask ends with.
INSTANTIATE_TEST_SUITE_P(
    Representative, OneShotAnswerExit,
    ::testing::Values(
        TAnswerCase{"KeyDecrypted", 10, [](const TStage& b) { return Protected(b); }},
        TAnswerCase{"KeyPlainFile", 20,
                    [](const TStage& b) {
                        WriteBytes(b / L"plain.txt", Plain);
                        return AnswerParam(b, b / L"plain.txt");
                    }},
        TAnswerCase{"KeyLibraryFault", 40, [](const TStage& b) { return Protected(b, {L"--fault", L"av-extract"}); }},
        TAnswerCase{"NotAskedLibraryFault", 3,
                    [](const TStage& b) {
                        return AnswerParam(b, b.Protect(L"doc.fsd", Plain, {L"--fault", L"av-extract"}), std::nullopt);
                    }},
        TAnswerCase{"SwitchWithParameterFile", 21,
                    [](const TStage& b) {
                        AnswerParam(b, b / L"absent.fsd", std::nullopt);
                        return std::vector<std::wstring>{L"/e"};
                    }},
        TAnswerCase{"SwitchesDecrypted", 10, [](const TStage& b) { return CommandLineRun(b, Code, L"/e"); }},
        TAnswerCase{"SwitchesDashForm", 10, [](const TStage& b) { return CommandLineRun(b, Code, L"-E"); }},
        TAnswerCase{"SwitchesCodeRefused", 50,
                    [](const TStage& b) { return CommandLineRun(b, L"$739048K6", L"/e"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every other answer a one-shot run can end with, and the starts whose exit
// code stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, OneShotAnswerExit,
    ::testing::Values(
        TAnswerCase{"Type27", 32, [](const TStage& b) { return Protected(b, {L"--type", L"27"}); }},
        TAnswerCase{"NoLibrary", 30, [](const TStage& b) { return Protected(b); }, TLibrary::None},
        TAnswerCase{"SourceUnreadable", 31, [](const TStage& b) { return Protected(b); }, TLibrary::Standin, true,
                    true},
        TAnswerCase{"EmptyHeader", 33, [](const TStage& b) { return Protected(b, {L"--header", L""}); }},
        TAnswerCase{"SeventeenFields", 33, [](const TStage& b) { return Protected(b, {L"--fields", L"17"}); }},
        TAnswerCase{"NoPackagerFolder", 34, [](const TStage& b) { return Protected(b); }, TLibrary::Standin, false},
        TAnswerCase{"WrongCpid", 35, [](const TStage& b) { return Protected(b, {L"--header", WrongCpidHeader}); }},
        TAnswerCase{"TargetExists", 35,
                    [](const TStage& b) {
                        WriteBytes(b / L"doc.txt", "keep");
                        return Protected(b);
                    }},
        TAnswerCase{"TargetIsFolder", 23,
                    [](const TStage& b) {
                        return AnswerParam(b, b.Protect(L"doc.fsd", Plain), true,
                                           [&](json& p) { p["DecPath"] = WideToUtf8(b.MakeFolder(L"out")); });
                    }},
        TAnswerCase{"SourceHoldsNul", 22,
                    [](const TStage& b) {
                        return AnswerParam(b, b.Protect(L"doc.fsd", Plain), true, [&](json& p) {
                            p["EncPath"] = WideToUtf8(b / L"doc.fsd") + std::string(1, '\0') + ".txt";
                        });
                    }},
        TAnswerCase{"SourceMissing", 21, [](const TStage& b) { return AnswerParam(b, b / L"absent.fsd"); }},
        TAnswerCase{"NoEncPath", 51,
                    [](const TStage& b) { return AnswerParam(b, L"", true, [](json& p) { p.erase("EncPath"); }); }},
        TAnswerCase{"NoJsonObject", 51,
                    [](const TStage& b) {
                        WriteBytes(b.ParamPath(), "[1, 2]");
                        return std::vector<std::wstring>{L"/e"};
                    }},
        TAnswerCase{"SwitchesNoSource", 51,
                    [](const TStage& b) {
                        return std::vector<std::wstring>{L"/c", Code, L"/d", b / L"doc.txt", L"/e"};
                    }},
        TAnswerCase{"KeyFalse", 0,
                    [](const TStage& b) {
                        return AnswerParam(b, b.Protect(L"doc.fsd", Plain, {L"--type", L"27"}), false);
                    }},
        TAnswerCase{"KeyAsText", 0,
                    [](const TStage& b) {
                        return AnswerParam(b, b.Protect(L"doc.fsd", Plain, {L"--type", L"27"}), json("true"));
                    }},
        TAnswerCase{"SwitchesNotAsked", 0, [](const TStage& b) { return CommandLineRun(b, L"wrong", L"/x"); }},
        // A resident start keeps its own exit codes: one without an owner
        // mutex ends with 0, asked or not.
        TAnswerCase{"ResidentStart", 0,
                    [](const TStage& b) {
                        json param = b.ResidentParam(L"");
                        param["ExitCode"] = true;
                        b.WriteParam(param);
                        return std::vector<std::wstring>{L"/e"};
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- packager folder

TEST(OneShot, PackagerFolderFromParameterFileOrConf) {
    struct TCase {
        const char* name;
        bool besideExe;        // "fsdinitg" beside the executable
        bool conf;             // "conf\fsdinitg"
        const wchar_t* fsDir;  // FsDir of the parameter file, relative to the sandbox; null: none
        bool decrypted;
    };
    const TCase cases[] = {
        {"conf folder when fsdinitg is missing", false, true, nullptr, true},
        {"FsDir naming another folder", false, false, L"other", true},
        {"FsDir naming a missing folder keeps the default", false, false, L"missing", false},
        {"FsDir naming a missing folder keeps fsdinitg", true, false, L"missing", true},
        {"neither folder", false, false, nullptr, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStage box({.fsDir = c.besideExe});
        if (c.conf) box.MakeFolder(L"conf\\fsdinitg");
        box.MakeFolder(L"other");
        const std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
        json param = box.OneShotParam(enc, dec);
        if (c.fsDir) param["FsDir"] = WideToUtf8(box / c.fsDir);
        box.WriteParam(param);
        EXPECT_EQ(box.Run({}), 0u);
        EXPECT_EQ(U8Lines(box.LogLines()), U8Lines({StartLine(enc, dec), c.decrypted ? std::wstring(OneShotDoneLine)
                                                                                     : std::wstring(NoFsDirLine)}));
        EXPECT_EQ(ReadBytes(dec), c.decrypted ? Plain : "<missing>");
    }
}

// ------------------------------------- values the library or the platform cannot take

// A path the library cannot take exactly is refused by name; a value holding
// NUL never reaches a Win32 call cut short; a line end in a value never makes
// a second line. Without a trace log the lines go to the debugger output.
TEST(OneShot, ValuesThatCannotBeTakenAsTheyAre) {
    const std::wstring nul(L"\0", 1);
    const std::wstring forged = L"\r\n[2024-01-01 00:00:00] 파수DRM 복호화 성공";
    const std::wstring forgedLogged = L"\\r\\n[2024-01-01 00:00:00] 파수DRM 복호화 성공";
    const std::wstring cannotUse = L"매개변수 파일의 값을 사용할 수 없습니다. ";
    struct TCase {
        const char* name;
        // Changes the parameter file; gives the lines expected, in the log or, without one, at the debugger.
        std::function<std::vector<std::wstring>(const TStage& box, json& param, std::wstring& enc,
                                                std::wstring& dec)>
            prepare;
        bool decrypted;
        bool logKept = false;  // no trace log: the file at the log's path stays as it was
    };
    const TCase cases[] = {
        {"source with WON SIGNs",
         [&](const TStage& box, json& param, std::wstring& enc, std::wstring& dec) {
             (void)box.Protect(L"secret.fsd", "another document", {L"--key", L"OTHER-KEY"});
             enc = box.Protect(L"x\u20A9..\u20A9secret.fsd", Plain);
             param["EncPath"] = WideToUtf8(enc);
             return std::vector{StartLine(enc, dec), std::wstring(OneShotDoneLine)};
         },
         true},
        // Plainly converted: "x\..\..\copy.bin", beside the sandbox; under
        // staged names, written where it names.
        {"target name with WON SIGNs",
         [&](const TStage& box, json& param, std::wstring& enc, std::wstring& dec) {
             dec = box / L"x\u20A9..\u20A9..\u20A9copy.bin";
             param["DecPath"] = WideToUtf8(dec);
             return std::vector{StartLine(enc, dec), std::wstring(OneShotDoneLine)};
         },
         true},
        // Cut at its NUL, the source would name the existing document.
        {"source with NUL",
         [&](const TStage&, json& param, std::wstring& enc, std::wstring&) {
             param["EncPath"] = WideToUtf8(enc + nul + L".txt");
             return std::vector{PathRefusedLine(enc + L"\\x00.txt")};
         },
         false},
        {"packager folder with NUL",
         [&](const TStage& box, json& param, std::wstring& enc, std::wstring& dec) {
             param["FsDir"] = WideToUtf8(box / L"fsdinitg" + nul + L"x");
             return std::vector{StartLine(enc, dec), PathRefusedLine(box / L"fsdinitg\\x00x")};
         },
         false},
        // The forged time's colons make it a stream's name: refused before
        // the library, in a line of its own still.
        {"target with a forged line",
         [&](const TStage& box, json& param, std::wstring& enc, std::wstring& dec) {
             dec = box / L"doc.txt";
             param["DecPath"] = WideToUtf8(dec + forged);
             return std::vector{StartLine(enc, dec + forgedLogged), PathRefusedLine(dec + forgedLogged)};
         },
         false},
        // No log then, and the file the cut path names is not deleted.
        {"trace path with NUL",
         [&](const TStage& box, json& param, std::wstring& enc, std::wstring& dec) {
             WriteBytes(box.LogPath(), "kept\r\n");
             param["TracePath"] = WideToUtf8(box.LogPath() + nul + L".txt");
             return std::vector{cannotUse + L"TracePath=" + box.LogPath() + L"\\x00.txt", StartLine(enc, dec),
                                std::wstring(OneShotDoneLine)};
         },
         true, true},
        // Resident mode without a usable mutex name ends at once.
        {"owner mutex name with NUL",
         [&](const TStage&, json& param, std::wstring&, std::wstring&) {
             param["Type"] = 1;
             param["OwnerX"] = WideToUtf8(L"Local\\dvk-owner" + nul + L"x");
             return std::vector{cannotUse + L"OwnerX=Local\\dvk-owner\\x00x"};
         },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStage box;
        std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
        json param = box.OneShotParam(enc, dec);
        const std::vector<std::wstring> expected = c.prepare(box, param, enc, dec);
        box.WriteParam(param);

        const auto run = box.RunDebug({});
        EXPECT_EQ(run.exitCode, 0u);
        // Wine hands a debugger the ANSI form of a line (a WON SIGN arrives as
        // a backslash), so the debugger is read only where there is no log.
        if (c.logKept) {
            EXPECT_EQ(ReadBytes(box.LogPath()), "kept\r\n");
            EXPECT_EQ(U8Lines(run.messages), U8Lines(expected));
        } else {
            EXPECT_EQ(U8Lines(box.LogLines()), U8Lines(expected));
        }
        EXPECT_EQ(ReadBytes(dec), c.decrypted ? Plain : "<missing>");
        EXPECT_FALSE(Exists(box / L"..\\copy.bin"));
    }
}

// ------------------------------------------------------------- trace log

TEST(OneShot, TraceLogOptions) {
    struct TCase {
        const char* name;
        std::optional<bool> trace;
        const wchar_t* tracePath;  // relative to the sandbox; empty: ""
        const wchar_t* oldFile;    // a file there before the run
        bool oldFileDeleted;
        const wchar_t* logFile;  // where the lines go; null: nowhere
    };
    const TCase cases[] = {
        {"old log replaced", true, L"trace.log", L"trace.log", true, L"trace.log"},
        {"Trace false leaves the path alone", false, L"trace.log", L"trace.log", false, nullptr},
        {"Trace missing leaves the path alone", std::nullopt, L"trace.log", L"trace.log", false, nullptr},
        {"TracePath empty", true, L"", nullptr, false, nullptr},
        {"other extension: that file deleted, lines in .log", true, L"run.txt", L"run.txt", true, L"run.log"},
        {"upper-case LOG kept", true, L"run.LOG", L"run.LOG", true, L"run.LOG"},
        {"missing folders are made", true, L"logs\\sub\\run.log", nullptr, false, L"logs\\sub\\run.log"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStage box;
        const std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
        if (c.oldFile) WriteBytes(box / c.oldFile, "old\r\n");
        json param{{"EncPath", WideToUtf8(enc)}, {"DecPath", WideToUtf8(dec)}};
        if (c.trace) param["Trace"] = *c.trace;
        param["TracePath"] = *c.tracePath ? WideToUtf8(box / c.tracePath) : "";
        box.WriteParam(param);

        EXPECT_EQ(box.Run({}), 0u);
        EXPECT_EQ(ReadBytes(dec), Plain);
        if (c.oldFile && !c.logFile) {
            EXPECT_EQ(ReadBytes(box / c.oldFile), c.oldFileDeleted ? "<missing>" : "old\r\n");
        }
        if (c.oldFile && c.logFile && std::wstring(c.oldFile) != c.logFile) {
            EXPECT_FALSE(Exists(box / c.oldFile));
        }
        if (c.logFile) {
            EXPECT_EQ(U8Lines(ReadLogLines(box / c.logFile)), U8Lines({StartLine(enc, dec), OneShotDoneLine}));
        }
    }
}

// ------------------------------------------- a parameter file that is no object

// Read and consumed, then refused with one line at the debugger (no trace
// log is open); nothing is decrypted, even when the text names a source.
TEST(OneShot, ParameterFileThatIsNoJsonObject) {
    struct TCase {
        const char* name;
        std::string text;
    };
    for (const TCase& c : {TCase{"empty", ""}, TCase{"not JSON", "not json"},
                           TCase{"truncated object", "{\"EncPath\":\"<enc>\",\"DecPath\":\"<dec>\""},
                           TCase{"array", "[\"<enc>\",\"<dec>\"]"}, TCase{"string", "\"<enc>\""}, TCase{"number", "1"},
                           TCase{"null", "null"}}) {
        SCOPED_TRACE(c.name);
        TStage box;
        const std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
        std::string text = c.text;
        auto put = [&](const std::string& key, const std::wstring& value) {
            std::string v = json(WideToUtf8(value)).dump();
            v = v.substr(1, v.size() - 2);
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), v);
        };
        put("<enc>", enc);
        put("<dec>", dec);
        WriteBytes(box.ParamPath(), text);
        const auto run = box.RunDebug({L"/c", Code, L"/s", enc, L"/d", dec});
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_FALSE(Exists(box.ParamPath()));
        EXPECT_FALSE(Exists(dec)) << "neither the file nor the switches decrypt";
        EXPECT_EQ(U8Lines(run.messages), U8Lines({NotJsonObjectLine(box.ParamPath())}));
    }
}

// ------------------------------------------------ which parameter file counts

// Placeholders in the arguments: P the file named by "/p", DOC the
// document, DECP / DECC the targets of the "/p" file and of the switches,
// FOLDER an existing folder, NONE a missing file.
struct TChoiceCase {
    const char* name;
    std::vector<std::wstring> args;
    bool pFile;             // the file P exists (it decrypts to DECP)
    bool lockP;             // P is held open for writing during the run
    const char* decrypted;  // "default" (#fsd.dat, to DECD), "p", "switches" or "none"
};

class ParamFileChoice : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(ParamFileChoice, OnlyTheChosenSourceIsReadAndConsumed) {
    const TChoiceCase& c = GetParam();
    TStage box;
    const std::wstring doc = box.Protect(L"doc.fsd", Plain);
    const std::wstring p = box / L"param.json", decD = box / L"d.txt", decP = box / L"p.txt", decC = box / L"c.txt";
    box.MakeFolder(L"folder");
    box.WriteParam(box.OneShotParam(doc, decD));
    const std::string defaultText = ReadBytes(box.ParamPath());
    if (c.pFile) box.WriteParam(box.OneShotParam(doc, decP), p);
    std::vector<std::wstring> args;
    for (const std::wstring& a : c.args) {
        args.push_back(a == L"P"        ? p
                       : a == L"DOC"    ? doc
                       : a == L"DECC"   ? decC
                       : a == L"FOLDER" ? box / L"folder"
                       : a == L"NONE"   ? box / L"none.json"
                                        : a);
    }
    unique_hfile lock;
    if (c.lockP) {
        lock.reset(::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(lock);
    }

    EXPECT_EQ(box.Run(args), 0u);
    lock.reset();

    const std::string which = c.decrypted;
    EXPECT_EQ(ReadBytes(decD), which == "default" ? Plain : "<missing>");
    EXPECT_EQ(ReadBytes(decP), which == "p" ? Plain : "<missing>");
    EXPECT_EQ(ReadBytes(decC), which == "switches" ? Plain : "<missing>");
    EXPECT_EQ(ReadBytes(box.ParamPath()), which == "default" ? "<missing>" : defaultText)
        << "#fsd.dat is consumed only when it is the file read";
    if (c.pFile) {
        EXPECT_EQ(Exists(p), which != "p") << "the named file is consumed only when it is read";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ParamFileChoice,
    ::testing::Values(
        TChoiceCase{"NoSwitches", {}, false, false, "default"},
        TChoiceCase{"PNamesMissingFile", {L"/p", L"NONE"}, false, false, "default"},
        TChoiceCase{"PNamesFolder", {L"/p", L"FOLDER"}, false, false, "default"},
        TChoiceCase{"PIsLastArgument", {L"/p"}, false, false, "default"},
        TChoiceCase{"PReadable", {L"/p", L"P"}, true, false, "p"},
        TChoiceCase{"UpperCaseP", {L"/P", L"P"}, true, false, "p"},
        TChoiceCase{"DashP", {L"-p", L"P"}, true, false, "p"},
        TChoiceCase{"DashPWhenSlashPIsLast", {L"-p", L"P", L"/p"}, true, false, "p"},
        TChoiceCase{"SlashPBeforeDashP", {L"/p", L"P", L"-p", L"NONE"}, true, false, "p"},
        TChoiceCase{
            "PReadableWinsOverSwitches", {L"/p", L"P", L"/c", Code, L"/s", L"DOC", L"/d", L"DECC"}, true, false, "p"},
        TChoiceCase{"DefaultWinsOverSwitches", {L"/c", Code, L"/s", L"DOC", L"/d", L"DECC"}, false, false, "default"},
        TChoiceCase{"PLockedTriesSwitchesNotDefault",
                    {L"/p", L"P", L"/c", Code, L"/s", L"DOC", L"/d", L"DECC"},
                    true,
                    true,
                    "switches"},
        TChoiceCase{"PLockedWithoutSwitches", {L"/p", L"P"}, true, true, "none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParamFile, NamedFileWithBlanksAndHangulInItsPath) {
    TStage box;
    box.MakeFolder(L"매개 변수");
    const std::wstring doc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
    const std::wstring p = box / L"매개 변수\\매개 변수 파일.json";
    box.WriteParam(box.OneShotParam(doc, dec), p);
    EXPECT_EQ(box.Run({L"/p", p}), 0u);
    EXPECT_FALSE(Exists(p));
    EXPECT_EQ(ReadBytes(dec), Plain);
}

// A parameter file that cannot be deleted would be obeyed by every later
// start: it is not obeyed at all; the run goes on as without one (here with
// nothing to do), and the file stays.
TEST(ParamFile, ReadOnlyFileIsNotObeyedAndStays) {
    TStage box;
    const std::wstring doc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
    box.WriteParam(box.OneShotParam(doc, dec));
    ASSERT_TRUE(::SetFileAttributesW(box.ParamPath().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(box.Run({}), 0u);
    EXPECT_FALSE(Exists(dec));
    EXPECT_FALSE(Exists(box.LogPath())) << "its trace log was not opened either";
    EXPECT_TRUE(Exists(box.ParamPath()));
    ::SetFileAttributesW(box.ParamPath().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---------------------------------------------------- command-line decryption

struct TSwitchCase {
    const char* name;
    std::vector<std::wstring> args;  // DOC and DEC stand for the paths
    bool decrypted;
    const char* accessCode = nullptr;  // AccessCode in Dvardek.ini; null: no settings file
};

class CommandLine : public ::testing::TestWithParam<TSwitchCase> {};

// Without a parameter file: decrypted only with the exact access code, with
// the start and outcome lines at the debugger; refused silently otherwise.
TEST_P(CommandLine, AccessCodeDecidesSilently) {
    const TSwitchCase& c = GetParam();
    TStage box;
    if (c.accessCode) WriteBytes(box / L"Dvardek.ini", std::string("[Dvardek]\r\nAccessCode=") + c.accessCode + "\r\n");
    // Blanks and Hangul in the paths: each stays one argument.
    const std::wstring doc = box.Protect(L"보호된 문서 1.fsd", Plain), dec = box / L"복호 결과 1.txt";
    std::vector<std::wstring> args;
    for (const std::wstring& a : c.args) args.push_back(a == L"DOC" ? doc : a == L"DEC" ? dec : a);

    const auto run = box.RunDebug(args);
    EXPECT_EQ(run.exitCode, 0u);
    if (c.decrypted) {
        EXPECT_EQ(ReadBytes(dec), Plain);
        EXPECT_EQ(U8Lines(run.messages), U8Lines({StartLine(doc, dec), OneShotDoneLine}));
    } else {
        EXPECT_FALSE(Exists(dec));
        EXPECT_TRUE(run.messages.empty()) << testing::PrintToString(U8Lines(run.messages));
    }
    EXPECT_FALSE(Exists(box.LogPath()));
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLine,
    ::testing::Values(
        TSwitchCase{"RightCode", {L"/c", Code, L"/s", L"DOC", L"/d", L"DEC"}, true},
        TSwitchCase{"UpperCaseSwitches", {L"/C", Code, L"/S", L"DOC", L"/D", L"DEC"}, true},
        TSwitchCase{"DashForms", {L"-c", Code, L"-s", L"DOC", L"-d", L"DEC"}, true},
        TSwitchCase{"NoCode", {L"/s", L"DOC", L"/d", L"DEC"}, false},
        TSwitchCase{"WrongCode", {L"/c", L"$739048K6", L"/s", L"DOC", L"/d", L"DEC"}, false},
        TSwitchCase{"CodeInOtherCase", {L"/c", L"$739048k5", L"/s", L"DOC", L"/d", L"DEC"}, false},
        TSwitchCase{"CodeWithTrailingBlank", {L"/c", L"$739048K5 ", L"/s", L"DOC", L"/d", L"DEC"}, false},
        TSwitchCase{"CodePrefixOnly", {L"/c", L"$739048K", L"/s", L"DOC", L"/d", L"DEC"}, false},
        TSwitchCase{"DashCIgnoredWhenSlashCGiven", {L"/c", L"wrong", L"-c", Code, L"/s", L"DOC", L"/d", L"DEC"}, false},
        TSwitchCase{"DashCReadWhenSlashCIsLast", {L"-c", Code, L"/s", L"DOC", L"/d", L"DEC", L"/c"}, true},
        TSwitchCase{"SourceMissing", {L"/c", Code, L"/s", L"none.fsd", L"/d", L"DEC"}, false},
        TSwitchCase{"SettingsCode", {L"/c", L"Other#1", L"/s", L"DOC", L"/d", L"DEC"}, true, "Other#1"},
        TSwitchCase{"DefaultCodeRefusedWhenSettingsCodeDiffers",
                    {L"/c", Code, L"/s", L"DOC", L"/d", L"DEC"},
                    false,
                    "Other#1"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty configured code switches command-line decryption off: it must
// never match the empty value of a missing "/c".
TEST(CommandLineSettings, EmptyConfiguredCodeRefusesEverything) {
    TStage box;
    WriteBytes(box / L"Dvardek.ini", "[Dvardek]\r\nAccessCode=\r\n");
    const std::wstring doc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
    for (const auto& args : {std::vector<std::wstring>{L"/s", doc, L"/d", dec},
                             std::vector<std::wstring>{L"/c", L"", L"/s", doc, L"/d", dec}}) {
        EXPECT_EQ(box.Run(args), 0u);
        EXPECT_FALSE(Exists(dec)) << "decrypted without an access code";
        ::DeleteFileW(dec.c_str());
    }
}

}  // namespace
