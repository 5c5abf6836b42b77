// The real Dvardek.exe in resident mode: its hidden request window, and the
// watchdog that keeps it alive exactly as long as the owner's named mutex
// exists. Exit codes are checked with a bounded wait, never their timing.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/functional/FunctionalKit.h"

namespace {

using namespace functional;

const std::string Plain = "resident plain text";
// Long enough for several watchdog ticks even on a loaded machine.
constexpr DWORD ExitWaitMs = 10000;
// More than one watchdog interval.
constexpr DWORD PastOneTickMs = 1500;

TEST(Resident, WindowIsHiddenUnderItsContractNames) {
    TSandbox box;
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_FALSE(::IsWindowVisible(dvk.Window()));
    wchar_t text[64] = {}, cls[64] = {};
    ::GetWindowTextW(dvk.Window(), text, 64);
    ::GetClassNameW(dvk.Window(), cls, 64);
    EXPECT_EQ(std::wstring(text), L"DlgvardekMain");
    EXPECT_EQ(std::wstring(cls), L"TDlgvardekMain");
    EXPECT_FALSE(Exists(box.ParamFile())) << "the parameter file is consumed";
}

// The process serves while the owner holds the mutex and ends with 99 after
// the owner closes its last handle; no line is written for it.
TEST(Resident, WatchdogEndsWith99AfterTheLastHandleCloses) {
    TSandbox box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
    dvk.Mutex().Close();
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
    EXPECT_TRUE(dvk.NewLines().empty());
}

// A second handle to the mutex keeps it in existence: only the last close counts.
TEST(Resident, AnotherHandleKeepsTheMutexAlive) {
    TSandbox box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    unique_handle second(::OpenMutexW(SYNCHRONIZE, FALSE, dvk.Mutex().Name().c_str()));
    ASSERT_TRUE(second);
    dvk.Mutex().Close();
    ::Sleep(PastOneTickMs);
    EXPECT_TRUE(dvk.Process().Running());
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
    second.reset();
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
}

// Releasing ownership is not closing: the mutex still exists and the
// process keeps serving after later ticks.
TEST(Resident, ReleasedButOpenMutexKeepsItServing) {
    TSandbox box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    ASSERT_TRUE(dvk.Mutex().Release());
    ::Sleep(PastOneTickMs);
    EXPECT_TRUE(dvk.Process().Running());
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
    EXPECT_EQ(ReadBytes(box / L"doc.txt"), Plain);
    dvk.Mutex().Close();
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
}

// An owner mutex that does not exist when the window is made: the first
// tick ends the process with 99.
TEST(Resident, MissingOwnerMutexEndsWith99) {
    TSandbox box;
    owner::TOwnerParam param;
    param.Type = owner::kTypeResident;
    param.OwnerX = owner::MakeUniqueMutexName();
    WriteBytes(box.ParamFile(), ParamText(param));
    EXPECT_EQ(box.Run({}, ExitWaitMs), std::optional<DWORD>(99));
    EXPECT_FALSE(Exists(box.ParamFile()));
}

// An owner may guard its mutex with an access list. A mutex that refuses
// Dvardek full access, or any access, still exists: the process serves on,
// and ends with 99 only once the mutex is really gone.
TEST(Resident, MutexWithAnAccessListKeepsItServing) {
    struct TCase {
        const char* name;
        const wchar_t* sddl;
    };
    for (const TCase& c : {TCase{"wait only", L"D:(A;;0x00100000;;;WD)"}, TCase{"nothing allowed", L"D:"}}) {
        SCOPED_TRACE(c.name);
        TSandbox box;
        const std::wstring enc = box.Protect(L"doc.fsd", Plain);
        const std::wstring name = owner::MakeUniqueMutexName();
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
        SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
        unique_handle mutex(::CreateMutexW(&sa, FALSE, name.c_str()));
        ::LocalFree(sd);
        ASSERT_TRUE(mutex);
        EXPECT_FALSE(unique_handle(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str())))
            << "the access list must refuse full access";
        owner::TOwnerParam param;
        param.Type = owner::kTypeResident;
        param.OwnerX = name;
        WriteBytes(box.ParamFile(), ParamText(param));
        owner::TDvardekProcess process;
        ASSERT_TRUE(StartDvardek(process, box.Exe(), {}, box.Dir()));
        const HWND window = owner::FindRequestWindow(process.Pid(), 20000, process.Handle());
        ASSERT_NE(window, nullptr);
        ::Sleep(PastOneTickMs);
        EXPECT_TRUE(process.Running());
        EXPECT_EQ(owner::SendDecryptRequest(window, enc, box / L"doc.txt", SendTimeoutMs), 10);
        mutex.reset();
        EXPECT_EQ(process.WaitExit(ExitWaitMs), std::optional<DWORD>(99));
    }
}

