// dvardek-owner from the outside: what it writes, what it starts Dvardek
// with, and what it prints, against a stand-in that records what it was given.
#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerRequest.h"

#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"

#include <gtest/gtest.h>

#include "tests/kit/TestKit.h"

namespace {

using namespace owner;

struct TToolRun {
    DWORD exitCode = 0;
    std::string out;
};

// A folder of its own holding the stand-in as "Dvardek.exe".
class OwnerTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = temp_.Path();
        exe_ = dir_ + L"Dvardek.exe";
        ASSERT_TRUE(::CopyFileW((ExeFolder() + L"owner_fake_resident.exe").c_str(), exe_.c_str(), FALSE));
    }

    TToolRun Run(std::vector<std::wstring> args) { return RunIn({}, std::move(args)); }

    TToolRun RunIn(const std::wstring& workDir, const std::vector<std::wstring>& args) {
        const TProcessResult r = RunProcess(ExeFolder() + L"dvardek-owner.exe", args, workDir);
        return {r.nExitCode, r.sOut};
    }

    std::vector<std::wstring> SeenArgs() {
        std::vector<std::wstring> args;
        const std::wstring all = Utf8ToWide(ReadBytes(dir_ + L"seen-args.txt"));
        for (size_t at = 0, end; (end = all.find(L'\n', at)) != std::wstring::npos; at = end + 1)
            args.push_back(all.substr(at, end - at));
        return args;
    }

    nlohmann::json SeenParam() { return nlohmann::json::parse(ReadBytes(dir_ + L"seen-param.json"), nullptr, false); }

    TTempFolder temp_{L"owner tool"};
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
// every decrypt request; raw texts go as given. The stand-in answers the
// question which kinds it serves with 200000, so decrypt requests go as
// kind 3.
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
    EXPECT_EQ(run.out, "request 1: result=" + std::to_string(300000 + requestBytes) +
                           "\nrequest 2: result=200006\nrequest 3: result=100006\nexit=99\n");
    EXPECT_EQ(run.out.find(WideToUtf8(token)), std::string::npos) << "the tool never shows the token";

    (void)Run({L"resident", L"--exe", exe_});
    EXPECT_NE(Utf8ToWide(SeenParam().value("RequestToken", "")), token) << "a new token for each start";
}

TEST_F(OwnerTool, ResidentWithoutAToken) {
    const auto run = Run({L"resident", L"--exe", exe_, L"--request", L"a", L"b", L"--no-token"});
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_FALSE(SeenParam().contains("RequestToken"));
    EXPECT_EQ(run.out.rfind("request 1: result=" + std::to_string(300000 + PayloadBytes(MakeRequestJson(L"a", L"b")).size()),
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
