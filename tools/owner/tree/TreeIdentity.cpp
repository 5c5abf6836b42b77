// Folders known by what they are.
#include "tools/owner/tree/TreeIdentity.h"

#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"

namespace owner::tree {
namespace {

// Where the root of a full path ends: after "C:\", after "\\server\share\"
// (either form), after "\\?\Volume{...}\".
size_t RootLength(const std::wstring& path) {
    const auto shareRoot = [&](size_t start) {
        const size_t server = path.find(L'\\', start);
        if (server == std::wstring::npos) return path.size();
        const size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share + 1;
    };
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return shareRoot(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        if (path.size() >= 6 && path[5] == L':') return std::min<size_t>(path.size(), 7);
        const size_t end = path.find(L'\\', 4);
        return end == std::wstring::npos ? path.size() : end + 1;
    }
    if (path.rfind(L"\\\\", 0) == 0) return shareRoot(2);
    return path.size() >= 2 && path[1] == L':' ? std::min<size_t>(path.size(), 3) : 0;
}

// A folder's path as the system opens it: without its trailing backslash,
// except at a root ("\\?\C:" without it would be the volume itself).
std::wstring Openable(const std::wstring& folder) {
    if (folder.size() > RootLength(folder) && folder.back() == L'\\') return folder.substr(0, folder.size() - 1);
    return folder;
}

bool Identify(const std::wstring& folder, TFileIdentity& identity) {
    return FileIdentity(Openable(folder), identity) == TIdentityStatus::Found;
}

void Add(TFolderChain& chain, const TFileIdentity& identity) {
    if (!chain.Holds(identity)) chain.Folders.push_back(identity);
}

void AddAncestors(TFolderChain& chain, std::wstring folder) {
    for (folder = ParentFolder(folder); !folder.empty(); folder = ParentFolder(folder)) {
        TFileIdentity identity;
        if (Identify(folder, identity)) Add(chain, identity);
    }
}

// The path the file system knows the folder by, every link on the way
// resolved; empty when the system cannot say.
std::wstring RealPath(const std::wstring& folder) {
    const unique_hfile file(::CreateFileW(Openable(folder).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return {};
    std::wstring real(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(file.get(), real.data(), static_cast<DWORD>(real.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return n > 0 && n < real.size() ? real.substr(0, n) : std::wstring();
}

}  // namespace

bool TFolderChain::Holds(const TFileIdentity& folder) const {
    for (const auto& f : Folders)
        if (f.SameFile(folder)) return true;
    return false;
}

std::wstring ParentFolder(const std::wstring& path) {
    std::wstring p = path;
    const size_t root = RootLength(p);
    while (p.size() > root && p.back() == L'\\') p.pop_back();
    if (p.size() <= root) return {};
    const size_t slash = p.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 < root) return {};
    return p.substr(0, slash + 1);
}

TFolderChain ChainOf(const std::wstring& path) {
    TFolderChain chain;
    std::wstring at = path;
    if (at.rfind(L"\\\\?\\", 0) != 0) {
        // ".." and "." go before the extended form, which keeps every name as it is.
        if (std::wstring full = FullPathName(path); !full.empty()) at = std::move(full);
    }
    at = ExtendedPath(at);
    if (at.empty()) return chain;
    if (at.back() != L'\\') at += L'\\';
    TFileIdentity own;
    chain.Exists = true;
    while (!at.empty() && !Identify(at, own)) {
        chain.Exists = false;
        at = ParentFolder(at);
    }
    if (at.empty()) return chain;
    chain.Folders.push_back(own);
    // Through the real path the folders that hold it whatever links the
    // spelling went through; through the spelling those a link on it names
    // (each of them is on the way to the folder as well).
    if (const std::wstring real = RealPath(at); !real.empty()) AddAncestors(chain, real);
    AddAncestors(chain, at);
    return chain;
}

bool ChainsOverlap(const TFolderChain& a, const TFolderChain& b) { return LiesInside(a, b) || LiesInside(b, a); }

bool LiesInside(const TFolderChain& path, const TFolderChain& folder) {
    return folder.Exists && !folder.Folders.empty() && path.Holds(folder.Folders.front());
}

}  // namespace owner::tree
