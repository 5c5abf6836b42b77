// A fresh folder under %TEMP% for one test or benchmark, removed with
// everything in it when the object goes.
#pragma once

#include <string>

class TTempFolder {
public:
    // tag goes into the folder's name ("dvk-<tag>-..."), for a test that
    // wants a particular character there (a space, say) or a name to find.
    explicit TTempFolder(const std::wstring& tag = L"");
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // With the trailing backslash.
    [[nodiscard]] const std::wstring& Path() const { return path; }
    // Without it, for a folder handed on as a value (a packager folder, an argument).
    [[nodiscard]] std::wstring Folder() const { return path.substr(0, path.size() - 1); }
    [[nodiscard]] std::wstring operator/(const std::wstring& name) const { return path + name; }
    // Writes bytes to a file under the folder and gives its path.
    std::wstring Write(const std::wstring& name, const std::string& bytes) const;

private:
    std::wstring path;
};
