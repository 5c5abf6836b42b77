// The log file sink: one line appended per call, the file opened and closed
// around it, so other processes may read or move the log between lines.
#include <windows.h>

#include <algorithm>
#include <string>

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Trace.h"

namespace {

// Owners read the log while Dvardek writes it. Every sharing mode: a reader
// never blocks the line and the line never blocks a reader. OPEN_ALWAYS never
// truncates; FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land
// at the end, even after another process has written since the open, and
// spares a seek per line. A link at the path is opened as itself, never
// followed, so the test below can refuse it.
HANDLE OpenLogForLine(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A reader that shares reading only (a .NET FileStream's default) holds the
// file against every writer until it closes it: the line waits for it, with
// short sleeps, up to SharingRetryMs, instead of being lost. Only a sharing
// violation waits; a line that opens at once costs nothing more.
HANDLE OpenLogWaitingForReaders(const std::wstring& path) {
    HANDLE file = OpenLogForLine(path);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION) return file;
    const ULONGLONG start = ::GetTickCount64();
    DWORD pause = 1;
    do {
        ::Sleep(pause);
        pause = std::min<DWORD>(pause * 2, 20);
        file = OpenLogForLine(path);
    } while (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION &&
             ::GetTickCount64() - start < SharingRetryMs);
    return file;
}

}  // namespace

bool AppendLineToFile(const std::wstring& path, std::string_view data) {
    try {
        unique_hfile file(OpenLogWaitingForReaders(path));
        if (!file) return false;
        // A link, a junction or any other reparse point put where the log
        // belongs is refused: the line would reach whatever it leads to.
        // (GetFileInformationByHandle would ask for the volume as well, which
        // costs more under Wine than the whole line.)
        FILE_ATTRIBUTE_TAG_INFO info;
        if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info)) return false;
        if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            ::SetLastError(ErrorReparsePoint);
            return false;
        }
        std::string line;
        line.reserve(data.size() + 2);
        line.append(data);
        line += "\r\n";
        DWORD written = 0;
        return ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) != FALSE;
    } catch (...) {
        return false;
    }
}
