/* A complete one-shot owner of Dvardek on its C client (clients/c).
 *
 *   oneshot-owner <Dvardek.exe> <source> <destination> <trace log>
 *
 * It runs Dvardek once, in a job object, to decrypt one file; the run ends
 * with its answer as the exit code, and the trace log's lines say more.
 * Exit code: 0 decrypted, 1 not decrypted (the answer says why),
 * 2 Dvardek could not be started or did not end by itself.
 *
 * Build: MSVC "cl oneshot-owner.c dvardek_client.c", or MinGW-w64
 * "gcc -municode oneshot-owner.c dvardek_client.c -lshell32 -lbcrypt",
 * with clients/c on the include path.
 */
#ifndef _CRT_SECURE_NO_WARNINGS
#define _CRT_SECURE_NO_WARNINGS /* MSVC's /sdl: vswprintf is bounded here */
#endif
#include "dvardek_client.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

/* Text out: UTF-16 to a console, UTF-8 to a file or pipe. */
static void Say(const wchar_t* format, ...)
{
    wchar_t text[4096];
    char bytes[sizeof text * 2];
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
        int n = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, NULL, NULL);
        WriteFile(out, bytes, (DWORD)n, &written, NULL);
    }
}

static void PrintLogLine(void* context, const wchar_t* line)
{
    (void)context;
    Say(L"    log: %ls", line);
}

int wmain(int argc, wchar_t** argv)
{
    LONGLONG logOffset = 0;
    DWORD code = 0;
    DvkStatus status;

    if (argc != 5) {
        Say(L"usage: oneshot-owner <Dvardek.exe> <source> <destination> <trace log>");
        return 2;
    }
    DeleteFileW(argv[3]); /* the library's overwrite flag is off: an old copy would fail the run */

    // guide-region: oneshot-outcome
    /* The exit code is the answer: 10 decrypted, else the reason. Any other
     * code: Dvardek did not end by itself (or predates the exit code, and
     * then ends with 0 whatever became of the file: its log says). */
    status = DvkRunOnce(argv[1], argv[2], argv[3], argv[4], 60000, &code);
    if (status == DvkStartFailed) {
        Say(L"Dvardek could not be started (error %lu)", GetLastError());
        return 2;
    }
    DvkReadLogGained(argv[4], &logOffset, PrintLogLine, NULL, NULL); /* ending in .log: this run's alone */
    if (status == DvkTimedOut) {
        DeleteFileW(argv[3]); /* perhaps a partial copy */
        Say(L"%ls: Dvardek did not end in time; ended by the owner", argv[2]);
        return 2;
    }
    if (code == DvkRequestDecrypted) {
        Say(L"%ls: decrypted", argv[2]);
        return 0;
    }
    if (code != DvkRequestFailed && wcscmp(DvkAnswerName((LRESULT)code), L"(not an answer)") != 0) {
        Say(L"%ls: not decrypted: %ls", argv[2], DvkAnswerName((LRESULT)code));
        return 1;
    }
    Say(L"%ls: Dvardek ended with exit code 0x%08lX", argv[2], code);
    return 2;
    // guide-region-end
}
