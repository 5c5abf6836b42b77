// The run's folder of partial copies.
#include "tools/owner/tree/TreeParts.h"

#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.SecureFolder.h"

#include <aclapi.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace owner::tree {
namespace {

// Dvardek's staging folders are "~dvardek-<process id>-<serial>".
constexpr wchar_t kStagingPrefix[] = L"~dvardek-";

std::wstring Bare(const std::wstring& path) {
    return !path.empty() && path.back() == L'\\' ? path.substr(0, path.size() - 1) : path;
}

// The held folder opened once more, for one listing: a handle that has been
// listed once lists the same names again under Wine, which reads a folder
// once per handle and only rewinds on a restart. The same folder or none.
unique_hfile ForListing(const std::wstring& path, HANDLE held) {
    unique_hfile fresh(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    TFileIdentity a, b;
    if (fresh && !(HandleIdentity(fresh.get(), a) && HandleIdentity(held, b) && a.SameFile(b))) fresh.reset();
    return fresh;
}

// Emptied, waiting a few seconds for files that are still held: a resident
// that the job object (or a kill) ended a moment ago closes its files as
// the system takes the process down. Then removed through its handle.
unsigned long RemoveSoon(unique_hfile& held, const std::wstring& path) {
    for (int tries = 0;; ++tries) {
        const unique_hfile fresh = ForListing(path, held.get());
        const unsigned long error = fresh ? EmptyHeldFolder(fresh.get(), path) : ::GetLastError();
        const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_DIR_NOT_EMPTY;
        if (!busy || tries >= 25) {
            if (error) return error;
            break;
        }
        ::Sleep(200);
    }
    return RemoveHeldFolder(held, path);
}

std::vector<BYTE> TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<BYTE> bytes(size);
    if (size == 0 || !::GetTokenInformation(token, what, bytes.data(), size, &size)) bytes.clear();
    return bytes;
}

// Refuses what is in the way unless it is a folder of this user's, which
// is then emptied and removed through handles.
bool ClearEarlier(const std::wstring& path, std::wstring& why) {
    const std::wstring shown = OrdinaryPath(path);
    unique_hfile held;
    unsigned long error = HoldFolder(path, held);
    if (error == ErrorReparsePoint) {
        why = shown + L" is a link: neither followed nor removed";
        return false;
    }
    if (error == ERROR_DIRECTORY) {
        why = shown + L" is not a folder: not removed";
        return false;
    }
    if (error) {
        why = L"cannot open " + shown + L": " + SystemText(error);
        return false;
    }
    TFileIdentity heldAs, seenAs;
    const unique_hfile look(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!look || !HandleIdentity(held.get(), heldAs) || !HandleIdentity(look.get(), seenAs) || !seenAs.SameFile(heldAs) || !OwnedByThisUser(look.get())) {
        why = shown + L" is not this user's: not removed (remove it, or give another --to)";
        return false;
    }
    if ((error = RemoveSoon(held, path))) {
        why = L"cannot remove what an earlier run left in " + shown + L": " + SystemText(error);
        return false;
    }
    return true;
}

}  // namespace

bool OwnedByThisUser(HANDLE folder) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, decltype(&::LocalFree)> freeSd(sd, &::LocalFree);
    HANDLE raw = nullptr;
    if (!owner || !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const unique_handle token(raw);
    const std::vector<BYTE> user = TokenPart(token.get(), TokenUser);
    const std::vector<BYTE> defaultOwner = TokenPart(token.get(), TokenOwner);
    return (!user.empty() && ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
           (!defaultOwner.empty() && ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner));
}

bool TPartsFolder::Make(const std::wstring& path, std::wstring& why) {
    path_ = path;
    const std::wstring bare = Bare(path);
    unsigned long error = MakePrivateFolder(bare, held_);
    if (error == ERROR_ALREADY_EXISTS) {
        if (!ClearEarlier(bare, why)) return false;
        error = MakePrivateFolder(bare, held_);
    }
    if (error) {
        held_.reset();
        why = L"cannot make " + OrdinaryPath(bare) + L": " + SystemText(error);
        return false;
    }
    if (!HandleIdentity(held_.get(), identity_)) identity_ = {};
    return true;
}

void TPartsFolder::RemoveLeftovers(DWORD pid) const {
    if (!held_ || pid == 0) return;
    const std::wstring prefix = kStagingPrefix + std::to_wstring(pid) + L"-";
    // Listed through a handle: a search by path opens the folder sharing no
    // deletion under Wine, which its holder refuses.
    const unique_hfile listing = ForListing(Bare(path_), held_.get());
    if (!listing) return;
    std::vector<std::byte> buffer(64 * 1024);
    std::vector<std::wstring> names;
    for (auto kind = FileIdBothDirectoryRestartInfo;
         ::GetFileInformationByHandleEx(listing.get(), kind, buffer.data(), static_cast<DWORD>(buffer.size()));
         kind = FileIdBothDirectoryInfo) {
        for (size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    for (const std::wstring& name : names) {
        const std::wstring entry = path_ + name;
        unique_hfile folder;
        const unsigned long error = HoldFolder(entry, folder);
        if (error == 0) (void)RemoveHeldFolder(folder, entry);
        // A link goes as a link, never what it leads to; a file as itself.
        else if (error == ErrorReparsePoint && !::RemoveDirectoryW(entry.c_str())) ::DeleteFileW(entry.c_str());
        else if (error == ERROR_DIRECTORY) ::DeleteFileW(entry.c_str());
    }
}

unsigned long TPartsFolder::Remove() {
    if (!held_) return 0;
    return RemoveSoon(held_, Bare(path_));
}

}  // namespace owner::tree
