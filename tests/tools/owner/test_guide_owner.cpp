// A resident owner written from docs/INTEGRATION.md alone, in plain Win32 and
// nlohmann/json, without the owner client library: if the guide's words are
// not enough to drive Dvardek, this test is where it shows. It follows the
// guide's steps: a unique non-inheritable Local\ mutex; a new token; the
// parameter file written by a JSON library into a folder only this user may
// open, passed as an absolute /p; the window found by the child's process id,
// polled with a limit and given up when the child ends; SendMessageTimeoutW
// with a limit; and a failed request's reason read from the trace-log bytes
// appended between the send and the answer.
#include <gtest/gtest.h>

// Only the kit's files, temporary folder and documents: nothing of the owner
// client comes in with them.
#include "tests/kit/Documents.h"
#include "tests/kit/Files.h"
#include "tests/kit/TempFolder.h"

#include "support/Norva.Handle.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <shlobj.h>

#include <nlohmann/json.hpp>

#include <optional>

namespace {

constexpr wchar_t kClass[] = L"TDlgvardekMain";
constexpr wchar_t kText[] = L"DlgvardekMain";

std::string Utf8(const std::wstring& w) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string& s) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::wstring UniqueSuffix() {
    static int counter = 0;
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
           std::to_wstring(++counter);
}

// "Where it goes": a folder of our own under local application data, with an
// access list that grants this user alone (explicit entries, nothing inherited).
std::wstring PrivateFolder() {
    wchar_t base[MAX_PATH];
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base)))
        return {};
    const std::wstring folder = std::wstring(base) + L"\\GuideOwner\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE raw = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw);
    const unique_handle token(raw);
    std::vector<std::byte> user(256);
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size)) return {};
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = FILE_ALL_ACCESS;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    PACL acl = nullptr;
    if (::SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return {};
    const unique_hlocal aclOwner(acl);
    if (::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                nullptr) != ERROR_SUCCESS)
        return {};
    return folder;
}

// "Request token": 16 random bytes as 32 hexadecimal digits.
std::wstring NewToken() {
    unsigned char bytes[16];
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
    std::wstring token;
    for (const unsigned char b : bytes) {
        token += L"0123456789abcdef"[b >> 4];
        token += L"0123456789abcdef"[b & 15];
    }
    return token;
}

long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The lines of the log from byte offset `from` on, timestamps taken off.
std::vector<std::wstring> LinesFrom(const std::wstring& path, long long from) {
    const std::string all = ReadBytes(path);
    std::vector<std::wstring> lines;
    if (all == "<missing>" || static_cast<long long>(all.size()) <= from) return lines;
    const std::wstring text = Wide(all.substr(static_cast<size_t>(from)));
    for (size_t at = 0, end; (end = text.find(L"\r\n", at)) != std::wstring::npos; at = end + 2) {
        const std::wstring line = text.substr(at, end - at);
        lines.push_back(line.size() > 22 && line[0] == L'[' ? line.substr(22) : line);
    }
    return lines;
}

struct TAnswer {
    bool bAnswered = false;
    DWORD nError = 0;               // GetLastError when not answered
    LRESULT nResult = 0;            // 10 written, 0 not
    std::vector<std::wstring> Why;  // the log lines written between send and answer
};

// The owner of one resident Dvardek, step by step as the guide gives them.
class TGuideOwner {
public:
    TGuideOwner(std::wstring exe, std::wstring log) : sExe(std::move(exe)), sLog(std::move(log)) {}
    ~TGuideOwner() {
        if (process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process.get(), 1);
    }

