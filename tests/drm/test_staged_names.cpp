// Staged names: when a run hands the library names of its own in place of
// names the ANSI code page cannot hold, and which places and names it
// chooses (the runs on them: test_name_stage.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drm/LibraryText.h"
#include "drm/StagedNames.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

// Names no ANSI code page holds exactly: an emoji (a surrogate pair), and
// Hangul decomposed into conjoining jamo as a Mac writes it.
const std::wstring Emoji = L"\xD83D\xDE00";
const std::wstring NfdHangul = L"\x1112\x1161\x11AB\x1100\x1173\x11AF";

TEST(StagedNames, WhenARunStages) {
    using F = TNameForm;
    using P = TNamePlan;
    struct TCase {
        F source, target;
        bool folder, stage;
        P plan;
    };
    const TCase cases[] = {
        {F::Text, F::Text, true, true, P::HandOver},
        {F::Text, F::Text, false, false, P::HandOver},
        {F::Stageable, F::Text, true, true, P::Stage},
        {F::Text, F::Stageable, true, true, P::Stage},
        {F::Stageable, F::Stageable, true, true, P::Stage},
        // Staging off: refused as every such name was before.
        {F::Stageable, F::Text, true, false, P::RefuseSource},
        {F::Text, F::Stageable, true, false, P::RefuseTarget},
        {F::Stageable, F::Stageable, true, false, P::RefuseSource},
        // No staged name can lie in a folder the library cannot take.
        {F::Stageable, F::Text, false, true, P::RefuseSource},
        {F::Text, F::Stageable, false, true, P::RefuseTarget},
        {F::Stageable, F::Stageable, false, true, P::RefuseSource},
        // A NUL is never staged, and the source is still refused first.
        {F::Never, F::Text, true, true, P::RefuseSource},
        {F::Text, F::Never, true, true, P::RefuseTarget},
        {F::Stageable, F::Never, true, true, P::RefuseTarget},
        {F::Never, F::Stageable, true, true, P::RefuseSource},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.source) << static_cast<int>(c.target) << c.folder
                                        << c.stage);
        EXPECT_EQ(PlanNames(c.source, c.target, c.folder, c.stage), c.plan);
    }
    EXPECT_EQ(NameForm(true, L"C:\\a.txt"), F::Text);
    EXPECT_EQ(NameForm(false, L"C:\\" + Emoji), F::Stageable);
    EXPECT_EQ(NameForm(false, std::wstring(L"C:\\a\0.txt", 9)), F::Never);
}

