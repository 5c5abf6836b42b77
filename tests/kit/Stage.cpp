#include "tests/kit/Stage.h"

#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "support/Norva.Files.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"
#include "tests/kit/DebugCapture.h"
#include "tests/kit/Documents.h"
#include "tests/kit/Files.h"
#include "tests/kit/TraceLog.h"
#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerProcess.h"

namespace {

void CopyOrThrow(const std::wstring& from, const std::wstring& to) {
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE))
        throw std::runtime_error("cannot copy " + WideToUtf8(from) + " (error " + std::to_string(::GetLastError()) +
                                 ")");
}

}  // namespace

TStage::TStage(const TStageSetup& setup) : folder(setup.tag) {
    const std::wstring bin = BinFolder();
    CopyIn(L"Dvardek.exe", setup.dvardekFrom);
    if (setup.fsDir) ForceDirectories(FsDir());
    ForceDirectories(WorkDir());
    const std::wstring dll = L"FasooPackagerADK_DLL.dll";
    switch (setup.library) {
        case TLibrary::Standin:
            UseLibrary(bin + dll);
            break;
        case TLibrary::NoNew:
            UseLibrary(bin + L"standin-variants\\no-new\\" + dll);
            break;
        case TLibrary::NoType:
            UseLibrary(bin + L"standin-variants\\no-type\\" + dll);
            break;
        case TLibrary::InConf:
            ForceDirectories(folder / L"conf");
            CopyOrThrow(bin + dll, folder / (L"conf\\" + dll));
            break;
        case TLibrary::Unloadable:
            // A loadable copy waits in "conf\": it must not be tried.
            WriteBytes(folder / dll, "MZ this is not a library");
            ForceDirectories(folder / L"conf");
            ::CopyFileW((bin + dll).c_str(), (folder / (L"conf\\" + dll)).c_str(), FALSE);
            break;
        case TLibrary::Helper:
        case TLibrary::HelperMissing: {
            const std::wstring variant = bin + L"standin-variants\\helper\\";
            const std::wstring helper = L"FasooStandinHelper.dll";
            ForceDirectories(folder / L"conf");
            CopyOrThrow(variant + dll, folder / (L"conf\\" + dll));
            if (setup.library == TLibrary::Helper) CopyOrThrow(variant + helper, folder / (L"conf\\" + helper));
            CopyOrThrow(bin + L"standin-variants\\helper-planted\\" + helper, WorkDir() + helper);
            break;
        }
        case TLibrary::None:
            break;
    }
}

std::wstring TStage::CopyIn(const std::wstring& fileName, const std::wstring& from) const {
    CopyOrThrow((from.empty() ? BinFolder() : from) + fileName, folder / fileName);
    return folder / fileName;
}

void TStage::UseLibrary(const std::wstring& dllPath) const { CopyOrThrow(dllPath, Library()); }

std::wstring TStage::MakeFolder(const std::wstring& name) const {
    const std::wstring path = IncludeTrailingBackslash(folder / name);
    if (!ForceDirectories(path)) throw std::runtime_error("cannot make " + WideToUtf8(path));
    return path;
}

std::wstring TStage::MakeDocument(const std::wstring& name, std::string_view plain,
                                  const std::vector<std::wstring>& packArgs) const {
    WriteBytes(folder / (name + L".txt"), plain);
    return Protect(name + L".fsd", plain, packArgs);
}

std::wstring TStage::Protect(const std::wstring& name, std::string_view plain,
                             const std::vector<std::wstring>& args) const {
    const std::wstring doc = folder / name;
    ::MakeDocument(doc, plain, args);
    return doc;
}

nlohmann::json TStage::OneShotParam(const std::wstring& enc, const std::wstring& dec) const {
    // Only the keys a one-shot run needs: a case adds or removes the others.
    return nlohmann::json{{"Trace", true},
                          {"TracePath", WideToUtf8(LogPath())},
                          {"EncPath", WideToUtf8(enc)},
                          {"DecPath", WideToUtf8(dec)}};
}

nlohmann::json TStage::ResidentParam(const std::wstring& ownerMutex, bool trace) const {
    owner::TOwnerParam param;
    param.Trace = trace;
    if (trace) param.TracePath = LogPath();
    param.Type = owner::kTypeResident;
    param.OwnerX = ownerMutex;
    return owner::MakeParamJson(param);
}

bool TStage::WriteParam(const nlohmann::json& param, const std::wstring& path) const {
    const std::wstring at = path.empty() ? ParamPath() : path;
    const bool written = WriteBytes(at, param.dump());
    EXPECT_TRUE(written) << "cannot write the parameter file " << WideToUtf8(at);
    return written;
}

std::vector<std::wstring> TStage::LogLines() const { return ReadLogLines(LogPath()); }

std::vector<std::wstring> TStage::RawLogLines() const { return ReadRawLogLines(LogPath()); }

bool StartDvardek(owner::TDvardekProcess& process, const std::wstring& exe, const std::vector<std::wstring>& args,
                  const std::wstring& dir) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (process.Start(exe, args, dir)) return true;
        std::cerr << "Dvardek.exe did not start (error " << ::GetLastError() << ")\n";
        ::Sleep(200);
    }
    return false;
}

std::optional<DWORD> TStage::Run(const std::vector<std::wstring>& args, DWORD timeoutMs) const {
    owner::TDvardekProcess process;
    if (!StartDvardek(process, Exe(), args, Dir())) {
        ADD_FAILURE() << "Dvardek.exe does not start, error " << ::GetLastError();
        return std::nullopt;
    }
    return process.WaitExit(timeoutMs);
}

TStage::TDebugResult TStage::RunDebug(const std::vector<std::wstring>& args) const {
    TDebugRun run = RunUnderDebugger(owner::BuildCommandLine(Exe(), args));
    for (int attempt = 2; !run.started && attempt <= 3; ++attempt) {
        ::Sleep(200);
        run = RunUnderDebugger(owner::BuildCommandLine(Exe(), args));
    }
    EXPECT_TRUE(run.started) << "Dvardek.exe does not start under the debugger";
    return {run.started, run.exitCode, DebugMessages(run.lines)};
}
