// The process parameters in-process: which parameter file is read, that it
// is consumed, which keys count, and when the one-shot decryption runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "app/ProcessParam.h"
#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"
#include "tests/kit/TestKit.h"

namespace {

constexpr char Plain[] = "plain bytes \x01\x02 파수";

class ProcessParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceDirectories(tmp / L"fsdinitg");
        MakeDocument(tmp / L"doc.fsd", Plain);
    }

    // A parameter object as the process would make it, with this command line.
    std::unique_ptr<TProcessParam> Param(const std::wstring& args, TDvardekSettings settings = {}) {
        const std::wstring line = L"Dvardek.exe " + args;
        return std::make_unique<TProcessParam>([line] { return line; }, tmp.Path(), settings);
    }

    std::wstring WriteParam(const std::wstring& name, const std::string& json) {
        WriteBytes(tmp / name, json);
        return tmp / name;
    }

    std::string Json(const std::string& extra = "") {
        return "{\"EncPath\":\"" + WideToUtf8(Escaped(tmp / L"doc.fsd")) + "\",\"DecPath\":\"" +
               WideToUtf8(Escaped(tmp / L"out.bin")) + "\"" + extra + "}";
    }

    static std::wstring Escaped(const std::wstring& path) {
        std::wstring out;
        for (wchar_t c : path) {
            if (c == L'\\') out += L'\\';
            out += c;
        }
        return out;
    }

    bool Decrypted() const { return FileExists(tmp / L"out.bin") && ReadBytes(tmp / L"out.bin") == Plain; }

    TTempFolder tmp;
};

TEST_F(ProcessParamTest, ADefaultParameterFileIsReadConsumedAndDecrypted) {
    const std::wstring file = WriteParam(L"#fsd.dat", Json());
    auto param = Param(L"");
    EXPECT_EQ(ActiveProcessParam, param.get());
    EXPECT_FALSE(param->IsParamOK());
    EXPECT_FALSE(FileExists(file));
    EXPECT_TRUE(Decrypted());
    param.reset();
    EXPECT_EQ(ActiveProcessParam, nullptr);
}

TEST_F(ProcessParamTest, ANamedParameterFileLeavesTheDefaultOneAlone) {
    const std::wstring fallback = WriteParam(L"#fsd.dat", "{}");
    const std::wstring named = WriteParam(L"named.json", Json());
    EXPECT_FALSE(Param(L"/P \"" + named + L"\"")->IsParamOK());
    EXPECT_FALSE(FileExists(named));
    EXPECT_TRUE(FileExists(fallback));
    EXPECT_TRUE(Decrypted());
}

TEST_F(ProcessParamTest, AMissingNamedFileFallsBackToTheDefaultOne) {
    const std::wstring fallback = WriteParam(L"#fsd.dat", Json());
    EXPECT_FALSE(Param(L"-p \"" + (tmp / L"missing.json") + L"\"")->IsParamOK());
    EXPECT_FALSE(FileExists(fallback));
    EXPECT_TRUE(Decrypted());
}

TEST_F(ProcessParamTest, ANamedFileThatCannotBeReadTurnsToTheCommandLine) {
    const std::wstring fallback = WriteParam(L"#fsd.dat", "{}");
    const std::wstring locked = WriteParam(L"locked.json", "{}");
    HANDLE writer = ::CreateFileW(locked.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const bool ok = Param(L"/p \"" + locked + L"\" /c $739048K5 /s \"" + (tmp / L"doc.fsd") + L"\" /d \"" +
                          (tmp / L"out.bin") + L"\"")
                        ->IsParamOK();
    ::CloseHandle(writer);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(FileExists(locked));
    EXPECT_TRUE(FileExists(fallback));
    EXPECT_TRUE(Decrypted());
}

// A parameter file that cannot be deleted would be obeyed by every later
// start: it is not obeyed, and the run goes on as without one, the reason on
// the one line it can write (the trace log's path is in the file).
TEST_F(ProcessParamTest, AParameterFileThatCannotBeDeletedIsNotObeyed) {
    const std::wstring file = WriteParam(L"#fsd.dat", Json(",\"Type\":0"));
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::wstring log = tmp / L"lines.log";
    {
        TNvTrace lines(log, false);
        EXPECT_FALSE(Param(L"/c $739048K5 /s \"" + (tmp / L"doc.fsd") + L"\" /d \"" + (tmp / L"cmd.bin") + L"\"")
                         ->IsParamOK());
    }
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(tmp / L"out.bin")) << "the file's own run was obeyed";
    EXPECT_EQ(ReadBytes(tmp / L"cmd.bin"), Plain);
    const std::vector<std::wstring> lines = ReadLogLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(ParamNotTakenHead(file), 0), 0u) << WideToUtf8(lines[0]);
}

