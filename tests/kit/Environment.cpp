#include "tests/kit/Environment.h"

#include <windows.h>

TScopedEnv::TScopedEnv(std::wstring name, const wchar_t* value) : sName(std::move(name)) {
    wchar_t old[4096];
    const DWORD n = ::GetEnvironmentVariableW(sName.c_str(), old, 4096);
    bHadOld = n > 0 && n < 4096;
    if (bHadOld) sOld.assign(old, n);
    ::SetEnvironmentVariableW(sName.c_str(), value);
}

TScopedEnv::~TScopedEnv() { ::SetEnvironmentVariableW(sName.c_str(), bHadOld ? sOld.c_str() : nullptr); }

std::wstring EnvironmentValue(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(n < value.size() ? n : 0);
    return value;
}

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
