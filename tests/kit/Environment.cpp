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

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