// A name held by an object of another kind is no owner mutex.
TEST(Resident, NameOfAnEventCountsAsGone) {
    TSandbox box;
    const std::wstring name = owner::MakeUniqueMutexName();
    unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(event);
    owner::TOwnerParam param;
    param.Type = owner::kTypeResident;
    param.OwnerX = name;
    WriteBytes(box.ParamFile(), ParamText(param));
    EXPECT_EQ(box.Run({}, ExitWaitMs), std::optional<DWORD>(99));
}

// A close message ends the message loop: exit code 0, and the lines written
// before it stay in the log.
TEST(Resident, CloseMessageEndsWithZero) {
    TSandbox box;
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(dvk.Decrypt(box / L"absent.fsd", box / L"doc.txt"), 0);
    ASSERT_TRUE(::PostMessageW(dvk.Window(), WM_CLOSE, 0, 0));
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(0));
    EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({NoSourceLine(box / L"absent.fsd")}));
}

// Two resident processes with their own owners: each window serves its own
// folder, and closing one owner's mutex ends only that process.
TEST(Resident, TwoOwnersAreIndependent) {
    TSandbox boxA, boxB;
    const std::wstring encA = boxA.Protect(L"doc.fsd", Plain);
    TResident a(boxA), b(boxB);
    ASSERT_TRUE(a.Ready());
    ASSERT_TRUE(b.Ready());
    EXPECT_NE(a.Window(), b.Window());
    a.Mutex().Close();
    EXPECT_EQ(a.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
    EXPECT_TRUE(b.Process().Running());
    EXPECT_EQ(b.Decrypt(encA, boxB / L"doc.txt"), 10);
    b.Mutex().Close();
    EXPECT_EQ(b.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
}

}  // namespace

namespace {

using namespace functional;

// The self-test button, clicked by a message since the window is never
// shown: it decrypts a fixed test set under the self-test base folder and
// shows the outcome in a message box, never in the log.
class SelfTest : public ::testing::Test {
protected:
    static constexpr wchar_t Release[] = L"FasooPackagerADK_DLL\\Release\\";

    // The test set under base (relative to the sandbox): the packager folder,
    // the protected source (fsdpack options; null: none) and the target folder.
    void MakeTestSet(const TSandbox& box, const std::wstring& base, bool withFsDir,
                     const std::vector<std::wstring>* pack) {
        const std::wstring root = base + Release;
        box.MakeFolder(root + L"content\\encfile");
        box.MakeFolder(root + L"content\\decfile");
        if (withFsDir) box.MakeFolder(root + L"fsdinit");
        if (pack) {
            const std::wstring doc = box.Protect(L"FED5.fsd", "self-test plain", *pack);
            ASSERT_TRUE(::MoveFileW(doc.c_str(), (box / (root + L"content\\encfile\\FED5.xls")).c_str()));
        }
    }

    // The button is made just after the window that owners look for.
    static HWND Button(const TResident& dvk) {
        for (int i = 0; i < 1000; ++i) {
            if (const HWND b = ::FindWindowExW(dvk.Window(), nullptr, L"Button", L"Button1")) return b;
            ::Sleep(10);
        }
        return nullptr;
    }

    // A control's text in another process: only WM_GETTEXT reads it.
    static std::wstring TextOf(HWND control) {
        wchar_t text[512] = {};
        DWORD_PTR got = 0;
        ::SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &got);
        return text;
    }

    // Clicks Button1 and returns the text of the message box it shows; the
    // box stays open until CloseBox.
    static std::wstring Click(TResident& dvk, HWND& box) {
        const HWND button = Button(dvk);
        EXPECT_NE(button, nullptr);
        EXPECT_TRUE(
            ::PostMessageW(dvk.Window(), WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), reinterpret_cast<LPARAM>(button)));
        box = WaitForBox(dvk.Process().Pid());
        if (!box) return L"<no message box>";
        // The box's text control is filled while the box starts.
        for (int i = 0; i < 500; ++i) {
            for (HWND child = ::FindWindowExW(box, nullptr, L"Static", nullptr); child;
                 child = ::FindWindowExW(box, child, L"Static", nullptr)) {
                const std::wstring text = TextOf(child);
                if (!text.empty()) return text;
            }
            ::Sleep(10);
        }
        return L"<empty message box>";
    }

    // A message box of the process, if one is there now.
    static HWND BoxOf(DWORD pid) {
        for (HWND w = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
             w = ::FindWindowExW(nullptr, w, L"#32770", nullptr)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(w, &owner);
            if (owner == pid) return w;
        }
        return nullptr;
    }

    static HWND WaitForBox(DWORD pid) {
        for (int i = 0; i < 1000; ++i) {
            if (const HWND box = BoxOf(pid)) return box;
            ::Sleep(10);
        }
        return nullptr;
    }

    static void CloseBox(HWND box) {
        ASSERT_TRUE(::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0));
        for (int i = 0; i < 500 && ::IsWindow(box); ++i) ::Sleep(10);
        EXPECT_FALSE(::IsWindow(box));
    }

    // A resident Dvardek whose self-test set decrypts.
    TResident StartWithGoodSet(const TSandbox& box) {
        const std::vector<std::wstring> good;
        MakeTestSet(box, L"", true, &good);
        return TResident(box);
    }

    static std::wstring ClickAndClose(TResident& dvk) {
        HWND box = nullptr;
        const std::wstring text = Click(dvk, box);
        if (box) CloseBox(box);
        return text;
    }
};

