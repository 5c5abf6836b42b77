#include "StandinLog.h"

#include <windows.h>

#include <cwchar>

#include "StandinHandle.h"

namespace standin {

std::string LogText(const char* text) {
    return text ? std::string(text) : std::string("<null>");
}

std::string LogText(const wchar_t* text) {
    if (!text) return "<null>";
    const int wide = static_cast<int>(std::wcslen(text));
    if (wide == 0) return {};
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) ::WideCharToMultiByte(CP_ACP, 0, text, wide, out.data(), size, nullptr, nullptr);
    return out;
}

void LogCall(std::string_view line) {
    wchar_t path[MAX_PATH * 2];
    const DWORD n = ::GetEnvironmentVariableW(L"DVK_STANDIN_LOG", path, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return;
    TFileHandle log(::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log) return;
    std::string text(line);
    text += '\n';
    DWORD put = 0;
    // One write per line keeps lines whole when several processes share the log.
    ::WriteFile(log.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

}  // namespace standin
