// The staged names of one run (StagedNames.h), made new in the destination's
// folder and removed, with whatever else is left in their folder, when the
// object goes: on every way out of the run, a failure, a refusal, a library
// that wrote nothing and a contained fault included.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "drm/LibraryText.h"

class TNameStage {
public:
    TNameStage() = default;
    ~TNameStage();
    TNameStage(const TNameStage&) = delete;
    TNameStage& operator=(const TNameStage&) = delete;

    // A staging folder made new in the destination's folder (targetFolder,
    // its text for the library), a name in it for the destination, and the
    // source placed there when sSource is not empty. 0, or the error of the
    // step that failed; FailedPath() then names what could not be made.
    [[nodiscard]] DWORD Make(const TLibraryText& targetFolder, const std::wstring& sSource,
                             const std::wstring& sTarget);

    // The staged source (none when the source was not staged) and destination.
    [[nodiscard]] const std::optional<TLibraryText>& Source() const { return StagedSource; }
    [[nodiscard]] const std::optional<TLibraryText>& Target() const { return StagedTarget; }
    [[nodiscard]] const std::wstring& FailedPath() const { return sFailedPath; }
    // True when what failed was the source's placing, not the folder.
    [[nodiscard]] bool SourceFailed() const { return bSourceFailed; }

    // The result moved to the real destination, which it never replaces
    // unless bReplace. 0, or the error.
    [[nodiscard]] DWORD MoveResult(const std::wstring& sTarget, bool bReplace);

private:
    [[nodiscard]] DWORD MakeFolder(const TLibraryText& targetFolder);

    std::optional<TLibraryText> Folder;
    std::optional<TLibraryText> StagedSource;
    std::optional<TLibraryText> StagedTarget;
    std::wstring sFailedPath;
    bool bSourceFailed = false;
    bool bMoved = false;
};
