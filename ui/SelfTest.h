// The self-test button's run: one decryption of a fixed test set with the
// overwrite flag on, and the message-box text for its outcome.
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

// Decrypts without the folder test, with the overwrite flag set for the run
// and cleared after it, and returns the message-box text (for a failed run
// with staged names, their line below it). Writes no line.
[[nodiscard]] std::wstring DecryptSelfTest(const std::wstring& sSource, const std::wstring& sTarget,
                                           const std::wstring& sFsDir,
                                           const TPackagerCalls& calls = TPackagerCalls{},
                                           const TNameRules& names = TNameRules{});
