// The tree command's options: read from dvardek-owner's command line with
// the tree's own defaults, what cannot run refused with the tree's usage,
// and --shard's "K/N".
#include "tools/owner/tree/TreeArgs.h"

#include "tools/owner/cli/OwnerArgs.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace owner::tree;

TEST(TreeArgs, ReadsTheTreeCommand) {
    const auto cmd = owner::ParseOwnerArgs(
        {L"tree", L"--exe", L"D.exe", L"--from", L"C:\\원본", L"--to", L"D:\\결과", L"--jobs", L"3", L"--report", L"r.csv",
         L"--timeout-ms", L"5000", L"--quiet", L"--fsdir", L"F", L"--overwrite", L"--exclude", L"Thumbs.db", L"--exclude",
         L"~$*", L"--dry-run", L"--shard", L"1/3", L"--no-count", L"--report-append"});
    EXPECT_EQ(cmd.Mode, owner::TOwnerMode::Tree);
    EXPECT_EQ(cmd.Tree.Exe, L"D.exe");
    EXPECT_EQ(cmd.Tree.From, L"C:\\원본");
    EXPECT_EQ(cmd.Tree.To, L"D:\\결과");
    EXPECT_EQ(cmd.Tree.Jobs, 3);
    EXPECT_EQ(cmd.Tree.ReportPath, L"r.csv");
    EXPECT_EQ(cmd.Tree.RequestTimeoutMs, 5000u);
    EXPECT_TRUE(cmd.Tree.Quiet && cmd.Tree.Overwrite && cmd.Tree.DryRun && cmd.Tree.NoCount && cmd.Tree.ReportAppend);
    EXPECT_EQ(cmd.Tree.FsDir, L"F");
    EXPECT_EQ(cmd.Tree.Excludes, (std::vector<std::wstring>{L"Thumbs.db", L"~$*"}));
    EXPECT_EQ(std::make_pair(cmd.Tree.ShardIndex, cmd.Tree.ShardCount), std::make_pair(1u, 3u));
    const auto defaults = owner::ParseOwnerArgs({L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b"});
    EXPECT_EQ(defaults.Tree.RequestTimeoutMs, 120000u);
    EXPECT_EQ(defaults.Tree.WindowTimeoutMs, 30000u);
    EXPECT_GE(defaults.Tree.Jobs, 1);
    EXPECT_TRUE(defaults.Tree.ReportPath.empty() && defaults.Tree.Excludes.empty());
    EXPECT_FALSE(defaults.Tree.Overwrite || defaults.Tree.DryRun || defaults.Tree.NoCount || defaults.Tree.ReportAppend);
    EXPECT_EQ(std::make_pair(defaults.Tree.ShardIndex, defaults.Tree.ShardCount), std::make_pair(0u, 1u));

    const std::vector<std::wstring> base{L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b"};
    const struct {
        std::vector<std::wstring> extra;
        const char* says;  // in the message
    } bad[] = {
        {{L"--jobs", L"0"}, "--jobs"},
        {{L"--jobs", L"65"}, "--jobs"},
        {{L"--jobs", L"two"}, "--jobs"},
        {{L"--report", L""}, "--report"},
        {{L"--enc", L"x"}, "unknown option --enc"},
        {{L"--trace", L"x"}, "unknown option --trace"},
        {{L"--jbos", L"2"}, "did you mean --jobs?"},
        {{L"--dryrun"}, "did you mean --dry-run?"},
        {{L"--exclud", L"x"}, "did you mean --exclude?"},
        {{L"--shard", L"3/3"}, "K/N"},
        {{L"--shard", L"1"}, "K/N"},
        {{L"--timeout-ms", L"-5"}, "--timeout-ms"},
        {{L"--timeout-ms", L"010"}, "whole number"},
        {{L"--exclude"}, "--exclude"},
    };
    for (const auto& c : bad) {
        std::vector<std::wstring> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        try {
            (void)owner::ParseOwnerArgs(args);
            ADD_FAILURE() << "accepted " << WideToUtf8(c.extra[0]);
        } catch (const owner::TUsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(e.Usage().find("Usage: dvardek-owner tree"), std::string::npos) << "the tree command's usage";
        }
    }
    for (const auto& args : std::vector<std::vector<std::wstring>>{{L"tree", L"--exe", L"D", L"--from", L"a"},
                                                                   {L"tree", L"--from", L"a", L"--to", L"b"}})
        EXPECT_THROW((void)owner::ParseOwnerArgs(args), owner::TUsageError);
}

// "K/N" in decimal, K from 0 to N-1; a number that does not fit is refused,
// not cut short.
TEST(TreeArgs, ShardsAreKOfN) {
    unsigned k = 9, n = 9;
    const struct {
        const char* text;
        bool ok;
        unsigned k, n;
    } shards[] = {{"0/3", true, 0, 3}, {"2/3", true, 2, 3}, {"0/1", true, 0, 1}, {"3/3", false, 0, 0},
                  {"1/0", false, 0, 0}, {"-1/3", false, 0, 0}, {"01/3", false, 0, 0}, {"1/3/4", false, 0, 0},
                  {"a/b", false, 0, 0}, {"3", false, 0, 0}, {"", false, 0, 0}, {"1/99999", false, 0, 0},
                  {"+1/3", false, 0, 0}, {"1/ 3", false, 0, 0}, {"4294967297/3", false, 0, 0}};
    for (const auto& s : shards) {
        EXPECT_EQ(ParseShard(s.text, k, n), s.ok) << s.text;
        if (s.ok) {
            EXPECT_EQ(std::make_pair(k, n), std::make_pair(s.k, s.n)) << s.text;
        }
    }
}

}  // namespace
