// The command line's shared parts: the help and the usage shown with an error
// are generated from the options each command declares once.
#include "tools/owner/cli/OwnerOptions.h"

#include "support/Norva.Strings.h"

#include <algorithm>

namespace owner {
namespace {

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

// "oneshot, cmdline, resident or tree"
std::string CommandList(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

}  // namespace

const CLI::Validator kDecimal(
    [](std::string& text) -> std::string {
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && (text.size() == 1 || text[0] != '0')) return {};
        return "needs a whole number, not \"" + text + "\"";
    },
    "NUMBER", "decimal");

TOwnerCommandLine::TOwnerCommandLine() : app_("dvardek-owner: plays the owner of Dvardek from the command line", "dvardek-owner") {
    app_.allow_windows_style_options(false);  // "/p"-like values are values
    app_.require_subcommand(1, 1);
}

CLI::App* TOwnerCommandLine::AddCommand(const char* name, const char* what, std::string& exe) {
    CLI::App* command = app_.add_subcommand(name, what);
    command->add_option("--exe", exe, "Dvardek.exe to start")->required();
    return command;
}

TOwnerCommandLine::TRead TOwnerCommandLine::Read(const std::vector<std::wstring>& args,
                                                 const std::function<void(const CLI::App&)>& take) {
    std::vector<std::string> utf8;
    for (const auto& arg : args) utf8.push_back(WideToUtf8(arg));
    std::vector<std::string> names;
    for (const CLI::App* command : app_.get_subcommands({})) names.push_back(command->get_name());
    const bool known = !utf8.empty() && (std::find(names.begin(), names.end(), utf8[0]) != names.end() ||
                                         utf8[0] == "--help" || utf8[0] == "-h");
    if (!known) {
        throw TUsageError(utf8.empty() ? "a command is needed: " + CommandList(names)
                                       : "unknown command \"" + utf8[0] + "\": " + CommandList(names),
                          app_.help());
    }
    std::vector<std::string> reversed(utf8.rbegin(), utf8.rend());
    try {
        app_.parse(reversed);
        take(*app_.get_subcommands().at(0));
    } catch (const CLI::CallForHelp&) {
        return {{}, app_.help()};
    } catch (const CLI::ParseError& e) {
        const auto chosen = app_.get_subcommands();
        throw TUsageError(Explain(e, chosen.empty() ? nullptr : chosen[0], utf8), app_.help());
    }
    return {utf8[0], {}};
}

}  // namespace owner