TEST(StagedNames, NamesKeepAPlainExtension) {
    struct TCase {
        std::wstring path, extension;
    };
    const TCase cases[] = {
        {L"C:\\in\\" + Emoji + L".docx", L".docx"},
        {L"C:\\in\\report.tar.GZ", L".GZ"},
        {L"C:\\in\\" + NfdHangul, L""},
        {L"C:\\in.d\\noext", L""},            // a dot in the folder is no extension
        {L"C:/in.d/noext", L""},
        {L"C:x.hwp", L".hwp"},
        {L"C:\\in\\name.docx. .", L".docx"},  // the platform drops trailing dots and blanks
        {L"C:\\in\\name.", L""},
        {L"C:\\in\\.profile", L".profile"},
        {L"C:\\in\\a." + Emoji, L""},           // not plain ASCII
        {L"C:\\in\\a.\x00E9t\x00E9", L""},
        {L"C:\\in\\a.x y", L""},
        {L"C:\\in\\a.dvardek-part", L".dvardek-part"},
        {L"C:\\in\\a.abcdefghijklmnop", L".abcdefghijklmnop"},  // 16
        {L"C:\\in\\a.abcdefghijklmnopq", L""},                  // 17
        {L"", L""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(U8(c.path));
        EXPECT_EQ(StagedExtension(c.path), c.extension);
        EXPECT_EQ(StagedSourceName(c.path), L"dvardek-source" + c.extension);
        EXPECT_EQ(StagedTargetName(c.path), L"dvardek-target" + c.extension);
    }
    EXPECT_EQ(StagingFolderName(4242, 7), L"~dvardek-4242-7");
    EXPECT_TRUE(StagingFolderName(1, 1).starts_with(StagingPrefix));
}

TEST(StagedNames, TheDestinationsFolder) {
    struct TCase {
        std::wstring target, folder;
    };
    const TCase cases[] = {
        {L"C:\\out\\a.txt", L"C:\\out\\"},
        {L"C:/out/a.txt", L"C:/out/"},
        {L"C:\\out/" + Emoji, L"C:\\out/"},
        {L"\\\\server\\share\\a.txt", L"\\\\server\\share\\"},
        {L"C:a.txt", L"C:"},
        {L"a.txt", L""},
        {L"", L""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(U8(c.target));
        EXPECT_EQ(TargetFolder(c.target), c.folder);
    }
}

// Nearest first, up to the volume's root and never above it.
TEST(StagedNames, TheFoldersAboveTheDestination) {
    using V = std::vector<std::wstring>;
    struct TCase {
        std::wstring target;
        V parents;
    };
    const TCase cases[] = {
        {L"C:\\a\\b\\c.txt", V{L"C:\\a\\b\\", L"C:\\a\\", L"C:\\"}},
        {L"C:\\c.txt", V{L"C:\\"}},
        {L"\\\\server\\share\\a\\c.txt", V{L"\\\\server\\share\\a\\", L"\\\\server\\share\\"}},
        {L"\\\\?\\C:\\a\\c.txt", V{L"\\\\?\\C:\\a\\", L"\\\\?\\C:\\"}},
        {L"\\\\?\\UNC\\server\\share\\a\\c.txt", V{L"\\\\?\\UNC\\server\\share\\a\\", L"\\\\?\\UNC\\server\\share\\"}},
        // Not a full path, or no share: nothing to climb.
        {L"a\\c.txt", V{}},
        {L"\\\\server\\c.txt", V{}},
        {L"", V{}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(U8(c.target));
        EXPECT_EQ(StagingParents(c.target), c.parents);
    }
}

// Without short names, a path only its short form could name is refused, as
// on a volume that makes none; a joined name is the folder's text and the
// plain name, byte for byte.
TEST(StagedNames, LibraryTextWithoutShortNames) {
    TTempFolder dir(L"r\u00E9pertoire");  // a folder the code page lacks a letter of
    const std::wstring accented = dir.Write(L"r\u00E9sum\u00E9.doc", "accented");
    EXPECT_EQ(LibraryText(accented, TLibraryTextKind::Existing, false), std::nullopt);
    EXPECT_EQ(LibraryText(dir / L"new.txt", TLibraryTextKind::Target, false), std::nullopt);
    EXPECT_EQ(LibraryText(L"C:\\plain\\name.txt", TLibraryTextKind::Existing, false), "C:\\plain\\name.txt");
    EXPECT_EQ(LibraryText(L"C:\\한글\\문서.txt", TLibraryTextKind::Target, false), Ansi(L"C:\\한글\\문서.txt"));

    const std::optional<TLibraryText> folder = TLibraryText::Make(L"C:\\한글\\", TLibraryTextKind::Existing, false);
    ASSERT_TRUE(folder);
    const std::optional<TLibraryText> joined = folder->Joined(L"~dvardek-1-2\\dvardek-source.fsd");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->Text(), L"C:\\한글\\~dvardek-1-2\\dvardek-source.fsd");
    EXPECT_EQ(std::string(joined->Ansi()), Ansi(L"C:\\한글\\") + "~dvardek-1-2\\dvardek-source.fsd");
    for (const std::wstring& name : std::vector<std::wstring>{L"a b", L"a/b", L"a:b", L"\x00E9", L"..\\한", Emoji})
        EXPECT_FALSE(folder->Joined(name)) << U8(name);
}

}  // namespace
