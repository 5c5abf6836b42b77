// The parameter file's bytes, as the owner (or whoever could write the file)
// left them, to the keys the process reads.
#include "FuzzCheck.h"

#include "app/ProcessParam.h"
#include "support/Norva.Strings.h"

namespace {

// Text that came out of UTF-8 is well formed: it goes there and back unchanged.
bool WellFormed(const std::wstring& text) { return Utf8ToWide(WideToUtf8(text)) == text; }

bool Same(const TParamFile& a, const TParamFile& b) {
    return a.Trace == b.Trace && a.TracePath == b.TracePath && a.FsDir == b.FsDir && a.Type == b.Type &&
           a.RequestToken == b.RequestToken && a.OwnerX == b.OwnerX && a.EncPath == b.EncPath &&
           a.DecPath == b.DecPath;
}

// The keys written back as a parameter file of their own.
std::string Written(const TParamFile& k) {
    nlohmann::json json = {{"Trace", k.Trace},
                           {"TracePath", WideToUtf8(k.TracePath)},
                           {"FsDir", WideToUtf8(k.FsDir)},
                           {"Type", k.Type},
                           {"OwnerX", WideToUtf8(k.OwnerX)},
                           {"EncPath", WideToUtf8(k.EncPath)},
                           {"DecPath", WideToUtf8(k.DecPath)}};
    if (k.RequestToken) json["RequestToken"] = WideToUtf8(*k.RequestToken);
    return json.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(Bytes(data, size));
    const std::optional<TParamFile> keys = DecodeParamFile(bytes);
    if (!keys) return 0;
    size_t length = keys->TracePath.size() + keys->FsDir.size() + keys->OwnerX.size() + keys->EncPath.size() +
                    keys->DecPath.size();
    if (keys->RequestToken) length += keys->RequestToken->size();
    // One UTF-16 unit never takes less than one byte of the file (an escape,
    // "\uXXXX", takes six), and each key's value is read once.
    FUZZ_CHECK(length <= size);
    for (const std::wstring* text : {&keys->TracePath, &keys->FsDir, &keys->OwnerX, &keys->EncPath, &keys->DecPath})
        FUZZ_CHECK(WellFormed(*text));
    if (keys->RequestToken) FUZZ_CHECK(WellFormed(*keys->RequestToken));
    // What was read, written back, reads the same.
    const std::optional<TParamFile> again = DecodeParamFile(Written(*keys));
    FUZZ_CHECK(again && Same(*again, *keys));
    return 0;
}