TEST_F(ProcessParamTest, AReadableParameterFileWinsOverTheSwitches) {
    WriteParam(L"#fsd.dat", "{\"Type\":0}");
    EXPECT_FALSE(Param(L"/c $739048K5 /s \"" + (tmp / L"doc.fsd") + L"\" /d \"" + (tmp / L"out.bin") + L"\"")
                     ->IsParamOK());
    EXPECT_FALSE(FileExists(tmp / L"out.bin"));
}

struct ResidentCase {
    const char* extra;
    bool resident;
    const wchar_t* owner;
};

class ResidentModeTable : public ProcessParamTest, public ::testing::WithParamInterface<ResidentCase> {};

TEST_P(ResidentModeTable, OnlyType1AsksForResidentMode) {
    WriteParam(L"#fsd.dat", Json(GetParam().extra));
    auto param = Param(L"");
    EXPECT_EQ(param->IsParamOK(), GetParam().resident);
    EXPECT_EQ(param->OwnerMtx(), GetParam().owner);
    EXPECT_EQ(Decrypted(), !GetParam().resident);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResidentModeTable,
                         ::testing::Values(ResidentCase{",\"Type\":1,\"OwnerX\":\"owner-1\"", true, L"owner-1"},
                                           ResidentCase{",\"Type\":1", true, L""},
                                           ResidentCase{",\"Type\":0,\"OwnerX\":\"x\"", false, L""},
                                           ResidentCase{",\"Type\":2", false, L""},
                                           ResidentCase{"", false, L""},
                                           ResidentCase{",\"Type\":\"1\"", false, L""}));

// A resident start with "RequestToken": a string of at least 16 characters
// becomes the token requests must carry; anything else ends the run, since
// ignoring it would open the window to every process.
TEST_F(ProcessParamTest, ARequestTokenIsTakenOrTheRunEnds) {
    struct TCase {
        const char* member;  // "" for none
        bool resident;
        std::optional<std::wstring> token;
    };
    const TCase cases[] = {
        {"", true, std::nullopt},
        {",\"RequestToken\":\"0123456789abcdef\"", true, L"0123456789abcdef"},
        {",\"RequestToken\":\"\xED\x8C\x8C\xEC\x88\x98 token of Hangul 16\"", true, L"파수 token of Hangul 16"},
        {",\"RequestToken\":\"0123456789abcde\"", false, std::nullopt},
        {",\"RequestToken\":\"\"", false, std::nullopt},
        {",\"RequestToken\":12345678901234567890", false, std::nullopt},
        {",\"RequestToken\":null", false, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.member);
        WriteParam(L"#fsd.dat", std::string("{\"Type\":1,\"OwnerX\":\"owner-1\"") + c.member + "}");
        auto param = Param(L"");
        EXPECT_EQ(param->IsParamOK(), c.resident);
        EXPECT_EQ(param->OwnerMtx(), c.resident ? L"owner-1" : L"");
        EXPECT_EQ(param->RequestToken(), c.token);
        EXPECT_FALSE(FileExists(tmp / L"#fsd.dat"));
    }
}

// One byte that is not UTF-8 costs only the value it stands in.
TEST_F(ProcessParamTest, AStrayByteInOneValueLeavesTheOtherKeys) {
    WriteParam(L"#fsd.dat", "{\"Note\":\"caf\xE9\",\"Type\":1,\"OwnerX\":\"owner-\xED\x8C\x8C\"}");
    auto param = Param(L"");
    EXPECT_TRUE(param->IsParamOK());
    EXPECT_EQ(param->OwnerMtx(), L"owner-파");

    // In the source path it makes a path the library cannot take: nothing runs.
    const std::string json = Json();
    const size_t doc = json.find("doc.fsd");
    param.reset();
    WriteParam(L"#fsd.dat", json.substr(0, doc) + "doc\xFF.fsd" + json.substr(doc + 7));
    EXPECT_FALSE(Param(L"")->IsParamOK());
    EXPECT_FALSE(FileExists(tmp / L"#fsd.dat"));
    EXPECT_FALSE(Decrypted());
}

