#include "drm/StagedNames.h"

namespace {

constexpr size_t MaxExtension = 16;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

bool IsPlainExtensionChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
}

}  // namespace

TNameForm NameForm(bool bHasText, std::wstring_view path) {
    if (bHasText) return TNameForm::Text;
    return path.find(L'\0') == std::wstring_view::npos ? TNameForm::Stageable : TNameForm::Never;
}

TNamePlan PlanNames(TNameForm source, TNameForm target, bool bTargetFolderReaches, bool bStageNames) {
    if (source == TNameForm::Text && target == TNameForm::Text) return TNamePlan::HandOver;
    const bool bStage = bStageNames && bTargetFolderReaches;
    if (source == TNameForm::Never || (source == TNameForm::Stageable && !bStage)) return TNamePlan::RefuseSource;
    if (target == TNameForm::Never || (target == TNameForm::Stageable && !bStage)) return TNamePlan::RefuseTarget;
    return TNamePlan::Stage;
}

std::wstring TargetFolder(std::wstring_view target) {
    for (size_t i = target.size(); i > 0; --i)
        if (IsSeparator(target[i - 1])) return std::wstring(target.substr(0, i));
    return {};
}

std::wstring StagingFolderName(unsigned long nPid, unsigned long nSerial) {
    return StagingPrefix + std::to_wstring(nPid) + L"-" + std::to_wstring(nSerial);
}

std::wstring StagedExtension(std::wstring_view path) {
    std::wstring_view name = path.substr(TargetFolder(path).size());
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos) return {};
    const std::wstring_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > MaxExtension) return {};
    for (const wchar_t c : extension)
        if (!IsPlainExtensionChar(c)) return {};
    return L"." + std::wstring(extension);
}

std::wstring StagedSourceName(std::wstring_view source) { return L"dvardek-source" + StagedExtension(source); }

std::wstring StagedTargetName(std::wstring_view target) { return L"dvardek-target" + StagedExtension(target); }
