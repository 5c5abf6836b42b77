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

TNamePlan PlanNames(TNameForm source, TNameForm target, bool bStagingReaches, bool bStageNames) {
    if (source == TNameForm::Text && target == TNameForm::Text) return TNamePlan::HandOver;
    const bool bStage = bStageNames && bStagingReaches;
    if (source == TNameForm::Never || (source == TNameForm::Stageable && !bStage)) return TNamePlan::RefuseSource;
    if (target == TNameForm::Never || (target == TNameForm::Stageable && !bStage)) return TNamePlan::RefuseTarget;
    return TNamePlan::Stage;
}

std::wstring TargetFolder(std::wstring_view target) {
    for (size_t i = target.size(); i > 0; --i)
        if (IsSeparator(target[i - 1])) return std::wstring(target.substr(0, i));
    return {};
}

std::vector<std::wstring> StagingParents(std::wstring_view fullTarget) {
    // The root is not climbed above: X:\, \\server\share\, and the same
    // after \\?\ or \\?\UNC\.
    std::wstring_view rest = fullTarget;
    size_t root = 0;
    if (rest.starts_with(L"\\\\?\\UNC\\")) {
        root = 8;
        rest.remove_prefix(8);
    } else if (rest.starts_with(L"\\\\?\\") || rest.starts_with(L"\\\\.\\")) {
        root = 4;
        rest.remove_prefix(4);
    } else if (rest.starts_with(L"\\\\")) {
        root = 2;
        rest.remove_prefix(2);
    }
    if (root == 2 || root == 8) {
        // server and share
        const size_t server = rest.find(L'\\');
        const size_t share = server == std::wstring_view::npos ? server : rest.find(L'\\', server + 1);
        if (share == std::wstring_view::npos) return {};
        root += share + 1;
    } else {
        if (rest.size() < 3 || rest[1] != L':' || rest[2] != L'\\') return {};
        root += 3;
    }
    std::vector<std::wstring> parents;
    for (std::wstring folder = TargetFolder(fullTarget); folder.size() >= root;) {
        parents.push_back(folder);
        if (folder.size() == root) break;
        folder = TargetFolder(std::wstring_view(folder).substr(0, folder.size() - 1));
    }
    return parents;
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
