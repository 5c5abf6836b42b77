// Reading dvardek-owner's command line.
#include "tools/owner/OwnerArgs.h"

#include "tools/owner/OwnerClient.h"

#include "support/Norva.Strings.h"

#include <algorithm>
#include <cwchar>
#include <limits>
#include <thread>

namespace owner {

const char kOwnerUsage[] =
    "usage:\n"
    "  dvardek-owner oneshot  --exe <Dvardek.exe> --enc <src> --dec <dst> [--fsdir D] [--trace LOG]\n"
    "                         [--param <file>] [--wait-ms N]\n"
    "  dvardek-owner cmdline  --exe <Dvardek.exe> --enc <src> --dec <dst> [--code <access code>] [--wait-ms N]\n"
    "  dvardek-owner resident --exe <Dvardek.exe> [--mutex NAME] [--fsdir D] [--trace LOG] [--param <file>]\n"
    "                         [--request <src> <dst>]... [--raw <text>]... [--raw-kind <n> <text>]...\n"
    "                         [--count N] [--keep-ms N] [--timeout-ms N] [--window-ms N] [--wait-ms N]\n"
    "                         [--end mutex|close] [--quiet] [--no-token]\n"
    "  dvardek-owner tree     --exe <Dvardek.exe> --from <folder> --to <folder> [--jobs N] [--report <file.csv>]\n"
    "                         [--timeout-ms N] [--quiet] [--fsdir D] [--overwrite] [--window-ms N]\n"
    "\n"
    "  oneshot   writes the parameter file (default: a new file in this user's private folder\n"
    "            %LOCALAPPDATA%\\dvardek-owner; --param names another), starts Dvardek with /p and\n"
    "            the file's full path, waits and prints \"exit=<code>\".\n"
    "  cmdline   starts Dvardek with /c <code> /s <src> /d <dst> (code default $739048K5), prints \"exit=<code>\".\n"
    "  resident  creates the owner mutex, writes the parameter file (Type 1, OwnerX), starts Dvardek,\n"
    "            finds its window, sends the messages in order (the whole list --count times), printing\n"
    "            \"request <n>: result=<r> (<reason>)\" (10 decrypted, 20 and up why not, -1 send failed or\n"
    "            timed out; 0 from a Dvardek that does not say why); --request asks which kinds it serves.\n"
    "            waits --keep-ms, then closes the mutex (expect exit 99) or, with --end close, sends\n"
    "            WM_CLOSE (expect 0), and prints \"exit=<code>\".\n"
    "            --raw sends the text with request kind 1, --raw-kind with kind n; --quiet prints one\n"
    "            summary line instead of a line per request.\n"
    "            Each start gets a fresh random request token, written in the parameter file and sent\n"
    "            with every --request; --raw texts are sent as given, without it, so Dvardek refuses\n"
    "            them unless --no-token starts it without a token.\n"
    "  tree      decrypts every protected file under --from to the same place under --to and copies\n"
    "            the others, through --jobs resident processes (default: one per processor); the\n"
    "            journal \"dvardek-tree.journal\" in --to lets the same command take up a stopped run.\n"
    "            --timeout-ms (default 120000) ends a resident that gives no answer; --report writes CSV.\n"
    "            Exit code 0 when every file ended decrypted, copied or skipped, 3 when any failed or\n"
    "            the run was stopped, 2 when no resident could be started.\n"
    "\n"
    "exit code: 0 when everything ran (whatever the results), 1 usage error, 2 launch error\n"
    "(Dvardek not started, window not found, process not ended in time).\n";

namespace {

class TArgReader {
public:
    explicit TArgReader(const std::vector<std::wstring>& args) : args_(args) {}
    [[nodiscard]] bool More() const { return at_ < args_.size(); }
    const std::wstring& Next() { return args_[at_++]; }
    const std::wstring& Value(const std::wstring& option) {
        if (!More()) throw TUsageError("option " + WideToUtf8(option) + " needs a value");
        return Next();
    }
    DWORD Number(const std::wstring& option) {
        const std::wstring& text = Value(option);
        wchar_t* end = nullptr;
        const unsigned long long n = std::wcstoull(text.c_str(), &end, 10);
        if (text.empty() || *end != L'\0' || text[0] == L'-' || n > std::numeric_limits<DWORD>::max())
            throw TUsageError("option " + WideToUtf8(option) + " needs a number, not \"" + WideToUtf8(text) + "\"");
        return static_cast<DWORD>(n);
    }

private:
    const std::vector<std::wstring>& args_;
    size_t at_ = 0;
};

TOwnerMode ReadMode(const std::wstring& word) {
    if (word == L"oneshot") return TOwnerMode::OneShot;
    if (word == L"cmdline") return TOwnerMode::CmdLine;
    if (word == L"resident") return TOwnerMode::Resident;
    if (word == L"tree") return TOwnerMode::Tree;
    throw TUsageError("unknown mode \"" + WideToUtf8(word) + "\"");
}

void Require(bool ok, const char* what) {
    if (!ok) throw TUsageError(what);
}

// The options only the tree command has; false for any other.
bool ReadTreeOption(TArgReader& in, const std::wstring& opt, TOwnerCommand& cmd) {
    if (opt == L"--from") {
        cmd.From = in.Value(opt);
    } else if (opt == L"--to") {
        cmd.To = in.Value(opt);
    } else if (opt == L"--report") {
        cmd.ReportPath = in.Value(opt);
        Require(!cmd.ReportPath.empty(), "option --report needs a file name");
    } else if (opt == L"--jobs") {
        const DWORD n = in.Number(opt);
        Require(n >= 1 && n <= 64, "option --jobs needs a number from 1 to 64");
        cmd.Jobs = static_cast<int>(n);
    } else if (opt == L"--overwrite") {
        cmd.Overwrite = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

TOwnerCommand ParseOwnerArgs(const std::vector<std::wstring>& args) {
    TArgReader in(args);
    Require(in.More(), "a mode is needed: oneshot, cmdline, resident or tree");
    TOwnerCommand cmd;
    cmd.Mode = ReadMode(in.Next());
    cmd.AccessCode = kDefaultAccessCode;
    const bool resident = cmd.Mode == TOwnerMode::Resident;
    const bool tree = cmd.Mode == TOwnerMode::Tree;
    if (tree) {
        cmd.RequestTimeoutMs = 120000;
        cmd.WindowTimeoutMs = 30000;
        cmd.Jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    bool encGiven = false, decGiven = false;
    while (in.More()) {
        const std::wstring& opt = in.Next();
        if (opt == L"--exe") {
            cmd.Exe = in.Value(opt);
        } else if (tree && ReadTreeOption(in, opt, cmd)) {
        } else if (opt == L"--enc" && !resident && !tree) {
            cmd.EncPath = in.Value(opt);
            encGiven = true;
        } else if (opt == L"--dec" && !resident && !tree) {
            cmd.DecPath = in.Value(opt);
            decGiven = true;
        } else if (opt == L"--code" && cmd.Mode == TOwnerMode::CmdLine) {
            cmd.AccessCode = in.Value(opt);
        } else if (opt == L"--fsdir" && cmd.Mode != TOwnerMode::CmdLine) {
            cmd.FsDir = in.Value(opt);
        } else if (opt == L"--trace" && cmd.Mode != TOwnerMode::CmdLine && !tree) {
            cmd.TracePath = in.Value(opt);
        } else if (opt == L"--param" && cmd.Mode != TOwnerMode::CmdLine && !tree) {
            cmd.ParamPath = in.Value(opt);
        } else if (opt == L"--wait-ms" && !tree) {
            cmd.ExitTimeoutMs = in.Number(opt);
        } else if (opt == L"--mutex" && resident) {
            cmd.MutexName = in.Value(opt);
            Require(!cmd.MutexName.empty(), "option --mutex needs a name");
        } else if (opt == L"--request" && resident) {
            TOwnerRequest r;
            r.EncPath = in.Value(opt);
            r.DecPath = in.Value(opt);
            cmd.Requests.push_back(std::move(r));
        } else if (opt == L"--raw" && resident) {
            TOwnerRequest r;
            r.Raw = true;
            r.Text = in.Value(opt);
            cmd.Requests.push_back(std::move(r));
        } else if (opt == L"--raw-kind" && resident) {
            TOwnerRequest r;
            r.Raw = true;
            r.Kind = in.Number(opt);
            r.Text = in.Value(opt);
            cmd.Requests.push_back(std::move(r));
        } else if (opt == L"--count" && resident) {
            const DWORD n = in.Number(opt);
            Require(n >= 1 && n <= 10'000'000, "option --count needs a number from 1 to 10000000");
            cmd.Count = static_cast<int>(n);
        } else if (opt == L"--keep-ms" && resident) {
            cmd.KeepMs = in.Number(opt);
        } else if (opt == L"--timeout-ms" && (resident || tree)) {
            cmd.RequestTimeoutMs = in.Number(opt);
        } else if (opt == L"--window-ms" && (resident || tree)) {
            cmd.WindowTimeoutMs = in.Number(opt);
        } else if (opt == L"--end" && resident) {
            const std::wstring& how = in.Value(opt);
            Require(how == L"mutex" || how == L"close", "option --end takes mutex or close");
            cmd.End = how == L"close" ? TResidentEnd::Close : TResidentEnd::Mutex;
        } else if (opt == L"--quiet" && (resident || tree)) {
            cmd.Quiet = true;
        } else if (opt == L"--no-token" && resident) {
            cmd.NoToken = true;
        } else {
            throw TUsageError("unknown option \"" + WideToUtf8(opt) + "\" for this mode");
        }
    }
    Require(!cmd.Exe.empty(), "option --exe is needed");
    // An empty value given on purpose is passed on: Dvardek then finds no file.
    if (tree) Require(!cmd.From.empty() && !cmd.To.empty(), "options --from and --to are needed");
    else if (!resident) Require(encGiven && decGiven, "options --enc and --dec are needed");
    return cmd;
}

}  // namespace owner
