// The tree command's choice of files: its --exclude patterns and --shard, as
// the operator typed them, through the command-line reader and the rules
// that apply them to names. The input, as UTF-16 LE, is cut at NUL: the
// shard, then the patterns, then a relative path.
#include "FuzzCheck.h"

#include <algorithm>

#include "support/Norva.Strings.h"
#include "tools/owner/cli/OwnerArgs.h"
#include "tools/owner/tree/TreeArgs.h"
#include "tools/owner/tree/TreeNames.h"

using namespace owner;
using namespace owner::tree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::wstring> parts = Parts(Units(Bytes(data, size)), L'\0');
    const std::wstring shard = parts.front();
    const std::wstring name = parts.size() > 1 ? parts.back() : std::wstring();
    const std::vector<std::wstring> patterns(parts.begin() + (parts.size() > 1 ? 1 : 0),
                                             parts.end() - (parts.size() > 2 ? 1 : 0));

    unsigned k = 0, n = 0;
    const bool shardRead = ParseShard(WideToUtf8(shard), k, n);
    if (shardRead) {
        FUZZ_CHECK(n >= 1 && n <= 65535 && k < n);
        unsigned k2 = 0, n2 = 0;
        FUZZ_CHECK(ParseShard(std::to_string(k) + "/" + std::to_string(n), k2, n2) && k2 == k && n2 == n);
    }
    std::vector<std::wstring> args = {L"tree",    L"--exe",   L"D.exe", L"--from", L"C:\\from",
                                      L"--to",    L"D:\\to", L"--shard", shard};
    for (const std::wstring& p : patterns) args.insert(args.end(), {L"--exclude", p});
    try {
        const TOwnerArgs parsed = ParseOwnerArgs(args);
        const TTreeArgs& cmd = parsed.Tree;
        // --help among the patterns asks for the help text, and nothing else.
        // A pattern that begins with "-" is read as an option of its own
        // (--shard=0/2 among them): the command line then says something else.
        const bool plain = std::none_of(patterns.begin(), patterns.end(),
                                        [](const std::wstring& p) { return !p.empty() && p[0] == L'-'; });
        if (parsed.Help.empty() && plain) {
            FUZZ_CHECK(parsed.Mode == TOwnerMode::Tree && shardRead && cmd.ShardIndex == k && cmd.ShardCount == n);
            FUZZ_CHECK(cmd.Excludes.size() <= patterns.size());
            for (const std::wstring& p : cmd.Excludes) FUZZ_CHECK(p.size() <= size);
        }
    } catch (const TUsageError&) {
    }

    // Names that fold alike share a shard; a shard is one of the count.
    FUZZ_CHECK(PathHash(FoldPath(name)) == PathHash(name));
    if (shardRead) FUZZ_CHECK(ShardOf(name, n) < n);
    FUZZ_CHECK(MatchesPattern(name, L"*"));
    FUZZ_CHECK(MatchesPattern(name, name) || name.find_first_of(L"*?") != std::wstring::npos);
    for (const std::wstring& p : patterns) {
        if (MatchesPattern(name, p)) FUZZ_CHECK(MatchesPattern(name, L"*" + p) && MatchesPattern(name, p + L"*"));
    }
    return 0;
}
