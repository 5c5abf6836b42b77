// dvardek-owner from the outside: what it writes, what it starts Dvardek
// with, and what it prints, against a stand-in that records what it was given.
#include "tools/owner/OwnerClient.h"

#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"

#include <gtest/gtest.h>

namespace {

using namespace owner;

std::string ReadBytes(const std::wstring& path) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return "<missing>";
    std::string bytes(static_cast<size_t>(::GetFileSize(file.get(), nullptr)), '\0');
    DWORD read = 0;
    ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    return bytes;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct TToolRun {
    DWORD exitCode = 0;
    std::string out;
};

// A folder of its own holding the stand-in as "Dvardek.exe".
class OwnerTool : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        dir_ = std::wstring(base) + L"dvk-owner-tool " + MakeUniqueMutexName().substr(13) + L"\\";
        ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
        exe_ = dir_ + L"Dvardek.exe";
        ASSERT_TRUE(::CopyFileW((ExeFolder() + L"owner_fake_resident.exe").c_str(), exe_.c_str(), FALSE));
    }
    void TearDown() override {
        for (const wchar_t* name : {L"Dvardek.exe", L"seen-param.json", L"seen-args.txt", L"#fsd.dat", L"my param.dat",
                                    L"out.txt"})
            ::DeleteFileW((dir_ + name).c_str());
        ::RemoveDirectoryW(dir_.c_str());
    }

    TToolRun Run(std::vector<std::wstring> args) { return RunIn({}, std::move(args)); }

    TToolRun RunIn(const std::wstring& workDir, std::vector<std::wstring> args) {
        const std::wstring outPath = dir_ + L"out.txt";
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        TToolRun run;
        {
            unique_hfile out(::CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0,
                                           nullptr));
            EXPECT_TRUE(out);
            STARTUPINFOW si{};
            si.cb = sizeof si;
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdOutput = out.get();
            si.hStdError = out.get();
            const std::wstring tool = ExeFolder() + L"dvardek-owner.exe";
            std::wstring line = BuildCommandLine(tool, args);
            PROCESS_INFORMATION pi{};
            EXPECT_TRUE(::CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                         workDir.empty() ? nullptr : workDir.c_str(), &si, &pi));
            unique_handle process(pi.hProcess), thread(pi.hThread);
            EXPECT_EQ(::WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
            ::GetExitCodeProcess(process.get(), &run.exitCode);
        }
        run.out = ReadBytes(outPath);
        return run;
    }

    std::vector<std::wstring> SeenArgs() {
        std::vector<std::wstring> args;
        const std::wstring all = Utf8ToWide(ReadBytes(dir_ + L"seen-args.txt"));
        for (size_t at = 0, end; (end = all.find(L'\n', at)) != std::wstring::npos; at = end + 1)
            args.push_back(all.substr(at, end - at));
        return args;
    }

    nlohmann::json SeenParam() { return nlohmann::json::parse(ReadBytes(dir_ + L"seen-param.json"), nullptr, false); }

    std::wstring dir_, exe_;
};

// The tool does as the guide says: a new file in the user's private folder,
// passed by its full path.
TEST_F(OwnerTool, OneShotWritesAPrivateParameterFile) {
    const auto run = Run({L"oneshot", L"--exe", exe_, L"--enc", L"C:\\보관 문서\\a.txt", L"--dec", L"C:\\out\\a.txt",
                          L"--trace", L"C:\\logs\\run.log", L"--fsdir", L"C:\\fsd"});
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_EQ(run.out, "exit=0\n");
    EXPECT_FALSE(Exists(dir_ + L"#fsd.dat")) << "nothing beside the executable";
    const std::vector<std::wstring> args = SeenArgs();
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], L"/p");
    EXPECT_EQ(args[1].rfind(PrivateParamFolder(), 0), 0u) << WideToUtf8(args[1]);
    EXPECT_FALSE(Exists(args[1])) << "the stand-in consumed it";
    const auto seen = SeenParam();
    ASSERT_TRUE(seen.is_object());
    EXPECT_EQ(seen.value("Type", -1), 0);
    EXPECT_EQ(seen.value("Trace", false), true);
    EXPECT_EQ(Utf8ToWide(seen.value("EncPath", "")), L"C:\\보관 문서\\a.txt");
    EXPECT_EQ(seen.value("DecPath", ""), "C:\\out\\a.txt");
    EXPECT_EQ(seen.value("TracePath", ""), "C:\\logs\\run.log");
    EXPECT_EQ(seen.value("FsDir", ""), "C:\\fsd");
}

TEST_F(OwnerTool, OneShotWithAParamPathPassesIt) {
    const std::wstring param = dir_ + L"my param.dat";
    const auto run = Run({L"oneshot", L"--exe", exe_, L"--enc", L"a", L"--dec", L"b", L"--param", param});
    EXPECT_EQ(run.out, "exit=0\n");
    EXPECT_FALSE(Exists(param));
    EXPECT_EQ(SeenParam().value("Trace", true), false);
    EXPECT_EQ(SeenArgs(), (std::vector<std::wstring>{L"/p", param}));
}

