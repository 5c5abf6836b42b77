// The owner client against real Win32 objects: the parameter file on disk,
// the owner mutex, an echo request window on a thread of this process, and a
// small process with Dvardek's resident contract.
#include "tools/owner/OwnerClient.h"

#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"

#include <gtest/gtest.h>

#include "tests/kit/TestKit.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace owner;

bool MutexOpens(const std::wstring& name) {
    return static_cast<bool>(unique_handle(::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())));
}

TEST(OwnerParamFile, Utf8WithoutBomReplacingAnOldFile) {
    TTempFolder dir;
    const std::wstring path = dir.Path() + L"#fsd.dat";
    ASSERT_TRUE(WriteTextFile(path, std::string(4096, 'x')));
    TOwnerParam p;
    p.EncPath = L"C:\\문서\\보고서.txt";
    p.DecPath = L"C:\\out.txt";
    ASSERT_TRUE(WriteParamFile(path, MakeParamJson(p)));
    const std::string bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.front(), '{');
    const auto j = nlohmann::json::parse(bytes);
    EXPECT_EQ(Utf8ToWide(j.at("EncPath").get<std::string>()), p.EncPath);
    EXPECT_NE(bytes.find("\xEB\xAC\xB8\xEC\x84\x9C"), std::string::npos);  // "문서" in UTF-8
}

TEST(OwnerParamFile, UnwritablePlaceFails) {
    TTempFolder dir;
    EXPECT_FALSE(WriteParamFile(dir.Path() + L"no such folder\\#fsd.dat", MakeParamJson({})));
}

