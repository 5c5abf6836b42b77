// Reading dvardek-owner's command line with CLI11: each command's options
// declared once, and its help (--help) and the usage shown with an error
// generated from them.
#include "tools/owner/OwnerArgs.h"

#include "tools/owner/OwnerClient.h"

#include "support/Norva.Strings.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <thread>

namespace owner {
namespace {

constexpr const char* kCommands[] = {"oneshot", "cmdline", "resident", "tree"};

// Decimal digits only: the reader's own conversion would take "010" as octal.
const CLI::Validator kDecimal(
    [](std::string& text) -> std::string {
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && (text.size() == 1 || text[0] != '0')) return {};
        return "needs a whole number, not \"" + text + "\"";
    },
    "NUMBER", "decimal");

const CLI::Validator kShard(
    [](std::string& text) -> std::string {
        unsigned k = 0, n = 0;
        return ParseShard(text, k, n) ? std::string() : "needs K/N, with K from 0 to N-1, not \"" + text + "\"";
    },
    "K/N", "shard");

// Edit distance, for "did you mean": short option names, so the plain table suffices.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The message of a parse error, with the option that was probably meant.
std::string Explain(const CLI::ParseError& e, const CLI::App* command, const std::vector<std::string>& args) {
    std::string message = e.what();
    if (!command || !dynamic_cast<const CLI::ExtrasError*>(&e)) return message;
    for (const std::string& arg : args) {
        if (arg.rfind('-', 0) != 0 || command->get_option_no_throw(arg)) continue;
        std::string best;
        size_t bestDistance = 3;
        for (const CLI::Option* option : command->get_options()) {
            for (const std::string& name : option->get_lnames()) {
                const size_t d = Distance(arg, "--" + name);
                if (d < bestDistance) bestDistance = d, best = "--" + name;
            }
        }
        message = "unknown option " + arg + " for " + command->get_name();
        return best.empty() ? message : message + " (did you mean " + best + "?)";
    }
    return message;
}

// The options every command shares, and the values they fill.
struct TReader {
    TOwnerCommand cmd;
    std::string exe, enc, dec, fsdir, trace, param, code, mutex, from, to, report, shard, end;
    std::vector<std::string> requests, raws, rawKinds, excludes;

