// The staged names of one run (StagedNames.h), in a private folder made new
// for the run and held for as long as it lasts, then removed through its
// handle with whatever else is in it, no link followed: on every way out of
// the run, a failure, a refusal, a library that wrote nothing and a
// contained fault included.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "drm/LibraryText.h"
#include "support/Norva.Handle.h"

class TNameStage {
public:
    TNameStage() = default;
    ~TNameStage();
    TNameStage(const TNameStage&) = delete;
    TNameStage& operator=(const TNameStage&) = delete;

    // A staging folder made new in the first of places (each with its text
    // for the library) that lets one be made, a name in it for the
    // destination, and the source placed there when sSource is not empty. 0,
    // or the error of the step that failed; FailedPath() then names what
    // could not be made.
    [[nodiscard]] DWORD Make(const std::vector<TLibraryText>& places, const std::wstring& sSource,
                             const std::wstring& sTarget);

    // The staged source (none when the source was not staged) and destination.
    [[nodiscard]] const std::optional<TLibraryText>& Source() const { return StagedSource; }
    [[nodiscard]] const std::optional<TLibraryText>& Target() const { return StagedTarget; }
    [[nodiscard]] const std::wstring& FailedPath() const { return sFailedPath; }
    // True when what failed was the source's placing, not the folder.
    [[nodiscard]] bool SourceFailed() const { return bSourceFailed; }

    // The result moved to the real destination, which it never replaces
    // unless bReplace, with the access list a file made there would have.
    // 0, or the error.
    [[nodiscard]] DWORD MoveResult(const std::wstring& sTarget, bool bReplace);

private:
    [[nodiscard]] DWORD MakeFolder(const std::vector<TLibraryText>& places);

    std::optional<TLibraryText> Folder;
    unique_hfile HeldFolder;
    std::optional<TLibraryText> StagedSource;
    std::optional<TLibraryText> StagedTarget;
    std::wstring sFailedPath;
    bool bSourceFailed = false;
};
