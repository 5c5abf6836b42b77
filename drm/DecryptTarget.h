// The destination of a decryption, tested before the library sees the run.
// Nothing says what the vendor's library does with a destination that is
// the source itself, or with an empty one: a library that overwrites, or
// reads an empty destination as "in place", would put the plain copy over
// the protected original. So neither reaches it.
#pragma once

#include <string>

enum class TTargetCheck {
    Usable,     // no file there yet, or another file: the library decides as it does
    Empty,      // empty, or blanks and control characters only
    IsSource,   // the source file itself, under whatever name
    IsFolder,   // an existing folder
    Unknown     // something is there that cannot be opened to compare
};

// The source and the destination are compared by what they lead to (volume
// serial number and file index), so every spelling of the source is caught:
// another letter case, "..", its short name, a hard or symbolic link. A
// destination that exists but cannot be opened to compare is refused: the
// one thing known about it is that something is there, and a request that
// meant a new file loses nothing by the refusal.
[[nodiscard]] TTargetCheck CheckTarget(const std::wstring& sSource, const std::wstring& sTarget);
