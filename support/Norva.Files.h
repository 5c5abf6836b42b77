// File-system tests and folder removal.
#pragma once

#include <string>

class TStringList;

// True for an existing file (not a folder). A link counts as what its target
// is; a link whose target is missing counts as nothing.
[[nodiscard]] bool FileExists(const std::wstring& path);
// True for an existing folder, links followed as in FileExists.
[[nodiscard]] bool DirectoryExists(const std::wstring& path);
// Creates the folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::wstring& path);

// Empties the folder and removes it; true when the folder itself went.
// Junctions and symbolic links inside the tree are removed as links and
// never followed, so nothing outside the tree is touched.
bool DeleteDir(const std::wstring& path, bool bClearReadOnly, TStringList* excludes);
