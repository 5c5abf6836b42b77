#include "tests/kit/Files.h"

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Path.h"
#include "support/Norva.Win32.h"

std::wstring BinFolder() { return ExeFolder(); }

std::string ReadBytes(const std::wstring& path) {
    unique_hfile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return "<missing>";
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

bool WriteBytes(const std::wstring& path, std::string_view bytes) {
    const std::wstring folder = ExtractFilePath(path);
    if (!folder.empty()) ForceDirectories(folder);
    unique_hfile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!f) return false;
    DWORD written = 0;
    return bytes.empty() || (::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                             written == bytes.size());
}

std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    const std::string all = ReadBytes(path);
    if (all == "<missing>") return lines;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

ULONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

// The walk of Snapshot (folders listed, large files by size) and of
// FileContents (files only, whole).
void Walk(const std::wstring& root, const std::wstring& rel, bool snapshot, std::map<std::wstring, std::string>& out) {
    WIN32_FIND_DATAW fd{};
    unique_hfind find(::FindFirstFileW((root + rel + L"*").c_str(), &fd));
    if (!find) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = rel + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (snapshot) out[path] = "<dir>";
            Walk(root, path + L"\\", snapshot, out);
        } else {
            const ULONGLONG size = (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            out[path] = snapshot && size > 1024 * 1024 ? "<size " + std::to_string(size) + ">" : ReadBytes(root + path);
        }
    } while (::FindNextFileW(find.get(), &fd));
}

}  // namespace

std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
    std::map<std::wstring, std::string> out;
    Walk(IncludeTrailingBackslash(folder), L"", true, out);
    return out;
}

std::map<std::wstring, std::string> FileContents(const std::wstring& folder) {
    std::map<std::wstring, std::string> out;
    Walk(IncludeTrailingBackslash(folder), L"", false, out);
    return out;
}