// The private folder: new absolute paths in one folder, and the descriptor
// it is given checked as an object. Wine 8 neither stores nor enforces a
// folder's access list, so what the folder holds cannot be read back here.
TEST(OwnerParamFile, PrivatePathsAreNewAndAbsolute) {
    const std::wstring a = PrivateParamPath(), b = PrivateParamPath();
    EXPECT_NE(a, b);
    const std::wstring folder = PrivateParamFolder();
    EXPECT_EQ(a.rfind(folder, 0), 0u);
    EXPECT_EQ(folder.substr(1, 2), L":\\") << "absolute: Dvardek's working folder must not matter";
    EXPECT_TRUE(::GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(OwnerParamFile, ThePrivateFolderGrantsThisUserAlone) {
    const TLocalMemory sd = OwnerOnlyDescriptor();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the parent folder";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    HANDLE rawToken = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken));
    const unique_handle token(rawToken);
    std::vector<std::byte> user(256);
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
}

TEST(OwnerMutex, ExistsWhileAnyHandleIsOpen) {
    const std::wstring name = MakeUniqueMutexName();
    EXPECT_NE(name, MakeUniqueMutexName());
    ASSERT_FALSE(MutexOpens(name));
    {
        TOwnerMutex mutex(name);
        EXPECT_EQ(mutex.Name(), name);
        EXPECT_TRUE(MutexOpens(name));
        // Giving up ownership keeps the mutex: the resident process stays.
        EXPECT_TRUE(mutex.Release());
        EXPECT_FALSE(mutex.Release());
        EXPECT_TRUE(MutexOpens(name));
        mutex.Close();
        EXPECT_FALSE(mutex.IsOpen());
        EXPECT_FALSE(MutexOpens(name));
    }
    {
        TOwnerMutex mutex(name);
    }
    EXPECT_FALSE(MutexOpens(name)) << "the destructor closes the handle";
}

// A request window on its own thread, under the real class and text. It
// answers dwData * 100000 + cbData and keeps what it received; it can be
// held inside its handler until released.
class TEchoWindow {
public:
    TEchoWindow() {
        thread_ = std::thread([this] { Run(); });
        ::WaitForSingleObject(ready_.get(), INFINITE);
    }
    ~TEchoWindow() {
        Unblock();
        ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    [[nodiscard]] HWND Hwnd() const { return hwnd_; }
    void Block() { ::ResetEvent(release_.get()); }
    void Unblock() { ::SetEvent(release_.get()); }

    ULONG_PTR lastKind = 0;
    std::vector<std::byte> lastBytes;
    bool lastHadData = false;
    std::atomic<int> served{0};

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_NCCREATE) {
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<TEchoWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (msg) {
            case WM_COPYDATA: {
                const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
                ::WaitForSingleObject(self->release_.get(), INFINITE);
                self->lastKind = cds->dwData;
                self->lastHadData = cds->lpData != nullptr;
                const auto* p = static_cast<const std::byte*>(cds->lpData);
                self->lastBytes.assign(p, p + (p ? cds->cbData : 0));
                ++self->served;
                return static_cast<LRESULT>(cds->dwData * 100000 + cds->cbData);
            }
            case WM_DESTROY: {
                ::PostQuitMessage(0);
                return 0;
            }
            default: return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    }

    void Run() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        ::RegisterClassW(&wc);  // already registered by an earlier test: fine
        hwnd_ = ::CreateWindowExW(0, kWindowClass, kWindowText, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, wc.hInstance, this);
        ::SetEvent(ready_.get());
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    }

    unique_handle ready_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    unique_handle release_{::CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    HWND hwnd_ = nullptr;
    std::thread thread_;
};

TEST(OwnerRequestWindow, FoundByClassAndProcess) {
    TEchoWindow echo;
    ASSERT_NE(echo.Hwnd(), nullptr);
    EXPECT_EQ(FindRequestWindow(::GetCurrentProcessId(), 5000), echo.Hwnd());
    EXPECT_FALSE(::IsWindowVisible(echo.Hwnd()));
    // Any process on the desktop can change a window's caption.
    ::SendMessageW(echo.Hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"renamed by someone else"));
    EXPECT_EQ(FindRequestWindow(::GetCurrentProcessId(), 5000), echo.Hwnd());
}

TEST(OwnerRequestWindow, CopyDataArrivesWhole) {
    TEchoWindow echo;
    struct TCase {
        ULONG_PTR kind;
        std::vector<std::byte> bytes;
    };
    const std::vector<TCase> cases = {
        {1, PayloadBytes(MakeRequestJson(L"C:\\암호\\a.txt", L"C:\\b.txt"))},
        {0, PayloadBytes(L"x")},
        {2, {}},
        {1, {std::byte{0x7B}, std::byte{0x00}, std::byte{0x7D}}},  // odd size
        {0x7FFF, PayloadBytes(std::wstring(20000, L'가'))},
    };
    for (const auto& c : cases) {
        const LRESULT r = SendCopyData(echo.Hwnd(), c.kind, c.bytes, 10000);
        EXPECT_EQ(r, static_cast<LRESULT>(c.kind * 100000 + c.bytes.size()));
        EXPECT_EQ(echo.lastKind, c.kind);
        EXPECT_EQ(echo.lastBytes, c.bytes);
        EXPECT_EQ(echo.lastHadData, !c.bytes.empty());
    }
    const std::wstring json = MakeRequestJson(L"a", L"b");
    EXPECT_EQ(SendDecryptRequest(echo.Hwnd(), L"a", L"b", 10000), 100000 + 2 * (json.size() + 1));
    EXPECT_EQ(echo.lastBytes, PayloadBytes(json));
}

TEST(OwnerRequestWindow, FailedSendIsMinusOne) {
    {
        TEchoWindow echo;
        echo.Block();
        // The handler is held: the send gives up and says so.
        EXPECT_EQ(SendCopyData(echo.Hwnd(), 1, PayloadBytes(L"{}"), 200), kSendFailed);
        echo.Unblock();
        // The held message is still served, and the window goes on.
        EXPECT_EQ(SendCopyData(echo.Hwnd(), 1, PayloadBytes(L"{}"), 10000), 100006);
    }
    TEchoWindow gone;
    const HWND stale = gone.Hwnd();
    ::SendMessageW(stale, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(stale));
    EXPECT_EQ(SendCopyData(stale, 1, PayloadBytes(L"{}"), 1000), kSendFailed);
}

std::wstring FakeExe() { return ExeFolder() + L"owner_fake_resident.exe"; }

TEST(OwnerProcess, ResidentLifeAcrossProcesses) {
    TEchoWindow mine;  // a second window of the same class: only the child's may be found
    TOwnerMutex mutex(MakeUniqueMutexName());
    TDvardekProcess child;
    ASSERT_TRUE(child.Start(FakeExe(), {mutex.Name()})) << ::GetLastError();
    ASSERT_NE(child.Pid(), 0u);
    const HWND hwnd = FindRequestWindow(child.Pid(), 20000, child.Handle());
    ASSERT_NE(hwnd, nullptr);
    EXPECT_NE(hwnd, mine.Hwnd());
    // Renamed from another process: still the child's window.
    ::SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    EXPECT_EQ(FindRequestWindow(child.Pid(), 5000, child.Handle()), hwnd);
    EXPECT_EQ(FindRequestWindow(::GetCurrentProcessId(), 1000), mine.Hwnd());

    const std::wstring json = MakeRequestJson(L"C:\\가.txt", L"C:\\나.txt");
    EXPECT_EQ(SendDecryptRequest(hwnd, L"C:\\가.txt", L"C:\\나.txt", 10000),
              static_cast<LRESULT>(100000 + 2 * (json.size() + 1)));
    EXPECT_EQ(mine.served, 0);

    EXPECT_FALSE(child.WaitExit(0).has_value());
    EXPECT_TRUE(child.Running());
    mutex.Close();
    EXPECT_EQ(child.WaitExit(20000), std::optional<DWORD>(kExitOwnerGone));
    EXPECT_FALSE(child.Running());
}

TEST(OwnerProcess, ExitCodeKillAndFailedStart) {
    TDvardekProcess quick;
    ASSERT_TRUE(quick.Start(FakeExe(), {L"--exit", L"98"}));
    // A child that ends without a window stops the search early.
    EXPECT_EQ(FindRequestWindow(quick.Pid(), 60000, quick.Handle()), nullptr);
    EXPECT_EQ(quick.WaitExit(20000), std::optional<DWORD>(98));

    TDvardekProcess stuck;
    const std::wstring name = MakeUniqueMutexName();
    TOwnerMutex mutex(name);
    ASSERT_TRUE(stuck.Start(FakeExe(), {name}));
    ASSERT_NE(FindRequestWindow(stuck.Pid(), 20000, stuck.Handle()), nullptr);
    stuck.Kill(7);
    EXPECT_EQ(stuck.WaitExit(20000), std::optional<DWORD>(7));

    TDvardekProcess missing;
    EXPECT_FALSE(missing.Start(ExeFolder() + L"no-such-program.exe", {}));
    EXPECT_FALSE(missing.Running());
    EXPECT_FALSE(missing.WaitExit(0).has_value());
}

TEST(OwnerProcess, MovedChildKeepsRunningAndReplacedChildEnds) {
    const std::wstring name = MakeUniqueMutexName();
    TOwnerMutex mutex(name);
    TDvardekProcess first;
    ASSERT_TRUE(first.Start(FakeExe(), {name}));
    const DWORD pid = first.Pid();
    TDvardekProcess moved(std::move(first));
    EXPECT_EQ(moved.Pid(), pid);
    EXPECT_EQ(first.Pid(), 0u);
    EXPECT_TRUE(moved.Running());
    ASSERT_NE(FindRequestWindow(pid, 20000, moved.Handle()), nullptr);

    unique_handle watch(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(watch);
    TDvardekProcess other;
    ASSERT_TRUE(other.Start(FakeExe(), {L"--exit", L"5"}));
    moved = std::move(other);
    EXPECT_EQ(::WaitForSingleObject(watch.get(), 20000), WAIT_OBJECT_0) << "the replaced child was ended";
    EXPECT_EQ(moved.WaitExit(20000), std::optional<DWORD>(5));
}

TEST(OwnerProcess, LeftRunningChildIsEndedWithItsOwner) {
    const std::wstring name = MakeUniqueMutexName();
    TOwnerMutex mutex(name);
    DWORD pid = 0;
    {
        TDvardekProcess child;
        ASSERT_TRUE(child.Start(FakeExe(), {name}));
        ASSERT_NE(FindRequestWindow(child.Pid(), 20000, child.Handle()), nullptr);
        pid = child.Pid();
    }
    unique_handle after(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (after) {
        EXPECT_EQ(::WaitForSingleObject(after.get(), 0), WAIT_OBJECT_0);
    }
}

}  // namespace
