// Reading dvardek-owner's command line: each command's options declared
// once, by the command, and its help (--help) and the usage shown with an
// error generated from them.
#include "tools/owner/cli/OwnerArgs.h"

#include "tools/owner/cli/CmdLineCommand.h"
#include "tools/owner/cli/OneShotCommand.h"
#include "tools/owner/cli/ResidentCommand.h"

#include "support/Norva.Strings.h"

#include <algorithm>
#include <thread>

namespace owner {
namespace {

const CLI::Validator kShard(
    [](std::string& text) -> std::string {
        unsigned k = 0, n = 0;
        return ParseShard(text, k, n) ? std::string() : "needs K/N, with K from 0 to N-1, not \"" + text + "\"";
    },
    "K/N", "shard");

CLI::App* DeclareTree(TOwnerCommandLine& commandLine, TOwnerReader& r) {
    CLI::App* c = commandLine.AddCommand(
        "tree",
        "decrypts every protected file under --from to the same place under --to and copies the "
        "others, through --jobs resident processes; the journal in --to lets the same command take "
        "up a stopped run. Exit code 0 all done, 3 some files failed, 4 stopped before the end, 2 no "
        "resident could be started, 1 usage",
        r.exe);
    c->add_option("--from", r.from, "the source folder")->required();
    c->add_option("--to", r.to, "the destination folder (made when missing)")->required();
    c->add_option("--jobs", r.cmd.Jobs, "resident processes (default: one per processor)")->check(CLI::Range(1, 64));
    c->add_option("--report", r.report, "CSV report, one row per file")
        ->check(CLI::Validator([](std::string& s) { return s.empty() ? std::string("needs a file name") : std::string(); },
                               "FILE"));
    c->add_flag("--report-append", r.cmd.ReportAppend, "add to the report instead of replacing it");
    c->add_option("--exclude", r.excludes,
                  "leave out files and folders whose name matches (* and ?, any case); repeatable")
        ->allow_extra_args(false);
    c->add_flag("--dry-run", r.cmd.DryRun, "start no resident and change nothing: report what would be done");
    c->add_option("--shard", r.shard, "take only shard K of N of the files (K from 0 to N-1)")->check(kShard);
    c->add_flag("--no-count", r.cmd.NoCount, "skip the counting walk (no total, no time left)");
    c->add_option("--timeout-ms", r.cmd.RequestTimeoutMs, "a resident that gives no answer within it is replaced")
        ->check(kDecimal)
        ->default_str("120000");
    c->add_option("--window-ms", r.cmd.WindowTimeoutMs, "how long to wait for a resident's window")->check(kDecimal);
    c->add_option("--fsdir", r.fsdir, "the packager folder (FsDir)");
    c->add_flag("--overwrite", r.cmd.Overwrite, "replace destinations the journal does not know");
    c->add_flag("--quiet", r.cmd.Quiet, "the summary only");
    return c;
}

}  // namespace

bool ParseShard(const std::string& text, unsigned& index, unsigned& count) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    std::string k = text.substr(0, slash), n = text.substr(slash + 1);
    if (!kDecimal(k).empty() || !kDecimal(n).empty() || k.size() > 5 || n.size() > 5) return false;
    index = static_cast<unsigned>(std::stoul(k));
    count = static_cast<unsigned>(std::stoul(n));
    return count >= 1 && count <= 65535 && index < count;
}

TOwnerArgs ParseOwnerArgs(const std::vector<std::wstring>& args) {
    TOwnerCommandLine commandLine;
    TOwnerReader r;
    const CLI::App* resident = nullptr;
    (void)DeclareOneShot(commandLine, r);
    (void)DeclareCmdLine(commandLine, r);
    resident = DeclareResident(commandLine, r);
    (void)DeclareTree(commandLine, r);
    if (!args.empty() && args[0] == L"tree") {
        // The tree command's own defaults: slow documents and slow starts on a busy machine.
        r.cmd.RequestTimeoutMs = 120000;
        r.cmd.WindowTimeoutMs = 30000;
        r.cmd.Jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    }
    const TOwnerCommandLine::TRead read = commandLine.Read(args, [&](const CLI::App& command) {
        if (&command == resident) TakeRequests(command, r);
        if (!r.shard.empty()) (void)ParseShard(r.shard, r.cmd.ShardIndex, r.cmd.ShardCount);
    });
    TOwnerArgs out;
    out.Help = read.Help;
    if (!read.Help.empty()) {
        out.Command = r.cmd;
        return out;
    }
    out.Mode = read.Command == "oneshot"    ? TOwnerMode::OneShot
               : read.Command == "cmdline"  ? TOwnerMode::CmdLine
               : read.Command == "resident" ? TOwnerMode::Resident
                                            : TOwnerMode::Tree;
    out.Command = r.Take();
    return out;
}

}  // namespace owner