TEST_F(SelfTest, ButtonExistsOnTheHiddenWindow) {
    TSandbox box;
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    const HWND button = Button(dvk);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(::GetDlgCtrlID(button), 1);
}

TEST_F(SelfTest, OutcomesInTheMessageBoxOnly) {
    const std::vector<std::wstring> good{}, seventeen{L"--fields", L"17"}, noHeader{L"--header", L""};
    struct TCase {
        const char* name;
        bool withLibrary;
        bool withFsDir;
        const std::vector<std::wstring>* pack;
        const wchar_t* text;
        bool written;
    };
    const TCase cases[] = {
        {"decrypted", true, true, &good, L"복호화 성공", true},
        // The folder is not tested: the extract runs and fails (1001).
        {"no packager folder", true, false, &good, L"복호화 실패", false},
        // The source is not tested: the library reads a missing path as -2.
        {"no source", true, true, nullptr, L"파수DRM 파일이 아닙니다. Type=-2", false},
        {"no library", false, true, &good, L"파수DRM 파일이 아닙니다. Type=-1", false},
        {"no header", true, true, &noHeader, L"파일 헤더 정보를 가져올 수 없습니다.", false},
        {"no CPID", true, true, &seventeen, L"CPID 값을 확인 할 수 없습니다.", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSandbox box(c.withLibrary, true);
        MakeTestSet(box, L"", c.withFsDir, c.pack);
        TResident dvk(box);
        ASSERT_TRUE(dvk.Ready());
        EXPECT_EQ(U8(ClickAndClose(dvk)), U8(c.text));
        const std::wstring target = box / (std::wstring(Release) + L"content\\decfile\\FED5_dec.xls");
        EXPECT_EQ(ReadBytes(target), c.written ? "self-test plain" : "<missing>");
        EXPECT_TRUE(dvk.NewLines().empty()) << "the self-test writes nothing to the log";
        EXPECT_TRUE(dvk.Process().Running());
        EXPECT_FALSE(::IsWindowVisible(dvk.Window())) << "the box does not show its owner";
    }
}

// The self-test turns the overwrite flag on, so a second click replaces its
// own earlier output.
TEST_F(SelfTest, SecondClickOverwrites) {
    TSandbox box;
    TResident dvk = StartWithGoodSet(box);
    ASSERT_TRUE(dvk.Ready());
    const std::wstring target = box / (std::wstring(Release) + L"content\\decfile\\FED5_dec.xls");
    EXPECT_EQ(U8(ClickAndClose(dvk)), U8(L"복호화 성공"));
    WriteBytes(target, "older");
    EXPECT_EQ(U8(ClickAndClose(dvk)), U8(L"복호화 성공"));
    EXPECT_EQ(ReadBytes(target), "self-test plain");
}

// The overwrite flag belongs to the one packager handle that requests share:
// the self-test turns it off again after its run, so a request after a click
// is answered as before it, and refuses an existing target as it did.
TEST_F(SelfTest, OverwriteFlagIsOffAgainForLaterRequests) {
    TSandbox box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain), dec = box / L"doc.txt";
    const std::wstring callLog = box / L"calls.log";
    const TScopedEnv log(L"DVK_STANDIN_LOG", callLog);
    TResident dvk = StartWithGoodSet(box);
    ASSERT_TRUE(dvk.Ready());
    WriteBytes(dec, "older");
    EXPECT_EQ(dvk.Decrypt(enc, dec), 0);
    EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({RequestFailedLine(enc, 1004)}));
    EXPECT_EQ(U8(ClickAndClose(dvk)), U8(L"복호화 성공"));
    EXPECT_EQ(dvk.Decrypt(enc, dec), 0);
    EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({RequestFailedLine(enc, 1004)}));
    EXPECT_EQ(ReadBytes(dec), "older");
    std::vector<std::string> flags;
    for (const std::string& line : ReadLines(callLog))
        if (line.starts_with("SetOverWriteFlag|")) flags.push_back(line);
    EXPECT_EQ(flags, (std::vector<std::string>{"SetOverWriteFlag|1", "SetOverWriteFlag|0"}));
}

