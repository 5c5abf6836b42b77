// Private folders and removal by handle. Every entry below a held folder is
// opened relative to its parent's handle with the reparse flag, so no name is
// looked up twice and no link is ever passed through.
#include "support/Norva.SecureFolder.h"

#include <cstddef>
#include <vector>

namespace {

// No FILE_SHARE_DELETE: while held, nobody can open the folder to rename or
// delete it. Nor DELETE access of its own: the platform opens a folder that
// a file is renamed or linked into sharing reading and writing only, which a
// holder with DELETE access would refuse (so no hard link could be made in
// it, nor could a library that writes under one name and renames).
constexpr ACCESS_MASK HeldFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG HeldFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG OpenOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;
constexpr ULONG FileCreate = 0x2, FileOpen = 0x1;  // create dispositions of the native call

unsigned long ErrorOf(NTSTATUS status) { return status >= 0 ? 0 : ::RtlNtStatusToDosError(status); }

// The native form of a path: "\??\" before the full path, "\??\UNC\" for a share.
std::wstring NativePath(const std::wstring& path) {
    std::wstring full = FullPathName(path);
    if (full.empty()) return {};
    // A folder's own name ends it: a closing separator would make it invalid.
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return L"\\??\\" + full.substr(4);
    if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

// The native open or create of `name`, relative to `root` when it is given.
unsigned long NativeOpen(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                         ULONG options, PSECURITY_DESCRIPTOR sd, HANDLE& out) {
    UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.c_str())};
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = root;
    attributes.ObjectName = &text;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    attributes.SecurityDescriptor = sd;
    IO_STATUS_BLOCK io{};
    out = INVALID_HANDLE_VALUE;
    HANDLE h = nullptr;
    const NTSTATUS status = SecureFolderCalls().CreateFile(&h, access, &attributes, &io, nullptr,
                                                           FILE_ATTRIBUTE_NORMAL, share, disposition, options, nullptr,
                                                           0);
    if (status < 0) return ErrorOf(status);
    out = h;
    return 0;
}

// "Full control for this user alone, for the folder and all it will hold;
// nothing inherited": the descriptor a private folder is made with. `buffer`
// holds the list and the user's identity for as long as the descriptor is used.
unsigned long OwnerOnlyDescriptor(std::vector<std::byte>& buffer, SECURITY_DESCRIPTOR& sd) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return ::GetLastError();
    const unique_handle token(raw);
    DWORD userSize = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &userSize);
    if (userSize == 0) return ::GetLastError();
    std::vector<std::byte> user(userSize);
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), userSize, &userSize)) return ::GetLastError();
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
    buffer.assign(aclSize, std::byte{});
    const PACL acl = reinterpret_cast<PACL>(buffer.data());
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return ::GetLastError();
    return 0;
}

unsigned long Attributes(HANDLE h, FILE_BASIC_INFO& basic) {
    return ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ? 0 : ::GetLastError();
}

// FILE_DISPOSITION_INFO_EX with DELETE | POSIX_SEMANTICS (Windows 10 1607
// and later; the headers give it only to programs that need it): the name
// goes at once, even while a scanner or an indexer still holds the file open
// with delete sharing, so the folder around it can go too. Elsewhere the
// classic disposition, which leaves the name until the last handle closes.
struct TDispositionEx {
    DWORD Flags;
};
constexpr DWORD kDeletePosix = 0x1 | 0x2;
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

unsigned long Dispose(HANDLE h) {
    TDispositionEx now{kDeletePosix};
    if (::SetFileInformationByHandle(h, kDispositionInfoEx, &now, sizeof now)) return 0;
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) ? 0
                                                                                                   : ::GetLastError();
}

unsigned long SetAttributes(HANDLE h, FILE_BASIC_INFO basic, DWORD attributes) {
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) ? 0 : ::GetLastError();
}

// A read-only entry is deleted with its mark cleared. When it is a hard link
// of a file that lives on elsewhere, the mark is that file's too: it is put
// back once the link is on its way out.
unsigned long DisposeReadOnly(HANDLE h, const FILE_BASIC_INFO& basic) {
    FILE_STANDARD_INFO standard{};
    const bool shared = ::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
                        standard.NumberOfLinks > 1;
    if (const unsigned long error = SetAttributes(h, basic, basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY))
        return error;
    const unsigned long error = Dispose(h);
    if (shared || error) (void)SetAttributes(h, basic, basic.FileAttributes);
    return error;
}

