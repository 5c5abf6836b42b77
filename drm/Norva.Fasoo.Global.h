// The binding to the packager library. No other code touches the library.
// Wrappers never fail: they return -1, empty text or nothing while the
// library, the packager handle or their own entry point is missing, and the
// next call searches and loads again.
#pragma once

#include <string>

#include "drm/LibraryText.h"

// Binds on first use; true once the packager handle is non-zero.
bool EnsurePackager();
void FsSetOverWriteFlag(int flag);
// Whether the bound library has its extract entry point; binds nothing, and
// false while unbound. The extract wrapper gives -1 without one, which a
// library's own extract could give as well: this tells the two apart.
[[nodiscard]] bool FsHasExtract();

// Texts checked once by the caller (TLibraryText) reach the library as they
// are: the decryption procedure converts each path once and hands it here.
[[nodiscard]] int FsGetFileType(const TLibraryText& path);
[[nodiscard]] std::wstring FsGetFileHeader(const TLibraryText& path);
[[nodiscard]] int FsDoExtract(const TLibraryText& fsDir, const TLibraryText& cpid, const TLibraryText& source,
                              const TLibraryText& target);

// The same calls for UTF-16 text: a text that cannot reach the library
// exactly (LibraryText.h) is never handed over, and the sentinel comes back.
[[nodiscard]] int FsGetFileType(const std::wstring& path);
[[nodiscard]] std::wstring FsGetFileHeader(const std::wstring& path);
[[nodiscard]] int FsDoExtract(const std::wstring& fsDir, const std::wstring& cpid, const std::wstring& source,
                              const std::wstring& target);
