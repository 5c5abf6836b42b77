// dvardek-owner's command line read into each command's options, what
// cannot run refused, and the help of each command.
#include "tools/owner/cli/OwnerArgs.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace owner;

TEST(OwnerArgs, ReadsEachMode) {
    auto one = ParseOwnerArgs({L"oneshot", L"--exe", L"D.exe", L"--enc", L"a", L"--dec", L"b", L"--trace", L"t.log",
                               L"--fsdir", L"F", L"--param", L"p.dat"});
    EXPECT_EQ(one.Mode, TOwnerMode::OneShot);
    EXPECT_EQ(one.Command.Exe, L"D.exe");
    EXPECT_EQ(one.Command.EncPath, L"a");
    EXPECT_EQ(one.Command.DecPath, L"b");
    EXPECT_EQ(one.Command.TracePath, L"t.log");
    EXPECT_EQ(one.Command.FsDir, L"F");
    EXPECT_EQ(one.Command.ParamPath, L"p.dat");

    auto cmd = ParseOwnerArgs({L"cmdline", L"--exe", L"D.exe", L"--enc", L"a", L"--dec", L""});
    EXPECT_EQ(cmd.Mode, TOwnerMode::CmdLine);
    EXPECT_EQ(cmd.Command.AccessCode, L"$739048K5");
    EXPECT_EQ(cmd.Command.DecPath, L"");
    EXPECT_EQ(ParseOwnerArgs({L"cmdline", L"--exe", L"D", L"--enc", L"a", L"--dec", L"b", L"--code", L"x"}).Command.AccessCode,
              L"x");

    auto res = ParseOwnerArgs({L"resident", L"--exe", L"D.exe", L"--request", L"a", L"b", L"--raw", L"{}",
                               L"--raw-kind", L"2", L"x", L"--request", L"c", L"d", L"--count", L"3", L"--keep-ms",
                               L"1500", L"--end", L"close", L"--mutex", L"M", L"--quiet"});
    EXPECT_EQ(res.Mode, TOwnerMode::Resident);
    ASSERT_EQ(res.Command.Requests.size(), 4u);
    EXPECT_FALSE(res.Command.Requests[0].Raw);
    EXPECT_EQ(res.Command.Requests[0].EncPath, L"a");
    EXPECT_EQ(res.Command.Requests[0].DecPath, L"b");
    EXPECT_TRUE(res.Command.Requests[1].Raw);
    EXPECT_EQ(res.Command.Requests[1].Kind, 1u);
    EXPECT_EQ(res.Command.Requests[1].Text, L"{}");
    EXPECT_EQ(res.Command.Requests[2].Kind, 2u);
    EXPECT_EQ(res.Command.Requests[2].Text, L"x");
    EXPECT_EQ(res.Command.Requests[3].EncPath, L"c");
    EXPECT_EQ(res.Command.Count, 3);
    EXPECT_EQ(res.Command.KeepMs, 1500u);
    EXPECT_EQ(res.Command.End, TResidentEnd::Close);
    EXPECT_EQ(res.Command.MutexName, L"M");
    EXPECT_TRUE(res.Command.Quiet);
    EXPECT_FALSE(res.Command.NoToken);
    EXPECT_TRUE(ParseOwnerArgs({L"resident", L"--exe", L"D.exe", L"--no-token"}).Command.NoToken);
}

TEST(OwnerArgs, RefusesWhatCannotRun) {
    const std::vector<std::vector<std::wstring>> cases = {
        {},
        {L"twice"},
        {L"oneshot", L"--enc", L"a", L"--dec", L"b"},                                 // no --exe
        {L"oneshot", L"--exe", L"D", L"--enc", L"a"},                                 // no --dec
        {L"oneshot", L"--exe", L"D", L"--enc", L"a", L"--dec", L"b", L"--code", L"x"},  // code is cmdline's
        {L"cmdline", L"--exe", L"D", L"--enc", L"a", L"--dec", L"b", L"--trace", L"t"},  // no log there
        {L"resident", L"--exe", L"D", L"--enc", L"a"},
        {L"resident", L"--exe", L"D", L"--request", L"a"},                            // one path only
        {L"resident", L"--exe", L"D", L"--count", L"0"},
        {L"resident", L"--exe", L"D", L"--keep-ms", L"-5"},
        {L"resident", L"--exe", L"D", L"--keep-ms", L"12x"},
        {L"resident", L"--exe", L"D", L"--end", L"never"},
        {L"resident", L"--exe", L"D", L"--mutex", L""},
        {L"resident", L"--exe"},
        {L"oneshot", L"--exe", L"D", L"--enc", L"a", L"--dec", L"b", L"--no-token"},  // resident's
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += WideToUtf8(a) + " ";
        EXPECT_THROW((void)ParseOwnerArgs(args), TUsageError) << joined;
    }
}

TEST(OwnerArgs, HelpForEachCommand) {
    for (const wchar_t* command : {L"oneshot", L"cmdline", L"resident", L"tree"}) {
        const auto cmd = owner::ParseOwnerArgs({command, L"--help"});
        EXPECT_NE(cmd.Help.find("Usage: dvardek-owner " + WideToUtf8(command)), std::string::npos) << cmd.Help;
        EXPECT_NE(cmd.Help.find("--exe"), std::string::npos);
    }
    const auto tree = owner::ParseOwnerArgs({L"tree", L"-h"});
    for (const char* option : {"--from", "--to", "--jobs", "--exclude", "--dry-run", "--shard", "--no-count",
                               "--report-append"})
        EXPECT_NE(tree.Help.find(option), std::string::npos) << option;
    const auto all = owner::ParseOwnerArgs({L"--help"});
    for (const char* command : {"oneshot", "cmdline", "resident", "tree"})
        EXPECT_NE(all.Help.find(command), std::string::npos) << command;
}

}  // namespace
