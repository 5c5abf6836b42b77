#include "tests/kit/TempFolder.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "support/Norva.Files.h"
#include "tests/kit/Files.h"

TTempFolder::TTempFolder(const std::wstring& tag) {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    path = std::wstring(temp) + L"dvk-" + (tag.empty() ? L"" : tag + L"-") + std::to_wstring(::GetCurrentProcessId()) +
           L"-" + std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter) + L"\\";
    DeleteDir(path, true, nullptr);
    if (!ForceDirectories(path)) throw std::runtime_error("cannot make a temporary folder");
}

TTempFolder::~TTempFolder() { DeleteDir(path, true, nullptr); }

std::wstring TTempFolder::Write(const std::wstring& name, const std::string& bytes) const {
    WriteBytes(path + name, bytes);
    return path + name;
}
