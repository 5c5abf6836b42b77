/* A complete resident owner of Dvardek in C and plain Win32.
 *
 *   resident-owner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]
 *
 * It starts one resident Dvardek, has it decrypt each source to its
 * destination, prints each outcome and why a file was not decrypted, and
 * ends it. Exit code: 0 every file was decrypted, 1 some were not,
 * 2 Dvardek could not be started or was lost during the run.
 *
 * Build: MSVC "cl resident-owner.c", or MinGW-w64 "gcc -municode
 * resident-owner.c"; it links kernel32, user32, shell32 and bcrypt
 * (#pragma comment below for MSVC, "-lshell32 -lbcrypt" for MinGW).
 * The source is ASCII, so no compiler needs to be told its encoding.
 */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601 /* Windows 7: GetTickCount64, SMTO_ERRORONEXIT */
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>
#include <shlobj.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#ifdef _MSC_VER
#pragma comment(lib, "user32")
#pragma comment(lib, "shell32")
#pragma comment(lib, "bcrypt")
#endif

/* Dvardek's wire contract (contract/WireContract.h in Dvardek's source,
 * "Wire contract" in INTEGRATION.md). These values never change. */
#define RequestWindowClass L"TDlgvardekMain"
#define RequestWindowText L"DlgvardekMain"
enum {
    DecryptRequestKind = 1,     /* answered 10 or 0; the trace log says why */
    ServedKindsRequestKind = 2, /* no payload; answered with the highest kind served, 0 before there was one */
    DecryptWhyRequestKind = 3   /* the same payload as kind 1, answered with the reason */
};
enum {
    RequestFailed = 0,
    RequestDecrypted = 10,
    RequestNotProtected = 20,
    RequestSourceMissing = 21,
    RequestPathRefused = 22,
    RequestTargetRefused = 23,
    RequestNoLibrary = 30,
    RequestUnreadable = 31,
    RequestUnknownType = 32,
    RequestNoHeader = 33,
    RequestNoFsDir = 34,
    RequestExtractFailed = 35,
    RequestLibraryFault = 40,
    RequestError = 41,
    RequestTokenRefused = 50,
    RequestMalformed = 51,
    RequestBusy = 52
};
enum { ExitOwnerGone = 99 };

static const struct {
    LRESULT value;
    const wchar_t* name;
} AnswerNames[] = {
    {RequestDecrypted, L"decrypted"},         {RequestFailed, L"failed"},
    {RequestNotProtected, L"not-protected"},  {RequestSourceMissing, L"source-missing"},
    {RequestPathRefused, L"path-refused"},    {RequestTargetRefused, L"destination-refused"},
    {RequestNoLibrary, L"no-library"},        {RequestUnreadable, L"unreadable"},
    {RequestUnknownType, L"unknown-type"},    {RequestNoHeader, L"no-header"},
    {RequestNoFsDir, L"no-fsdir"},            {RequestExtractFailed, L"extract-failed"},
    {RequestLibraryFault, L"library-fault"},  {RequestError, L"error"},
    {RequestTokenRefused, L"token-refused"},  {RequestMalformed, L"malformed"},
    {RequestBusy, L"busy"},
};

/* Every wait on Dvardek has a limit. */
static const DWORD WindowLimitMs = 30000;   /* it appears within a second, but a slow or busy machine takes longer */
static const DWORD RequestLimitMs = 120000; /* set it from your largest documents */
static const DWORD ExitLimitMs = 60000;

/* Text out: UTF-16 to a console, UTF-8 to a file or pipe. */
static void Say(const wchar_t* format, ...)
{
    wchar_t text[4096];
    va_list args;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode, written;
    int length;
    va_start(args, format);
    length = vswprintf(text, sizeof text / sizeof text[0] - 1, format, args);
    va_end(args);
    if (length < 0) { /* cut short: print what fits */
        text[sizeof text / sizeof text[0] - 2] = L'\0';
        length = (int)wcslen(text);
    }
    text[length++] = L'\n';
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text, (DWORD)length, &written, NULL);
    } else {
        char bytes[sizeof text * 2];
        int n = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, NULL, NULL);
        WriteFile(out, bytes, (DWORD)n, &written, NULL);
    }
}

