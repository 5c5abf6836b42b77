/* dvardek_client: the owner's side of Dvardek (dvardek_client.h). C99; the
 * source is ASCII, so no compiler needs to be told its encoding. */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601 /* Windows 7: GetTickCount64, SMTO_ERRORONEXIT */
#endif
#ifndef _CRT_SECURE_NO_WARNINGS
#define _CRT_SECURE_NO_WARNINGS /* MSVC's /sdl: every copy here is bounded by a check before it */
#endif
#include "dvardek_client.h"

#include <bcrypt.h>
#include <shlobj.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#ifdef _MSC_VER
#pragma comment(lib, "user32")
#pragma comment(lib, "shell32")
#pragma comment(lib, "bcrypt")
#endif

/* The owner's folder under the user's local application data. */
#ifndef DVK_PRIVATE_FOLDER_NAME
#define DVK_PRIVATE_FOLDER_NAME L"DvardekOwner"
#endif

static const struct {
    LRESULT value;
    const wchar_t* name;
} AnswerNames[] = {
    {DvkRequestDecrypted, L"decrypted"},         {DvkRequestFailed, L"failed"},
    {DvkRequestNotProtected, L"not-protected"},  {DvkRequestSourceMissing, L"source-missing"},
    {DvkRequestPathRefused, L"path-refused"},    {DvkRequestTargetRefused, L"destination-refused"},
    {DvkRequestNoLibrary, L"no-library"},        {DvkRequestUnreadable, L"unreadable"},
    {DvkRequestUnknownType, L"unknown-type"},    {DvkRequestNoHeader, L"no-header"},
    {DvkRequestNoFsDir, L"no-fsdir"},            {DvkRequestExtractFailed, L"extract-failed"},
    {DvkRequestLibraryFault, L"library-fault"},  {DvkRequestError, L"error"},
    {DvkRequestTokenRefused, L"token-refused"},  {DvkRequestMalformed, L"malformed"},
    {DvkRequestBusy, L"busy"},
};

const wchar_t* DvkAnswerName(LRESULT answer)
{
    size_t i;
    for (i = 0; i < sizeof AnswerNames / sizeof AnswerNames[0]; ++i)
        if (AnswerNames[i].value == answer) return AnswerNames[i].name;
    return L"(not an answer)";
}

/* ---- texts ---- */

typedef struct {
    wchar_t* text;
    size_t length, capacity;
    BOOL failed; /* out of memory: the text is unusable */
} Text;

static void Add(Text* t, const wchar_t* s, size_t n)
{
    if (t->failed) return;
    if (n > 0x1000000 - t->length) { /* texts here are a few paths long */
        t->failed = TRUE;
        return;
    }
    if (t->length + n + 1 > t->capacity) {
        size_t capacity = (t->length + n + 1) * 2;
        wchar_t* grown = (wchar_t*)realloc(t->text, capacity * sizeof(wchar_t));
        if (!grown) {
            t->failed = TRUE;
            return;
        }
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

/* The path made absolute (a relative trace path would be taken from
 * Dvardek's working folder, and its lines lost); NULL on failure. */
static wchar_t* AbsolutePath(const wchar_t* path)
{
    DWORD n = GetFullPathNameW(path, 0, NULL, NULL);
    wchar_t* full = n ? (wchar_t*)malloc(n * sizeof(wchar_t)) : NULL;
    if (full && GetFullPathNameW(path, n, full, NULL) < n) return full;
    free(full);
    return NULL;
}

/* ---- the parameter file ---- */

/* A folder of this owner under the user's local application data, which only
 * the user, the administrators and the system can open: the parameter file
 * in it holds the request token. Ends with a backslash. */
static BOOL PrivateFolder(wchar_t folder[MAX_PATH])
{
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT, folder)))
        return FALSE;
    if (wcslen(folder) + wcslen(DVK_PRIVATE_FOLDER_NAME) + 2 >= MAX_PATH) return FALSE;
    wcscat(folder, L"\\" DVK_PRIVATE_FOLDER_NAME L"\\");
    return CreateDirectoryW(folder, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

/* The whole file in UTF-8 without byte-order mark, closed before Dvardek
 * starts, under a name no other start uses. */
static BOOL WriteParamFile(wchar_t path[MAX_PATH + 64], const Text* text)
{
    static LONG counter = 0;
    int n;
    char* bytes;
    HANDLE file;
    DWORD written = 0, error;
    BOOL ok = FALSE;
    if (text->failed) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!PrivateFolder(path)) return FALSE;
    swprintf(path + wcslen(path), 64, L"fsd-%lu-%llu-%ld.json", GetCurrentProcessId(), GetTickCount64(),
             InterlockedIncrement(&counter));
    n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text->text, (int)text->length, NULL, 0, NULL, NULL);
    if (n <= 0) return FALSE;
    bytes = (char*)malloc((size_t)n);
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text->text, (int)text->length, bytes, n, NULL, NULL);
    file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        ok = WriteFile(file, bytes, (DWORD)n, &written, NULL) && written == (DWORD)n;
        error = GetLastError();
        CloseHandle(file);
        if (!ok) DeleteFileW(path);
        SetLastError(error);
    }
    free(bytes);
    return ok;
}

