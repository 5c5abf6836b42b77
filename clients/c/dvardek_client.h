/* dvardek_client: the owner's side of Dvardek in C99 and plain Win32, for
 * MinGW-w64 and MSVC, 32-bit and 64-bit owners.
 *
 * Add dvardek_client.h and dvardek_client.c to your project as they are. The
 * client links kernel32, user32, shell32 and bcrypt (#pragma comment for
 * MSVC; "-lshell32 -lbcrypt" for MinGW). Its texts are UTF-16 (wchar_t).
 *
 * Errors: every call returns a DvkStatus; DvkOk is 0. On any other status the
 * thread's last error (GetLastError) holds the system's error code of the
 * step that failed, or 0 when no system call failed, and the call's object
 * says what more is known (an exit code, the step).
 */
#ifndef DVARDEK_CLIENT_H
#define DVARDEK_CLIENT_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Dvardek's wire contract (contract/WireContract.h in Dvardek's source,
 * "Wire contract" in INTEGRATION.md). These values never change. */
#define DvkRequestWindowClass L"TDlgvardekMain"
#define DvkRequestWindowText L"DlgvardekMain"
#define DvkExitCodeSwitch L"/e"
#define DvkExitCodeSwitchElse L"-e"
enum {
    DvkDecryptRequestKind = 1,     /* answered 10 or 0; the trace log says why */
    DvkServedKindsRequestKind = 2, /* no payload; the highest kind served, 0 before there was one */
    DvkDecryptWhyRequestKind = 3,  /* the same payload as kind 1, answered with the reason */
    DvkHighestRequestKind = 3
};
enum {
    DvkRequestFailed = 0,
    DvkRequestDecrypted = 10,
    DvkRequestNotProtected = 20,
    DvkRequestSourceMissing = 21,
    DvkRequestPathRefused = 22,
    DvkRequestTargetRefused = 23,
    DvkRequestNoLibrary = 30,
    DvkRequestUnreadable = 31,
    DvkRequestUnknownType = 32,
    DvkRequestNoHeader = 33,
    DvkRequestNoFsDir = 34,
    DvkRequestExtractFailed = 35,
    DvkRequestLibraryFault = 40,
    DvkRequestError = 41,
    DvkRequestTokenRefused = 50,
    DvkRequestMalformed = 51,
    DvkRequestBusy = 52
};
enum {
    DvkExitNormal = 0,
    DvkExitStartupFailed = 3,
    DvkExitOwnerMutexEmpty = 98,
    DvkExitOwnerGone = 99
};
enum { DvkTypeResident = 1, DvkMinRequestTokenLength = 16 };

/* The answer's name as the contract gives it ("decrypted", "source-missing",
 * ...); "(not an answer)" for any other value. */
const wchar_t* DvkAnswerName(LRESULT answer);

typedef enum {
    DvkOk = 0,
    DvkStartFailed,   /* a step of the start failed: DvkResident.failedStep, GetLastError */
    DvkEndedAtStart,  /* Dvardek ended before its window appeared: DvkResident.exitCode */
    DvkTimedOut,      /* no window, answer or end within the limit; Dvardek was ended */
    DvkResidentDied,  /* Dvardek ended during the request: DvkResident.exitCode */
    DvkSendFailed,    /* the request was refused while Dvardek lives (error 5: a sender of lower integrity) */
    DvkLogUnreadable  /* the trace log cannot be opened or read */
} DvkStatus;

/* One resident Dvardek. Zero it, set the limits you want (0: the default),
 * call DvkStartResident, and end it with DvkStopResident in any case. */
typedef struct {
    DWORD windowLimitMs;  /* default 30000: a slow or busy machine takes longer than the usual second */
    DWORD requestLimitMs; /* default 120000: set it from your largest documents */
    DWORD exitLimitMs;    /* default 60000 */

    /* Filled by the calls. */
    HANDLE process, job, mutex;
    DWORD processId;
    HWND window;
    wchar_t token[33];
    wchar_t* tracePath;       /* absolute; NULL without a log */
    LONGLONG logOffset;       /* what DvkReadLogGained has read so far */
    ULONG_PTR decryptKind;    /* DvkDecryptWhyRequestKind, or DvkDecryptRequestKind for an older Dvardek */
    DWORD_PTR servedKinds;    /* the answer to DvkServedKindsRequestKind, 0 from an older Dvardek */
    DWORD exitCode;           /* once Dvardek has ended */
    const wchar_t* failedStep;
} DvkResident;

/* Starts Dvardek resident: an owner mutex created new, a request token, the
 * parameter file in a private folder, Dvardek started suspended into a job
 * object that ends it with this owner, resumed, its window found by its
 * process id, and the request kind asked once. tracePath: the trace log
 * (made absolute), or NULL. */
DvkStatus DvkStartResident(DvkResident* r, const wchar_t* exe, const wchar_t* tracePath);

/* One decryption. DvkOk: *answer is the answer (with kind 3 the reason, with
 * kind 1 10 or 0). Any other status ends the session: after DvkTimedOut the
 * outcome is unknown (Dvardek was ended, a partial destination may remain),
 * after DvkResidentDied Dvardek is gone. */
DvkStatus DvkDecrypt(DvkResident* r, const wchar_t* source, const wchar_t* destination, LRESULT* answer);

/* Called with each whole line the log gained, "[yyyy-mm-dd hh:nn:ss] message"
 * without its line end. */
typedef void (*DvkLogLineFn)(void* context, const wchar_t* line);

/* The lines a trace log gained since *offset, handed to fn; *offset moves
 * past them. *lines: how many (may be NULL). A missing log gained nothing. */
DvkStatus DvkReadLogGained(const wchar_t* tracePath, LONGLONG* offset, DvkLogLineFn fn, void* context, int* lines);

/* Ends the resident: the mutex released, exit 99 awaited; after
 * exitLimitMs the process is ended (DvkTimedOut). exitCode holds its exit
 * code. Frees everything the start took; safe after a failed start. */
DvkStatus DvkStopResident(DvkResident* r);

/* One one-shot run in a job object, asking for the answer as the exit code:
 * *exitCode is then DvkRequestDecrypted or the reason, or the code of a
 * Dvardek that did not end by itself (a crash). tracePath may be NULL.
 * DvkTimedOut: no end within limitMs (0: 60000); the run was ended. */
DvkStatus DvkRunOnce(const wchar_t* exe, const wchar_t* source, const wchar_t* destination, const wchar_t* tracePath,
                     DWORD limitMs, DWORD* exitCode);

#ifdef __cplusplus
}
#endif

#endif /* DVARDEK_CLIENT_H */