// A click that is refused: its one line in the log, no box, and the test set
// untouched. The line is written before a box would open, so once it is
// there a box would be too.
void ExpectRefusedClick(TResident& dvk, HWND button, const std::wstring& line) {
    ASSERT_TRUE(::PostMessageW(dvk.Window(), WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), reinterpret_cast<LPARAM>(button)));
    std::vector<std::wstring> lines;
    for (int i = 0; i < 1000 && lines.empty(); ++i) {
        lines = dvk.NewLines();
        if (lines.empty()) ::Sleep(10);
    }
    EXPECT_EQ(U8Lines(lines), U8Lines({line}));
    for (HWND w = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
         w = ::FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        EXPECT_NE(owner, dvk.Process().Pid()) << "a message box";
    }
}

// A click carries no token: where requests need one, the self-test makes no
// library call and opens no box on the user's desktop.
TEST_F(SelfTest, RefusedWhereRequestsNeedAToken) {
    TSandbox box;
    const std::vector<std::wstring> good;
    MakeTestSet(box, L"", true, &good);
    const std::wstring callLog = box / L"calls.log";
    const TScopedEnv log(L"DVK_STANDIN_LOG", callLog);
    TResident dvk(box, {}, true, L"0123456789abcdef-token");
    ASSERT_TRUE(dvk.Ready());
    const HWND button = Button(dvk);
    ASSERT_NE(button, nullptr);
    ExpectRefusedClick(dvk, button, SelfTestTokenLine);
    ExpectRefusedClick(dvk, button, SelfTestTokenLine);
    EXPECT_EQ(ReadBytes(callLog), "<missing>") << "a library call";
    EXPECT_EQ(ReadBytes(box / (std::wstring(Release) + L"content\\decfile\\FED5_dec.xls")), "<missing>");
    // Requests with the token are served as ever.
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
}

// "SelfTest" other than 1 in Dvardek.ini turns the button off.
TEST_F(SelfTest, TurnedOffInTheSettingsFile) {
    for (const char* value : {"0", "off", ""}) {
        SCOPED_TRACE(value);
        TSandbox box;
        const std::vector<std::wstring> good;
        MakeTestSet(box, L"", true, &good);
        WriteBytes(box / L"Dvardek.ini", std::string("[Dvardek]\r\nSelfTest=") + value + "\r\n");
        const std::wstring callLog = box / L"calls.log";
        const TScopedEnv log(L"DVK_STANDIN_LOG", callLog);
        TResident dvk(box);
        ASSERT_TRUE(dvk.Ready());
        const HWND button = Button(dvk);
        ASSERT_NE(button, nullptr);
        ExpectRefusedClick(dvk, button, SelfTestOffLine);
        EXPECT_EQ(ReadBytes(callLog), "<missing>") << "a library call";
    }
}