/* A growing UTF-16 text. */
typedef struct {
    wchar_t* text;
    size_t length, capacity;
} Text;

static void Add(Text* t, const wchar_t* s, size_t n)
{
    if (n > 0x1000000 - t->length) exit(2); /* texts here are a few paths long */
    if (t->length + n + 1 > t->capacity) {
        size_t capacity = (t->length + n + 1) * 2;
        wchar_t* grown = (wchar_t*)realloc(t->text, capacity * sizeof(wchar_t));
        if (!grown) exit(2);
        t->text = grown;
        t->capacity = capacity;
    }
    wmemcpy(t->text + t->length, s, n);
    t->length += n;
    t->text[t->length] = L'\0';
}

static void AddText(Text* t, const wchar_t* s) { Add(t, s, wcslen(s)); }

// guide-region: json-string
/* A JSON string, as a JSON library writes it: never build JSON with a format
 * string, since every backslash of a path starts an escape in JSON. */
static void AddJsonString(Text* t, const wchar_t* s)
{
    AddText(t, L"\"");
    for (; *s; ++s) {
        if (*s == L'"' || *s == L'\\') {
            wchar_t escaped[2] = {L'\\', *s};
            Add(t, escaped, 2);
        } else if (*s < 0x20) {
            wchar_t escaped[8];
            swprintf(escaped, 8, L"\\u%04x", (unsigned)*s);
            AddText(t, escaped);
        } else {
            Add(t, s, 1);
        }
    }
    AddText(t, L"\"");
}
// guide-region-end

/* "Key":"value" after a comma when the object already has a member. */
static void AddMember(Text* t, const wchar_t* key, const wchar_t* value)
{
    if (t->length > 1) AddText(t, L",");
    AddJsonString(t, key);
    AddText(t, L":");
    AddJsonString(t, value);
}

/* A folder of this owner under the user's local application data, which only
 * the user, the administrators and the system can open: the parameter file
 * in it holds the request token. Ends with a backslash. */
static BOOL PrivateFolder(wchar_t folder[MAX_PATH])
{
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT, folder)))
        return FALSE;
    if (wcslen(folder) + 20 >= MAX_PATH) return FALSE;
    wcscat(folder, L"\\DvardekSample\\");
    return CreateDirectoryW(folder, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

/* The whole file in UTF-8 without byte-order mark, closed before Dvardek starts. */
static BOOL WriteUtf8File(const wchar_t* path, const Text* text)
{
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text->text, (int)text->length, NULL, 0, NULL, NULL);
    char* bytes = (char*)malloc((size_t)n + 1);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    BOOL ok = FALSE;
    if (bytes && n > 0 && file != INVALID_HANDLE_VALUE) {
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text->text, (int)text->length, bytes, n, NULL, NULL);
        ok = WriteFile(file, bytes, (DWORD)n, &written, NULL) && written == (DWORD)n;
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    free(bytes);
    return ok;
}

/* 16 random bytes as 32 hexadecimal digits: a new token for every start. */
static BOOL NewToken(wchar_t token[33])
{
    unsigned char bytes[16];
    int i;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return FALSE;
    for (i = 0; i < 16; ++i) swprintf(token + 2 * i, 3, L"%02x", bytes[i]);
    return TRUE;
}

