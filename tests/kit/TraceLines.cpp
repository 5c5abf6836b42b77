#include "tests/kit/TraceLines.h"

std::wstring NoSourceLine(const std::wstring& encPath) {
    return L"파수DRM 복호화 대상 파일이 없습니다. EncPath=" + encPath;
}
std::wstring NotProtectedLine(const std::wstring& encPath, int type) {
    return L"파수DRM 파일이 아닙니다. Path=" + encPath + L", Type=" + std::to_wstring(type);
}
std::wstring NoHeaderLine(const std::wstring& encPath) {
    return L"파일 헤더 정보를 가져올 수 없습니다. Path=" + encPath;
}
std::wstring RequestFailedLine(const std::wstring& encPath, int code) {
    return L"파수DRM 복호화 실패, Path=" + encPath + L", Error=" + std::to_wstring(code);
}
std::wstring StartLine(const std::wstring& encPath, const std::wstring& decPath) {
    return L"파수DRM 복호화 시작. EncPath=" + encPath + L", DecPath=" + decPath;
}
std::wstring OneShotFailedLine(int code) { return L"파수DRM 복호화 실패, Error=" + std::to_wstring(code); }
std::wstring NotJsonObjectLine(const std::wstring& path) {
    return L"매개변수 파일이 JSON 객체가 아닙니다. Path=" + path;
}
std::wstring TokenRefusedLine(bool missing) {
    return missing ? L"파수DRM 복호화 요청에 토큰이 없습니다." : L"파수DRM 복호화 요청의 토큰이 맞지 않습니다.";
}
std::wstring PathRefusedLine(const std::wstring& loggedPath) {
    return L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=" + loggedPath;
}
std::wstring PathTooLongLine(const std::wstring& path, size_t length) {
    return L"파수DRM 라이브러리에 전달할 수 없는 긴 경로입니다. Path=" + path + L", Length=" + std::to_wstring(length);
}
std::wstring NoStagingFolderLine(const std::wstring& path) {
    return L"파수DRM 라이브러리에 전달할 수 없는 경로이며, 임시 이름을 만들 폴더가 없습니다. Path=" + path;
}
std::wstring TargetIsSourceLine(const std::wstring& decPath) {
    return L"파수DRM 복호화 저장 경로가 원본 파일입니다. DecPath=" + decPath;
}
std::wstring TargetIsFolderLine(const std::wstring& decPath) {
    return L"파수DRM 복호화 저장 경로가 폴더입니다. DecPath=" + decPath;
}
std::wstring HandlerExceptionHead(const std::wstring& className) {
    return L"TDlgvardekMain :: ENvException .. " + className + L", Msg=\"";
}
bool IsHandlerException(const std::wstring& line, const std::wstring& className, const std::wstring& messageStart) {
    return line.starts_with(HandlerExceptionHead(className) + messageStart) && line.ends_with(HandlerExceptionTail);
}
std::wstring ParamNotTakenHead(const std::wstring& path) {
    return L"매개변수 파일을 읽고 지울 수 없어 따르지 않습니다. Path=" + path + L", Error=";
}
std::wstring LibraryPathRefusedLine(const std::wstring& folder) {
    return L"Dvardek.ini의 LibraryPath 폴더를 DLL 검색 경로에 넣을 수 없습니다. Path=" + folder;
}
std::wstring LogLineLostHead(const std::wstring& logPath) {
    return L"위 줄을 추적 로그 파일에 쓰지 못했습니다. Path=" + logPath + L", Error=";
}
