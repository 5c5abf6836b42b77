// A minimal process with Dvardek's side of the owner contract, for the owner
// client's, the owner samples' and the tree command's cross-process tests. It
// echoes every copy-data message as dwData * 100000 + cbData instead of
// decrypting, and records what it was given beside itself ("seen-param.json",
// "seen-args.txt").
//   <mutex name>        resident at once on that mutex
//   --exit <code>       ends at once with that code
//   [/p <file>]         reads and deletes the parameter file (default "#fsd.dat"
//                       beside itself): Type 1 stays resident on OwnerX, else exit 0
//   /c .. /s .. /d ..   no parameter file: exit 0
// Both of the last two record their arguments ("seen-args.txt").
//
// DVK_FAKE_SERVES=<n> in its environment makes it answer as a Dvardek that
// serves request kinds up to n instead of echoing: the question of kinds (2)
// with n (0: a Dvardek that predates it), kind 1 with 10, kind 3 (when n is 3
// or more) with DVK_FAKE_ANSWER, any other kind with 0. DVK_FAKE_DIES=1 makes
// it end inside the first decrypt request (exit code 0xC00000FD) after
// answering it 0, as a sender on Windows sees a Dvardek that ended inside a
// request when it sends without SMTO_ERRORONEXIT.
//
// With a file "serves-kinds" beside it holding "1" or "3", a resident plays
// Dvardek on real files instead, for the tree command's tests: kind 2 answers
// the number in the file (0 for "1", as an older Dvardek does), and decrypt
// requests (kind 1, and kind 3 when served) check the token and act on the
// source's first bytes: "fake-doc:" writes the rest to the destination (new
// only), "fake-fail:" fails as a header that cannot be read, "fake-die-once:"
// ends the process in the middle of the first request for that file (a
// half-written destination left) and decrypts the next; "fake-vanish:" moves
// the resident's own program away (to "<name>.gone") and ends the process in
// the middle of the request, so that no resident can start after it; anything
// else is no protected document. Failures write the trace lines Dvardek
// writes.
#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerProcess.h"
#include "tools/owner/client/OwnerRequest.h"

#include "support/Norva.Strings.h"

#include <cwchar>
#include <functional>
#include <string>

namespace {

std::wstring gMutexName;
int gKinds = 0;  // "serves-kinds": 0 none
std::wstring gToken, gTrace;

// DVK_FAKE_SERVES and DVK_FAKE_ANSWER, or -1 when unset.
long EnvNumber(const wchar_t* name) {
    wchar_t value[32];
    const DWORD n = ::GetEnvironmentVariableW(name, value, 32);
    return n > 0 && n < 32 ? std::wcstol(value, nullptr, 10) : -1;
}
const long gServes = EnvNumber(L"DVK_FAKE_SERVES"), gAnswer = EnvNumber(L"DVK_FAKE_ANSWER"),
           gDies = EnvNumber(L"DVK_FAKE_DIES");

LRESULT Answer(ULONG_PTR kind, DWORD cbData) {
    if (gServes < 0) return static_cast<LRESULT>(kind * 100000 + cbData);
    if (kind == ServedKindsRequestKind) return gServes;
    if (kind == DecryptRequestKind) return RequestDecrypted;
    if (kind == DecryptWhyRequestKind && gServes >= 3) return gAnswer;
    return RequestFailed;
}

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    bytes.assign(static_cast<size_t>(::GetFileSize(file.get(), nullptr)), '\0');
    DWORD read = 0;
    return ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
           read == bytes.size();
}

