// dvardek-owner tree's options, with the tree's own defaults: slow documents
// and slow starts on a busy machine.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}

namespace owner::tree {

struct TTreeArgs {
    std::wstring Exe;
    std::wstring From;
    std::wstring To;
    std::wstring FsDir;
    std::wstring ReportPath;  // empty: no report
    bool ReportAppend = false;
    int Jobs = 1;  // the command line's default: one per processor, up to 64
    bool Overwrite = false;
    bool DryRun = false;
    bool NoCount = false;
    std::vector<std::wstring> Excludes;
    unsigned ShardIndex = 0;
    unsigned ShardCount = 1;
    DWORD RequestTimeoutMs = 120000;
    DWORD WindowTimeoutMs = 30000;
    bool Quiet = false;
};

// The tree command's line in the tool's help.
extern const char* const kTreeCommandHelp;

// The tree's options, on the command that dvardek-owner's command line makes
// for it with the --exe every command takes. The command line stands above
// the tree, so it hands in its check of whole numbers too. Take gives what
// the options read, with the text --exe read.
class TTreeOptions {
public:
    // The options fill this object: it stays where it is made.
    TTreeOptions(CLI::App& command, const CLI::Validator& decimal);
    TTreeOptions(const TTreeOptions&) = delete;
    TTreeOptions& operator=(const TTreeOptions&) = delete;
    [[nodiscard]] TTreeArgs Take(const std::string& exe) const;

private:
    TTreeArgs args_;
    std::string shard_;
};

// "K/N" of --shard: K from 0 to N-1 (a scheduler's process number fits).
// False for anything else.
[[nodiscard]] bool ParseShard(const std::string& text, unsigned& index, unsigned& count);

}  // namespace owner::tree
