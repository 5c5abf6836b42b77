// The lines Dvardek writes to its trace log, as tests expect them.
#pragma once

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
// The exception trace line of the request handler, up to the message.
std::wstring HandlerExceptionHead(const std::wstring& className);
inline constexpr wchar_t HandlerExceptionTail[] = L"\" : Info = Fail .. process_WM_COPYDATA()";
