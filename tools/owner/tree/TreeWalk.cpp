// Walking a folder tree as a stream.
#include "tools/owner/tree/TreeWalk.h"

#include "tools/owner/tree/TreeFolders.h"
#include "tools/owner/tree/TreeNames.h"

#include <cwchar>

namespace owner::tree {
namespace {

std::wstring WithoutSlash(const std::wstring& relative) {
    return relative.empty() ? relative : relative.substr(0, relative.size() - 1);
}

std::wstring LastName(const std::wstring& relative) {
    const size_t slash = relative.find_last_of(L'\\');
    return slash == std::wstring::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

TTreeWalk::TTreeWalk(std::wstring root, std::vector<TFileIdentity> avoid)
    : root_(std::move(root)), avoid_(std::move(avoid)) {
    if (!root_.empty() && root_.back() != L'\\') root_ += L'\\';
}

DWORD TTreeWalk::Open(const std::wstring& relative) {
    TLevel level;
    level.Relative = relative;
    // Held, with its parents, until its listing is done: the listing by
    // path below then lists this very folder. The root may be a link (the
    // operator named it) and was compared when the run began.
    level.Held = OpenFolderItself(root_ + relative);
    if (!level.Held) {
        // A folder that is gone is a path the listing cannot find, as a
        // search in it would say.
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
    }
    if (!relative.empty()) {
        if (IsLink(level.Held.get())) return ErrorReparsePoint;
        TFileIdentity identity;
        if (HandleIdentity(level.Held.get(), identity))
            for (const auto& own : avoid_)
                if (identity.SameFile(own)) return ErrorOwnFolder;
    }
    // Basic information (no short names) and large fetches: the walk reads
    // whole folders of thousands of names.
    level.Find.reset(::FindFirstFileExW((root_ + relative + L"*").c_str(), FindExInfoBasic, &level.Data,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!level.Find) {
        const DWORD error = ::GetLastError();
        // A volume's empty root lists nothing at all, not even ".".
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : error;
    }
    level.HasData = true;
    levels_.push_back(std::move(level));
    return 0;
}

bool TTreeWalk::Next(TTreeEntry& entry) {
    if (pending_) {
        pending_ = false;
        if (const DWORD error = Open(pendingRelative_)) {
            entry = TTreeEntry{};
            entry.Kind = TEntryKind::Unlisted;
            entry.Relative = WithoutSlash(pendingRelative_);
            entry.Name = LastName(entry.Relative);
            entry.Error = error;
            return true;
        }
    }
    while (!levels_.empty()) {
        TLevel& level = levels_.back();
        if (!level.HasData) {
            const DWORD error = level.Error;
            const std::wstring relative = WithoutSlash(level.Relative);
            levels_.pop_back();
            if (!error) continue;
            // What was listed before the break is walked; the rest is not known.
            entry = TTreeEntry{};
            entry.Kind = TEntryKind::Unlisted;
            entry.Relative = relative;
            entry.Name = LastName(relative);
            entry.Error = error;
            return true;
        }
        const WIN32_FIND_DATAW data = level.Data;
        if (!::FindNextFileW(level.Find.get(), &level.Data)) {
            level.HasData = false;
            const DWORD error = ::GetLastError();
            if (error != ERROR_NO_MORE_FILES) level.Error = error;
        }
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
        entry.Name = data.cFileName;
        entry.Relative = level.Relative + entry.Name;
        entry.Bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.WriteTime = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
        entry.Error = 0;
        // The reparse tag is in dwReserved0 when the attributes carry a reparse point.
        switch (NatureOf(data.dwFileAttributes, data.dwReserved0)) {
            case TEntryNature::Link: entry.Kind = TEntryKind::Link; break;
            case TEntryNature::File: entry.Kind = TEntryKind::File; break;
            case TEntryNature::Folder:
                entry.Kind = TEntryKind::Folder;
                entry.Bytes = 0;
                pending_ = true;
                pendingRelative_ = entry.Relative + L"\\";
                break;
        }
        return true;
    }
    return false;
}

const std::wstring* TTreeWalk::Claim(const std::wstring& name) {
    if (levels_.empty()) return nullptr;
    const auto [at, fresh] = levels_.back().Names.try_emplace(PathHash(name), name);
    return fresh ? nullptr : &at->second;
}

}  // namespace owner::tree
