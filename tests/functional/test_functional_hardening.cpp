// The real Dvardek.exe against what owners' machines hold: a reader holding
// the trace log, a parameter file that cannot be deleted, a library whose
// dependencies were found through PATH, a library whose start-up faults, and
// a window opened to lower-integrity senders. Each case checks what the owner
// can see: answers, files, the trace log or the debugger output.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"
#include "tools/owner/client/OwnerRequest.h"

namespace {

using nlohmann::json;

const std::string kPlain = "plain text of a hardened run\r\n";

std::wstring Variant(const wchar_t* kind, const wchar_t* file = L"FasooPackagerADK_DLL.dll") {
    return BinFolder() + L"standin-variants\\" + kind + L"\\" + file;
}

void CopyOrFail(const std::wstring& from, const std::wstring& to) {
    ASSERT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE)) << WideToUtf8(from) << " error " << ::GetLastError();
}

json OneShot(const std::wstring& enc, const std::wstring& dec) {
    return json{{"EncPath", WideToUtf8(enc)}, {"DecPath", WideToUtf8(dec)}};
}

bool HasLineStartingWith(const std::vector<std::wstring>& lines, const std::wstring& head) {
    for (const std::wstring& line : lines) {
        if (line.rfind(head, 0) == 0) return true;
    }
    return false;
}

std::string Joined(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const std::wstring& line : lines) text += WideToUtf8(line) + "\n";
    return text;
}

// The PATH of the process with a folder in front, for the children it starts.
std::wstring PathWith(const std::wstring& folder) {
    std::wstring path(32767, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    return folder + L";" + path;
}

}  // namespace

// ------------------------------------------------------------ the trace log

