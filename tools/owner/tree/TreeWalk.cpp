// Walking a folder tree as a stream.
#include "tools/owner/tree/TreeWalk.h"

#include <cwchar>

namespace owner::tree {

TTreeWalk::TTreeWalk(std::wstring root) : root_(std::move(root)) {
    if (!root_.empty() && root_.back() != L'\\') root_ += L'\\';
    Open(L"");
}

void TTreeWalk::Open(const std::wstring& relative) {
    TLevel level;
    level.Relative = relative;
    // Basic information (no short names) and large fetches: the walk reads
    // whole folders of thousands of names.
    level.Find.reset(::FindFirstFileExW((root_ + relative + L"*").c_str(), FindExInfoBasic, &level.Data,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    level.HasData = static_cast<bool>(level.Find);
    if (level.HasData) levels_.push_back(std::move(level));
}

bool TTreeWalk::Next(TTreeEntry& entry) {
    while (!levels_.empty()) {
        TLevel& level = levels_.back();
        if (!level.HasData) {
            levels_.pop_back();
            continue;
        }
        const WIN32_FIND_DATAW data = level.Data;
        const std::wstring relative = level.Relative + data.cFileName;
        level.HasData = ::FindNextFileW(level.Find.get(), &level.Data) != FALSE;
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
        entry.Relative = relative;
        entry.Bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            entry.Kind = TEntryKind::Link;
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            entry.Kind = TEntryKind::Folder;
            entry.Bytes = 0;
            Open(relative + L"\\");  // may invalidate level
        } else {
            entry.Kind = TEntryKind::File;
        }
        return true;
    }
    return false;
}

}  // namespace owner::tree
