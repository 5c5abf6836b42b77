// Staged names: a run whose source or destination has no name the packager
// library can take (no exact ANSI form short enough, no short form) hands it
// short names of plain ASCII instead, in a private folder Dvardek makes new:
// the source through a hard link (or a copy), the destination under a name
// the result is moved from. The folder goes where the library can reach it,
// nearest the destination first (StagingParents). This unit decides when,
// and chooses the places and names; NameStage makes and removes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a path can reach the library.
enum class TNameForm {
    Text,       // by a text of its own (LibraryText.h): exactly or by its short form
    Stageable,  // by none, but a staged name can stand in
    Never,      // not at all: it holds a NUL, and every file call would see it cut short
};
// The form of a path: Text when it has a library text (bHasText).
[[nodiscard]] TNameForm NameForm(bool bHasText, std::wstring_view path);

// What a run does with the names of its source and destination.
enum class TNamePlan {
    HandOver,      // both reach the library as they are (or by their short forms)
    Stage,         // staged names stand in
    RefuseSource,  // the source reaches the library neither way
    RefuseTarget,  // the destination reaches it neither way
};

// From the forms of the source and the destination, whether a folder for the
// staged names reaches the library, and whether staging is on. The source is
// refused before the destination, as every path is tested in that order.
[[nodiscard]] TNamePlan PlanNames(TNameForm source, TNameForm target, bool bStagingReaches, bool bStageNames);

// The folder part of a destination, up to and including its last "\", "/"
// or ":"; empty for a bare name (the working folder).
[[nodiscard]] std::wstring TargetFolder(std::wstring_view target);

// Where a staging folder may go, best first: the destination's folder, then
// each folder above it up to its volume's root (fullTarget is the
// destination's full path; on one volume a hard link and a rename cost
// nothing), so the nearest that leaves the staged names room below MAX_PATH
// is taken. The caller puts the folder the settings name before them and
// its last resort after them.
[[nodiscard]] std::vector<std::wstring> StagingParents(std::wstring_view fullTarget);

// Characters a staging folder's parent must leave below MAX_PATH for what goes
// inside: "~dvardek-" with a process id and a serial of up to 10 digits each and
// "\" (31), then "dvardek-source" with an extension of up to 16 (31).
inline constexpr size_t StagedNamesRoom = 62;

// Every staging folder's name begins so; an operator who finds one that no
// running Dvardek owns (its process id follows) may remove it.
inline constexpr wchar_t StagingPrefix[] = L"~dvardek-";
// "~dvardek-<process id>-<serial>".
[[nodiscard]] std::wstring StagingFolderName(unsigned long nPid, unsigned long nSerial);

// The extension a staged name keeps ("." included): that of the path's last
// name, as the platform names the file (trailing dots and blanks dropped),
// when it is 1 to 16 ASCII letters, digits, "-" or "_"; else none. The vendor
// may log a name or act on its extension.
[[nodiscard]] std::wstring StagedExtension(std::wstring_view path);
// The names inside the staging folder: "dvardek-source" and "dvardek-target",
// each with its real name's extension.
[[nodiscard]] std::wstring StagedSourceName(std::wstring_view source);
[[nodiscard]] std::wstring StagedTargetName(std::wstring_view target);
