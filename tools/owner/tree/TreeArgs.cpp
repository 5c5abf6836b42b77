// The tree command's options, declared once: its help (--help) and the
// usage shown with an error are generated from them.
#include "tools/owner/tree/TreeArgs.h"

#include "support/Norva.Strings.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <thread>

namespace owner::tree {
namespace {

const CLI::Validator kShard(
    [](std::string& text) -> std::string {
        unsigned k = 0, n = 0;
        return ParseShard(text, k, n) ? std::string() : "needs K/N, with K from 0 to N-1, not \"" + text + "\"";
    },
    "K/N", "shard");

// A text option read into its wide field.
std::function<void(const std::string&)> Wide(std::wstring& field) {
    return [&field](const std::string& text) { field = Utf8ToWide(text); };
}

}  // namespace

const char* const kTreeCommandHelp =
    "decrypts every protected file under --from to the same place under --to and copies the "
    "others, through --jobs resident processes; the journal in --to lets the same command take "
    "up a stopped run. Exit code 0 all done, 3 some files failed, 4 stopped before the end, 2 no "
    "resident could be started, 1 usage";

TTreeOptions::TTreeOptions(CLI::App& command, const CLI::Validator& decimal) {
    args_.Jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    command.add_option_function<std::string>("--from", Wide(args_.From), "the source folder")->required();
    command.add_option_function<std::string>("--to", Wide(args_.To), "the destination folder (made when missing)")
        ->required();
    command.add_option("--jobs", args_.Jobs, "resident processes (default: one per processor)")->check(CLI::Range(1, 64));
    command.add_option_function<std::string>("--report", Wide(args_.ReportPath), "CSV report, one row per file")
        ->check(CLI::Validator([](std::string& s) { return s.empty() ? std::string("needs a file name") : std::string(); },
                               "FILE"));
    command.add_flag("--report-append", args_.ReportAppend, "add to the report instead of replacing it");
    command
        .add_option_function<std::vector<std::string>>(
            "--exclude",
            [this](const std::vector<std::string>& patterns) {
                for (const auto& pattern : patterns) args_.Excludes.push_back(Utf8ToWide(pattern));
            },
            "leave out files and folders whose name matches (* and ?, any case); repeatable")
        ->allow_extra_args(false);
    command.add_flag("--dry-run", args_.DryRun, "start no resident and change nothing: report what would be done");
    command.add_option("--shard", shard_, "take only shard K of N of the files (K from 0 to N-1)")->check(kShard);
    command.add_flag("--no-count", args_.NoCount, "skip the counting walk (no total, no time left)");
    command.add_option("--timeout-ms", args_.RequestTimeoutMs, "a resident that gives no answer within it is replaced")
        ->check(decimal)
        ->default_str("120000");
    command.add_option("--window-ms", args_.WindowTimeoutMs, "how long to wait for a resident's window")->check(decimal);
    command.add_option_function<std::string>("--fsdir", Wide(args_.FsDir), "the packager folder (FsDir)");
    command.add_flag("--overwrite", args_.Overwrite, "replace destinations the journal does not know");
    command.add_flag("--quiet", args_.Quiet, "the summary only");
}

TTreeArgs TTreeOptions::Take(const std::string& exe) const {
    TTreeArgs out = args_;
    out.Exe = Utf8ToWide(exe);
    if (!shard_.empty()) (void)ParseShard(shard_, out.ShardIndex, out.ShardCount);
    return out;
}

bool ParseShard(const std::string& text, unsigned& index, unsigned& count) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    const std::string kText = text.substr(0, slash), nText = text.substr(slash + 1);
    // Each number as its own decimal spelling: no sign, no leading zero.
    const auto read = [](const std::string& digits, unsigned& value) {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc() && end == digits.data() + digits.size() && std::to_string(value) == digits;
    };
    unsigned k = 0, n = 0;
    if (!read(kText, k) || !read(nText, n)) return false;
    index = k;
    count = n;
    return count >= 1 && count <= 65535 && index < count;
}

}  // namespace owner::tree
