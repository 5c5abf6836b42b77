// Fixtures for the packager tests: a temporary folder, child processes with
// their stdout, protected documents made by fsdpack, and file contents.
#pragma once

#include <string>
#include <vector>

// A fresh folder under %TEMP%, with its trailing backslash; removed at the end.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    [[nodiscard]] const std::wstring& Path() const { return sPath; }
    [[nodiscard]] std::wstring operator/(const std::wstring& name) const { return sPath + name; }

private:
    std::wstring sPath;
};

// Sets an environment variable for this process and the children it starts,
// and puts the old value back at the end.
class TScopedEnv {
public:
    TScopedEnv(std::wstring name, const std::wstring& value);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::wstring sName;
    std::wstring sOld;
    bool bHadOld = false;
};

struct TProcessResult {
    unsigned long nExitCode = 0;
    std::string sOut;  // stdout, bytes as written
};

// Runs exe with args (each quoted as the C runtime parses them) and waits.
TProcessResult RunProcess(const std::wstring& exe, const std::vector<std::wstring>& args);

// Folder of the test executable: bin, where the tools and the stand-in lie.
std::wstring BinFolder();

// Protects plain bytes into a document with fsdpack; extra are its options.
void MakeDocument(const std::wstring& path, const std::string& plain, const std::vector<std::wstring>& extra = {});

void WriteBytes(const std::wstring& path, const std::string& bytes);
[[nodiscard]] std::string ReadBytes(const std::wstring& path);
// The file's lines without their line ends; empty when the file is missing.
[[nodiscard]] std::vector<std::string> ReadLines(const std::wstring& path);
