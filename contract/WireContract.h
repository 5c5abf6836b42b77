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

// WM_COPYDATA's dwData of a decrypt request; other kinds are answered
// RequestFailed, unread.
inline constexpr ULONG_PTR DecryptRequestKind = 1;
// The answers: the decrypted file was written, or anything else.
inline constexpr LRESULT RequestDecrypted = 10;
inline constexpr LRESULT RequestFailed = 0;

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

// Exit codes.
inline constexpr UINT ExitNormal = 0;
// An exception ended start-up, a one-shot run's library fault included.
inline constexpr UINT ExitStartupFailed = 3;
// The request window was made with no owner mutex name.
inline constexpr UINT ExitOwnerMutexEmpty = 98;
// The owner's mutex is gone.
inline constexpr UINT ExitOwnerGone = 99;
