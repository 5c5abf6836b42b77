// The run's folder of partial copies under --to ("dvardek-tree.parts"): the
// plain text of every document passes through it, so it is made new for the
// run with an access list that lets this user alone in, and held open the
// whole run so that nobody can rename it or put a junction in its place.
// What an earlier run left there (a killed run's, or one from before it had
// such a list) is removed through handles, links as links, and only when the
// folder is this user's. Residents that die or are replaced leave their
// staging folders in it; those go at once, and everything at the run's end.
#pragma once

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"

#include <windows.h>

#include <string>

namespace owner::tree {

class TPartsFolder {
public:
    TPartsFolder() = default;
    ~TPartsFolder() { Remove(); }
    TPartsFolder(const TPartsFolder&) = delete;
    TPartsFolder& operator=(const TPartsFolder&) = delete;

    // Makes it new (path: extended form, trailing backslash), first removing
    // what an earlier run of this user left there. False with the reason
    // when something is in the way that is a link, not a folder, not this
    // user's, or cannot be removed.
    [[nodiscard]] bool Make(const std::wstring& path, std::wstring& why);
    // What a resident with this process id left: its staging folders, each
    // with a hard link to a source and a document's plain text. The resident
    // must have ended.
    void RemoveLeftovers(DWORD pid) const;
    // Empties the folder and removes it; 0 or the first error (also when
    // nothing was made).
    unsigned long Remove();
    [[nodiscard]] const TFileIdentity& Identity() const { return identity_; }

private:
    std::wstring path_;
    unique_hfile held_;
    TFileIdentity identity_;
};

// The folder's owner is this user (the token's user, or the owner the token
// gives new objects, which for an elevated administrator is the group of
// administrators). folder: open with READ_CONTROL.
[[nodiscard]] bool OwnedByThisUser(HANDLE folder);

}  // namespace owner::tree
