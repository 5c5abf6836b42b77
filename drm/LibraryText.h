// Texts handed to the packager library. It takes 8-bit text in the ANSI code
// page and opens and writes files by it, so a path must arrive naming the very
// file that was tested here: a character the code page lacks would arrive as
// a look-alike (with code page 949 the WON SIGN becomes a backslash, and
// "x₩..₩secret.fsd", one existing file name, would reach the library
// as "x\..\secret.fsd"), and a NUL would end the text early. Its file calls
// are 8-bit calls, which stop at MAX_PATH: a path that long (its full form
// counted) does not reach it either.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

enum class TLibraryTextKind {
    Existing,  // a file or folder that exists: its short (8.3) form may stand in
    Target,    // a file to write: the short form of its folder may stand in for the folder
    Plain,     // a value, not a path: only the text itself (the CPID)
};

// How a name without an exact ANSI form may still reach the library. Plain
// values that the owner's settings decide (both on unless turned off): the
// short (8.3) form, which many volumes do not make, and staged names
// (StagedNames.h).
struct TNameRules {
    bool bShortNames = true;
    bool bStageNames = true;
    // Where staged names go first; empty: the destination's folder or the
    // nearest above it that leaves them room, else the user's temporary folder.
    std::wstring sStageDir;
};

// The ANSI text that names exactly what text names, or none when there is no
// such text: the caller then hands nothing to the library. Without
// bShortNames no short form stands in, as on a volume that makes none.
[[nodiscard]] std::optional<std::string> LibraryText(const std::wstring& text, TLibraryTextKind kind,
                                                     bool bShortNames = true);

// A text that has passed LibraryText, with the ANSI form the library gets.
// Only Make and Joined build one, so a call that takes it cannot be handed a
// text that was never checked, and nothing converts it a second time.
class TLibraryText {
public:
    // None when LibraryText gives none.
    [[nodiscard]] static std::optional<TLibraryText> Make(const std::wstring& text, TLibraryTextKind kind,
                                                          bool bShortNames = true);

    // This folder's text (ending with its separator, or empty for the working
    // folder) followed by a name of plain ASCII letters, digits, "-", "_",
    // "." and "~", with "\" between parts: such a name is the same text in
    // every ANSI code page. None for any other name.
    [[nodiscard]] std::optional<TLibraryText> Joined(std::wstring_view plainName) const;

    // The text as the caller named it.
    [[nodiscard]] const std::wstring& Text() const { return sText; }
    // What the library gets; valid while this object lives.
    [[nodiscard]] const char* Ansi() const { return sAnsi.c_str(); }

private:
    TLibraryText(std::wstring text, std::string ansi) : sText(std::move(text)), sAnsi(std::move(ansi)) {}

    std::wstring sText;
    std::string sAnsi;
};
