// One-shot runs of Dvardek against bad files: a parameter file too large to
// read, one with bytes that are not UTF-8, one that another process holds open for
// writing, a folder in its place; a trace log that cannot be created; a
// destination whose folder does not exist. Each run must end by itself with
// exit code 0, and every file that existed before must still be there,
// unchanged, unless the run consumes it (a parameter file that was read).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"
#include "tools/owner/client/OwnerProcess.h"

namespace {

constexpr size_t kReadLimit = 16u * 1024u * 1024u;
const std::string kPlain = "bad files plain text\r\n";

std::string JsonPath(const std::wstring& path) {
    std::string out;
    for (char c : WideToUtf8(path)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// A one-shot parameter file's text, with the bytes of extra before its end.
std::string OneShotParam(const std::wstring& enc, const std::wstring& dec, const std::string& extra = "",
                         const std::wstring& tracePath = L"") {
    std::string text = "{\"Type\":0,\"EncPath\":\"" + JsonPath(enc) + "\",\"DecPath\":\"" + JsonPath(dec) + extra + "\"";
    if (!tracePath.empty()) text += ",\"Trace\":true,\"TracePath\":\"" + JsonPath(tracePath) + "\"";
    return text + "}";
}

std::vector<std::wstring> CommandLineDecryption(const std::wstring& enc, const std::wstring& dec) {
    return {L"/c", kAccessCode, L"/s", enc, L"/d", dec};
}

// A run of command-line decryption under the debugger, with a parameter
// file of this text in place (which must win over the switches); before:
// the folder as it was, without the parameter file.
struct TParamRun {
    TDebugRun run;
    std::map<std::wstring, std::string> before;
};

TParamRun RunWithParameterFile(const TStage& stage, const std::string& text, const std::wstring& good) {
    TParamRun r;
    EXPECT_TRUE(WriteBytes(stage.ParamPath(), text));
    r.before = Snapshot(stage.Dir());
    r.before.erase(L"#fsd.dat");
    r.run = RunUnderDebugger(
        owner::BuildCommandLine(stage.Exe(), CommandLineDecryption(good, stage / L"by-command.txt")));
    EXPECT_TRUE(r.run.started);
    EXPECT_EQ(r.run.exitCode, 0u);
    return r;
}

class BadFiles : public testing::Test {
protected:
    void SetUp() override { good = stage.MakeDocument(L"good", kPlain); }

    std::optional<DWORD> Run(const std::vector<std::wstring>& args = {}) const {
        // A dialog would keep the process waiting: ending by itself is the proof there is none.
        return RunProgram(stage.Exe(), args, 30000);
    }

    TStage stage;
    std::wstring good;
};

}  // namespace

// Above the read limit the file is not read: it stays, and the switches of
// command-line decryption are used. At the limit it is read and consumed.
TEST_F(BadFiles, ParameterFileAboveTheReadLimitStaysAndTheCommandLineDecrypts) {
    const std::wstring byParam = stage / L"by-param.txt", byCommand = stage / L"by-command.txt";
    std::string text = OneShotParam(good, byParam);
    text.resize(kReadLimit + 1, ' ');
    ASSERT_TRUE(WriteBytes(stage.ParamPath(), text));

    EXPECT_EQ(Run(CommandLineDecryption(good, byCommand)), std::optional<DWORD>(0));
    EXPECT_EQ(FileSize(stage.ParamPath()), kReadLimit + 1) << "the unread parameter file must stay as it was";
    EXPECT_FALSE(FileExists(byParam));
    EXPECT_EQ(ReadBytes(byCommand), kPlain);
}

TEST_F(BadFiles, ParameterFileAtTheReadLimitIsReadAndConsumed) {
    const std::wstring byParam = stage / L"by-param.txt", byCommand = stage / L"by-command.txt";
    std::string text = OneShotParam(good, byParam);
    text.resize(kReadLimit, ' ');
    ASSERT_TRUE(WriteBytes(stage.ParamPath(), text));

    EXPECT_EQ(Run(CommandLineDecryption(good, byCommand)), std::optional<DWORD>(0));
    EXPECT_FALSE(FileExists(stage.ParamPath()));
    EXPECT_EQ(ReadBytes(byParam), kPlain);
    EXPECT_FALSE(FileExists(byCommand));
}

// Read, but no object comes out of it: consumed, one line, nothing
// decrypted, and the command line is not used either, because a parameter
// file was read.
struct TUnreadableCase {
    const char* name;
    std::string (*text)(const std::wstring& enc, const std::wstring& dec);
};

const TUnreadableCase kUnreadable[] = {
    {"Utf16WithByteOrderMark",
     [](const std::wstring& e, const std::wstring& d) {
         const std::wstring text = Utf8ToWide(OneShotParam(e, d));
         return "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
     }},
    {"Empty", [](const std::wstring&, const std::wstring&) { return std::string(); }},
    {"DeeplyNestedArrays",
     [](const std::wstring&, const std::wstring&) { return std::string(300000, '[') + std::string(300000, ']'); }},
    {"DeeplyNestedUnclosed", [](const std::wstring&, const std::wstring&) { return std::string(300000, '['); }},
    {"TruncatedObject",
     [](const std::wstring& e, const std::wstring& d) {
         const std::string text = OneShotParam(e, d);
         return text.substr(0, text.size() - 1);
     }},
};

class UnreadableParameterFile : public testing::TestWithParam<TUnreadableCase> {};

TEST_P(UnreadableParameterFile, IsConsumedWithOneLine) {
    TStage stage;
    const std::wstring good = stage.MakeDocument(L"good", kPlain);
    const auto [run, before] = RunWithParameterFile(stage, GetParam().text(good, stage / L"by-param.txt"), good);
    EXPECT_EQ(Snapshot(stage.Dir()), before) << "only the parameter file may go";
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(Contains(run.lines[0], L"매개변수 파일이 JSON 객체가 아닙니다.")) << WideToUtf8(run.lines[0]);
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableParameterFile, testing::ValuesIn(kUnreadable),
                         [](const testing::TestParamInfo<TUnreadableCase>& info) { return std::string(info.param.name); });

// Bytes that are not UTF-8 read as U+FFFD: they cost only the value they
// stand in. The file is consumed and the command line is not used.
TEST_F(BadFiles, StrayBytesCostOnlyTheirOwnValue) {
    struct TCase {
        const char* name;
        bool inTarget;  // in DecPath; else in a key Dvardek does not read
    };
    for (const TCase& c : {TCase{"in an unread key", false}, TCase{"in the destination", true}}) {
        SCOPED_TRACE(c.name);
        const std::wstring byParam = stage / L"by-param.txt";
        const std::string stray = "\xFF\xFE\xC3\x28";
        std::string text = OneShotParam(good, byParam, c.inTarget ? stray : "");
        if (!c.inTarget) text.insert(1, "\"Note\":\"" + stray + "\",");
        const auto [run, before] = RunWithParameterFile(stage, text, good);
        auto after = Snapshot(stage.Dir());
        // In the destination, the stray bytes' U+FFFD stay in its name: the
        // code page lacks them, and staged names stand in for the library.
        const std::wstring written = c.inTarget ? L"by-param.txt\uFFFD\uFFFD\uFFFD(" : L"by-param.txt";
        EXPECT_EQ(after[written], kPlain);
        after.erase(written);
        EXPECT_EQ(after, before) << "the parameter file goes; nothing else is made or removed";
        // The start line, then the success.
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_TRUE(Contains(run.lines[0], L"파수DRM 복호화 시작. EncPath=" + good)) << WideToUtf8(run.lines[0]);
        EXPECT_TRUE(Contains(run.lines[1], L"파수DRM 복호화 성공")) << WideToUtf8(run.lines[1]);
        ::DeleteFileW((stage / written).c_str());
    }
}

// Another process holds the file open for writing: it cannot be read, so it
// stays, untouched, and the switches of command-line decryption are used.
TEST_F(BadFiles, ParameterFileLockedByAWriterStays) {
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
        SCOPED_TRACE("writer's share mode " + std::to_string(share));
        const std::wstring byParam = stage / L"by-param.txt", byCommand = stage / L"by-command.txt";
        const std::string text = OneShotParam(good, byParam);
        ASSERT_TRUE(WriteBytes(stage.ParamPath(), text));
        {
            unique_hfile writer(::CreateFileW(stage.ParamPath().c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(writer);
            EXPECT_EQ(Run(CommandLineDecryption(good, byCommand)), std::optional<DWORD>(0));
        }
        EXPECT_EQ(ReadBytes(stage.ParamPath()), text);
        EXPECT_FALSE(FileExists(byParam));
        EXPECT_EQ(ReadBytes(byCommand), kPlain);
        ::DeleteFileW(byCommand.c_str());
        ::DeleteFileW(stage.ParamPath().c_str());
    }
}

// A folder is not a parameter file: nothing is read or removed.
TEST_F(BadFiles, FolderNamedLikeTheParameterFileIsLeftAlone) {
    ASSERT_TRUE(::CreateDirectoryW(stage.ParamPath().c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(stage.ParamPath() + L"\\keep.txt", OneShotParam(good, stage / L"by-param.txt")));
    const auto before = Snapshot(stage.Dir());

    EXPECT_EQ(Run(), std::optional<DWORD>(0));
    EXPECT_EQ(Snapshot(stage.Dir()), before);

    const std::wstring byCommand = stage / L"by-command.txt";
    EXPECT_EQ(Run(CommandLineDecryption(good, byCommand)), std::optional<DWORD>(0));
    auto after = Snapshot(stage.Dir());
    EXPECT_EQ(after[L"by-command.txt"], kPlain);
    after.erase(L"by-command.txt");
    EXPECT_EQ(after, before);
}

// The trace log's folder would have to be made under a file: the log is
// lost, the decryption is not, and no dialog holds the process.
TEST_F(BadFiles, TraceLogThatCannotBeCreatedCostsNothingElse) {
    ASSERT_TRUE(WriteBytes(stage / L"blocker", "a file, not a folder"));
    const std::wstring target = stage / L"out.txt";
    ASSERT_TRUE(
        WriteBytes(stage.ParamPath(), OneShotParam(good, target, "", stage / L"blocker\\logs\\trace.log")));
    auto before = Snapshot(stage.Dir());
    before.erase(L"#fsd.dat");

    EXPECT_EQ(Run(), std::optional<DWORD>(0));
    auto after = Snapshot(stage.Dir());
    EXPECT_EQ(after[L"out.txt"], kPlain);
    after.erase(L"out.txt");
    EXPECT_EQ(after, before) << "the blocking file and everything else stay as they were";
}

// The extract fails for a destination folder that does not exist: one line
// with the library's code, and nothing is created, removed or changed.
TEST_F(BadFiles, DestinationInAMissingFolderFailsAndTouchesNothing) {
    const std::wstring target = stage / L"nowhere\\out.txt";
    ASSERT_TRUE(WriteBytes(stage.ParamPath(), OneShotParam(good, target, "", stage.LogPath())));
    auto before = Snapshot(stage.Dir());
    before.erase(L"#fsd.dat");

    EXPECT_EQ(Run(), std::optional<DWORD>(0));
    EXPECT_EQ(U8Lines(stage.LogLines()), U8Lines({StartLine(good, target), OneShotFailedLine(1005)}));
    auto after = Snapshot(stage.Dir());
    after.erase(L"trace.log");
    EXPECT_EQ(after, before) << "the source and every other file stay; no folder is made";
}