static LONGLONG FileSize(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// guide-region: read-log
/* The trace log's lines from byte offset "from" on, each printed. Dvardek
 * opens, appends to and closes the log for each line: open it with read,
 * write and delete sharing, or either side meets a sharing violation. */
static int PrintLogFrom(const wchar_t* log, LONGLONG from)
{
    HANDLE file = CreateFileW(log, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER at, size;
    char* bytes = NULL;
    DWORD read = 0;
    int lines = 0;
    at.QuadPart = from;
    if (file == INVALID_HANDLE_VALUE) return 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > from && size.QuadPart - from < 1 << 20 &&
        SetFilePointerEx(file, at, NULL, FILE_BEGIN) && (bytes = (char*)malloc((size_t)(size.QuadPart - from))) &&
        ReadFile(file, bytes, (DWORD)(size.QuadPart - from), &read, NULL)) {
        int n = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)read, NULL, 0);
        wchar_t* text = (wchar_t*)calloc((size_t)n + 1, sizeof(wchar_t));
        wchar_t *line, *next;
        if (text) MultiByteToWideChar(CP_UTF8, 0, bytes, (int)read, text, n);
        for (line = text; line && *line; line = next) { /* "[yyyy-mm-dd hh:nn:ss] message\r\n" */
            next = wcsstr(line, L"\r\n");
            if (!next) break; /* a line still being written */
            *next = L'\0';
            next += 2;
            Say(L"    log: %ls", line);
            ++lines;
        }
        free(text);
    }
    free(bytes);
    CloseHandle(file);
    return lines;
}
// guide-region-end

static const wchar_t* AnswerName(LRESULT answer)
{
    size_t i;
    for (i = 0; i < sizeof AnswerNames / sizeof AnswerNames[0]; ++i)
        if (AnswerNames[i].value == answer) return AnswerNames[i].name;
    return L"(not an answer)";
}

typedef struct {
    HANDLE process, job, mutex;
    DWORD processId;
    HWND window;
    wchar_t token[33];
    const wchar_t* log;
    ULONG_PTR decryptKind;
} Resident;

/* Why the start failed, printed; FALSE. */
static BOOL Fail(const wchar_t* step)
{
    DWORD error = GetLastError();
    Say(L"Dvardek could not be started: cannot %ls (error %lu)", step, error);
    return FALSE;
}

/* Starts Dvardek resident: a mutex, a token, a parameter file, the process in
 * a job object that ends it with this owner, and its window. */