// A relative --param goes by its full path: Dvardek would take a relative one
// from its own working folder.
TEST_F(OwnerTool, ARelativeParamPathGoesAbsolute) {
    const auto run = RunIn(dir_, {L"oneshot", L"--exe", exe_, L"--enc", L"a", L"--dec", L"b", L"--param", L"my param.dat"});
    EXPECT_EQ(run.out, "exit=0\n");
    EXPECT_EQ(SeenArgs(), (std::vector<std::wstring>{L"/p", dir_ + L"my param.dat"}));
}

TEST_F(OwnerTool, CmdLineGivesTheSwitches) {
    const auto run = Run({L"cmdline", L"--exe", exe_, L"--enc", L"C:\\보관 문서\\a.txt", L"--dec", L"D:\\b.txt"});
    EXPECT_EQ(run.out, "exit=0\n");
    EXPECT_EQ(Utf8ToWide(ReadBytes(dir_ + L"seen-args.txt")), L"/c\n$739048K5\n/s\nC:\\보관 문서\\a.txt\n/d\nD:\\b.txt\n");
    (void)Run({L"cmdline", L"--exe", exe_, L"--enc", L"a", L"--dec", L"b", L"--code", L"other code"});
    EXPECT_EQ(ReadBytes(dir_ + L"seen-args.txt"), "/c\nother code\n/s\na\n/d\nb\n");
}

// Each start gets a fresh token, written in the parameter file and sent with
// every decrypt request; raw texts go as given.
TEST_F(OwnerTool, ResidentSendsInOrderAndEndsByTheMutex) {
    const std::wstring dec = L"C:\\결과\\b.txt";
    const auto run = Run({L"resident", L"--exe", exe_, L"--mutex", L"DvardekToolTest-1", L"--request", L"C:\\a.txt", dec,
                          L"--raw-kind", L"2", L"xy", L"--raw", L"{}"});
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    const auto seen = SeenParam();
    EXPECT_EQ(seen.value("Type", 0), 1);
    EXPECT_EQ(seen.value("OwnerX", ""), "DvardekToolTest-1");
    const std::wstring token = Utf8ToWide(seen.value("RequestToken", ""));
    EXPECT_EQ(token.size(), 32u);
    const size_t requestBytes = PayloadBytes(MakeRequestJson(L"C:\\a.txt", dec, token)).size();
    EXPECT_EQ(run.out, "request 1: result=" + std::to_string(100000 + requestBytes) +
                           "\nrequest 2: result=200006\nrequest 3: result=100006\nexit=99\n");
    EXPECT_EQ(run.out.find(WideToUtf8(token)), std::string::npos) << "the tool never shows the token";

    (void)Run({L"resident", L"--exe", exe_});
    EXPECT_NE(Utf8ToWide(SeenParam().value("RequestToken", "")), token) << "a new token for each start";
}

TEST_F(OwnerTool, ResidentWithoutAToken) {
    const auto run = Run({L"resident", L"--exe", exe_, L"--request", L"a", L"b", L"--no-token"});
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_FALSE(SeenParam().contains("RequestToken"));
    EXPECT_EQ(run.out.rfind("request 1: result=" + std::to_string(100000 + PayloadBytes(MakeRequestJson(L"a", L"b")).size()),
                            0),
              0u)
        << run.out;
}

TEST_F(OwnerTool, ResidentCountQuietAndClose) {
    const auto run = Run({L"resident", L"--exe", exe_, L"--raw", L"{}", L"--raw-kind", L"0", L"", L"--count", L"3",
                          L"--quiet", L"--end", L"close"});
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_EQ(run.out.rfind("requests=6 decrypted=0 failed=6 send-failed=0 elapsed-ms=", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nexit=0\n"), std::string::npos) << run.out;
    EXPECT_FALSE(SeenParam().value("OwnerX", "").empty());
}

TEST_F(OwnerTool, UsageAndLaunchErrors) {
    EXPECT_EQ(Run({L"resident"}).exitCode, 1u);
    EXPECT_EQ(Run({L"oneshot", L"--exe", exe_, L"--enc", L"a"}).exitCode, 1u);
    const auto missing = Run({L"cmdline", L"--exe", dir_ + L"none.exe", L"--enc", L"a", L"--dec", L"b"});
    EXPECT_EQ(missing.exitCode, 2u);
    EXPECT_NE(missing.out.find("cannot start"), std::string::npos) << missing.out;
    // A process that never shows its window: the tool says so and still reports its exit.
    const auto quick = Run({L"resident", L"--exe", exe_, L"--param", dir_ + L"no such folder\\p.dat"});
    EXPECT_EQ(quick.exitCode, 2u);
}

}  // namespace