    CLI::App* Command(CLI::App& app, const char* name, const char* what) {
        CLI::App* command = app.add_subcommand(name, what);
        command->add_option("--exe", exe, "Dvardek.exe to start")->required();
        return command;
    }
};

void DeclareOneShot(CLI::App& app, TReader& r) {
    CLI::App* c = r.Command(app, "oneshot",
                            "writes the parameter file (default: a new file in this user's private folder "
                            "%LOCALAPPDATA%\\dvardek-owner), starts Dvardek with /p and the file's full path, waits "
                            "and prints \"exit=<code>\"");
    c->add_option("--enc", r.enc, "the protected source")->required();
    c->add_option("--dec", r.dec, "the plain copy to write")->required();
    c->add_option("--fsdir", r.fsdir, "the packager folder (FsDir)");
    c->add_option("--trace", r.trace, "Dvardek's trace log (TracePath)");
    c->add_option("--param", r.param, "the parameter file to write instead of a new private one");
    c->add_option("--wait-ms", r.cmd.ExitTimeoutMs, "how long to wait for Dvardek's exit")->check(kDecimal);
}

void DeclareCmdLine(CLI::App& app, TReader& r) {
    CLI::App* c = r.Command(app, "cmdline", "starts Dvardek with /c <code> /s <src> /d <dst>; prints \"exit=<code>\"");
    c->add_option("--enc", r.enc, "the protected source")->required();
    c->add_option("--dec", r.dec, "the plain copy to write")->required();
    c->add_option("--code", r.code, "the access code")->capture_default_str();
    c->add_option("--wait-ms", r.cmd.ExitTimeoutMs, "how long to wait for Dvardek's exit")->check(kDecimal);
}

void DeclareResident(CLI::App& app, TReader& r) {
    CLI::App* c = r.Command(app, "resident",
                            "creates the owner mutex, writes the parameter file (Type 1, OwnerX, a fresh request "
                            "token), starts Dvardek, finds its window and sends the messages in order (the whole "
                            "list --count times), printing \"request <n>: result=<r> (<reason>)\" (10 decrypted, 20 "
                            "and up why not, -1 send failed or timed out; 0 from a Dvardek that does not say why; "
                            "--request asks once which kinds it serves); then closes the mutex (expect exit 99) or, with --end close, sends WM_CLOSE (expect 0), and prints \"exit=<code>\"");
    c->add_option("--mutex", r.mutex, "the owner mutex's name (default: a new unique one)")
        ->check(CLI::Validator([](std::string& s) { return s.empty() ? std::string("needs a name") : std::string(); },
                               "NAME"));
    c->add_option("--fsdir", r.fsdir, "the packager folder (FsDir)");
    c->add_option("--trace", r.trace, "Dvardek's trace log (TracePath)");
    c->add_option("--param", r.param, "the parameter file to write instead of a new private one");
    c->add_option("--request", r.requests, "a decrypt request, sent with the token: <src> <dst>")
        ->type_size(2)
        ->allow_extra_args(false);
    c->add_option("--raw", r.raws, "a text sent as it is with request kind 1, without the token")->allow_extra_args(false);
    c->add_option("--raw-kind", r.rawKinds, "a text sent as it is with request kind n: <n> <text>")
        ->type_size(2)
        ->allow_extra_args(false);
    c->add_option("--count", r.cmd.Count, "how many times the list is sent")->check(CLI::Range(1, 10'000'000));
    c->add_option("--keep-ms", r.cmd.KeepMs, "how long to wait before ending")->check(kDecimal);
    c->add_option("--timeout-ms", r.cmd.RequestTimeoutMs, "the time limit of each send")->check(kDecimal);
    c->add_option("--window-ms", r.cmd.WindowTimeoutMs, "how long to look for the window")->check(kDecimal);
    c->add_option("--wait-ms", r.cmd.ExitTimeoutMs, "how long to wait for Dvardek's exit")->check(kDecimal);
    c->add_option("--end", r.end, "how the session ends")->check(CLI::IsMember({"mutex", "close"}));
    c->add_flag("--quiet", r.cmd.Quiet, "one summary line instead of a line per request");
    c->add_flag("--no-token", r.cmd.NoToken, "start Dvardek without a request token");
}

void DeclareTree(CLI::App& app, TReader& r) {
    CLI::App* c = r.Command(app, "tree",
                            "decrypts every protected file under --from to the same place under --to and copies the "
                            "others, through --jobs resident processes; the journal in --to lets the same command take "
                            "up a stopped run. Exit code 0 all done, 3 some files failed, 4 stopped before the end, 2 no "
                            "resident could be started, 1 usage");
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
    c->add_flag("--no-flush", r.cmd.NoFlush,
                "do not force each result to disk before the journal names it (faster; after a power cut the journal "
                "may call done a file whose data never reached the disk)");
    c->add_flag("--quiet", r.cmd.Quiet, "the summary only");
}

// The values read, in the order they were given: messages go out in that order.
void TakeRequests(const CLI::App& command, TReader& r) {
    std::map<const CLI::Option*, size_t> seen;
    for (const CLI::Option* option : command.parse_order()) {
        const size_t i = seen[option]++;
        const std::string& name = option->get_name();
        TOwnerRequest request;
        if (name == "--request" && i % 2 == 0) {
            request.EncPath = Utf8ToWide(r.requests[i]);
            request.DecPath = Utf8ToWide(r.requests[i + 1]);
        } else if (name == "--raw") {
            request.Raw = true;
            request.Text = Utf8ToWide(r.raws[i]);
        } else if (name == "--raw-kind" && i % 2 == 0) {
            std::string kind = r.rawKinds[i];
            if (!kDecimal(kind).empty() || kind.size() > 10)
                throw CLI::ValidationError("--raw-kind", "needs a whole number, not \"" + kind + "\"");
            request.Raw = true;
            request.Kind = static_cast<ULONG_PTR>(std::stoull(kind));
            request.Text = Utf8ToWide(r.rawKinds[i + 1]);
        } else {
            continue;
        }
        r.cmd.Requests.push_back(std::move(request));
    }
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

TOwnerCommand ParseOwnerArgs(const std::vector<std::wstring>& args) {
    CLI::App app{"dvardek-owner: plays the owner of Dvardek from the command line", "dvardek-owner"};
    app.allow_windows_style_options(false);  // "/p"-like values are values
    app.require_subcommand(1, 1);
    TReader r;
    r.code = WideToUtf8(kDefaultAccessCode);
    DeclareOneShot(app, r);
    DeclareCmdLine(app, r);
    DeclareResident(app, r);
    DeclareTree(app, r);
    std::vector<std::string> utf8;
    for (const auto& arg : args) utf8.push_back(WideToUtf8(arg));
    const bool known = !utf8.empty() && (std::find(std::begin(kCommands), std::end(kCommands), utf8[0]) !=
                                             std::end(kCommands) ||
                                         utf8[0] == "--help" || utf8[0] == "-h");
    if (!known) {
        throw TUsageError(utf8.empty() ? "a command is needed: oneshot, cmdline, resident or tree"
                                       : "unknown command \"" + utf8[0] + "\": oneshot, cmdline, resident or tree",
                          app.help());
    }
    const bool tree = utf8[0] == "tree";
    if (tree) {
        // The tree command's own defaults: slow documents and slow starts on a busy machine.
        r.cmd.RequestTimeoutMs = 120000;
        r.cmd.WindowTimeoutMs = 30000;
        r.cmd.Jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    }
    std::vector<std::string> reversed(utf8.rbegin(), utf8.rend());
    try {
        app.parse(reversed);
        const CLI::App* command = app.get_subcommands().at(0);
        TakeRequests(*command, r);
        if (!r.shard.empty()) (void)ParseShard(r.shard, r.cmd.ShardIndex, r.cmd.ShardCount);
    } catch (const CLI::CallForHelp&) {
        r.cmd.Help = app.help();
        return r.cmd;
    } catch (const CLI::ParseError& e) {
        const auto chosen = app.get_subcommands();
        throw TUsageError(Explain(e, chosen.empty() ? nullptr : chosen[0], utf8), app.help());
    }
    const std::string mode = utf8[0];
    r.cmd.Mode = mode == "oneshot"    ? TOwnerMode::OneShot
                 : mode == "cmdline"  ? TOwnerMode::CmdLine
                 : mode == "resident" ? TOwnerMode::Resident
                                      : TOwnerMode::Tree;
    r.cmd.Exe = Utf8ToWide(r.exe);
    // An empty value given on purpose is passed on: Dvardek then finds no file.
    r.cmd.EncPath = Utf8ToWide(r.enc);
    r.cmd.DecPath = Utf8ToWide(r.dec);
    r.cmd.FsDir = Utf8ToWide(r.fsdir);
    r.cmd.TracePath = Utf8ToWide(r.trace);
    r.cmd.ParamPath = Utf8ToWide(r.param);
    r.cmd.AccessCode = Utf8ToWide(r.code);
    r.cmd.MutexName = Utf8ToWide(r.mutex);
    r.cmd.End = r.end == "close" ? TResidentEnd::Close : TResidentEnd::Mutex;
    r.cmd.From = Utf8ToWide(r.from);
    r.cmd.To = Utf8ToWide(r.to);
    r.cmd.ReportPath = Utf8ToWide(r.report);
    for (const auto& pattern : r.excludes) r.cmd.Excludes.push_back(Utf8ToWide(pattern));
    return r.cmd;
}

}  // namespace owner
