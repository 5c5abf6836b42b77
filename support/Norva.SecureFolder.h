// Folders that hold plain text for a moment: made new where no other user can
// reach them, held so nobody can rename or swap them, and emptied through
// handles so that a link planted inside is removed as a link, never followed.
// Also the one call that gives a file moved out of such a folder the rights of
// the folder it lands in (a rename on one volume keeps a file's own list).
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

#include <string>

#include "support/Norva.Files.h"  // ErrorReparsePoint
#include "support/Norva.Handle.h"

// Makes `path` new (ERROR_ALREADY_EXISTS when anything is there, link included) with a DACL that grants
// the process token's user alone full control, protected from inheritance; returns it held open in
// `folder` (made and opened in one native call, the reparse point not followed, no FILE_SHARE_DELETE,
// so it cannot be renamed or swapped while held; no DELETE access either, so files can still be
// linked or renamed into it). 0, or the Win32 error.
[[nodiscard]] unsigned long MakePrivateFolder(const std::wstring& path, unique_hfile& folder);
// Opens an existing folder to hold it the same way (refused with ErrorReparsePoint when `path` itself is a
// link/reparse point). 0 or the error.
[[nodiscard]] unsigned long HoldFolder(const std::wstring& path, unique_hfile& folder);
// Deletes everything inside the held folder through handles, never following a link: a junction,
// symbolic link or mount point inside is deleted as a link (FILE_FLAG_OPEN_REPARSE_POINT), read-only
// entries cleared first. 0, or the first error (it goes on with the rest).
[[nodiscard]] unsigned long EmptyHeldFolder(HANDLE folder, const std::wstring& path);
// EmptyHeldFolder, then the folder itself deleted: let go, opened again by `path` without following a
// link, and deleted through that handle only when it is the very folder that was held (same volume and
// file index), so a folder swapped in at the last moment is never removed.
[[nodiscard]] unsigned long RemoveHeldFolder(unique_hfile& folder, const std::wstring& path);
// Gives a file (just moved into its folder) the access list a file created in that folder would get:
// its own explicit entries dropped, the folder's inheritable ones taken. 0 or the error.
[[nodiscard]] unsigned long TakeFolderRights(const std::wstring& file);
// True for the errors of a volume that keeps no access lists (FAT32, exFAT,
// some shares): there a moved file has nothing to take, and is as readable
// as its folder already.
[[nodiscard]] inline bool NoAccessLists(unsigned long error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// The calls that carry access lists, so a test sees what is asked of them
// even where the platform keeps no lists on files (Wine). The folder is made
// by the native call because it makes and opens in one step: between a
// CreateDirectoryW and the open that follows, a user who may delete in the
// parent could put a folder of their own, or a link, in its place.
struct TSecureFolderCalls {
    decltype(&::NtCreateFile) CreateFile = &::NtCreateFile;
    decltype(&::SetNamedSecurityInfoW) SetNamedSecurityInfo = &::SetNamedSecurityInfoW;
};
// The calls in use; tests put their own in and restore them.
[[nodiscard]] TSecureFolderCalls& SecureFolderCalls();
