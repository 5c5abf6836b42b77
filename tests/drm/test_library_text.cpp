// What reaches the packager library for a text, under code page 949: the text
// itself when it converts exactly, the short form of an existing path, or
// nothing. Each answer is then used the way the library uses it, with the
// ANSI file functions, to show that it names the very file that was meant.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "drm/LibraryText.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

// What an ANSI open of the text finds: the file's bytes, "<folder>", or "<missing>".
std::string OpenAnsi(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "<missing>";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "<folder>";
    unique_hfile f(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string out(256, '\0');
    DWORD got = 0;
    if (!f || !::ReadFile(f.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr)) return "<unreadable>";
    out.resize(got);
    return out;
}

bool CreateAnsi(const std::string& path, const std::string& bytes) {
    unique_hfile f(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    DWORD written = 0;
    return f && ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Wine makes short names for every long one; a Windows volume may make none,
// and then a path the code page lacks can only be refused.
bool ShortNamesMade(const std::wstring& existingLongPath) {
    wchar_t shortPath[MAX_PATH];
    const DWORD n = ::GetShortPathNameW(existingLongPath.c_str(), shortPath, MAX_PATH);
    return n > 0 && n < MAX_PATH && existingLongPath != shortPath;
}

enum class TRoute { Exact, ShortForm, Refused };

struct TCase {
    const char* name;
    std::wstring text;  // relative to the test folder unless it starts with '|' (taken as it is)
    TLibraryTextKind kind;
    TRoute route;
    std::string opens;  // Existing: what the answer opens
};

class LibraryTextTable : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override {
        dir.Write(L"secret.fsd", "secret");
        dir.Write(L"x\u20A9..\u20A9secret.fsd", "won sign");
        dir.Write(L"r\u00E9sum\u00E9.doc", "accented");
        dir.Write(L"resume.doc", "plain letters");
        dir.Write(L"\u0100\u0101.fsd", "outside");
        dir.Write(L"한글 문서.fsd", "hangul");
        dir.Write(L"r\u00E9pertoire\\inner.txt", "inner");
        ::CreateDirectoryW((dir / L"out").c_str(), nullptr);
    }

    [[nodiscard]] std::wstring Text(const std::wstring& text) const {
        return text.starts_with(L'|') ? text.substr(1) : dir / text;
    }

    TTempFolder dir;
};

TEST_P(LibraryTextTable, NamesTheSameFileOrNothing) {
    const TCase& c = GetParam();
    const std::wstring text = Text(c.text);
    TRoute route = c.route;
    if (route == TRoute::ShortForm && !ShortNamesMade(dir / L"r\u00E9sum\u00E9.doc")) route = TRoute::Refused;

    const std::optional<std::string> answer = LibraryText(text, c.kind);
    if (route == TRoute::Refused) {
        EXPECT_EQ(answer, std::nullopt);
        return;
    }
    ASSERT_TRUE(answer.has_value());
    if (route == TRoute::Exact) {
        EXPECT_EQ(*answer, WideToAnsi(text));
    } else {
        EXPECT_NE(AnsiToWide(*answer), text);
    }
    EXPECT_EQ(answer->find('\0'), std::string::npos);
    if (c.kind == TLibraryTextKind::Existing) {
        EXPECT_EQ(OpenAnsi(*answer), c.opens);
    }
    if (c.kind == TLibraryTextKind::Target && !text.empty()) {
        // Written through the answer, the file appears where the text named it.
        ASSERT_TRUE(CreateAnsi(*answer, "written"));
        EXPECT_EQ(ReadBytes(text), "written");
    }
}

using K = TLibraryTextKind;
using R = TRoute;

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryTextTable,
    ::testing::Values(
        TCase{"HangulExact", L"한글 문서.fsd", K::Existing, R::Exact, "hangul"},
        TCase{"EmptyStaysEmpty", L"|", K::Existing, R::Exact, "<missing>"},
        // One file name that the plain conversion turns into "x\..\secret.fsd".
        TCase{"WonSignSource", L"x\u20A9..\u20A9secret.fsd", K::Existing, R::ShortForm, "won sign"},
        // The plain conversion gives "resume.doc", another file.
        TCase{"AccentedSource", L"r\u00E9sum\u00E9.doc", K::Existing, R::ShortForm, "accented"},
        TCase{"LettersOutsideTheCodePage", L"\u0100\u0101.fsd", K::Existing, R::ShortForm, "outside"},
        TCase{"InsideAnAccentedFolder", L"r\u00E9pertoire\\inner.txt", K::Existing, R::ShortForm, "inner"},
        TCase{"AccentedFolder", L"r\u00E9pertoire", K::Existing, R::ShortForm, "<folder>"},
        TCase{"MissingHasNoShortForm", L"absent-\u00E9.doc", K::Existing, R::Refused, ""},
        // The part before the NUL exists; the whole names nothing.
        TCase{"NulInAnExistingPath", std::wstring(L"secret.fsd\0.txt", 15), K::Existing, R::Refused, ""},
        TCase{"HangulTarget", L"out\\한글.txt", K::Target, R::Exact, ""},
        TCase{"EmptyTarget", L"|", K::Target, R::Exact, ""},
        // The plain conversion writes "out\x\..\..\copy.bin": outside "out".
        TCase{"WonSignTargetName", L"out\\x\u20A9..\u20A9..\u20A9copy.bin", K::Target, R::Refused, ""},
        TCase{"AccentedTargetName", L"out\\r\u00E9sum\u00E9.txt", K::Target, R::Refused, ""},
        TCase{"NewFileInAnAccentedFolder", L"r\u00E9pertoire\\new.txt", K::Target, R::ShortForm, ""},
        TCase{"AccentedFolderMissing", L"absent-\u00E9\\new.txt", K::Target, R::Refused, ""},
        TCase{"NulInTarget", std::wstring(L"out\\a\0b.txt", 11), K::Target, R::Refused, ""},
        TCase{"PlainKey", L"|STANDIN-CPID", K::Plain, R::Exact, ""},
        TCase{"HangulKey", L"|키-1", K::Plain, R::Exact, ""},
        TCase{"WonSignKey", L"|K\u20A9", K::Plain, R::Refused, ""},
        TCase{"NulInKey", std::wstring(L"|K\0", 3), K::Plain, R::Refused, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The library's 8-bit file calls stop at MAX_PATH characters: a path that
// long has no text of its own, only its short form where the volume makes
// one (Wine always does), which then opens the very file; without short
// forms it is refused. The same for a destination, by its folder's short form.
TEST(LibraryTextLength, APathOfMaxPathCharactersReachesOnlyByItsShortForm) {
    TTempFolder dir;
    auto fileOfLength = [&](size_t length, const std::wstring& tag) {
        std::wstring folder = dir / (L"한글 " + tag + L"\\");
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring name = L"문서.fsd";
        // Names of 20 letters at most: Wine 8 makes no short form of a longer one.
        for (size_t left = length - folder.size() - name.size(); left > 0;) {
            const size_t letters = left - 1 > 20 ? std::min<size_t>(20, left - 1 - 2) : left - 1;
            folder += std::wstring(letters, L'가') + L"\\";
            left -= letters + 1;
            EXPECT_TRUE(::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
        }
        EXPECT_TRUE(WriteBytes(folder + name, tag == L"fits" ? "fits" : "over"));
        return folder + name;
    };
    const std::wstring fits = fileOfLength(MAX_PATH - 1, L"fits"), over = fileOfLength(MAX_PATH, L"over");
    EXPECT_EQ(LibraryText(fits, TLibraryTextKind::Existing, false), WideToAnsi(fits));
    EXPECT_EQ(LibraryText(over, TLibraryTextKind::Existing, false), std::nullopt);
    const std::wstring newFile = over.substr(0, over.rfind(L'\\') + 1) + L"new.txt";
    EXPECT_EQ(LibraryText(newFile, TLibraryTextKind::Target, false), std::nullopt);

    const std::optional<std::string> shortForm = LibraryText(over, TLibraryTextKind::Existing, true);
    if (!ShortNamesMade(dir / L"한글 over")) GTEST_SKIP() << "this volume makes no short names";
    ASSERT_TRUE(shortForm.has_value());
    EXPECT_LT(AnsiToWide(*shortForm).size(), size_t{MAX_PATH});
    EXPECT_EQ(OpenAnsi(*shortForm), "over");
    const std::optional<std::string> target = LibraryText(newFile, TLibraryTextKind::Target, true);
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(CreateAnsi(*target, "written"));
    EXPECT_EQ(ReadBytes(newFile), "written");
}

}  // namespace