void Trace(const std::wstring& message) {
    unique_hfile log(::CreateFileW(gTrace.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, 0, nullptr));
    const std::string line = "[2026-01-01 00:00:00] " + WideToUtf8(message) + "\r\n";
    DWORD written = 0;
    if (log) ::WriteFile(log.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool WriteNew(const std::wstring& path, std::string_view bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A decrypt request as Dvardek serves it: kind 3's answer (the caller maps it
// to 10 or 0 for kind 1).
LRESULT Decrypt(const COPYDATASTRUCT& cds) {
    const std::wstring text(static_cast<const wchar_t*>(cds.lpData), cds.cbData / sizeof(wchar_t));
    const auto json = nlohmann::json::parse(WideToUtf8(text.c_str()), nullptr, false);
    if (!json.is_object() || !json.contains("EncPath") || !json.contains("DecPath")) return RequestMalformed;
    if (Utf8ToWide(json.value("Token", std::string())) != gToken) return RequestTokenRefused;
    const std::wstring source = Utf8ToWide(json.value("EncPath", std::string()));
    const std::wstring destination = Utf8ToWide(json.value("DecPath", std::string()));
    std::string bytes;
    if (!ReadFileBytes(source, bytes)) {
        Trace(L"파수DRM 복호화 대상 파일이 없습니다. EncPath=" + source);
        return RequestSourceMissing;
    }
    const auto body = [&](std::string_view head) { return std::string_view(bytes).substr(head.size()); };
    if (bytes.rfind("fake-die-once:", 0) == 0) {
        const std::wstring died = OwnFolder() + L"died-" + std::to_wstring(std::hash<std::wstring>{}(source));
        if (::GetFileAttributesW(died.c_str()) == INVALID_FILE_ATTRIBUTES) {
            (void)owner::WriteTextFile(died, "");
            (void)WriteNew(destination, "half");
            ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
        }
        bytes = "fake-doc:" + std::string(body("fake-die-once:"));
    }
    if (bytes.rfind("fake-vanish:", 0) == 0) {
        wchar_t self[MAX_PATH];
        const std::wstring program(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
        (void)::MoveFileExW(program.c_str(), (program + L".gone").c_str(), 0);
        ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
    }
    if (bytes.rfind("fake-doc:", 0) == 0) {
        if (WriteNew(destination, body("fake-doc:"))) return RequestDecrypted;
        Trace(L"파수DRM 복호화 실패, Path=" + source + L", Error=1004");
        return RequestExtractFailed;
    }
    if (bytes.rfind("fake-fail:", 0) == 0) {
        Trace(L"파일 헤더 정보를 가져올 수 없습니다. Path=" + source);
        return RequestNoHeader;
    }
    Trace(L"파수DRM 파일이 아닙니다. Path=" + source + L", Type=0");
    return RequestNotProtected;
}

LRESULT CALLBACK FakeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COPYDATA: {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (gKinds == 0) {
                if (gDies == 1 && (cds->dwData == DecryptRequestKind || cds->dwData == DecryptWhyRequestKind)) {
                    ::ReplyMessage(RequestFailed);
                    ::TerminateProcess(::GetCurrentProcess(), 0xC00000FD);
                }
                return Answer(cds->dwData, cds->cbData);
            }
            if (cds->dwData == ServedKindsRequestKind) return gKinds >= 3 ? 3 : RequestFailed;
            if (cds->dwData == DecryptRequestKind) return Decrypt(*cds) == RequestDecrypted ? RequestDecrypted : RequestFailed;
            if (cds->dwData == DecryptWhyRequestKind && gKinds >= 3) return Decrypt(*cds);
            return RequestFailed;
        }
        case WM_TIMER: {
            unique_handle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, gMutexName.c_str()));
            if (!mutex) ::TerminateProcess(::GetCurrentProcess(), owner::kExitOwnerGone);
            return 0;
        }
        case WM_DESTROY: {
            ::PostQuitMessage(0);
            return 0;
        }
        default: return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

int StayResident(const std::wstring& mutexName) {
    gMutexName = mutexName;
    std::string kinds;
    if (ReadFileBytes(OwnFolder() + L"serves-kinds", kinds)) gKinds = kinds.rfind('3', 0) == 0 ? 3 : 1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = FakeProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = owner::kWindowClass;
    if (!::RegisterClassW(&wc)) return 3;
    const HWND hwnd = ::CreateWindowExW(0, owner::kWindowClass, owner::kWindowText, WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                        100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 4;
    ::SetTimer(hwnd, 1, 100, nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring first = argc > 1 ? argv[1] : L"";
    if (first == L"--exit") return argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 0;
    if (!first.empty() && first != L"/p" && first != L"/c") return StayResident(first);

    std::wstring args;
    for (int i = 1; i < argc; ++i) args += std::wstring(argv[i]) + L"\n";
    (void)owner::WriteTextFile(OwnFolder() + L"seen-args.txt", WideToUtf8(args));

    const std::wstring paramPath = first == L"/p" && argc > 2 ? argv[2] : OwnFolder() + L"#fsd.dat";
    std::string param;
    if (ReadFileBytes(paramPath, param)) {
        ::DeleteFileW(paramPath.c_str());
        (void)owner::WriteTextFile(OwnFolder() + L"seen-param.json", param);
        const auto json = nlohmann::json::parse(param, nullptr, false);
        if (json.is_object() && json.value("Type", 0) == 1) {
            gToken = Utf8ToWide(json.value("RequestToken", std::string()));
            gTrace = Utf8ToWide(json.value("TracePath", std::string()));
            return StayResident(Utf8ToWide(json.value("OwnerX", std::string())));
        }
        return 0;
    }
    return 0;
}
