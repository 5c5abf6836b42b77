// What the commands of dvardek-owner share on its command line, read with
// CLI11: whole numbers in decimal, a command with the --exe each one takes,
// the usage error, and the reading that picks the command the arguments name.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace owner {

// A command line that cannot run: the message, and the usage of the command
// it was meant for (of the whole tool when no command was recognised).
class TUsageError : public std::runtime_error {
public:
    TUsageError(const std::string& message, std::string usage)
        : std::runtime_error(message), usage_(std::move(usage)) {}
    [[nodiscard]] const std::string& Usage() const { return usage_; }

private:
    std::string usage_;
};

// Decimal digits only: the reader's own conversion would take "010" as octal.
extern const CLI::Validator kDecimal;

// dvardek-owner's command line: each command is declared on it with its own
// options, then the arguments are read into the one they name.
class TOwnerCommandLine {
public:
    TOwnerCommandLine();

    // A command with the --exe every command takes, filling exe; its own
    // options are the caller's to add.
    CLI::App* AddCommand(const char* name, const char* what, std::string& exe);

    struct TRead {
        std::string Command;  // the command the arguments name
        std::string Help;     // --help was asked for: this text is all there is to print
    };
    // args: the arguments after the program name. take then reads what the
    // chosen command's options hold; a CLI11 error it throws is a usage error
    // like the reader's own. Throws TUsageError.
    [[nodiscard]] TRead Read(const std::vector<std::wstring>& args, const std::function<void(const CLI::App&)>& take);

private:
    CLI::App app_;
};

}  // namespace owner