/* ---- the process ---- */

/* count random bytes as hexadecimal digits in out (2 * count + 1 long). */
static BOOL RandomHex(wchar_t* out, int count)
{
    unsigned char bytes[16];
    int i;
    if (count > 16 || !BCRYPT_SUCCESS(BCryptGenRandom(NULL, bytes, (ULONG)count, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    for (i = 0; i < count; ++i) swprintf(out + 2 * i, 3, L"%02x", bytes[i]);
    return TRUE;
}

// guide-region: start
/* Dvardek /p <parameter file>, started suspended and put in a job object
 * that ends it when the last handle to the job closes, which happens when
 * this owner ends in any way: a Dvardek stuck inside the library never sees
 * its mutex go, and a one-shot run never outlives its owner. Resumed only
 * once it is in the job, so nothing of it runs outside. */
static BOOL StartInJob(const wchar_t* exe, const wchar_t* paramPath, HANDLE* job, PROCESS_INFORMATION* pi)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    STARTUPINFOW si;
    Text command = {0};
    BOOL started, assigned = FALSE;
    DWORD error, flags;
    ZeroMemory(&limits, sizeof limits);
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    *job = CreateJobObjectW(NULL, NULL);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!*job || !SetInformationJobObject(*job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return FALSE;
    AddText(&command, L"\"");
    AddText(&command, exe);
    AddText(&command, L"\" /p \"");
    AddText(&command, paramPath);
    AddText(&command, L"\"");
    if (command.failed) {
        free(command.text);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    /* Windows 7 puts no process into a second job: when this owner runs in
     * a job, Dvardek is started again outside it where that job allows, and
     * never resumed where nothing would end it with this owner. */
    for (flags = CREATE_SUSPENDED;; flags |= CREATE_BREAKAWAY_FROM_JOB) {
        started = CreateProcessW(exe, command.text, NULL, NULL, FALSE, flags, NULL, NULL, &si, pi);
        assigned = started && AssignProcessToJobObject(*job, pi->hProcess);
        error = GetLastError();
        if (assigned || !started) break;
        TerminateProcess(pi->hProcess, 1);
        CloseHandle(pi->hThread);
        CloseHandle(pi->hProcess);
        if (flags & CREATE_BREAKAWAY_FROM_JOB) break;
    }
    free(command.text);
    if (!assigned) {
        SetLastError(error);
        return FALSE;
    }
    ResumeThread(pi->hThread);
    CloseHandle(pi->hThread);
    return TRUE;
}
// guide-region-end

static DvkStatus StartFailed(DvkResident* r, const wchar_t* step)
{
    DWORD error = GetLastError();
    r->failedStep = step;
    SetLastError(error);
    return DvkStartFailed;
}

// guide-region: send
/* One WM_COPYDATA message; FALSE when it got no answer (*error says why). */
static BOOL Send(const DvkResident* r, ULONG_PTR kind, const wchar_t* json, DWORD limitMs, DWORD_PTR* answer,
                 DWORD* error)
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
    if (SendMessageTimeoutW(r->window, WM_COPYDATA, 0, (LPARAM)&data, SMTO_NORMAL | SMTO_ERRORONEXIT, limitMs,
                            answer)) {
        *error = 0;
        return TRUE;
    }
    *error = GetLastError();
    return FALSE;
}
// guide-region-end

/* Whether Dvardek has ended, waiting up to limitMs for a process on its way out. */
static BOOL Ended(DvkResident* r, DWORD limitMs)
{
    if (!r->process || WaitForSingleObject(r->process, limitMs) != WAIT_OBJECT_0) return FALSE;
    GetExitCodeProcess(r->process, &r->exitCode);
    return TRUE;
}

static DWORD Limit(DWORD set, DWORD otherwise) { return set ? set : otherwise; }

DvkStatus DvkStartResident(DvkResident* r, const wchar_t* exe, const wchar_t* tracePath)
{
    wchar_t mutexName[96], paramPath[MAX_PATH + 64];
    Text param = {0};
    PROCESS_INFORMATION pi;
    ULONGLONG deadline;
    DWORD_PTR kinds = 0;
    DWORD error = 0;
    BOOL written;

    ZeroMemory(&pi, sizeof pi);
    if (tracePath && !(r->tracePath = AbsolutePath(tracePath))) return StartFailed(r, L"make the trace path absolute");

    // guide-region: mutex
    /* A name no other start uses, in this session, created here: a name that
     * already exists belongs to someone else, whose handle would keep
     * Dvardek alive. Not inheritable (no SECURITY_ATTRIBUTES), held for as
     * long as Dvardek should stay. */
    wcscpy(mutexName, L"Local\\Dvardek-");
    if (!RandomHex(mutexName + wcslen(mutexName), 16)) return StartFailed(r, L"make the mutex name");
    r->mutex = CreateMutexW(NULL, FALSE, mutexName);
    if (r->mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(r->mutex);
        r->mutex = NULL;
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    // guide-region-end
    if (!r->mutex) return StartFailed(r, L"create the mutex");
    if (!RandomHex(r->token, 16)) return StartFailed(r, L"make a token");

    // guide-region: param-file
    /* {"Type":1,"OwnerX":..,"RequestToken":..,"Trace":true,"TracePath":..}, in
     * UTF-8, in a private folder, under a name no other start uses. */
    AddText(&param, L"{\"Type\":1");
    AddMember(&param, L"OwnerX", mutexName);
    AddMember(&param, L"RequestToken", r->token);
    if (r->tracePath) {
        AddText(&param, L",\"Trace\":true");
        AddMember(&param, L"TracePath", r->tracePath);
    }
    AddText(&param, L"}");
    written = WriteParamFile(paramPath, &param);
    free(param.text);
    // guide-region-end
    if (!written) return StartFailed(r, L"write the parameter file");
    if (!StartInJob(exe, paramPath, &r->job, &pi)) {
        error = GetLastError();
        DeleteFileW(paramPath);
        SetLastError(error);
        return StartFailed(r, L"start Dvardek in a job object");
    }
    r->process = pi.hProcess;
    r->processId = pi.dwProcessId;

    // guide-region: find-window
    /* Only the window of the process started here: the names are public, and
     * a look-alike window would receive the token with the first request. */
    for (deadline = GetTickCount64() + Limit(r->windowLimitMs, 30000); !r->window; Sleep(10)) {
        HWND w;
        for (w = FindWindowExW(NULL, NULL, DvkRequestWindowClass, DvkRequestWindowText); w;
             w = FindWindowExW(NULL, w, DvkRequestWindowClass, DvkRequestWindowText)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == r->processId) {
                r->window = w;
                break;
            }
        }
        if (r->window || Ended(r, 0) || GetTickCount64() >= deadline) break;
    }
    // guide-region-end
    if (!r->window) {
        DeleteFileW(paramPath); /* still there when Dvardek never read it */
        if (Ended(r, 0)) {
            SetLastError(0);
            return DvkEndedAtStart;
        }
        TerminateProcess(r->process, 1);
        SetLastError(ERROR_TIMEOUT);
        return DvkTimedOut;
    }

    // guide-region: served-kinds
    /* Asked once: kind 3 answers with the reason; a Dvardek that predates it
     * answers 0 here, and then kind 1 (10 or 0, the trace log says why). */
    if (!Send(r, DvkServedKindsRequestKind, NULL, Limit(r->windowLimitMs, 30000), &kinds, &error)) kinds = 0;
    r->servedKinds = kinds;
    r->decryptKind = kinds >= DvkDecryptWhyRequestKind ? DvkDecryptWhyRequestKind : DvkDecryptRequestKind;
    // guide-region-end
    return DvkOk;
}

static LONGLONG FileSize(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return -1;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// guide-region: decrypt
DvkStatus DvkDecrypt(DvkResident* r, const wchar_t* source, const wchar_t* destination, LRESULT* answer)
{
    Text json = {0};
    DWORD_PTR got = 0;
    DWORD error = 0;
    LONGLONG logBefore = FileSize(r->tracePath);
    BOOL answered;

    *answer = DvkRequestFailed;
    AddText(&json, L"{");
    AddMember(&json, L"EncPath", source);
    AddMember(&json, L"DecPath", destination);
    AddMember(&json, L"Token", r->token);
    AddText(&json, L"}");
    if (json.failed) {
        free(json.text);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return DvkSendFailed;
    }
    answered = Send(r, r->decryptKind, json.text, Limit(r->requestLimitMs, 120000), &got, &error);
    free(json.text);

    if (!answered) {
        /* Error 5 means a sender of lower integrity refused, or a Dvardek
         * that died during the request: only whether it lives tells them apart. */
        if (Ended(r, 1000)) {
            SetLastError(error);
            return DvkResidentDied;
        }
        if (error == ERROR_TIMEOUT) {
            /* Still running inside Dvardek: the outcome is unknown. */
            TerminateProcess(r->process, 1);
            Ended(r, Limit(r->exitLimitMs, 60000));
            SetLastError(ERROR_TIMEOUT);
            return DvkTimedOut;
        }
        SetLastError(error);
        return DvkSendFailed;
    }
    *answer = (LRESULT)got;
    /* 0 that kind 3 never gives, or kind 1's 0 with no line for it: Windows
     * may answer so for a Dvardek that ended inside the request (a stack
     * overflow in the library). Is it still alive? */
    if (got == DvkRequestFailed && (r->decryptKind != DvkDecryptRequestKind || FileSize(r->tracePath) == logBefore) &&
        Ended(r, 1000)) {
        SetLastError(0);
        return DvkResidentDied;
    }
    return DvkOk;
}
// guide-region-end

// guide-region: read-log
/* Dvardek opens, appends to and closes the log for each line: open it with
 * read, write and delete sharing, or either side meets a sharing violation.
 * Only whole lines are taken; a line still being written waits for the next
 * call. */
DvkStatus DvkReadLogGained(const wchar_t* tracePath, LONGLONG* offset, DvkLogLineFn fn, void* context, int* lines)
{
    HANDLE file = CreateFileW(tracePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER at, size;
    char* bytes = NULL;
    wchar_t* text = NULL;
    DWORD read = 0, error = 0;
    DvkStatus status = DvkOk;
    int count = 0;
    if (lines) *lines = 0;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return DvkOk;
        return DvkLogUnreadable;
    }
    at.QuadPart = *offset;
    if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, at, NULL, FILE_BEGIN)) {
        status = DvkLogUnreadable;
    } else if (size.QuadPart > *offset) {
        /* A log starts afresh for each run: more than 16 MiB at once is read in later calls. */
        DWORD want = (DWORD)(size.QuadPart - *offset > 0x1000000 ? 0x1000000 : size.QuadPart - *offset);
        DWORD end;
        bytes = (char*)malloc(want);
        if (!bytes || !ReadFile(file, bytes, want, &read, NULL)) {
            status = DvkLogUnreadable;
        } else {
            for (end = read; end >= 2 && !(bytes[end - 2] == '\r' && bytes[end - 1] == '\n'); --end) {
            }
            if (end >= 2) {
                int n = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)end, NULL, 0);
                wchar_t *line, *next;
                text = (wchar_t*)calloc((size_t)n + 1, sizeof(wchar_t));
                if (!text) {
                    status = DvkLogUnreadable;
                } else {
                    MultiByteToWideChar(CP_UTF8, 0, bytes, (int)end, text, n);
                    for (line = text; *line; line = next) {
                        next = wcsstr(line, L"\r\n");
                        *next = L'\0';
                        next += 2;
                        fn(context, line);
                        ++count;
                    }
                    *offset += end;
                }
            }
        }
    }
    error = GetLastError();
    free(text);
    free(bytes);
    CloseHandle(file);
    if (lines) *lines = count;
    SetLastError(status == DvkOk ? 0 : error);
    return status;
}
// guide-region-end

