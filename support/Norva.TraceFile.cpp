// The log file sink: one line appended per call, the file opened and closed
// around it, so other processes may read or move the log between lines.
#include <windows.h>

#include <string>

#include "support/Norva.Handle.h"
#include "support/Norva.Trace.h"

bool AppendLineToFile(const std::wstring& path, std::string_view data) {
    try {
        // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the
        // end, even after another process has written since the open, and
        // spares a seek per line.
        unique_hfile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            // A new file is held unshared while it is written. CREATE_NEW, not
            // CREATE_ALWAYS: a file that appeared since the first open is never
            // truncated; it is appended to instead.
            const DWORD openError = ::GetLastError();
            if (openError != ERROR_FILE_NOT_FOUND) return false;
            file.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file && ::GetLastError() == ERROR_FILE_EXISTS) {
                file.reset(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            }
            if (!file) return false;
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
