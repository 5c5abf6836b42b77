// The lines Dvardek writes to its trace log, as tests expect them.
#pragma once

#include <cstddef>
#include <string>

// Lines the handler and the one-shot run write.
std::wstring NoSourceLine(const std::wstring& encPath);
std::wstring NotProtectedLine(const std::wstring& encPath, int type);
std::wstring NoHeaderLine(const std::wstring& encPath);
inline constexpr wchar_t NoCpidLine[] = L"CPID 값을 확인 할 수 없습니다.";
inline constexpr wchar_t NoFsDirLine[] = L"FSD 폴더가 없습니다.";
std::wstring RequestFailedLine(const std::wstring& encPath, int code);
std::wstring StartLine(const std::wstring& encPath, const std::wstring& decPath);
std::wstring OneShotFailedLine(int code);
inline constexpr wchar_t OneShotDoneLine[] = L"파수DRM 복호화 성공";
std::wstring NotJsonObjectLine(const std::wstring& path);
// The line of a request refused for its token: none given, or another one.
std::wstring TokenRefusedLine(bool missing);
inline constexpr wchar_t BadTokenSettingLine[] =
    L"요청 토큰(RequestToken)이 16자 이상의 문자열이 아닙니다. 상주하지 않고 끝냅니다.";
// The line of a path the library cannot take exactly; the path as the log
// writes it (control characters escaped).
std::wstring PathRefusedLine(const std::wstring& loggedPath);
// A path too long for the library's 8-bit file calls that nothing can stand
// in for (staging off, or the packager folder), with its length; a path that
// needs a staged name where no place for one reaches the library.
std::wstring PathTooLongLine(const std::wstring& path, size_t length);
std::wstring NoStagingFolderLine(const std::wstring& path);
// The lines of a destination refused before the library sees the run; the
// path as given.
inline constexpr wchar_t NoTargetLine[] = L"파수DRM 복호화 저장 경로가 비어 있습니다.";
std::wstring TargetIsSourceLine(const std::wstring& decPath);
std::wstring TargetIsFolderLine(const std::wstring& decPath);
// The self-test button's refusals: a resident start with a request token, and
// the settings file's "SelfTest" other than 1.
inline constexpr wchar_t SelfTestTokenLine[] =
    L"요청 토큰(RequestToken)이 있는 상주 실행에서는 자체 시험을 하지 않습니다.";
inline constexpr wchar_t SelfTestOffLine[] = L"자체 시험이 설정(Dvardek.ini의 SelfTest)으로 꺼져 있습니다.";
// The exception trace line of the request handler, up to the message.
std::wstring HandlerExceptionHead(const std::wstring& className);
inline constexpr wchar_t HandlerExceptionTail[] = L"\" : Info = Fail .. process_WM_COPYDATA()";
// Whether a line is the request handler's exception line of that class
// whose message starts with messageStart.
[[nodiscard]] bool IsHandlerException(const std::wstring& line, const std::wstring& className,
                                      const std::wstring& messageStart);
// A resident start that opens the window to lower-integrity senders without
// a request token.
inline constexpr wchar_t LowIntegrityWithoutTokenLine[] =
    L"요청 토큰(RequestToken) 없이 낮은 무결성 프로세스의 요청을 받습니다(Dvardek.ini의 "
    L"AllowLowIntegritySenders). 샌드박스 안의 프로세스도 복호화를 요청할 수 있습니다.";
// Debugger output only: a parameter file that could not be read and deleted,
// up to its error code; a LibraryPath folder the DLL search did not take; a
// line the trace log file did not take, up to its error code.
std::wstring ParamNotTakenHead(const std::wstring& path);
std::wstring LibraryPathRefusedLine(const std::wstring& folder);
std::wstring LogLineLostHead(const std::wstring& logPath);
// Request kind 3's lines for a payload it cannot read (kind 1 reads these
// shapes as empty paths).
inline constexpr wchar_t EmptyRequestLine[] = L"파수DRM 복호화 요청이 비어 있습니다.";
inline constexpr wchar_t NotUtf16RequestLine[] = L"파수DRM 복호화 요청이 UTF-16 텍스트가 아닙니다.";
inline constexpr wchar_t NotObjectRequestLine[] = L"파수DRM 복호화 요청이 JSON 객체가 아닙니다.";
inline constexpr wchar_t NoPathsRequestLine[] = L"파수DRM 복호화 요청의 EncPath 또는 DecPath가 없거나 문자열이 아닙니다.";
// A request that arrives while another request, or the self-test's library
// calls, are running; a click while a request runs.
inline constexpr wchar_t BusyRequestLine[] = L"파수DRM 복호화 요청을 처리하는 중에 다른 요청이 왔습니다.";
inline constexpr wchar_t BusySelfTestRequestLine[] = L"자체 시험을 하는 중에 파수DRM 복호화 요청이 왔습니다.";
inline constexpr wchar_t SelfTestBusyLine[] = L"파수DRM 복호화 요청을 처리하는 중에는 자체 시험을 하지 않습니다.";
