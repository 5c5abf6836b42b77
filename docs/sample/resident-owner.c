/* A complete resident owner of Dvardek on its C client (clients/c).
 *
 *   resident-owner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]
 *
 * It starts one resident Dvardek, has it decrypt each source to its
 * destination, prints each outcome and why a file was not decrypted, and
 * ends it. Exit code: 0 every file was decrypted, 1 some were not,
 * 2 Dvardek could not be started or was lost during the run.
 *
 * Build: MSVC "cl resident-owner.c dvardek_client.c", or MinGW-w64
 * "gcc -municode resident-owner.c dvardek_client.c -lshell32 -lbcrypt",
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
    DvkResident r = {0};
    DvkStatus status;
    LRESULT answer;
    int i, failed = 0;

    if (argc < 5 || argc % 2 == 0) {
        Say(L"usage: resident-owner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]");
        return 2;
    }
    // guide-region: resident
    status = DvkStartResident(&r, argv[1], argv[2]);
    if (status != DvkOk) {
        DWORD error = GetLastError();
        if (status == DvkEndedAtStart)
            Say(L"Dvardek could not be started: it ended with exit code %lu before its window appeared", r.exitCode);
        else if (status == DvkTimedOut)
            Say(L"Dvardek could not be started: no request window in time");
        else
            Say(L"Dvardek could not be started: cannot %ls (error %lu)", r.failedStep, error);
        if (r.tracePath) DvkReadLogGained(r.tracePath, &r.logOffset, PrintLogLine, NULL, NULL);
        DvkStopResident(&r);
        return 2;
    }
    Say(L"request kind %lu (Dvardek serves kinds up to %lu)", (unsigned long)r.decryptKind,
        (unsigned long)r.servedKinds);

    for (i = 3; i + 1 < argc; i += 2) {
        DeleteFileW(argv[i + 1]); /* the library's overwrite flag is off: an old copy fails the request */
        status = DvkDecrypt(&r, argv[i], argv[i + 1], &answer);
        if (status == DvkOk && answer == DvkRequestDecrypted) {
            Say(L"%ls: decrypted", argv[i]);
        } else if (status == DvkOk) {
            Say(L"%ls: not decrypted: %ls", argv[i], DvkAnswerName(answer));
            ++failed;
        } else if (status == DvkResidentDied) {
            Say(L"%ls: Dvardek ended during the request, exit code 0x%08lX", argv[i], r.exitCode);
        } else if (status == DvkTimedOut) {
            DeleteFileW(argv[i + 1]); /* perhaps a partial copy */
            Say(L"%ls: no answer in time; Dvardek ended", argv[i]);
        } else {
            Say(L"%ls: not sent (error %lu)", argv[i], GetLastError());
        }
        DvkReadLogGained(r.tracePath, &r.logOffset, PrintLogLine, NULL, NULL); /* a line gives the reason */
        if (status != DvkOk) break;
    }

    if (DvkStopResident(&r) == DvkOk)
        Say(L"Dvardek ended with exit code %lu", r.exitCode);
    else
        Say(L"Dvardek did not end; ended by the owner");
    if (i + 1 < argc) return 2;
    return failed ? 1 : 0;
    // guide-region-end
}
