// The trace log's name, derived from the parameter file's TracePath, and the
// escaping that keeps any value a line carries on that one line. The input
// is the text as UTF-16 LE.
#include "FuzzCheck.h"

#include "support/Norva.Path.h"
#include "support/Norva.Trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = Units(Bytes(data, size));

    std::wstring folder, name;
    TraceText::SplitLogPath(path, folder, name);
    // The folder is the path's own beginning, up to a separator; the name
    // holds no separator and always ends in ".log".
    FUZZ_CHECK(path.compare(0, folder.size(), folder) == 0);
    FUZZ_CHECK(folder.empty() || folder.back() == L'\\' || folder.back() == L':');
    FUZZ_CHECK(name.find_first_of(L"\\:") == std::wstring::npos);
    FUZZ_CHECK(name.size() >= 4 && name.size() <= path.size() - folder.size() + 4);
    const std::wstring ext = name.substr(name.size() - 4);
    FUZZ_CHECK(ext.size() == 4 && ext[0] == L'.' && (ext[1] | 0x20) == L'l' && (ext[2] | 0x20) == L'o' &&
               (ext[3] | 0x20) == L'g');
    // A name the log takes holds nothing that a file name cannot hold.
    constexpr std::wstring_view kForbidden = L"\"*/:<>?\\|";
    if (IsValidFileName(name))
        for (const wchar_t c : name) FUZZ_CHECK(c >= L' ' && kForbidden.find(c) == std::wstring_view::npos);
    // The daily layout puts it under year and month folders of that folder.
    const std::wstring daily = TraceText::DailyPath(folder, name, 46025.5);  // any day
    FUZZ_CHECK(daily.compare(0, folder.size(), folder) == 0 && daily.ends_with(L" " + name));
    FUZZ_CHECK(daily.size() == folder.size() + name.size() + 16);
    // The name derived from a name already derived stays as it is.
    std::wstring folder2, name2;
    TraceText::SplitLogPath(folder + name, folder2, name2);
    FUZZ_CHECK(folder2 == folder && name2 == name);

    const std::wstring line = TraceText::EscapeControls(path);
    FUZZ_CHECK(line.size() <= 4 * path.size());
    for (const wchar_t c : line) FUZZ_CHECK(c >= L' ');
    return 0;
}