static BOOL Start(Resident* r, const wchar_t* exe)
{
    static int counter = 0;
    wchar_t mutexName[128], paramPath[MAX_PATH + 64];
    Text param = {0}, command = {0};
    STARTUPINFOW si = {0};
    PROCESS_INFORMATION pi = {0};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {0};
    ULONGLONG deadline;
    BOOL started;

    // guide-region: mutex
    /* A name no other start uses, in this session; not inheritable (no
     * SECURITY_ATTRIBUTES), kept open for as long as Dvardek should stay. */
    swprintf(mutexName, 128, L"Local\\DvardekSample-%lu-%llu-%d", GetCurrentProcessId(), GetTickCount64(), ++counter);
    r->mutex = CreateMutexW(NULL, FALSE, mutexName);
    // guide-region-end
    if (!r->mutex) return Fail(L"create the mutex");
    if (!NewToken(r->token)) return Fail(L"make a token");

    // guide-region: param-file
    /* {"Type":1,"OwnerX":..,"RequestToken":..,"Trace":true,"TracePath":..}, in
     * UTF-8, in a private folder, under a name no other start uses. */
    if (!PrivateFolder(paramPath)) return Fail(L"make the private folder");
    swprintf(paramPath + wcslen(paramPath), 64, L"fsd-%lu-%llu-%d.json", GetCurrentProcessId(), GetTickCount64(),
             counter);
    AddText(&param, L"{\"Type\":1");
    AddMember(&param, L"OwnerX", mutexName);
    AddMember(&param, L"RequestToken", r->token);
    AddText(&param, L",\"Trace\":true");
    AddMember(&param, L"TracePath", r->log);
    AddText(&param, L"}");
    if (!WriteUtf8File(paramPath, &param)) return Fail(L"write the parameter file");
    // guide-region-end
    free(param.text);

    // guide-region: start
    /* Started suspended and put in a job object that ends it when the last
     * handle to the job closes, which happens when this owner ends in any way:
     * a Dvardek stuck inside the library never sees its mutex go. */
    r->job = CreateJobObjectW(NULL, NULL);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!r->job || !SetInformationJobObject(r->job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return Fail(L"make the job object");
    AddText(&command, L"\"");
    AddText(&command, exe);
    AddText(&command, L"\" /p \"");
    AddText(&command, paramPath);
    AddText(&command, L"\"");
    si.cb = sizeof si;
    started = CreateProcessW(exe, command.text, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &si, &pi);
    free(command.text);
    if (!started) {
        Fail(L"start it");
        DeleteFileW(paramPath);
        return FALSE;
    }
    if (!AssignProcessToJobObject(r->job, pi.hProcess)) /* Windows 7: this owner is in a job of its own */
        Say(L"warning: Dvardek is not in a job object (error %lu): it may outlive this owner", GetLastError());
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    r->process = pi.hProcess;
    r->processId = pi.dwProcessId;
    // guide-region-end

    // guide-region: find-window
    /* Only the window of the process started here: the names are public, and
     * a look-alike window would receive the token with the first request. */
    for (deadline = GetTickCount64() + WindowLimitMs; !r->window; Sleep(10)) {
        HWND w;
        for (w = FindWindowExW(NULL, NULL, RequestWindowClass, RequestWindowText); w;
             w = FindWindowExW(NULL, w, RequestWindowClass, RequestWindowText)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == r->processId) {
                r->window = w;
                break;
            }
        }
        if (r->window) break;
        if (WaitForSingleObject(r->process, 0) == WAIT_OBJECT_0) break; /* ended: its exit code says why */
        if (GetTickCount64() >= deadline) break;
    }
    // guide-region-end
    if (!r->window) {
        DWORD code = 0;
        GetExitCodeProcess(r->process, &code);
        DeleteFileW(paramPath); /* still there when Dvardek never read it */
        if (code == STILL_ACTIVE)
            Say(L"Dvardek could not be started: no request window within %lu ms", WindowLimitMs);
        else
            Say(L"Dvardek could not be started: it ended with exit code %lu before its window appeared", code);
        PrintLogFrom(r->log, 0);
    }
    return r->window != NULL;
}

// guide-region: send
/* One WM_COPYDATA message; FALSE when it got no answer. */
static BOOL Send(const Resident* r, ULONG_PTR kind, const wchar_t* json, DWORD_PTR* answer, DWORD* error)
{
    COPYDATASTRUCT data;
    data.dwData = kind;
    data.cbData = json ? (DWORD)((wcslen(json) + 1) * sizeof(wchar_t)) : 0; /* with the closing NUL */
    data.lpData = (PVOID)json;
    *answer = 0;
    /* SendMessageTimeoutW does not always set the last error when it fails.
     * SMTO_ERRORONEXIT: fail, rather than answer 0, when Dvardek ends during
     * the request. No SMTO_ABORTIFHUNG: a Dvardek busy with a long request
     * looks hung. */
    SetLastError(0);
    if (SendMessageTimeoutW(r->window, WM_COPYDATA, 0, (LPARAM)&data, SMTO_NORMAL | SMTO_ERRORONEXIT,
                            RequestLimitMs, answer)) {
        *error = 0;
        return TRUE;
    }
    *error = GetLastError();
    return FALSE;
}
// guide-region-end

/* Whether Dvardek has ended, waiting up to limitMs for a process on its way out. */
static BOOL Ended(const Resident* r, DWORD limitMs, DWORD* code)
{
    if (WaitForSingleObject(r->process, limitMs) != WAIT_OBJECT_0) return FALSE;
    GetExitCodeProcess(r->process, code);
    return TRUE;
}

typedef enum { Decrypted, NotDecrypted, SessionLost } Outcome;