// guide-region: end
/* The end: release the mutex; Dvardek exits with 99 within about a second,
 * or once the request it serves is answered. */
DvkStatus DvkStopResident(DvkResident* r)
{
    DvkStatus status = DvkOk;
    if (r->mutex) CloseHandle(r->mutex);
    r->mutex = NULL;
    if (r->process && !Ended(r, Limit(r->exitLimitMs, 60000))) {
        TerminateProcess(r->process, 1);
        Ended(r, Limit(r->exitLimitMs, 60000));
        status = DvkTimedOut;
    }
    if (r->process) CloseHandle(r->process);
    if (r->job) CloseHandle(r->job); /* ends whatever is left of it */
    free(r->tracePath);
    r->process = r->job = NULL;
    r->tracePath = NULL;
    r->window = NULL;
    SetLastError(status == DvkOk ? 0 : ERROR_TIMEOUT);
    return status;
}
// guide-region-end

// guide-region: oneshot
/* {"EncPath":..,"DecPath":..,"ExitCode":true,"Trace":true,"TracePath":..}:
 * the run ends with the answer as its exit code. No "Type": one-shot. */
DvkStatus DvkRunOnce(const wchar_t* exe, const wchar_t* source, const wchar_t* destination, const wchar_t* tracePath,
                     DWORD limitMs, DWORD* exitCode)
{
    wchar_t paramPath[MAX_PATH + 64];
    wchar_t* fullTrace = tracePath ? AbsolutePath(tracePath) : NULL;
    Text param = {0};
    PROCESS_INFORMATION pi;
    HANDLE job = NULL;
    DvkStatus status = DvkOk;
    DWORD error;
    BOOL written;

    *exitCode = 0;
    if (tracePath && !fullTrace) return DvkStartFailed;
    AddText(&param, L"{");
    AddMember(&param, L"EncPath", source);
    AddMember(&param, L"DecPath", destination);
    AddText(&param, L",\"ExitCode\":true");
    if (fullTrace) {
        AddText(&param, L",\"Trace\":true");
        AddMember(&param, L"TracePath", fullTrace);
    }
    AddText(&param, L"}");
    written = WriteParamFile(paramPath, &param);
    error = GetLastError();
    free(param.text);
    free(fullTrace);
    if (!written) {
        SetLastError(error);
        return DvkStartFailed;
    }
    if (!StartInJob(exe, paramPath, &job, &pi)) {
        error = GetLastError();
        if (job) CloseHandle(job);
        DeleteFileW(paramPath);
        SetLastError(error);
        return DvkStartFailed;
    }
    if (WaitForSingleObject(pi.hProcess, Limit(limitMs, 60000)) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, Limit(limitMs, 60000));
        status = DvkTimedOut;
    }
    GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(job);
    /* Dvardek deletes the parameter file as soon as it has read it: one still
     * there was never read. */
    DeleteFileW(paramPath);
    SetLastError(status == DvkOk ? 0 : ERROR_TIMEOUT);
    return status;
}
// guide-region-end
