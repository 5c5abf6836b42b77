// Where the packager library's own dependencies come from.
//
// Loaded with LOAD_WITH_ALTERED_SEARCH_PATH, the library's static imports are
// looked for in its own folder first; but a DLL that it loads later by bare
// name, or one missing beside it, is then looked for in the working folder
// and in every folder of PATH, which ordinary users can often write. Where
// the system has the calls for it (Windows 8 on; Windows 7 and Vista with
// update KB2533623), start-up confines the process's DLL search to the
// executable's folder, System32 and the folders the settings add; the
// library's folder joins them when the library is loaded from it, and the
// library is loaded with the matching flags. Without the calls, the search
// stays as it always was.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The calls, resolved at run time: null where the system lacks them.
struct TDllSearchCalls {
    decltype(&::SetDefaultDllDirectories) SetDefaultDllDirectories = nullptr;
    decltype(&::AddDllDirectory) AddDllDirectory = nullptr;
};
[[nodiscard]] TDllSearchCalls SystemDllSearchCalls();

struct TDllSearchOutcome {
    bool bConfined = false;            // the search is confined; the library loads with LibraryLoadFlags()
    std::vector<std::wstring> Refused;  // extra folders the system would not add (relative, missing)
};

// Start-up, once, before anything loads the library. extraFolders: folders
// the library's dependencies may also come from (the settings' LibraryPath),
// searched after the executable's folder and before System32. Without the
// calls nothing changes and extraFolders are not used.
[[nodiscard]] TDllSearchOutcome ConfineDllSearch(const std::vector<std::wstring>& extraFolders,
                                                 const TDllSearchCalls& calls = SystemDllSearchCalls());

// The flags the binding loads the library with: the library's own folder,
// then the confined search; LOAD_WITH_ALTERED_SEARCH_PATH while the search
// is not confined.
[[nodiscard]] DWORD LibraryLoadFlags();

// The library's folder (with or without its separator) joins the confined
// search before the library is loaded from it, so that a DLL it loads later
// by bare name is found beside it too. Once per folder; nothing while the
// search is not confined.
void AddLibraryFolder(const std::wstring& folder);

// For tests: forgets the confinement (the process's search is not changed
// back); LibraryLoadFlags() is LOAD_WITH_ALTERED_SEARCH_PATH again.
void ResetDllSearchForTests();