TEST_F(SelfTest, OnWhenTheSettingsFileSaysOne) {
    TSandbox box;
    WriteBytes(box / L"Dvardek.ini", "[Dvardek]\r\nSelfTest=1\r\n");
    TResident dvk = StartWithGoodSet(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(U8(ClickAndClose(dvk)), U8(L"복호화 성공"));
}

// The self-test's target is its source under another name (a hard link):
// refused in its box before any library call, and with a library that
// overwrites and reads "in place" the protected source stays as it was.
TEST_F(SelfTest, TargetThatIsTheSourceIsRefused) {
    TSandbox box;
    const std::vector<std::wstring> good;
    MakeTestSet(box, L"", true, &good);
    const std::wstring enc = box / (std::wstring(Release) + L"content\\encfile\\FED5.xls");
    const std::wstring dec = box / (std::wstring(Release) + L"content\\decfile\\FED5_dec.xls");
    if (!::CreateHardLinkW(dec.c_str(), enc.c_str(), nullptr)) GTEST_SKIP() << "no hard link could be made here";
    const std::string protectedBytes = ReadBytes(enc);
    const std::wstring callLog = box / L"calls.log";
    const TScopedEnv log(L"DVK_STANDIN_LOG", callLog), reckless(L"DVK_STANDIN_RECKLESS", L"1");
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(U8(ClickAndClose(dvk)), U8(TargetIsSourceLine(dec)));
    EXPECT_EQ(ReadBytes(enc), protectedBytes);
    EXPECT_EQ(ReadBytes(callLog), "<missing>") << "a library call";
    EXPECT_TRUE(dvk.NewLines().empty());
}

TEST_F(SelfTest, BaseFolderFromTheSettingsFile) {
    TSandbox box;
    const std::vector<std::wstring> good;
    MakeTestSet(box, L"set\\", true, &good);
    WriteBytes(box / L"Dvardek.ini", "[Dvardek]\r\nSelfTestBase=" + U8(box / L"set") + "\r\n");
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(U8(ClickAndClose(dvk)), U8(L"복호화 성공"));
    EXPECT_EQ(ReadBytes(box / (L"set\\" + std::wstring(Release) + L"content\\decfile\\FED5_dec.xls")),
              "self-test plain");
}

// A library fault during the self-test is shown in its box; the window lives on.
TEST_F(SelfTest, LibraryFaultShownInTheBox) {
    TSandbox box;
    const std::vector<std::wstring> faulty{L"--fault", L"av-extract"};
    MakeTestSet(box, L"", true, &faulty);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    const std::wstring text = ClickAndClose(dvk);
    EXPECT_TRUE(text.starts_with(L"Access violation in DoExtract_r")) << U8(text);
    EXPECT_TRUE(dvk.NewLines().empty());
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
}

// The box's loop would run every further click inside it: while the box is
// open, clicks are ignored. The clicks are posted before the box's OK, so by
// the time the box has closed every one of them has been taken.
TEST_F(SelfTest, ClicksWhileTheBoxIsOpenAreIgnored) {
    TSandbox box;
    TResident dvk = StartWithGoodSet(box);
    ASSERT_TRUE(dvk.Ready());
    HWND msgBox = nullptr;
    EXPECT_EQ(U8(Click(dvk, msgBox)), U8(L"복호화 성공"));
    ASSERT_NE(msgBox, nullptr);
    const HWND button = Button(dvk);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(
            ::PostMessageW(dvk.Window(), WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), reinterpret_cast<LPARAM>(button)));
    CloseBox(msgBox);
    EXPECT_EQ(BoxOf(dvk.Process().Pid()), nullptr) << "a click opened another box";
    // The box is closed: the button works again.
    EXPECT_EQ(U8(ClickAndClose(dvk)), U8(L"복호화 성공"));
    EXPECT_TRUE(dvk.Process().Running());
}

// The box runs a loop of its own: requests are served while it is open, and
// the watchdog still ends the process.
TEST_F(SelfTest, OpenBoxStillServesAndWatches) {
    TSandbox box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk = StartWithGoodSet(box);
    ASSERT_TRUE(dvk.Ready());
    HWND msgBox = nullptr;
    EXPECT_EQ(U8(Click(dvk, msgBox)), U8(L"복호화 성공"));
    ASSERT_NE(msgBox, nullptr);
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
    EXPECT_EQ(ReadBytes(box / L"doc.txt"), Plain);
    dvk.Mutex().Close();
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
}

}  // namespace
