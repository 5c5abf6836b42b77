// The header that the packager library hands back from a document anyone
// may have made: split into fields and its CPID (field 17) taken, through
// the decryption procedure with the library's calls replaced. The input is
// the header as UTF-16 LE.
#include "FuzzCheck.h"

#include <windows.h>

#include "drm/DecryptDocument.h"
#include "support/Norva.Strings.h"

namespace {

struct TRun {
    std::wstring Folder, Source, Target;

    TRun() {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        Folder = std::wstring(temp) + L"dvk-fuzz-header-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        ::CreateDirectoryW(Folder.c_str(), nullptr);
        Source = Folder + L"doc.fsd";
        Target = Folder + L"out.bin";
        HANDLE file = ::CreateFileW(Source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ::CloseHandle(file);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TRun run;
    const std::wstring header = Units(Bytes(data, size));

    std::optional<std::string> cpid;
    TPackagerCalls calls;
    calls.GetFileType = [](const TLibraryText&) { return 26; };
    calls.GetFileHeader = [&](const TLibraryText&) { return header; };
    calls.DoExtract = [&](const TLibraryText&, const TLibraryText& c, const TLibraryText&, const TLibraryText&) {
        cpid = std::string(c.Ansi());
        FUZZ_CHECK(AnsiToWide(*cpid) == c.Text());
        return 0;
    };
    calls.SetOverWriteFlag = [](int) {};
    calls.HasExtract = [] { return true; };

    TStringList fields;
    const TDecryptResult r = DecryptDocument({run.Source, run.Target, run.Folder, false, false, {}}, fields, calls);
    if (header.empty()) {
        FUZZ_CHECK(r.Outcome == TDecryptOutcome::NoHeader);
        return 0;
    }
    // Every separator makes a field; each is trimmed and kept at its place.
    size_t separators = 0, length = 0;
    for (const wchar_t c : header) separators += c == L';';
    FUZZ_CHECK(static_cast<size_t>(fields.Count()) == separators + 1);
    for (int i = 0; i < fields.Count(); ++i) {
        FUZZ_CHECK(fields[i] == TrimControl(fields[i]));
        FUZZ_CHECK(fields[i].find(L';') == std::wstring::npos);
        length += fields[i].size();
    }
    FUZZ_CHECK(length + separators <= header.size());
    if (fields.Count() <= 17) {
        FUZZ_CHECK(r.Outcome == TDecryptOutcome::NoCpid && !cpid);
        return 0;
    }
    const std::wstring& field = fields[17];
    if (r.Outcome == TDecryptOutcome::Decrypted) {
        // The library gets the field itself, whole: no NUL cuts it short and
        // no look-alike stands in for a character.
        FUZZ_CHECK(cpid && cpid->size() == std::char_traits<char>::length(cpid->c_str()));
        FUZZ_CHECK(AnsiToWide(*cpid) == field);
    } else {
        FUZZ_CHECK(r.Outcome == TDecryptOutcome::CpidRefused && !cpid);
        FUZZ_CHECK(field.find(L'\0') != std::wstring::npos || !WideToAnsiExact(field));
    }
    return 0;
}