struct AccessCase {
    const wchar_t* args;
    const wchar_t* configured;
    bool decrypts;
};

class AccessCodeTable : public ProcessParamTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessCodeTable, DecryptsOnlyWithTheExactConfiguredCode) {
    TDvardekSettings settings;
    if (GetParam().configured) settings.AccessCode = GetParam().configured;
    const std::wstring paths = L" /s \"" + (tmp / L"doc.fsd") + L"\" /d \"" + (tmp / L"out.bin") + L"\"";
    EXPECT_FALSE(Param(GetParam().args + paths, settings)->IsParamOK());
    EXPECT_EQ(Decrypted(), GetParam().decrypts);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessCodeTable,
                         ::testing::Values(AccessCase{L"/c $739048K5", nullptr, true},
                                           AccessCase{L"-C $739048K5", nullptr, true},
                                           AccessCase{L"/c $739048k5", nullptr, false},
                                           AccessCase{L"/c $739048K", nullptr, false},
                                           AccessCase{L"/c $739048K55", nullptr, false},
                                           AccessCase{L"", nullptr, false},
                                           AccessCase{L"/c wrong -c $739048K5", nullptr, false},
                                           AccessCase{L"/c other-code", L"other-code", true},
                                           AccessCase{L"/c $739048K5", L"other-code", false},
                                           AccessCase{L"", L"", false},
                                           AccessCase{L"/c \"\"", L"", false}));

TEST_F(ProcessParamTest, AParameterFileThatIsNoObjectIsConsumedAndNothingRuns) {
    for (const char* text : {"not json at all", "[1,2]", "\"text\""}) {
        const std::wstring file = WriteParam(L"#fsd.dat", text);
        EXPECT_FALSE(Param(L"/c $739048K5 /s \"" + (tmp / L"doc.fsd") + L"\" /d \"" + (tmp / L"out.bin") + L"\"")
                         ->IsParamOK());
        EXPECT_FALSE(FileExists(file)) << text;
        EXPECT_FALSE(FileExists(tmp / L"out.bin")) << text;
    }
}

TEST_F(ProcessParamTest, TheTraceLogIsOpenedOnlyWhenAskedForAndItsOldFileGoes) {
    const std::wstring oldLog = WriteParam(L"run.txt", "old");
    WriteParam(L"#fsd.dat", Json(",\"Trace\":false,\"TracePath\":\"" + WideToUtf8(Escaped(oldLog)) + "\""));
    (void)Param(L"")->IsParamOK();
    EXPECT_TRUE(FileExists(oldLog));
    EXPECT_FALSE(FileExists(tmp / L"run.log"));

    ::DeleteFileW((tmp / L"out.bin").c_str());
    WriteParam(L"#fsd.dat", Json(",\"Trace\":true,\"TracePath\":\"" + WideToUtf8(Escaped(oldLog)) + "\""));
    {
        auto param = Param(L"");
        (void)param->IsParamOK();
        EXPECT_NE(ActiveTrace, nullptr);
    }
    EXPECT_EQ(ActiveTrace, nullptr);  // freed with the parameters
    EXPECT_FALSE(FileExists(oldLog));  // the path as given is deleted; the log takes the .log name
    const std::vector<std::string> lines = ReadLines(tmp / L"run.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(22), "파수DRM 복호화 시작. EncPath=" + WideToUtf8(tmp / L"doc.fsd") +
                                       ", DecPath=" + WideToUtf8(tmp / L"out.bin"));
    EXPECT_EQ(lines[1].substr(22), "파수DRM 복호화 성공");
}

TEST_F(ProcessParamTest, FsDirReplacesThePackagerFolderOnlyWhenItExists) {
    ForceDirectories(tmp / L"other");
    WriteParam(L"#fsd.dat", "{\"Type\":1,\"FsDir\":\"" + WideToUtf8(Escaped(tmp / L"other")) + "\"}");
    auto param = Param(L"");
    EXPECT_EQ(param->FsDir(), tmp / L"fsdinitg");
    (void)param->IsParamOK();
    EXPECT_EQ(param->FsDir(), tmp / L"other");
    param.reset();

    WriteParam(L"#fsd.dat", "{\"Type\":1,\"FsDir\":\"" + WideToUtf8(Escaped(tmp / L"missing")) + "\"}");
    param = Param(L"");
    (void)param->IsParamOK();
    EXPECT_EQ(param->FsDir(), tmp / L"fsdinitg");
}

