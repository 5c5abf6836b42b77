// A fresh folder under the temp path for one test, removed with everything in it.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>

#include "support/Norva.Files.h"

class TTempFolder {
public:
    TTempFolder() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        static unsigned counter = 0;
        path = std::wstring(base) + L"dvk-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter) + L"\\";
        ForceDirectories(path);
    }
    ~TTempFolder() {
        DeleteDir(path, true, nullptr);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::wstring& Path() const { return path; }
    std::wstring operator/(const std::wstring& name) const { return path + name; }

    // Writes bytes to a file under the folder, making its folders first.
    std::wstring Write(const std::wstring& name, const std::string& bytes) const {
        const std::wstring full = path + name;
        const size_t cut = full.find_last_of(L'\\');
        ForceDirectories(full.substr(0, cut));
        HANDLE h = ::CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (h != INVALID_HANDLE_VALUE) {
            ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            ::CloseHandle(h);
        }
        return full;
    }

private:
    std::wstring path;
};
