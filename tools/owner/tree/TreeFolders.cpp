// The folders dvardek-owner tree works in.
#include "tools/owner/tree/TreeFolders.h"

#include "tools/owner/tree/TreeNames.h"

#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerToken.h"

#include "support/Norva.Files.h"

#include <system_error>

namespace owner::tree {

namespace {

// Without its trailing backslash, which an extended path keeps as part of the
// name; a volume's root ("\\?\C:\") keeps it, or it would name the volume.
std::wstring Bare(const std::wstring& path) {
    if (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':') return path.substr(0, path.size() - 1);
    return path;
}

}  // namespace

unique_hfile OpenFolderItself(const std::wstring& path) {
    // Reading access, so that the missing delete sharing binds others.
    return unique_hfile(::CreateFileW(Bare(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool IsLink(HANDLE folder) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag))
        return NatureOf(tag.FileAttributes, tag.ReparseTag) == TEntryNature::Link;
    // Without the tag, any reparse point is taken for a link.
    BY_HANDLE_FILE_INFORMATION info{};
    return !::GetFileInformationByHandle(folder, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeFolder(const std::wstring& path, TFolderRefusal& refusal) {
    if (!::CreateDirectoryW(Bare(path).c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            refusal = {"folder-failed", L"cannot make " + OrdinaryPath(path) + L": " + SystemText(error)};
            return false;
        }
    }
    return IsPlainFolder(OpenFolderItself(path), path, refusal);
}

bool IsPlainFolder(const unique_hfile& folder, const std::wstring& path, TFolderRefusal& refusal) {
    if (!folder) {
        const DWORD error = ::GetLastError();
        refusal = {"folder-failed", L"cannot open " + OrdinaryPath(path) + L": " + SystemText(error)};
        return false;
    }
    if (IsLink(folder.get())) {
        refusal = {"link-on-the-way", OrdinaryPath(path) + L" is a link, not followed"};
        return false;
    }
    return true;
}

THeldPath::THeldPath(std::wstring root) : root_(std::move(root)) {}

bool THeldPath::Hold(const std::wstring& relativeFolder, bool create, TFolderRefusal& refusal) {
    if (!rootHandle_) {
        rootHandle_ = OpenFolderItself(root_);
        if (!rootHandle_) {
            const DWORD error = ::GetLastError();
            refusal = {"folder-failed", L"cannot open " + OrdinaryPath(root_) + L": " + SystemText(error)};
            return false;
        }
    }
    std::vector<std::wstring> names;
    for (size_t start = 0; start < relativeFolder.size();) {
        const size_t slash = relativeFolder.find(L'\\', start);
        const size_t end = slash == std::wstring::npos ? relativeFolder.size() : slash;
        names.push_back(relativeFolder.substr(start, end - start));
        start = end + 1;
    }
    size_t same = 0;
    while (same < names.size() && same < names_.size() && names[same] == names_[same]) ++same;
    names_.resize(same);
    handles_.resize(same);
    std::wstring path = root_;
    for (size_t i = 0; i < same; ++i) path += names[i] + L"\\";
    for (size_t i = same; i < names.size(); ++i) {
        path += names[i] + L"\\";
        unique_hfile folder = OpenFolderItself(path);
        if (!folder && create) {
            if (!MakeFolder(path, refusal)) return false;
            folder = OpenFolderItself(path);
        }
        if (!IsPlainFolder(folder, path, refusal)) return false;
        names_.push_back(names[i]);
        handles_.push_back(std::move(folder));
    }
    return true;
}

void THeldPath::Release() {
    handles_.clear();
    names_.clear();
    rootHandle_.reset();
}

std::wstring FolderOf(const std::wstring& relative) {
    const size_t slash = relative.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : relative.substr(0, slash);
}

namespace {

constexpr wchar_t kLockName[] = L"run.lock";

// Work folders of runs that are gone: their lock opens (a live run holds it
// without sharing); one without a lock, a minute old, was never finished.
void SweepWorkFolders(const std::wstring& base) {
    WIN32_FIND_DATAW data;
    const unique_hfind find(::FindFirstFileExW((base + L"tree-*").c_str(), FindExInfoBasic, &data,
                                               FindExSearchNameMatch, nullptr, 0));
    if (!find) return;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::wstring folder = base + data.cFileName + L"\\";
        bool gone = false;
        {
            const unique_hfile lock(::CreateFileW((folder + kLockName).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            gone = lock || (::GetLastError() == ERROR_FILE_NOT_FOUND &&
                            ticks(now) - ticks(data.ftCreationTime) > 60ull * 10'000'000);
        }
        if (gone) DeleteDir(folder, true, nullptr);
    } while (::FindNextFileW(find.get(), &data));
}

}  // namespace

TWorkFolder::TWorkFolder() {
    const std::wstring base = PrivateParamFolder();
    SweepWorkFolders(base);
    const auto sd = OwnerOnlyDescriptor();
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    for (int tries = 0;; ++tries) {
        const std::wstring folder = base + L"tree-" + MakeRequestToken().substr(0, 16) + L"\\";
        if (::CreateDirectoryW(folder.c_str(), &sa)) {
            path_ = folder;
            break;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS || tries >= 3)
            throw std::system_error(static_cast<int>(error), std::system_category(), "CreateDirectoryW (work folder)");
    }
    lock_.reset(::CreateFileW((path_ + kLockName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!lock_) {
        const DWORD error = ::GetLastError();
        DeleteDir(path_, true, nullptr);
        throw std::system_error(static_cast<int>(error), std::system_category(), "CreateFileW (work folder lock)");
    }
}

TWorkFolder::~TWorkFolder() {
    lock_.reset();
    DeleteDir(path_, true, nullptr);
}

}  // namespace owner::tree
