// The destination test: what a source and a destination lead to, compared.
#include <gtest/gtest.h>

#include <windows.h>

#include <iostream>
#include <string>

#include "drm/DecryptTarget.h"
#include "support/Norva.Handle.h"
#include "tests/kit/TestKit.h"

TEST(DecryptTarget, ComparesWhatThePathsLeadTo) {
    TTempFolder dir;
    const std::wstring src = dir.Write(L"Protected Source.fsd", "protected");
    const std::wstring other = dir.Write(L"other.txt", "other");
    ::CreateDirectoryW((dir / L"sub").c_str(), nullptr);
    struct TCase {
        const char* name;
        std::wstring source, target;
        TTargetCheck expected;
    };
    const TCase cases[] = {
        {"empty", src, L"", TTargetCheck::Empty},
        {"blanks", src, L"  ", TTargetCheck::Empty},
        {"a new file", src, dir / L"plain.txt", TTargetCheck::Usable},
        {"in a missing folder", src, dir / L"none\\plain.txt", TTargetCheck::Usable},
        {"another existing file", src, other, TTargetCheck::Usable},
        {"the source", src, src, TTargetCheck::IsSource},
        {"through . and ..", src, dir / L"sub\\..\\.\\Protected Source.fsd", TTargetCheck::IsSource},
        {"forward slashes", src, dir / L"sub/../Protected Source.fsd", TTargetCheck::IsSource},
        {"a folder", src, dir / L"sub", TTargetCheck::IsFolder},
        {"a folder with separator", src, dir / L"sub\\", TTargetCheck::IsFolder},
        // With no source there, an existing destination cannot be it.
        {"no source", dir / L"gone.fsd", other, TTargetCheck::Usable},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckTarget(c.source, c.target), c.expected);
    }
}

// A hard link is another name of the same file; so is a symbolic link, where
// the platform makes one (Wine 8 does not).
TEST(DecryptTarget, LinksToTheSourceAreTheSource) {
    TTempFolder dir;
    const std::wstring src = dir.Write(L"source.fsd", "protected");
    const std::wstring hard = dir / L"hard.txt", soft = dir / L"soft.txt";
    if (::CreateHardLinkW(hard.c_str(), src.c_str(), nullptr))
        EXPECT_EQ(CheckTarget(src, hard), TTargetCheck::IsSource);
    else
        std::cout << "no hard link could be made here\n";
    if (::CreateSymbolicLinkW(soft.c_str(), src.c_str(), 0) && ReadBytes(soft) == "protected")
        EXPECT_EQ(CheckTarget(src, soft), TTargetCheck::IsSource);
    else
        std::cout << "no symbolic link could be made here\n";
}

// The source held open without any sharing by another handle: the identity
// asks for attributes only, which no sharing mode refuses.
TEST(DecryptTarget, ASourceHeldOpenIsStillCompared) {
    TTempFolder dir;
    const std::wstring src = dir.Write(L"source.fsd", "protected");
    unique_hfile held(::CreateFileW(src.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(CheckTarget(src, src), TTargetCheck::IsSource);
}
