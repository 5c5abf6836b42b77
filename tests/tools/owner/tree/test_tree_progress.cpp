// The tree command's lines on standard error: a console's own text, bytes
// to a file.
#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeProgress.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace owner::tree;

// Failure lines and messages: on a console (one whose code page is 949, as
// on a Korean Windows) through the wide call, so that a path in any script
// comes out as it is; to a file, as UTF-8 bytes.
TEST(TreeProgress, StandardErrorOnAConsoleAndRedirected) {
    const std::string line = "failed no-header: C:\\보관함\\😀 résumé \u1112\u1161\u11AB.doc";
    TTempFolder dir;
    const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
    {
        unique_hfile file(::CreateFileW((dir / L"err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        0, nullptr));
        ASSERT_TRUE(file);
        ::SetStdHandle(STD_ERROR_HANDLE, file.get());
        WriteStandard(STD_ERROR_HANDLE, line);
        ::SetStdHandle(STD_ERROR_HANDLE, saved);
    }
    EXPECT_EQ(ReadBytes(dir / L"err.txt"), line);

    ::FreeConsole();  // a console of our own, whatever the test was started from
    if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here (error " << ::GetLastError() << ")";
    struct TFree {
        HANDLE saved;
        ~TFree() {
            ::SetStdHandle(STD_ERROR_HANDLE, saved);
            ::FreeConsole();
        }
    } freeConsole{saved};
    ::SetConsoleOutputCP(949);
    unique_hfile screen(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(screen);
    ::SetStdHandle(STD_ERROR_HANDLE, screen.get());
    // Written at the top of a cleared screen, read back as the console holds it.
    const auto shown = [&](const std::function<void()>& write) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        EXPECT_TRUE(::GetConsoleScreenBufferInfo(screen.get(), &info));
        DWORD n = 0;
        ::FillConsoleOutputCharacterW(screen.get(), L' ', info.dwSize.X * info.dwSize.Y, {0, 0}, &n);
        ::SetConsoleCursorPosition(screen.get(), {0, 0});
        write();
        std::wstring text(Utf8ToWide(line).size(), L'\0');
        ::ReadConsoleOutputCharacterW(screen.get(), text.data(), static_cast<DWORD>(text.size()), {0, 0}, &n);
        return WideToUtf8(text.substr(0, n));
    };
    const std::string wide = shown([&] { WriteStandard(STD_ERROR_HANDLE, line); });
    for (const char* part : {"failed no-header: C:\\보관함\\", "résumé"})
        EXPECT_NE(wide.find(part), std::string::npos) << part << " in " << wide;
    // The same bytes written as bytes come out in code page 949, garbled.
    const std::string bytes = shown([&] {
        DWORD written = 0;
        ::WriteFile(screen.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    });
    EXPECT_EQ(bytes.find("보관함"), std::string::npos) << bytes;
}

}  // namespace