// An owner reading the log as a .NET FileStream does by default (sharing
// reading only) holds every writer off while it reads. The line Dvardek
// writes meanwhile waits for it and arrives; the start itself, which opened
// the window to lower-integrity senders with no token, warned once first.
TEST(HardenedTraceLog, AReaderSharingOnlyReadingDelaysTheLineNeverLosesIt) {
    TStage stage;
    WriteBytes(stage / L"Dvardek.ini", "[Dvardek]\r\nAllowLowIntegritySenders=1\r\n");
    TResident dvardek(stage);
    ASSERT_TRUE(dvardek.Ready());
    const std::wstring first = stage / L"missing-1.fsd", second = stage / L"missing-2.fsd";
    EXPECT_EQ(dvardek.Decrypt(first, stage / L"out-1.txt"), 0);
    {
        unique_hfile reader(::CreateFileW(stage.LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader) << "error " << ::GetLastError();
        std::thread release([&reader] {
            ::Sleep(300);
            reader.reset();
        });
        EXPECT_EQ(dvardek.Decrypt(second, stage / L"out-2.txt"), 0);
        release.join();
    }
    EXPECT_EQ(U8Lines(dvardek.NewLines()),
              U8Lines({LowIntegrityWithoutTokenLine, NoSourceLine(first), NoSourceLine(second)}));
    EXPECT_TRUE(dvardek.Running());
}

// A reader that never lets go: each line waits a second, is not written, and
// the debugger output, which has the line, says that the log did not take it.
TEST(HardenedTraceLog, ALineHeldOffForMoreThanASecondIsNamedOnTheDebuggerOutput) {
    TStage stage;
    const std::wstring doc = stage.Protect(L"doc.fsd", kPlain), out = stage / L"doc.txt";
    json param = OneShot(doc, out);
    param["Trace"] = true;
    param["TracePath"] = WideToUtf8(stage.LogPath());
    WriteBytes(stage.ParamPath(), param.dump());
    WriteBytes(stage.LogPath(), "held\r\n");
    unique_hfile reader(
        ::CreateFileW(stage.LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);

    const TStage::TDebugResult run = stage.RunDebug({});
    reader.reset();
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(ReadBytes(out), kPlain) << "the run goes on without its log";
    EXPECT_EQ(ReadBytes(stage.LogPath()), "held\r\n");
    const std::wstring lost = LogLineLostHead(stage.LogPath()) + std::to_wstring(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(U8Lines(run.messages), U8Lines({StartLine(doc, out), lost, OneShotDoneLine, lost}));
}

// ------------------------------------------------------- the parameter file

// A parameter file that cannot be deleted would be obeyed by every later
// start: it is not obeyed at all. The start goes on as without one (here the
// switches of command-line decryption), the file stays, and the debugger
// output names it.
TEST(HardenedParamFile, OneThatCannotBeDeletedIsNotObeyed) {
    enum class THold { ReadOnly, OpenWithoutDeleteSharing };
    struct TCase {
        const char* name;
        bool named;  // named by "/p"; else "#fsd.dat" beside the executable
        THold hold;
    };
    const TCase cases[] = {
        {"#fsd.dat read-only", false, THold::ReadOnly},
        {"#fsd.dat held open without delete sharing", false, THold::OpenWithoutDeleteSharing},
        {"/p file read-only", true, THold::ReadOnly},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStage stage;
        const std::wstring doc = stage.Protect(L"doc.fsd", kPlain);
        const std::wstring byFile = stage / L"by-file.txt", bySwitches = stage / L"by-switches.txt";
        const std::wstring paramFile = c.named ? stage / L"named.json" : stage.ParamPath();
        WriteBytes(paramFile, OneShot(doc, byFile).dump());
        // With "/p", a readable "#fsd.dat" waits beside: the fallback is for
        // a named file that does not exist, and this one does.
        if (c.named) WriteBytes(stage.ParamPath(), OneShot(doc, byFile).dump());
        unique_hfile holder;
        if (c.hold == THold::ReadOnly) {
            ASSERT_TRUE(::SetFileAttributesW(paramFile.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            holder.reset(::CreateFileW(paramFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder);
        }
        std::vector<std::wstring> args = {L"/c", kAccessCode, L"/s", doc, L"/d", bySwitches};
        if (c.named) args.insert(args.begin(), {L"/p", paramFile});

        const TStage::TDebugResult run = stage.RunDebug(args);
        holder.reset();
        ::SetFileAttributesW(paramFile.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_TRUE(Exists(paramFile));
        if (c.named) {
            EXPECT_TRUE(Exists(stage.ParamPath())) << "#fsd.dat is not read when /p names a file";
        }
        EXPECT_FALSE(Exists(byFile));
        EXPECT_EQ(ReadBytes(bySwitches), kPlain);
        EXPECT_TRUE(HasLineStartingWith(run.messages, ParamNotTakenHead(paramFile))) << Joined(run.messages);
    }
}

// ---------------------------------------------------- the library's search

// Where the library's helper DLL is found, the library in "conf\": it imports
// the helper (helper) or loads it by bare name when first needed
// (late-helper). PATH is not searched any more; a folder that Dvardek.ini's
// LibraryPath names is, and the library's own folder is, for both.
TEST(HardenedLibrarySearch, DependenciesComeFromTheLibrarysFolderAndLibraryPathNotFromPath) {
    enum class TAt { Beside, OnPath, LibraryPath };
    struct TCase {
        const char* name;
        const wchar_t* kind;
        TAt at;
        bool decrypts;
    };
    const TCase cases[] = {
        {"imported, on PATH only", L"helper", TAt::OnPath, false},
        {"imported, in LibraryPath", L"helper", TAt::LibraryPath, true},
        {"loaded by name, beside the library", L"late-helper", TAt::Beside, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStage stage(TLibrary::None);
        const std::wstring conf = stage.MakeFolder(L"conf"), vendor = stage.MakeFolder(L"vendor bin");
        CopyOrFail(Variant(c.kind), conf + L"FasooPackagerADK_DLL.dll");
        CopyOrFail(Variant(L"helper", L"FasooStandinHelper.dll"),
                   (c.at == TAt::Beside ? conf : vendor) + L"FasooStandinHelper.dll");
        const std::wstring vendorFolder = vendor.substr(0, vendor.size() - 1);
        if (c.at == TAt::LibraryPath)
            WriteBytes(stage / L"Dvardek.ini",
                       "[Dvardek]\r\nLibraryPath= " + WideToUtf8(vendorFolder) + " ; relative\\bin\r\n");
        const std::wstring doc = stage.Protect(L"doc.fsd", kPlain), out = stage / L"doc.txt";
        WriteBytes(stage.ParamPath(), OneShot(doc, out).dump());

        const TScopedEnv path(L"PATH", PathWith(vendorFolder));
        const TStage::TDebugResult run = stage.RunDebug({});
        EXPECT_EQ(run.exitCode, 0u);
        std::vector<std::wstring> expected;
        if (c.at == TAt::LibraryPath) expected.push_back(LibraryPathRefusedLine(L"relative\\bin"));
        expected.push_back(StartLine(doc, out));
        expected.push_back(c.decrypts ? std::wstring(OneShotDoneLine) : NotProtectedLine(doc, -1));
        EXPECT_EQ(U8Lines(run.messages), U8Lines(expected));
        EXPECT_EQ(ReadBytes(out), c.decrypts ? kPlain : "<missing>");
    }
}

// A library whose start-up code faults never loads: the system's loader
// contains the fault. Every request is answered as for no library (kind 1:
// 0, kind 3: no-library), with its line, and the process serves on. A start
// with a request token opens the window to lower-integrity senders without a
// warning.
TEST(HardenedLibrarySearch, ALibraryWhoseStartupFaultsAnswersAsNoLibrary) {
    TStage stage(TLibrary::None);
    stage.UseLibrary(Variant(L"fault-attach"));
    WriteBytes(stage / L"Dvardek.ini", "[Dvardek]\r\nAllowLowIntegritySenders=1\r\n");
    const std::wstring doc = stage.Protect(L"doc.fsd", kPlain), out = stage / L"doc.txt";
    const std::wstring token = L"0123456789abcdef-hardening";
    TResident dvardek(stage, {.requestToken = token});
    ASSERT_TRUE(dvardek.Ready());
    EXPECT_EQ(dvardek.Decrypt(doc, out), RequestFailed);
    EXPECT_EQ(dvardek.Send(DecryptWhyRequestKind, owner::PayloadBytes(owner::MakeRequestJson(doc, out, token))),
              RequestNoLibrary);
    EXPECT_EQ(dvardek.Decrypt(doc, out), RequestFailed);
    EXPECT_EQ(U8Lines(dvardek.NewLines()),
              U8Lines({NotProtectedLine(doc, -1), NotProtectedLine(doc, -1), NotProtectedLine(doc, -1)}));
    EXPECT_TRUE(dvardek.Running());
    EXPECT_FALSE(Exists(out));
}