// guide-region: decrypt
/* One file: its outcome, printed with the reason. */
static Outcome Decrypt(Resident* r, const wchar_t* source, const wchar_t* destination)
{
    Text json = {0};
    DWORD_PTR answer = 0;
    DWORD error = 0, code = 0;
    LONGLONG before = FileSize(r->log); /* a failed request's line is appended after this */
    BOOL answered;
    int lines;

    DeleteFileW(destination); /* the library's overwrite flag is off: an old copy fails the request */
    AddText(&json, L"{");
    AddMember(&json, L"EncPath", source);
    AddMember(&json, L"DecPath", destination);
    AddMember(&json, L"Token", r->token);
    AddText(&json, L"}");
    answered = Send(r, r->decryptKind, json.text, &answer, &error);
    free(json.text);

    if (!answered) {
        if (Ended(r, 1000, &code)) {
            Say(L"%ls: Dvardek ended during the request, exit code 0x%08lX", source, code);
        } else if (error == ERROR_TIMEOUT) {
            /* Still running inside Dvardek: the outcome is unknown. End it, and
             * delete what may be a partial copy. */
            TerminateProcess(r->process, 1);
            WaitForSingleObject(r->process, ExitLimitMs);
            DeleteFileW(destination);
            Say(L"%ls: no answer within %lu ms; Dvardek ended", source, RequestLimitMs);
        } else {
            Say(L"%ls: not sent (error %lu)", source, error);
        }
        PrintLogFrom(r->log, before);
        return SessionLost;
    }
    if (answer == RequestDecrypted) {
        Say(L"%ls: decrypted", source);
        return Decrypted;
    }
    Say(L"%ls: not decrypted: %ls", source, AnswerName((LRESULT)answer));
    lines = PrintLogFrom(r->log, before); /* one line gives the reason */
    /* 0 and no line: Dvardek may have ended inside the request (a stack
     * overflow in the library). Is it still alive? */
    if (answer == RequestFailed && lines == 0 && Ended(r, 1000, &code)) {
        Say(L"%ls: Dvardek ended during the request, exit code 0x%08lX", source, code);
        return SessionLost;
    }
    return NotDecrypted;
}
// guide-region-end

int wmain(int argc, wchar_t** argv)
{
    Resident r = {0};
    DWORD_PTR kinds = 0;
    DWORD error = 0, code = 0;
    int i, failed = 0;

    if (argc < 5 || argc % 2 == 0) {
        Say(L"usage: resident-owner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]");
        return 2;
    }
    r.log = argv[2];
    if (!Start(&r, argv[1])) {
        if (r.process) TerminateProcess(r.process, 1);
        return 2;
    }

    // guide-region: served-kinds
    /* Asked once: kind 3 answers with the reason; a Dvardek that predates it
     * answers 0 here, and then kind 1 (10 or 0, the trace log says why). */
    if (!Send(&r, ServedKindsRequestKind, NULL, &kinds, &error)) kinds = 0;
    r.decryptKind = kinds >= DecryptWhyRequestKind ? DecryptWhyRequestKind : DecryptRequestKind;
    // guide-region-end
    Say(L"request kind %lu (Dvardek serves kinds up to %lu)", (unsigned long)r.decryptKind, (unsigned long)kinds);

    for (i = 3; i + 1 < argc; i += 2) {
        Outcome outcome = Decrypt(&r, argv[i], argv[i + 1]);
        if (outcome != Decrypted) ++failed;
        if (outcome == SessionLost) break;
    }

    // guide-region: end
    /* The end: close the mutex; Dvardek exits with 99 within about a second. */
    CloseHandle(r.mutex);
    if (!Ended(&r, ExitLimitMs, &code)) {
        TerminateProcess(r.process, 1);
        Say(L"Dvardek did not end; ended by the owner");
    } else {
        Say(L"Dvardek ended with exit code %lu", code);
    }
    CloseHandle(r.process);
    CloseHandle(r.job);
    // guide-region-end
    if (i + 1 < argc) return 2;
    return failed ? 1 : 0;
}
