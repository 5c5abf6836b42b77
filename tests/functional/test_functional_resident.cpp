// The real Dvardek.exe in resident mode: its hidden request window, the
// watchdog that keeps it alive exactly as long as the owner's named mutex
// exists, and the self-test button. Exit codes are checked with a bounded
// wait, never their timing.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>

#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"
#include "tools/owner/client/OwnerMutex.h"
#include "tools/owner/client/OwnerProcess.h"

namespace {

const std::string Plain = "resident plain text";
// Long enough for several watchdog ticks even on a loaded machine.
constexpr DWORD ExitWaitMs = 10000;
// The watchdog's interval. A request sent this long after a change to the
// mutex is served only after a tick that saw the change: a tick that is due
// is taken before the request.
constexpr DWORD WatchIntervalMs = 1000;

using ResidentWindow = TSharedResidentTest;

TEST_F(ResidentWindow, WindowIsHiddenUnderItsContractNames) {
    EXPECT_FALSE(::IsWindowVisible(Resident().Window()));
    wchar_t text[64] = {}, cls[64] = {};
    ::GetWindowTextW(Resident().Window(), text, 64);
    ::GetClassNameW(Resident().Window(), cls, 64);
    EXPECT_EQ(std::wstring(text), L"DlgvardekMain");
    EXPECT_EQ(std::wstring(cls), L"TDlgvardekMain");
    EXPECT_FALSE(Exists(Stage().ParamPath())) << "the parameter file is consumed";
}

// ----------------------------------------------------------------- watchdog

// How the owner holds the name that Dvardek watches.
enum class THold {
    Mutex,       // a mutex of its own
    AccessList,  // a mutex whose access list refuses Dvardek full access, or any
    Missing,     // nothing: the mutex does not exist when the window is made
    Event,       // an object of another kind under that name
};
// What the owner does before one watchdog tick has passed.
enum class TMidway { Nothing, SecondHandleThenClose, Release };

struct TWatchCase {
    const char* name;
    THold hold;
    TMidway midway = TMidway::Nothing;
    const wchar_t* sddl = nullptr;  // the access list of an AccessList mutex
};

// The process serves while the owner holds the mutex and ends with 99, with
// no line, once the owner has closed its last handle; a name that is not a
// mutex's ends it at the first tick.
const TWatchCase WatchCases[] = {
    {"the last handle closes", THold::Mutex},
    // A second handle keeps the mutex in existence: only the last close counts.
    {"another handle keeps the mutex alive", THold::Mutex, TMidway::SecondHandleThenClose},
    // Releasing ownership is not closing: the mutex still exists.
    {"released but open", THold::Mutex, TMidway::Release},
    // An owner may guard its mutex with an access list: a mutex that refuses
    // Dvardek full access, or any access, still exists.
    {"access list: wait only", THold::AccessList, TMidway::Nothing, L"D:(A;;0x00100000;;;WD)"},
    {"access list: nothing allowed", THold::AccessList, TMidway::Nothing, L"D:"},
    {"no owner mutex", THold::Missing},
    {"the name of an event", THold::Event},
};

// One row's stage, the owner's objects and Dvardek.
struct TWatchRun {
    explicit TWatchRun(const TWatchCase& c) : c(c) {}
    const TWatchCase& c;
    TStage box;
    std::wstring enc;
    std::wstring name = owner::MakeUniqueMutexName();
    unique_handle held;    // the owner's own mutex with an access list, or the event
    unique_handle second;  // another handle to the owner's mutex
    std::unique_ptr<TResident> dvk;
    owner::TDvardekProcess process;  // where no window is made
};

// The rows run side by side, so that the one watchdog interval the table
// waits for is waited once.
TEST(Watchdog, ServesWhileTheMutexExistsAndEndsWith99WhenItIsGone) {
    std::vector<std::unique_ptr<TWatchRun>> runs;
    for (const TWatchCase& c : WatchCases) {
        SCOPED_TRACE(c.name);
        auto& r = *runs.emplace_back(std::make_unique<TWatchRun>(c));
        r.enc = r.box.Protect(L"doc.fsd", Plain);
        switch (c.hold) {
            case THold::Mutex:
                r.dvk = std::make_unique<TResident>(r.box);
                break;
            case THold::AccessList: {
                PSECURITY_DESCRIPTOR sd = nullptr;
                ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
                SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
                r.held.reset(::CreateMutexW(&sa, FALSE, r.name.c_str()));
                ::LocalFree(sd);
                ASSERT_TRUE(r.held);
                EXPECT_FALSE(unique_handle(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, r.name.c_str())))
                    << "the access list must refuse full access";
                r.dvk = std::make_unique<TResident>(r.box, TResidentSetup{.createMutex = false, .ownerMutex = r.name});
                break;
            }
            case THold::Event:
                r.held.reset(::CreateEventW(nullptr, TRUE, FALSE, r.name.c_str()));
                ASSERT_TRUE(r.held);
                [[fallthrough]];
            case THold::Missing:
                ASSERT_TRUE(r.box.WriteParam(r.box.ResidentParam(r.name, false)));
                ASSERT_TRUE(StartDvardek(r.process, r.box.Exe(), {}, r.box.Dir()));
                break;
        }
        if (r.dvk) {
            ASSERT_TRUE(r.dvk->Ready());
        }
    }
    for (auto& r : runs) {
        if (!r->dvk) continue;
        SCOPED_TRACE(r->c.name);
        EXPECT_EQ(r->dvk->Decrypt(r->enc, r->box / L"first.txt"), 10);
        if (r->c.midway == TMidway::SecondHandleThenClose) {
            r->second.reset(::OpenMutexW(SYNCHRONIZE, FALSE, r->dvk->Mutex().Name().c_str()));
            ASSERT_TRUE(r->second);
            r->dvk->Mutex().Close();
        } else if (r->c.midway == TMidway::Release) {
            ASSERT_TRUE(r->dvk->Mutex().Release());
        }
    }
    ::Sleep(WatchIntervalMs + 100);
    for (auto& r : runs) {
        if (!r->dvk) continue;
        SCOPED_TRACE(r->c.name);
        EXPECT_TRUE(r->dvk->Running());
        EXPECT_EQ(r->dvk->Decrypt(r->enc, r->box / L"doc.txt"), 10);
        EXPECT_EQ(ReadBytes(r->box / L"doc.txt"), Plain);
        // The owner goes.
        r->second.reset();
        r->held.reset();
        r->dvk->Mutex().Close();
    }
    for (auto& r : runs) {
        SCOPED_TRACE(r->c.name);
        const owner::TDvardekProcess& process = r->dvk ? r->dvk->Process() : r->process;
        EXPECT_EQ(process.WaitExit(ExitWaitMs), std::optional<DWORD>(99));
        EXPECT_FALSE(Exists(r->box.ParamPath())) << "the parameter file is consumed";
        if (r->dvk) {
            EXPECT_TRUE(r->dvk->NewLines().empty()) << "the owner's going is no line";
        }
    }
}

