// Folders compared by what they are: the folder above a path, and every
// spelling of one folder (short names, "\\?\", "..", links on the way).
#include "tests/kit/Links.h"
#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeIdentity.h"
#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace owner::tree;

std::wstring ShortForm(const std::wstring& path) {
    std::wstring out(32768, L'\0');
    const DWORD n = ::GetShortPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
    return n > 0 && n < out.size() ? out.substr(0, n) : std::wstring();
}

TEST(TreeIdentity, TheFolderAboveAPath) {
    const struct {
        const wchar_t* path;
        const wchar_t* parent;
    } cases[] = {
        {L"\\\\?\\C:\\a\\b\\", L"\\\\?\\C:\\a\\"},
        {L"\\\\?\\C:\\a", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\", L""},
        {L"\\\\?\\UNC\\server\\share\\a\\b", L"\\\\?\\UNC\\server\\share\\a\\"},
        {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\"},
        {L"\\\\?\\UNC\\server\\share\\", L""},
        {L"\\\\?\\Volume{1234}\\a", L"\\\\?\\Volume{1234}\\"},
        {L"C:\\a\\", L"C:\\"},
        {L"C:\\", L""},
        {L"\\\\server\\share\\a", L"\\\\server\\share\\"},
        {L"\\\\server\\share", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.path), c.parent) << WideToUtf8(c.path);
}

// Every spelling of --from, or of a folder inside it, overlaps it; a sibling
// and a folder that does not exist beside it do not.
TEST(TreeIdentity, SpellingsOfOneFolderOverlap) {
    TTempFolder dir;
    ASSERT_TRUE(ForceDirectories(dir / L"Source archive folder\\inner folder\\"));
    ASSERT_TRUE(ForceDirectories(dir / L"beside\\"));
    const std::wstring from = dir / L"Source archive folder";
    const TFolderChain fromChain = ChainOf(from);
    ASSERT_TRUE(fromChain.Exists);
    const std::wstring shortFrom = ShortForm(from);
    std::vector<std::pair<std::wstring, bool>> cases = {
        {from + L"\\", true},
        {ExtendedPath(from), true},
        {dir / L"SOURCE ARCHIVE FOLDER\\inner folder", true},
        {dir / L"beside\\..\\Source archive folder\\new\\deeper", true},  // made later, inside
        {ExtendedPath(from + L"\\inner folder\\new"), true},
        {dir.Folder(), true},                                   // --from inside it
        {dir / L"beside", false},
        {dir / L"beside\\new", false},
        {dir / L"new beside", false},                           // not there: holds nothing
    };
    if (!shortFrom.empty() && shortFrom != from) {
        cases.push_back({shortFrom, true});
        cases.push_back({shortFrom + L"\\out", true});
        cases.push_back({ExtendedPath(shortFrom) + L"\\inner folder", true});
    }
    if (MakeLink(TLinkKind::Junction, dir / L"beside\\j", from)) cases.push_back({dir / L"beside\\j\\out", true});
    for (const auto& [to, overlaps] : cases) {
        EXPECT_EQ(ChainsOverlap(fromChain, ChainOf(to)), overlaps) << WideToUtf8(to);
        EXPECT_EQ(ChainsOverlap(ChainOf(to), fromChain), overlaps) << WideToUtf8(to) << " (the other way round)";
    }
    EXPECT_TRUE(LiesInside(ChainOf(from + L"\\inner folder"), fromChain));
    EXPECT_FALSE(LiesInside(ChainOf(dir.Folder()), fromChain));
}

}  // namespace
