// Staged names: a run whose source or destination has no name the packager
// library can take (no exact ANSI form, no short form) hands it names of
// plain ASCII instead, in a folder Dvardek makes new in the destination's
// folder: the source through a hard link (or a copy), the destination under a
// name the result is moved from. This unit decides when, and chooses the
// names; NameStage makes and removes them.
#pragma once

#include <string>
#include <string_view>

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

// From the forms of the source and the destination, whether the destination's
// folder has a library text, and whether staging is on. Staging needs the
// destination's folder: every staged name lies in it. The source is refused
// before the destination, as every path is tested in that order.
[[nodiscard]] TNamePlan PlanNames(TNameForm source, TNameForm target, bool bTargetFolderReaches, bool bStageNames);

// The folder part of a destination, up to and including its last "\", "/"
// or ":"; empty for a bare name (the working folder).
[[nodiscard]] std::wstring TargetFolder(std::wstring_view target);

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