    // Steps 1 and 2. extra: keys put in place of the guide's (to show a mistake).
    bool Start(const std::wstring& token, const nlohmann::json& extra = nlohmann::json::object()) {
        sMutex = L"Local\\GuideOwner-" + UniqueSuffix();
        mutex.reset(::CreateMutexW(nullptr, TRUE, sMutex.c_str()));  // no SECURITY_ATTRIBUTES: not inheritable
        if (!mutex) return false;
        nlohmann::json param{{"Type", 1}, {"OwnerX", Utf8(sMutex)}, {"Trace", true}, {"TracePath", Utf8(sLog)}};
        if (!token.empty()) param["RequestToken"] = Utf8(token);
        param.update(extra);
        const std::wstring folder = PrivateFolder();
        if (folder.empty()) return false;
        sParam = folder + L"fsd-" + UniqueSuffix() + L".json";
        WriteBytes(sParam, param.dump());  // UTF-8, no byte-order mark, closed on return
        std::wstring line = L"\"" + sExe + L"\" /p \"" + sParam + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(sExe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return false;
        unique_handle thread(pi.hThread);
        process.reset(pi.hProcess);
        nPid = pi.dwProcessId;
        return true;
    }

    // Step 3: only the window of our child; a limit; give up when the child ends.
    enum class TFound { Window, ChildEnded, Limit };
    TFound FindOwnWindow(DWORD limitMs) {
        const ULONGLONG deadline = ::GetTickCount64() + limitMs;
        for (;;) {
            for (HWND w = ::FindWindowExW(nullptr, nullptr, kClass, kText); w;
                 w = ::FindWindowExW(nullptr, w, kClass, kText)) {
                DWORD pid = 0;
                ::GetWindowThreadProcessId(w, &pid);
                if (pid == nPid) {
                    hWnd = w;
                    return TFound::Window;
                }
            }
            if (::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return TFound::ChildEnded;
            if (::GetTickCount64() >= deadline) return TFound::Limit;
            ::Sleep(10);
        }
    }

    // Step 4, and "Which lines belong to which request" with one sender.
    TAnswer Send(const std::wstring& source, const std::wstring& destination, const std::wstring& token) {
        nlohmann::json request{{"EncPath", Utf8(source)}, {"DecPath", Utf8(destination)}};
        if (!token.empty()) request["Token"] = Utf8(token);
        const std::wstring text = Wide(request.dump());
        COPYDATASTRUCT cds{};
        cds.dwData = 1;
        cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        cds.lpData = const_cast<wchar_t*>(text.c_str());
        const long long before = FileSize(sLog);
        TAnswer a;
        DWORD_PTR result = 0;
        a.bAnswered = ::SendMessageTimeoutW(hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 30000,
                                            &result) != 0;
        if (!a.bAnswered) a.nError = ::GetLastError();
        a.nResult = static_cast<LRESULT>(result);
        if (a.bAnswered && a.nResult != 10) a.Why = LinesFrom(sLog, before);
        return a;
    }

    // Step 5: close the mutex, wait with a limit.
    std::optional<DWORD> End(DWORD limitMs) {
        mutex.reset();
        return ExitCode(limitMs);
    }
    std::optional<DWORD> ExitCode(DWORD limitMs) {
        if (::WaitForSingleObject(process.get(), limitMs) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process.get(), &code);
        return code;
    }

    const std::wstring& ParamPath() const { return sParam; }

private:
    std::wstring sExe, sLog, sMutex, sParam;
    unique_handle mutex, process;
    DWORD nPid = 0;
    HWND hWnd = nullptr;
};

// A window with Dvardek's public names in this process: the look-alike that
// must never receive a request (and with it the token).
struct TLookAlike {
    static inline int nReceived = 0;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_COPYDATA) ++nReceived;
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    TLookAlike() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        ::RegisterClassW(&wc);
        hwnd.reset(::CreateWindowExW(0, kClass, kText, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                     wc.hInstance, nullptr));
    }
    unique_hwnd hwnd;
};

// "A test install with the stand-in": Dvardek, the library beside it, a packager folder.
class GuideOwner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(::CopyFileW((BinFolder() + L"Dvardek.exe").c_str(), (dir / L"Dvardek.exe").c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW((BinFolder() + L"FasooPackagerADK_DLL.dll").c_str(),
                                (dir / L"FasooPackagerADK_DLL.dll").c_str(), FALSE));
        ASSERT_TRUE(::CreateDirectoryW((dir / L"fsdinitg").c_str(), nullptr));
        MakeDocument(dir / L"보고서.fsd", kPlain);
    }

    static constexpr char kPlain[] = "보고서 본문, plain text\r\n";
    TTempFolder dir;
};

