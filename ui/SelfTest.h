// The self-test button's run: the overwrite flag, one decryption of a fixed
// test set, and the message-box text for its outcome.
#pragma once

#include <string>

#include "drm/DecryptDocument.h"

// The test set's three paths under its base folder.
struct TSelfTestSet {
    std::wstring sSource;
    std::wstring sTarget;
    std::wstring sFsDir;
};
[[nodiscard]] TSelfTestSet SelfTestSet(const std::wstring& sBase);

// Sets the overwrite flag, decrypts without the folder test and returns the
// message-box text. Writes no line.
[[nodiscard]] std::wstring DecryptSelfTest(const std::wstring& sSource, const std::wstring& sTarget,
                                           const std::wstring& sFsDir,
                                           const TPackagerCalls& calls = TPackagerCalls{});