// Cut at its NUL each value below would name something that exists; none is
// tested or used that way.
TEST_F(ProcessParamTest, ValuesHoldingNulAreNeverCutShort) {
    ForceDirectories(tmp / L"other");
    const std::wstring oldLog = WriteParam(L"run.txt", "old");
    const std::string other = WideToUtf8(Escaped(tmp / L"other")) + "\\u0000x";
    const std::string log = WideToUtf8(Escaped(oldLog)) + "\\u0000.txt";
    const std::string doc = WideToUtf8(Escaped(tmp / L"doc.fsd")) + "\\u0000.txt";

    // The folder is kept as given: every decryption then refuses it by name.
    WriteParam(L"#fsd.dat", "{\"Type\":1,\"OwnerX\":\"owner\\u0000x\",\"FsDir\":\"" + other + "\"}");
    auto param = Param(L"");
    EXPECT_TRUE(param->IsParamOK());
    EXPECT_EQ(param->FsDir(), tmp / L"other" + std::wstring(L"\0x", 2));
    EXPECT_EQ(param->OwnerMtx(), L"");
    param.reset();

    WriteParam(L"#fsd.dat", Json(",\"Trace\":true,\"TracePath\":\"" + log + "\""));
    param = Param(L"");
    EXPECT_FALSE(param->IsParamOK());
    EXPECT_EQ(ActiveTrace, nullptr);
    EXPECT_TRUE(FileExists(oldLog));
    EXPECT_TRUE(Decrypted());
    param.reset();

    ::DeleteFileW((tmp / L"out.bin").c_str());
    WriteParam(L"#fsd.dat", "{\"EncPath\":\"" + doc + "\",\"DecPath\":\"" + WideToUtf8(Escaped(tmp / L"out.bin")) +
                                "\"}");
    EXPECT_FALSE(Param(L"")->IsParamOK());
    EXPECT_FALSE(FileExists(tmp / L"out.bin"));
}

TEST_F(ProcessParamTest, WithoutFsdinitgThePackagerFolderIsTheConfOneUnchecked) {
    ::RemoveDirectoryW((tmp / L"fsdinitg").c_str());
    EXPECT_EQ(Param(L"")->FsDir(), tmp / L"conf\\fsdinitg");
}

TEST_F(ProcessParamTest, ASecondLiveObjectIsAnAssertionFailure) {
    auto first = Param(L"");
    EXPECT_THROW(Param(L""), EAssertionFailed);
    EXPECT_EQ(ActiveProcessParam, first.get());
}