// The limits are generous: the emulated PC of the 32-bit suite takes more than
// the guide's 10 s to show the first window.
constexpr DWORD kWindowLimitMs = 60000;

TEST_F(GuideOwner, ServesByTokenAndTellsEachFailedRequestsReason) {
    const std::wstring log = dir / L"logs\\dvardek.log", token = NewToken();
    ASSERT_EQ(token.size(), 32u);
    TGuideOwner owner(dir / L"Dvardek.exe", log);
    ASSERT_TRUE(owner.Start(token));
    ASSERT_EQ(owner.FindOwnWindow(kWindowLimitMs), TGuideOwner::TFound::Window);
    EXPECT_EQ(::GetFileAttributesW(owner.ParamPath().c_str()), INVALID_FILE_ATTRIBUTES) << "read and deleted";
    // The newest window is the first a search by the names alone finds.
    TLookAlike lookAlike;
    ASSERT_EQ(::FindWindowExW(nullptr, nullptr, kClass, kText), lookAlike.hwnd.get());
    ASSERT_EQ(owner.FindOwnWindow(kWindowLimitMs), TGuideOwner::TFound::Window);

    const std::wstring source = dir / L"보고서.fsd", plain = dir / L"out\\보고서.txt";
    ASSERT_TRUE(::CreateDirectoryW((dir / L"out").c_str(), nullptr));
    const TAnswer written = owner.Send(source, plain, token);
    ASSERT_TRUE(written.bAnswered) << written.nError;
    EXPECT_EQ(written.nResult, 10);
    EXPECT_EQ(ReadBytes(plain), kPlain);

    // Each failure: answer 0 and exactly one line, the reason the guide's table gives.
    struct TCase {
        std::wstring source, destination, token, why;
    } cases[] = {
        {dir / L"없는.fsd", dir / L"out\\a.txt", token, L"파수DRM 복호화 대상 파일이 없습니다. EncPath=" + (dir / L"없는.fsd")},
        {source, plain, token, L"파수DRM 복호화 실패, Path=" + source + L", Error=1004"},
        {source, dir / L"out\\b.txt", L"0123456789abcdef0123456789abcdef", L"파수DRM 복호화 요청의 토큰이 맞지 않습니다."},
        {source, dir / L"out\\c.txt", L"", L"파수DRM 복호화 요청에 토큰이 없습니다."},
    };
    for (const TCase& c : cases) {
        const TAnswer a = owner.Send(c.source, c.destination, c.token);
        ASSERT_TRUE(a.bAnswered) << a.nError;
        EXPECT_EQ(a.nResult, 0);
        EXPECT_EQ(a.Why, std::vector<std::wstring>{c.why});
    }
    EXPECT_EQ(TLookAlike::nReceived, 0) << "only the child's window is used";
    EXPECT_EQ(ReadBytes(log).find(Utf8(token)), std::string::npos) << "the token is never logged";

    EXPECT_EQ(owner.End(60000), std::optional<DWORD>(99));
}

// A mistake the guide's checklist names: "Type" as a string reads as 0, a
// one-shot run without a source, which ends at once without a line. The
// search gives up when the child ends, not at its limit.
TEST_F(GuideOwner, AChildThatEndsEarlyEndsTheSearch) {
    const std::wstring log = dir / L"dvardek.log";
    TGuideOwner owner(dir / L"Dvardek.exe", log);
    ASSERT_TRUE(owner.Start(NewToken(), {{"Type", "1"}}));
    const ULONGLONG started = ::GetTickCount64();
    EXPECT_EQ(owner.FindOwnWindow(kWindowLimitMs), TGuideOwner::TFound::ChildEnded);
    EXPECT_LT(::GetTickCount64() - started, 30000u);
    EXPECT_EQ(owner.ExitCode(0), std::optional<DWORD>(0));
    EXPECT_EQ(ReadBytes(log), "<missing>") << "no line written";
}

}  // namespace
