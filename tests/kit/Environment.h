// The environment a test runs in: variables set for the children it starts,
// and whether it runs under Wine.
#pragma once

#include <string>

// Sets an environment variable for this process and the children it starts
// (a null value removes it), and puts the old value back at the end.
class TScopedEnv {
public:
    TScopedEnv(std::wstring name, const wchar_t* value);
    TScopedEnv(std::wstring name, const std::wstring& value) : TScopedEnv(std::move(name), value.c_str()) {}
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::wstring sName;
    std::wstring sOld;
    bool bHadOld = false;
};

// A variable of this process's environment; empty when it is not set.
[[nodiscard]] std::wstring EnvironmentValue(const wchar_t* name);

// True under Wine, which some cases must know about (Wine is kinder than
// Windows in places: docs/VALIDATION.md).
[[nodiscard]] bool UnderWine();
