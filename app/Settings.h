// Dvardek's own settings, read from "Dvardek.ini" beside the executable,
// section [Dvardek]. Every key is optional; a missing file gives the defaults.
#pragma once

#include <string>
#include <vector>

#include "contract/WireContract.h"
#include "drm/LibraryText.h"

struct TDvardekSettings {
    // The access code of command-line decryption. It is a secret: it is
    // compared in constant time and never written to any log.
    std::wstring AccessCode = DefaultAccessCode;
    // Folder under which the self-test button finds its fixed test set.
    std::wstring SelfTestBase;
    // The self-test button. Any process on the desktop can post its click, so
    // an owner that wants no library call it did not ask for turns it off.
    // On unless the key says otherwise; only "1" keeps it on when given.
    bool SelfTest = true;
    // Lets processes of lower integrity send WM_COPYDATA requests. Off: the
    // owner starts Dvardek and runs at its level, so it never needs this.
    bool AllowLowIntegritySenders = false;
    // A name the ANSI code page cannot hold reaches the packager library by
    // its short (8.3) form where the volume has one; "0" (exactly) uses none,
    // as on a volume that makes none, for every text handed over.
    bool ShortNames = true;
    // Such a name, with no short form, or a path too long for the library's
    // 8-bit file calls, reaches the library under a staged name in a private
    // folder near the destination; "0" (exactly) refuses it instead.
    bool StageNames = true;
    // The folder (a full path) where staging folders go, for an install
    // whose volumes have no folder the library reaches and Dvardek may
    // write; where it cannot take one, or when the key is empty or missing,
    // the destination's folder or the nearest above it that leaves the
    // library room, else the user's temporary folder.
    std::wstring StageDir;
    // Folders, separated by ";", where the packager library's own
    // dependencies may also be found: for an install whose library relies on
    // PATH, which Dvardek does not search where the system can confine the
    // search (drm/LibrarySearch.h). Full paths; blanks around each are cut.
    std::vector<std::wstring> LibraryPath;
};

inline constexpr wchar_t SettingsFileName[] = L"Dvardek.ini";

// The plain value the decryption procedure takes from ShortNames, StageNames and StageDir.
[[nodiscard]] inline TNameRules NameRules(const TDvardekSettings& s) {
    return {s.ShortNames, s.StageNames, s.StageDir};
}

// Reads the settings file; SelfTestBase defaults to exeFolder.
[[nodiscard]] TDvardekSettings LoadSettings(const std::wstring& iniPath, const std::wstring& exeFolder);
