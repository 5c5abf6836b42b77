// FasooStandinHelper.dll. The planted build of the same name stands where
// only a wrong search would find it (the owner's working folder); it answers
// the same, and leaves "<its own path>.loaded" beside itself when loaded.
#include <windows.h>

#include <string>

#include "StandinHandle.h"
#include "StandinHelper.h"

extern "C" __declspec(dllexport) int StandinHelperAnswer() { return kStandinHelperAnswer; }

#ifdef DVK_STANDIN_HELPER_PLANTED
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameW(instance, path, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return TRUE;
    const std::wstring marker = std::wstring(path, n) + L".loaded";
    standin::TFileHandle file(
        ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return TRUE;
}
#endif
