// The binding to the packager library. No other code touches the library.
// Wrappers never fail: they return -1, empty text or nothing while the
// library, the packager handle or their own entry point is missing, and the
// next call searches and loads again.
#pragma once

#include <string>

// Binds on first use; true once the packager handle is non-zero.
bool EnsurePackager();
[[nodiscard]] int FsGetFileType(const std::wstring& path);
void FsSetOverWriteFlag(int flag);
[[nodiscard]] std::wstring FsGetFileHeader(const std::wstring& path);
[[nodiscard]] int FsDoExtract(const std::wstring& fsDir, const std::wstring& cpid, const std::wstring& source,
                              const std::wstring& target);