// A close message ends the message loop: exit code 0, and the lines written
// before it stay in the log.
TEST(Resident, CloseMessageEndsWithZero) {
    TStage box;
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
    TStage boxA, boxB;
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

// ---------------------------------------------------------------- self-test

// The self-test button, clicked by a message since the window is never
// shown: it decrypts a fixed test set under the self-test base folder and
// shows the outcome in a message box, never in the log.
constexpr wchar_t Release[] = L"FasooPackagerADK_DLL\\Release\\";

// The test set under base (relative to the stage), made afresh: the packager
// folder or none, the protected source (fsdpack options; null: none), the
// target folder without the target.
void MakeTestSet(const TStage& box, const std::wstring& base, bool withFsDir, const std::vector<std::wstring>* pack) {
    const std::wstring root = box.Dir() + base + Release;
    ForceDirectories(root + L"content\\encfile");
    ForceDirectories(root + L"content\\decfile");
    ::DeleteFileW((root + L"content\\decfile\\FED5_dec.xls").c_str());
    ::DeleteFileW((root + L"content\\encfile\\FED5.xls").c_str());
    if (withFsDir)
        ForceDirectories(root + L"fsdinit");
    else
        ::RemoveDirectoryW((root + L"fsdinit").c_str());
    if (pack) MakeDocument(root + L"content\\encfile\\FED5.xls", "self-test plain", *pack);
}

std::wstring SelfTestTarget(const TStage& box, const std::wstring& base = L"") {
    return box.Dir() + base + Release + L"content\\decfile\\FED5_dec.xls";
}

HWND Button(const TResident& dvk) { return FindSelfTestButton(dvk.Window()); }

// Clicks Button1 and returns the text of the message box it shows; the box
// stays open until CloseBox.
std::wstring Click(TResident& dvk, HWND& box) {
    const HWND button = Button(dvk);
    EXPECT_NE(button, nullptr);
    EXPECT_TRUE(PostSelfTestClick(dvk.Window(), button));
    box = WaitForMessageBox(dvk.Process().Pid());
    return box ? MessageBoxText(box) : L"<no message box>";
}

void CloseBox(HWND box) { EXPECT_TRUE(CloseMessageBox(box)); }

std::wstring ClickAndClose(TResident& dvk) {
    HWND box = nullptr;
    const std::wstring text = Click(dvk, box);
    if (box) CloseBox(box);
    return text;
}

// A click that is refused: its one line in the log, no box, and the test set
// untouched. The line is written before a box would open, so once it is
// there a box would be too.
void ExpectRefusedClick(TResident& dvk, HWND button, const std::wstring& line) {
    ASSERT_TRUE(PostSelfTestClick(dvk.Window(), button));
    std::vector<std::wstring> lines;
    for (int i = 0; i < 1000 && lines.empty(); ++i) {
        lines = dvk.NewLines();
        if (lines.empty()) ::Sleep(10);
    }
    EXPECT_EQ(U8Lines(lines), U8Lines({line}));
    EXPECT_EQ(MessageBoxOf(dvk.Process().Pid()), nullptr) << "a message box";
}

// The cases on one resident with the self-test set at its default base (the
// executable's folder) and the stand-in's call log; each case lays out the
// set it needs.
class SelfTest : public TSharedResidentTest {
public:
    static void SetUpTestSuite() { UseSharedResident({.callLog = true}); }

protected:
    const std::vector<std::wstring> good{};
};

TEST_F(SelfTest, ButtonExistsOnTheHiddenWindow) {
    const HWND button = Button(Resident());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(::GetDlgCtrlID(button), 1);
}

struct TOutcomeCase {
    const char* name;
    bool withFsDir;
    std::vector<std::wstring> pack;
    bool source;
    const wchar_t* text;
    bool written;
};

const TOutcomeCase OutcomeCases[] = {
    {"decrypted", true, {}, true, L"복호화 성공", true},
    // The folder is not tested: the extract runs and fails (1001).
    {"no packager folder", false, {}, true, L"복호화 실패", false},
    // The source is not tested: the library reads a missing path as -2.
    {"no source", true, {}, false, L"파수DRM 파일이 아닙니다. Type=-2", false},
    {"no header", true, {L"--header", L""}, true, L"파일 헤더 정보를 가져올 수 없습니다.", false},
    {"no CPID", true, {L"--fields", L"17"}, true, L"CPID 값을 확인 할 수 없습니다.", false},
};

// The outcome in the box and the target; nothing in the log, the process on
// and its window still hidden.
void ExpectOutcome(TResident& dvk, const TStage& box, const wchar_t* text, bool written) {
    EXPECT_EQ(U8(ClickAndClose(dvk)), U8(text));
    EXPECT_EQ(ReadBytes(SelfTestTarget(box)), written ? "self-test plain" : "<missing>");
    EXPECT_TRUE(dvk.NewLines().empty()) << "the self-test writes nothing to the log";
    EXPECT_TRUE(dvk.Process().Running());
    EXPECT_FALSE(::IsWindowVisible(dvk.Window())) << "the box does not show its owner";
}

TEST_F(SelfTest, OutcomesInTheMessageBoxOnly) {
    for (const TOutcomeCase& c : OutcomeCases) {
        SCOPED_TRACE(c.name);
        MakeTestSet(Stage(), L"", c.withFsDir, c.source ? &c.pack : nullptr);
        ExpectOutcome(Resident(), Stage(), c.text, c.written);
    }
    // Without a library, in a resident of its own.
    SCOPED_TRACE("no library");
    TStage box(TLibrary::None);
    MakeTestSet(box, L"", true, &good);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    ExpectOutcome(dvk, box, L"파수DRM 파일이 아닙니다. Type=-1", false);
}

// The self-test turns the overwrite flag on, so a second click replaces its
// own earlier output.
TEST_F(SelfTest, SecondClickOverwrites) {
    MakeTestSet(Stage(), L"", true, &good);
    EXPECT_EQ(U8(ClickAndClose(Resident())), U8(L"복호화 성공"));
    WriteBytes(SelfTestTarget(Stage()), "older");
    EXPECT_EQ(U8(ClickAndClose(Resident())), U8(L"복호화 성공"));
    EXPECT_EQ(ReadBytes(SelfTestTarget(Stage())), "self-test plain");
}

// The overwrite flag belongs to the one packager handle that requests share:
// the self-test turns it off again after its run, so a request after a click
// is answered as before it, and refuses an existing target as it did.
TEST_F(SelfTest, OverwriteFlagIsOffAgainForLaterRequests) {
    MakeTestSet(Stage(), L"", true, &good);
    const std::wstring enc = Doc(L"doc.fsd", Plain), dec = CasePath(L"doc.txt");
    const size_t callsBefore = StandinCalls(CallLog()).size();
    WriteBytes(dec, "older");
    EXPECT_EQ(Resident().Decrypt(enc, dec), 0);
    EXPECT_EQ(U8Lines(Resident().NewLines()), U8Lines({RequestFailedLine(enc, 1004)}));
    EXPECT_EQ(U8(ClickAndClose(Resident())), U8(L"복호화 성공"));
    EXPECT_EQ(Resident().Decrypt(enc, dec), 0);
    EXPECT_EQ(U8Lines(Resident().NewLines()), U8Lines({RequestFailedLine(enc, 1004)}));
    EXPECT_EQ(ReadBytes(dec), "older");
    const std::vector<std::string> calls = StandinCalls(CallLog());
    std::vector<std::string> flags;
    for (size_t i = callsBefore; i < calls.size(); ++i)
        if (calls[i].starts_with("SetOverWriteFlag|")) flags.push_back(calls[i]);
    EXPECT_EQ(flags, (std::vector<std::string>{"SetOverWriteFlag|1", "SetOverWriteFlag|0"}));
}

// A library fault during the self-test is shown in its box; the window lives on.
TEST_F(SelfTest, LibraryFaultShownInTheBox) {
    const std::vector<std::wstring> faulty{L"--fault", L"av-extract"};
    MakeTestSet(Stage(), L"", true, &faulty);
    const std::wstring text = ClickAndClose(Resident());
    EXPECT_TRUE(text.starts_with(L"Access violation in DoExtract_r")) << U8(text);
    EXPECT_TRUE(Resident().NewLines().empty());
    EXPECT_EQ(Resident().Decrypt(Doc(L"doc.fsd", Plain), CasePath(L"doc.txt")), 10);
}

// The box's loop would run every further click inside it: while the box is
// open, clicks are ignored. The clicks are posted before the box's OK, so by
// the time the box has closed every one of them has been taken.
TEST_F(SelfTest, ClicksWhileTheBoxIsOpenAreIgnored) {
    MakeTestSet(Stage(), L"", true, &good);
    HWND msgBox = nullptr;
    EXPECT_EQ(U8(Click(Resident(), msgBox)), U8(L"복호화 성공"));
    ASSERT_NE(msgBox, nullptr);
    const HWND button = Button(Resident());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(PostSelfTestClick(Resident().Window(), button));
    CloseBox(msgBox);
    EXPECT_EQ(MessageBoxOf(Resident().Process().Pid()), nullptr) << "a click opened another box";
    // The box is closed: the button works again.
    EXPECT_EQ(U8(ClickAndClose(Resident())), U8(L"복호화 성공"));
    EXPECT_TRUE(Resident().Process().Running());
}

// The box runs a loop of its own: requests are served while it is open, and
// the watchdog still ends the process.
TEST_F(SelfTest, OpenBoxStillServesAndWatches) {
    MakeTestSet(Stage(), L"", true, &good);
    const std::wstring enc = Doc(L"doc.fsd", Plain);
    HWND msgBox = nullptr;
    EXPECT_EQ(U8(Click(Resident(), msgBox)), U8(L"복호화 성공"));
    ASSERT_NE(msgBox, nullptr);
    EXPECT_EQ(Resident().Decrypt(enc, CasePath(L"doc.txt")), 10);
    EXPECT_EQ(ReadBytes(CasePath(L"doc.txt")), Plain);
    Resident().Mutex().Close();
    EXPECT_EQ(Resident().Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
}

// A click carries no token: where requests need one, the self-test makes no
// library call and opens no box on the user's desktop.
TEST(SelfTestRefused, WhereRequestsNeedAToken) {
    TStage box;
    const std::vector<std::wstring> good;
    MakeTestSet(box, L"", true, &good);
    const std::wstring callLog = box / L"calls.log";
    const TScopedEnv log(L"DVK_STANDIN_LOG", callLog);
    TResident dvk(box, {.requestToken = L"0123456789abcdef-token"});
    ASSERT_TRUE(dvk.Ready());
    const HWND button = Button(dvk);
    ASSERT_NE(button, nullptr);
    ExpectRefusedClick(dvk, button, SelfTestTokenLine);
    ExpectRefusedClick(dvk, button, SelfTestTokenLine);
    EXPECT_EQ(ReadBytes(callLog), "<missing>") << "a library call";
    EXPECT_EQ(ReadBytes(SelfTestTarget(box)), "<missing>");
    // Requests with the token are served as ever.
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
}

// The self-test's target is its source under another name (a hard link):
// refused in its box before any library call, and with a library that
// overwrites and reads "in place" the protected source stays as it was.
TEST(SelfTestRefused, TargetThatIsTheSource) {
    TStage box;
    const std::vector<std::wstring> good;
    MakeTestSet(box, L"", true, &good);
    const std::wstring enc = box.Dir() + Release + L"content\\encfile\\FED5.xls";
    const std::wstring dec = SelfTestTarget(box);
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

// What Dvardek.ini says about the self-test, read at start: "SelfTest" other
// than 1 turns the button off (one line, no library call); "SelfTestBase"
// moves the test set.
struct TSettingsCase {
    const char* name;
    std::string ini;    // "<base>" stands for the stage's folder "set"
    std::wstring base;  // where the test set lies, relative to the stage
    bool on;
};

const TSettingsCase SettingsCases[] = {
    {"SelfTest=0", "SelfTest=0", L"", false},
    {"SelfTest=off", "SelfTest=off", L"", false},
    {"SelfTest empty", "SelfTest=", L"", false},
    {"SelfTest=1", "SelfTest=1", L"", true},
    {"SelfTestBase", "SelfTestBase=<base>", L"set\\", true},
};

TEST(SelfTestSettings, ReadFromTheSettingsFile) {
    for (const TSettingsCase& c : SettingsCases) {
        SCOPED_TRACE(c.name);
        TStage box;
        const std::vector<std::wstring> good;
        MakeTestSet(box, c.base, true, &good);
        std::string ini = c.ini;
        if (const size_t at = ini.find("<base>"); at != std::string::npos) ini.replace(at, 6, U8(box / L"set"));
        WriteBytes(box / L"Dvardek.ini", "[Dvardek]\r\n" + ini + "\r\n");
        const std::wstring callLog = box / L"calls.log";
        const TScopedEnv log(L"DVK_STANDIN_LOG", callLog);
        TResident dvk(box);
        ASSERT_TRUE(dvk.Ready());
        if (c.on) {
            EXPECT_EQ(U8(ClickAndClose(dvk)), U8(L"복호화 성공"));
            EXPECT_EQ(ReadBytes(SelfTestTarget(box, c.base)), "self-test plain");
        } else {
            const HWND button = Button(dvk);
            ASSERT_NE(button, nullptr);
            ExpectRefusedClick(dvk, button, SelfTestOffLine);
            EXPECT_EQ(ReadBytes(callLog), "<missing>") << "a library call";
        }
    }
}

}  // namespace