// The names in a held folder, "." and ".." left out.
unsigned long ListHeld(HANDLE folder, std::vector<std::wstring>& names) {
    std::vector<std::byte> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            const DWORD error = ::GetLastError();
            return error == ERROR_NO_MORE_FILES ? 0 : error;
        }
        kind = FileIdBothDirectoryInfo;
        for (size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(name);
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

// One entry of a held folder, opened by its handle, never through a link: a
// folder is emptied the same way and deleted, anything else (a file, a link,
// a mount point) deleted as itself.
unsigned long RemoveEntry(HANDLE folder, const std::wstring& name, const std::wstring& path) {
    HANDLE raw = INVALID_HANDLE_VALUE;
    unsigned long error = NativeOpen(folder, name,
                                     DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY |
                                         SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FileOpen, OpenOptions,
                                     nullptr, raw);
    // A hard link of a document: its own list may grant no more than its
    // deletion, which the folder's list allows.
    if (error == ERROR_ACCESS_DENIED)
        error = NativeOpen(folder, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FileOpen, OpenOptions, nullptr, raw);
    if (error) return error;
    const unique_hfile entry(raw);
    FILE_BASIC_INFO basic{};
    if ((error = Attributes(entry.get(), basic))) return error;
    unsigned long first = 0;
    if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        first = EmptyHeldFolder(entry.get(), path + L"\\" + name);
    error = Dispose(entry.get());
    if (error == ERROR_ACCESS_DENIED && (basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
        error = DisposeReadOnly(entry.get(), basic);
    return first ? first : error;
}

}  // namespace

TSecureFolderCalls& SecureFolderCalls() {
    static TSecureFolderCalls calls;
    return calls;
}

unsigned long MakePrivateFolder(const std::wstring& path, unique_hfile& folder) {
    folder.reset();
    std::vector<std::byte> buffer;
    SECURITY_DESCRIPTOR sd{};
    if (const unsigned long error = OwnerOnlyDescriptor(buffer, sd)) return error;
    const std::wstring native = NativePath(path);
    if (native.empty()) return ERROR_INVALID_NAME;
    HANDLE raw = INVALID_HANDLE_VALUE;
    // Made and opened in one step, new or not at all: nothing can stand in
    // for it between the two.
    if (const unsigned long error = NativeOpen(nullptr, native, HeldFolderAccess, HeldFolderShare, FileCreate,
                                               OpenOptions | FILE_DIRECTORY_FILE, &sd, raw))
        return error;
    folder.reset(raw);
    return 0;
}

unsigned long HoldFolder(const std::wstring& path, unique_hfile& folder) {
    folder.reset(::CreateFileW(WidePathForm(path).c_str(), HeldFolderAccess, HeldFolderShare, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return ::GetLastError();
    FILE_BASIC_INFO basic{};
    unsigned long error = Attributes(folder.get(), basic);
    if (!error && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) error = ErrorReparsePoint;
    if (!error && !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) error = ERROR_DIRECTORY;
    if (error) folder.reset();
    return error;
}

// `path` names the folder for the entries' own paths in a caller's message;
// no call here goes by it.
unsigned long EmptyHeldFolder(HANDLE folder, [[maybe_unused]] const std::wstring& path) {
    std::vector<std::wstring> names;
    unsigned long first = ListHeld(folder, names);
    for (const std::wstring& name : names)
        if (const unsigned long error = RemoveEntry(folder, name, path); error && !first) first = error;
    return first;
}

unsigned long RemoveHeldFolder(unique_hfile& folder, const std::wstring& path) {
    if (!folder) return ERROR_INVALID_HANDLE;
    const unsigned long emptied = EmptyHeldFolder(folder.get(), path);
    // The held handle may not delete (see HeldFolderAccess), and while it is
    // open no other may: the folder is opened again by its path once it is
    // let go, and deleted only when it is the very folder that was held.
    BY_HANDLE_FILE_INFORMATION held{};
    const bool known = ::GetFileInformationByHandle(folder.get(), &held) != FALSE;
    folder.reset();
    if (!known) return emptied ? emptied : ::GetLastError();
    const unique_hfile again(::CreateFileW(WidePathForm(path).c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!again) return emptied ? emptied : ::GetLastError();
    BY_HANDLE_FILE_INFORMATION found{};
    if (!::GetFileInformationByHandle(again.get(), &found)) return emptied ? emptied : ::GetLastError();
    if (found.dwVolumeSerialNumber != held.dwVolumeSerialNumber || found.nFileIndexHigh != held.nFileIndexHigh ||
        found.nFileIndexLow != held.nFileIndexLow)
        return emptied ? emptied : static_cast<unsigned long>(ERROR_FILE_NOT_FOUND);
    const unsigned long removed = Dispose(again.get());
    return emptied ? emptied : removed;
}

unsigned long TakeFolderRights(const std::wstring& file) {
    // An empty list that is not protected: the file keeps no entry of its
    // own, and the platform adds what the folder passes on.
    ACL empty{};
    if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return ::GetLastError();
    return SecureFolderCalls().SetNamedSecurityInfo(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                                    DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                                    nullptr, nullptr, &empty, nullptr);
}
