// The one writer of stand-in documents: fsdpack, the test kit, the tests and
// the benchmarks make every document through it, from the same options, so a
// document made in a test's own process is byte for byte what fsdpack makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StandinFormat.h"

namespace standin {

inline constexpr int kDefaultType = 26;
inline constexpr wchar_t kDefaultKey[] = L"STANDIN-CPID";

// What a document holds besides its body; the defaults are fsdpack's.
struct TDocumentOptions {
    int type = kDefaultType;
    std::wstring key = kDefaultKey;
    TFault fault = TFault::None;
    std::optional<std::wstring> header;  // verbatim; none: the default header
    std::optional<int> fields;           // the default header's field count; none: kDefaultFields
};

// Reads fsdpack's options (--type N, --key CPID, --fault NAME, --header TEXT,
// --fields N) into options; every argument that is no option goes to
// positional (none allowed when positional is null). Empty text: read; else the
// complaint, in fsdpack's words.
[[nodiscard]] std::wstring ParseDocumentOptions(const std::vector<std::wstring>& args, TDocumentOptions& options,
                                                std::vector<std::wstring>* positional = nullptr);

// The head of a document made with these options, key and header in the
// ANSI code page as the library takes and returns them; nothing, with the complaint, when
// they hold a line break or do not fit a head.
[[nodiscard]] std::optional<std::string> DocumentHead(const TDocumentOptions& options, std::wstring& complaint);

enum class TWriteDocument { Written, BadOptions, InputFailed, OutputFailed };

// Writes a document of the plain bytes at path, replacing what is there; a
// failed write leaves no partial document. complaint says why it failed.
[[nodiscard]] TWriteDocument WriteDocument(const std::wstring& path, std::string_view plain,
                                           const TDocumentOptions& options, std::wstring* complaint = nullptr);
// The same with the body read from a plain file, a chunk at a time.
[[nodiscard]] TWriteDocument PackFile(const std::wstring& input, const std::wstring& output,
                                      const TDocumentOptions& options, std::wstring* complaint = nullptr);

}  // namespace standin
