/* A complete one-shot owner of Dvardek in C and plain Win32.
 *
 *   oneshot-owner <Dvardek.exe> <source> <destination> <trace log>
 *
 * It starts Dvardek once to decrypt one file, waits for it and tells from
 * its exit code and trace log whether the plain copy was written, and if not,
 * why. Exit code: 0 decrypted, 1 not decrypted (the log's line says why),
 * 2 Dvardek could not be started or did not end by itself.
 *
 * Build: MSVC "cl oneshot-owner.c", or MinGW-w64 "gcc -municode
 * oneshot-owner.c -lshell32". The source is ASCII, so no compiler needs to
 * be told its encoding.
 */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601 /* Windows 7: GetTickCount64 */
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#ifdef _MSC_VER
#pragma comment(lib, "shell32")
#endif

/* Dvardek's wire contract (contract/WireContract.h in Dvardek's source,
 * "Wire contract" in INTEGRATION.md). These values never change. */
enum {
    ExitNormal = 0,       /* the run got through start-up, whatever became of the file */
    ExitStartupFailed = 3 /* an exception ended the run: a fault inside the library */
};

/* The line of a one-shot run that decrypted, "decryption succeeded" in Korean
 * (written out in \u escapes to keep this source ASCII). */
static const wchar_t SuccessLine[] = L"\uD30C\uC218DRM \uBCF5\uD638\uD654 \uC131\uACF5";

static const DWORD ExitLimitMs = 60000; /* every wait on Dvardek has a limit */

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

/* "Key":"value" after a comma when the object already has a member. */
static void AddMember(Text* t, const wchar_t* key, const wchar_t* value)
{
    if (t->length > 1) AddText(t, L",");
    AddJsonString(t, key);
    AddText(t, L":");
    AddJsonString(t, value);
}

/* A folder of this owner under the user's local application data, which only
 * the user, the administrators and the system can open. Ends with a backslash. */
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

// guide-region: last-line
/* The last line of the trace log without its time stamp, in buf; FALSE when
 * there is none. The log is opened with read, write and delete sharing, as
 * every reader of a log that Dvardek may still write must. */
static BOOL LastLogLine(const wchar_t* log, wchar_t* buf, size_t size)
{
    HANDLE file = CreateFileW(log, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    char bytes[8192];
    DWORD read = 0;
    LARGE_INTEGER size64, at;
    wchar_t text[8192];
    wchar_t *end, *line;
    int n;
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    /* The last 8 KiB hold the last line: one run writes two short lines. */
    GetFileSizeEx(file, &size64);
    at.QuadPart = size64.QuadPart > (LONGLONG)sizeof bytes ? size64.QuadPart - (LONGLONG)sizeof bytes : 0;
    SetFilePointerEx(file, at, NULL, FILE_BEGIN);
    ReadFile(file, bytes, sizeof bytes, &read, NULL);
    CloseHandle(file);
    n = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)read, text, 8191);
    text[n] = L'\0';
    /* Lines are "[yyyy-mm-dd hh:nn:ss] message\r\n". */
    if (n < 2 || wcscmp(text + n - 2, L"\r\n") != 0) return FALSE;
    text[n - 2] = L'\0';
    end = wcsrchr(text, L'\n');
    line = end ? end + 1 : text;
    if (line[0] == L'[' && wcslen(line) > 22) line += 22;
    wcsncpy(buf, line, size - 1);
    buf[size - 1] = L'\0';
    return TRUE;
}
// guide-region-end

int wmain(int argc, wchar_t** argv)
{
    const wchar_t *exe, *source, *destination, *log;
    wchar_t paramPath[MAX_PATH + 64], line[4096];
    Text param = {0}, command = {0};
    STARTUPINFOW si = {0};
    PROCESS_INFORMATION pi = {0};
    DWORD code = 0;
    BOOL started;

    if (argc != 5) {
        Say(L"usage: oneshot-owner <Dvardek.exe> <source> <destination> <trace log>");
        return 2;
    }
    exe = argv[1];
    source = argv[2];
    destination = argv[3];
    log = argv[4]; /* ending in .log: Dvardek starts it afresh, so it is this run's alone */

    /* The library's overwrite flag is off: an old copy would fail the run. */
    DeleteFileW(destination);

    // guide-region: oneshot-param
    /* {"EncPath":..,"DecPath":..,"Trace":true,"TracePath":..} in UTF-8, in a
     * private folder, under a name no other start uses; no "Type": one-shot. */
    if (!PrivateFolder(paramPath)) {
        Say(L"no private folder (error %lu)", GetLastError());
        return 2;
    }
    swprintf(paramPath + wcslen(paramPath), 64, L"fsd-%lu-%llu.json", GetCurrentProcessId(), GetTickCount64());
    AddText(&param, L"{");
    AddMember(&param, L"EncPath", source);
    AddMember(&param, L"DecPath", destination);
    AddMember(&param, L"TracePath", log);
    AddText(&param, L",\"Trace\":true}");
    if (!WriteUtf8File(paramPath, &param)) {
        Say(L"cannot write %ls (error %lu)", paramPath, GetLastError());
        return 2;
    }
    free(param.text);
    // guide-region-end

    // guide-region: oneshot-run
    /* Dvardek /p and the parameter file's full path; a wait with a limit. */
    AddText(&command, L"\"");
    AddText(&command, exe);
    AddText(&command, L"\" /p \"");
    AddText(&command, paramPath);
    AddText(&command, L"\"");
    si.cb = sizeof si;
    started = CreateProcessW(exe, command.text, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    free(command.text);
    if (!started) {
        Say(L"Dvardek could not be started (error %lu)", GetLastError());
        DeleteFileW(paramPath);
        return 2;
    }
    CloseHandle(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, ExitLimitMs) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, ExitLimitMs);
        DeleteFileW(destination); /* perhaps a partial copy */
        Say(L"Dvardek did not end within %lu ms; ended by the owner", ExitLimitMs);
    }
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    /* Dvardek deletes the parameter file as soon as it has read it: one still
     * there was never read. */
    DeleteFileW(paramPath);
    // guide-region-end

    // guide-region: oneshot-outcome
    /* 0 and the success line: decrypted. 0 and another line: that line is the
     * reason. 3: a fault inside the library, named by the last line. Anything
     * else: Dvardek did not end by itself. */
    if (code != ExitNormal && code != ExitStartupFailed) {
        Say(L"%ls: Dvardek ended with exit code 0x%08lX", source, code);
        return 2;
    }
    if (!LastLogLine(log, line, sizeof line / sizeof line[0])) {
        Say(L"%ls: not decrypted, no log line (the source is missing, or the log cannot be written)", source);
        return 1;
    }
    if (code == ExitNormal && wcscmp(line, SuccessLine) == 0) {
        Say(L"%ls: decrypted", source);
        return 0;
    }
    Say(L"%ls: not decrypted (exit code %lu): %ls", source, code, line);
    return 1;
    // guide-region-end
}
