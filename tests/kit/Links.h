// Links for tests: symbolic links to files and folders, and junctions.
// Wine 8 makes none of them (CreateSymbolicLinkW reports success and makes
// nothing; FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED), so every
// maker says whether the link is really there and tests skip when it is not.
#pragma once

#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/Norva.Handle.h"

enum class TLinkKind { FileSymlink, FolderSymlink, Junction };

inline const char* LinkKindName(TLinkKind kind) {
    switch (kind) {
    case TLinkKind::FileSymlink: return "file symbolic link";
    case TLinkKind::FolderSymlink: return "folder symbolic link";
    case TLinkKind::Junction: return "junction";
    }
    return "?";
}

namespace linkkit {

// A mount-point reparse buffer: "\??\" + target, then the target as its print name.
inline bool SetJunction(const std::wstring& link, const std::wstring& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    unique_hfile dir(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!dir) return false;
    const std::wstring substitute = L"\\??\\" + target;
    const size_t subBytes = substitute.size() * sizeof(wchar_t), printBytes = target.size() * sizeof(wchar_t);
    const size_t pathBytes = subBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
    constexpr size_t header = 8, mountHeader = 8;  // tag, length, reserved; then four name offsets and lengths
    std::vector<unsigned char> buffer(header + mountHeader + pathBytes, 0);
    auto put16 = [&](size_t at, size_t v) {
        const WORD w = static_cast<WORD>(v);
        std::memcpy(&buffer[at], &w, 2);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(&buffer[0], &tag, 4);
    put16(4, mountHeader + pathBytes);
    put16(8, 0);
    put16(10, subBytes);
    put16(12, subBytes + sizeof(wchar_t));
    put16(14, printBytes);
    std::memcpy(&buffer[16], substitute.c_str(), subBytes);
    std::memcpy(&buffer[16 + subBytes + sizeof(wchar_t)], target.c_str(), printBytes);
    DWORD got = 0;
    return ::DeviceIoControl(dir.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                             nullptr, 0, &got, nullptr) != FALSE;
}

}  // namespace linkkit

// Makes link lead to target (which need not exist); true only when the link
// is there afterwards.
inline bool MakeLink(TLinkKind kind, const std::wstring& link, const std::wstring& target) {
    constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, developer mode
    bool made = false;
    switch (kind) {
    case TLinkKind::FileSymlink:
        made = ::CreateSymbolicLinkW(link.c_str(), target.c_str(), unprivileged) ||
               ::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0);
        break;
    case TLinkKind::FolderSymlink:
        made = ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged) ||
               ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
        break;
    case TLinkKind::Junction:
        made = linkkit::SetJunction(link, target);
        if (!made) ::RemoveDirectoryW(link.c_str());
        break;
    }
    const DWORD a = ::GetFileAttributesW(link.c_str());
    return made && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether this system makes links at all: asked once, by making a file
// symbolic link in a fresh folder, so that a case that needs links can skip
// before it pays for a stage or a resident.
inline bool LinksCanBeMade() {
    static const bool can = [] {
        wchar_t temp[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, temp);
        const std::wstring folder = std::wstring(temp) + L"dvk-links-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring target = folder + L"\\target.txt", link = folder + L"\\link.txt";
        unique_hfile(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const bool made = MakeLink(TLinkKind::FileSymlink, link, target);
        ::DeleteFileW(link.c_str());
        ::DeleteFileW(target.c_str());
        ::RemoveDirectoryW(folder.c_str());
        return made;
    }();
    return can;
}
