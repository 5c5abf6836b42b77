#include "tests/kit/Documents.h"

#include <gtest/gtest.h>

#include "support/Norva.Files.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"

void MakeDocument(const std::wstring& path, std::string_view plain, const std::vector<std::wstring>& extra) {
    standin::TDocumentOptions options;
    std::wstring complaint = standin::ParseDocumentOptions(extra, options);
    ASSERT_TRUE(complaint.empty()) << "fsdpack's options: " << WideToUtf8(complaint);
    const std::wstring folder = ExtractFilePath(path);
    if (!folder.empty()) ForceDirectories(folder);
    ASSERT_EQ(standin::WriteDocument(path, plain, options, &complaint), standin::TWriteDocument::Written)
        << WideToUtf8(complaint);
}