// The parameter file's reading: opened once, read, and deleted through the
// same handle. What cannot be deleted is not returned, and stays.
TEST(TakeParamFile, ReadAndDeletedOrNotTakenAtAll) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    enum class THold { None, ReadOnly, ReaderSharingAll, ReaderWithoutDeleteSharing, Writer, Folder, TooLarge };
    struct TCase {
        const char* name;
        THold hold;
        TTakeFile outcome;
        unsigned long error;  // 0: any
    };
    const TCase cases[] = {
        {"plain file", THold::None, TTakeFile::Taken, ERROR_SUCCESS},
        // Another reader that shares deleting: the file goes when it lets go.
        {"a reader sharing every mode", THold::ReaderSharingAll, TTakeFile::Taken, ERROR_SUCCESS},
        {"read-only", THold::ReadOnly, TTakeFile::NotTaken, ERROR_ACCESS_DENIED},
        {"a reader not sharing deleting", THold::ReaderWithoutDeleteSharing, TTakeFile::NotTaken,
         ERROR_SHARING_VIOLATION},
        {"a writer", THold::Writer, TTakeFile::NotTaken, ERROR_SHARING_VIOLATION},
        {"a folder", THold::Folder, TTakeFile::NotTaken, 0},
        {"above the size bound", THold::TooLarge, TTakeFile::NotTaken, ERROR_FILE_TOO_LARGE},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempFolder tmp;
        const std::wstring path = tmp / L"p.json";
        if (c.hold == THold::Folder) {
            ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
        } else {
            tmp.Write(L"p.json", c.hold == THold::TooLarge ? std::string(MaxParamFileBytes + 1, ' ') : R"({"a":1})");
        }
        unique_hfile holder;
        switch (c.hold) {
        case THold::ReadOnly: {
            ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
            break;
        }
        case THold::ReaderSharingAll:
            holder.reset(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
            break;
        case THold::ReaderWithoutDeleteSharing:
            holder.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
            break;
        case THold::Writer:
            holder.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
            break;
        default: break;
        }
        if (c.hold == THold::ReaderSharingAll || c.hold == THold::ReaderWithoutDeleteSharing ||
            c.hold == THold::Writer) {
            ASSERT_TRUE(holder);
        }

        std::string bytes = "kept";
        unsigned long error = 12345;
        EXPECT_EQ(TakeParamFile(path, bytes, error), c.outcome);
        holder.reset();
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        if (c.outcome == TTakeFile::Taken) {
            EXPECT_EQ(error, static_cast<unsigned long>(ERROR_SUCCESS));
            EXPECT_EQ(bytes, R"({"a":1})");
            EXPECT_FALSE(Exists(path));
        } else {
            EXPECT_NE(error, static_cast<unsigned long>(ERROR_SUCCESS));
            EXPECT_EQ(bytes, "kept");
            EXPECT_TRUE(Exists(path));
        }
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(TakeParamFile, AMissingFileIsMissing) {
    TTempFolder tmp;
    std::string bytes;
    unsigned long error = 0;
    EXPECT_EQ(TakeParamFile(tmp / L"none.json", bytes, error), TTakeFile::Missing);
    EXPECT_EQ(error, static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(TakeParamFile(tmp / L"none\\p.json", bytes, error), TTakeFile::Missing);
    EXPECT_TRUE(bytes.empty());
}

// A link at the parameter file's path is neither followed to read nor to
// delete: what it leads to stays, unread. Wine 8 makes no links.
TEST(TakeParamFile, ALinkIsNeverFollowed) {
    TTempFolder tmp;
    const std::wstring target = tmp.Write(L"elsewhere.json", R"({"a":1})");
    const std::wstring link = tmp / L"p.json";
    if (!MakeLink(TLinkKind::FileSymlink, link, target)) GTEST_SKIP() << "no symbolic links here (Wine 8 makes none)";
    std::string bytes = "kept";
    unsigned long error = 0;
    EXPECT_EQ(TakeParamFile(link, bytes, error), TTakeFile::NotTaken);
    EXPECT_EQ(error, ErrorReparsePoint);
    EXPECT_EQ(bytes, "kept");
    EXPECT_EQ(ReadBytes(target), R"({"a":1})");
}

// The keys from the file's bytes, no file needed: how each key reads when
// missing or of another type, and what is no object at all.
TEST(DecodeParamFile, KeysFromBytes) {
    const auto keys = DecodeParamFile(
        "\xEF\xBB\xBF{\"Type\":1,\"OwnerX\":\"m\",\"Trace\":true,\"TracePath\":\"C:\\\\t\\\\run.txt\",\"FsDir\":7,"
        "\"RequestToken\":12,\"EncPath\":\"\xED\x8C\x8C\xFF.doc\"} junk");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->Type, 1);
    EXPECT_EQ(keys->OwnerX, L"m");
    EXPECT_TRUE(keys->Trace);
    EXPECT_EQ(keys->TracePath, L"C:\\t\\run.txt");
    EXPECT_EQ(keys->FsDir, L"");                  // another type reads as empty text
    EXPECT_EQ(keys->RequestToken, std::wstring()); // present, so asked for, but no text
    EXPECT_EQ(keys->EncPath, L"파\xFFFD.doc");
    EXPECT_EQ(keys->DecPath, L"");
    EXPECT_FALSE(DecodeParamFile("{}")->RequestToken);
    EXPECT_FALSE(DecodeParamFile("{\"Type\":1.0}")->Type);
    for (const char* bytes : {"", "this is no json", "[1]", "\"EncPath\"", "{\"a\":1"})
        EXPECT_FALSE(DecodeParamFile(bytes)) << bytes;
}

}  // namespace
