// What passes between Dvardek and the program that owns it: the names under
// which the resident window is found, the request kind and its answers, the
// parameter file's name and keys, the request's keys and the exit codes.
// Owners in the field are built against these values, so none of them ever
// changes. The resident window and the owner's side both include this one
// header; neither writes a value of its own.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The request window: class and text.
inline constexpr wchar_t RequestWindowClass[] = L"TDlgvardekMain";
inline constexpr wchar_t RequestWindowText[] = L"DlgvardekMain";

// WM_COPYDATA's dwData: the request kinds. Any other kind is answered
// RequestFailed, unread.
// Decrypt: answered RequestDecrypted or RequestFailed, nothing else.
inline constexpr ULONG_PTR DecryptRequestKind = 1;
// Which kinds are served: no payload, no token; answered with the highest kind
// served. A Dvardek older than this kind answers RequestFailed, which tells an
// owner to fall back to DecryptRequestKind. One thread serves every kind: it
// is answered between requests, and during one only while a library that
// pumps messages is inside its call; a library call that does not pump holds
// it until the call returns.
inline constexpr ULONG_PTR ServedKindsRequestKind = 2;
// Decrypt, and say why: the same payload and token rule as DecryptRequestKind,
// answered with one of the answers below, never RequestFailed.
inline constexpr ULONG_PTR DecryptWhyRequestKind = 3;
inline constexpr ULONG_PTR HighestRequestKind = DecryptWhyRequestKind;

// The answers. DecryptRequestKind gives only the first two.
inline constexpr LRESULT RequestDecrypted = 10;      // the plain copy is at DecPath
inline constexpr LRESULT RequestFailed = 0;          // anything else (kind 1 only)
// DecryptWhyRequestKind's answers for a request that did not decrypt.
inline constexpr LRESULT RequestNotProtected = 20;   // the library gave type 0; nothing written
inline constexpr LRESULT RequestSourceMissing = 21;  // the source file does not exist
inline constexpr LRESULT RequestPathRefused = 22;    // a path that cannot reach the library exactly
inline constexpr LRESULT RequestTargetRefused = 23;  // the destination is refused
inline constexpr LRESULT RequestNoLibrary = 30;      // no packager library, or an entry point missing (type -1)
inline constexpr LRESULT RequestUnreadable = 31;     // the library could not read the file (type -2)
inline constexpr LRESULT RequestUnknownType = 32;    // a type that Dvardek does not decrypt
inline constexpr LRESULT RequestNoHeader = 33;       // no header, or no usable CPID
inline constexpr LRESULT RequestNoFsDir = 34;        // the packager folder does not exist
inline constexpr LRESULT RequestExtractFailed = 35;  // the library's extract reported an error
inline constexpr LRESULT RequestLibraryFault = 40;   // a hardware fault inside the library, contained
inline constexpr LRESULT RequestError = 41;          // any other error while serving the request
inline constexpr LRESULT RequestTokenRefused = 50;   // the request token is missing or wrong
inline constexpr LRESULT RequestMalformed = 51;      // the payload cannot be read as a decrypt request
inline constexpr LRESULT RequestBusy = 52;           // another request was being served

// The answers' names, as owners print and report them; nullptr for a value
// that is no answer.
[[nodiscard]] constexpr const char* RequestAnswerName(LRESULT answer) {
    switch (answer) {
    case RequestDecrypted: return "decrypted";
    case RequestFailed: return "failed";
    case RequestNotProtected: return "not-protected";
    case RequestSourceMissing: return "source-missing";
    case RequestPathRefused: return "path-refused";
    case RequestTargetRefused: return "destination-refused";
    case RequestNoLibrary: return "no-library";
    case RequestUnreadable: return "unreadable";
    case RequestUnknownType: return "unknown-type";
    case RequestNoHeader: return "no-header";
    case RequestNoFsDir: return "no-fsdir";
    case RequestExtractFailed: return "extract-failed";
    case RequestLibraryFault: return "library-fault";
    case RequestError: return "error";
    case RequestTokenRefused: return "token-refused";
    case RequestMalformed: return "malformed";
    case RequestBusy: return "busy";
    default: return nullptr;
    }
}

// The parameter file beside the executable when "/p" names none.
inline constexpr wchar_t DefaultParamFileName[] = L"#fsd.dat";
// The access code of command-line decryption unless Dvardek.ini sets another.
inline constexpr wchar_t DefaultAccessCode[] = L"$739048K5";

// The parameter file's keys (UTF-8 JSON).
namespace ParamKey {
inline constexpr char Trace[] = "Trace";
inline constexpr char TracePath[] = "TracePath";
inline constexpr char FsDir[] = "FsDir";
inline constexpr char Type[] = "Type";
inline constexpr char OwnerX[] = "OwnerX";
inline constexpr char RequestToken[] = "RequestToken";
inline constexpr char EncPath[] = "EncPath";
inline constexpr char DecPath[] = "DecPath";
// true: a one-shot start ends with its answer as the exit code (below).
inline constexpr char ExitCode[] = "ExitCode";
}  // namespace ParamKey
// "Type" of a resident start; any other value is one-shot.
inline constexpr std::int64_t TypeResident = 1;
// Shorter request tokens end a resident start: a guessable token is no protection.
inline constexpr std::size_t MinRequestTokenLength = 16;

// The decrypt request's keys (UTF-16 JSON in the data block).
namespace RequestKey {
inline constexpr char EncPath[] = "EncPath";
inline constexpr char DecPath[] = "DecPath";
inline constexpr char Token[] = "Token";
}  // namespace RequestKey

// The command-line switch, in either form, that asks what ParamKey::ExitCode
// asks, for a parameter-file start and a command-line one alike. It takes no
// value.
inline constexpr wchar_t ExitCodeSwitch[] = L"/e";
inline constexpr wchar_t ExitCodeSwitchElse[] = L"-e";

// Exit codes. A one-shot start that asks for it (ParamKey::ExitCode,
// ExitCodeSwitch) ends instead with DecryptWhyRequestKind's answer for its
// run: RequestDecrypted, or the reason, as a request would be answered. A
// start that names no source (no "EncPath", no "/s") and a parameter file
// that is no JSON object end with RequestMalformed; a refused access code
// with RequestTokenRefused, and so does a start whose parameter file was not
// read (missing, or not to be deleted), which falls back to the command
// line; a fault inside the library with RequestLibraryFault. A resident
// start keeps the codes below.
inline constexpr UINT ExitNormal = 0;
// An exception ended start-up, a one-shot run's library fault included.
inline constexpr UINT ExitStartupFailed = 3;
// The request window was made with no owner mutex name.
inline constexpr UINT ExitOwnerMutexEmpty = 98;
// The owner's mutex is gone.
inline constexpr UINT ExitOwnerGone = 99;
