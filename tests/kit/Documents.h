// Protected documents of the stand-in library, made in the test's own
// process by the stand-in's one writer (tools/fasoo-standin/StandinDocument),
// the writer fsdpack uses: a child process per document costs seconds in the
// emulated PC.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/fasoo-standin/StandinDocument.h"

// Protects plain bytes into a document at path, making its folders first;
// extra are fsdpack's options (--type, --key, --fault, --header, --fields).
// Options fsdpack refuses, or a file that cannot be written, are a fatal
// failure of the running test.
void MakeDocument(const std::wstring& path, std::string_view plain, const std::vector<std::wstring>& extra = {});
