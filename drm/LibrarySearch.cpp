#include "drm/LibrarySearch.h"

#include <algorithm>

#include "support/Norva.Export.h"

namespace {

// Process-wide, main thread only: written by start-up, read by the binding.
struct TSearchState {
    bool bConfined = false;
    TDllSearchCalls calls;
    std::vector<std::wstring> added;  // library folders already in the search
} Search;

// The folder without its closing separator, as the system names folders; a
// drive's root keeps it.
std::wstring FolderName(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

}  // namespace

TDllSearchCalls SystemDllSearchCalls() {
    // kernel32 is in every process; the calls are looked up, never imported,
    // so Dvardek still starts on a Windows 7 without the update.
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    TDllSearchCalls calls;
    calls.SetDefaultDllDirectories =
        ResolveExport<decltype(calls.SetDefaultDllDirectories)>(kernel32, "SetDefaultDllDirectories");
    calls.AddDllDirectory = ResolveExport<decltype(calls.AddDllDirectory)>(kernel32, "AddDllDirectory");
    return calls;
}

TDllSearchOutcome ConfineDllSearch(const std::vector<std::wstring>& extraFolders, const TDllSearchCalls& calls) {
    TDllSearchOutcome outcome;
    if (!calls.SetDefaultDllDirectories || !calls.AddDllDirectory) return outcome;
    // The executable's folder, the folders added below and System32; neither
    // the working folder nor PATH.
    if (!calls.SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return outcome;
    Search.calls = calls;
    Search.bConfined = true;
    Search.added.clear();
    outcome.bConfined = true;
    for (const std::wstring& folder : extraFolders) {
        if (folder.empty()) continue;
        const std::wstring name = FolderName(folder);
        // The system takes only full paths of existing folders; a relative
        // one would depend on the working folder, which is what is kept out.
        if (!calls.AddDllDirectory(name.c_str())) outcome.Refused.push_back(folder);
    }
    return outcome;
}

DWORD LibraryLoadFlags() {
    // LOAD_WITH_ALTERED_SEARCH_PATH cannot be combined with the search flags.
    return Search.bConfined ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                            : LOAD_WITH_ALTERED_SEARCH_PATH;
}

void AddLibraryFolder(const std::wstring& folder) {
    if (!Search.bConfined) return;
    const std::wstring name = FolderName(folder);
    const auto same = [&name](const std::wstring& added) { return SameFolder(added, name); };
    if (std::any_of(Search.added.begin(), Search.added.end(), same)) return;
    // The folder stays in the search for the life of the process, as the
    // library stays loaded; a folder the system refuses is tried again next time.
    if (Search.calls.AddDllDirectory(name.c_str())) Search.added.push_back(name);
}

void ResetDllSearchForTests() { Search = TSearchState{}; }
