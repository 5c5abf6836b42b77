// The texts of the command line as the commands use them.
#include "tools/owner/cli/OwnerCommand.h"

#include "support/Norva.Strings.h"

namespace owner {

TOwnerCommand TOwnerReader::Take() const {
    TOwnerCommand out = cmd;
    out.Exe = Utf8ToWide(exe);
    // An empty value given on purpose is passed on: Dvardek then finds no file.
    out.EncPath = Utf8ToWide(enc);
    out.DecPath = Utf8ToWide(dec);
    out.FsDir = Utf8ToWide(fsdir);
    out.TracePath = Utf8ToWide(trace);
    out.ParamPath = Utf8ToWide(param);
    out.AccessCode = Utf8ToWide(code);
    out.MutexName = Utf8ToWide(mutex);
    out.End = end == "close" ? TResidentEnd::Close : TResidentEnd::Mutex;
    return out;
}

}  // namespace owner
