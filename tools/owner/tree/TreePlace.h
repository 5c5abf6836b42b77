// A finished part put in its place under --to. The part was made in the
// folder of partial copies, whose list lets this user alone in, and a rename
// on one volume keeps a file's own list: the result would keep the rights of
// that folder instead of those of the folder it lands in (a folder only HR
// may read would hold copies only the operator can, or, had the part been
// made anywhere else, copies everyone can). So the moved file is given the
// list a file made in its destination folder would get.
#pragma once

#include "tools/owner/tree/TreeText.h"

#include <string>

namespace owner::tree {

// Moves part (already holding its time) to destination, replacing what is
// there only when replace. A destination that is there and holds exactly
// the part's bytes counts as placed (the part is removed). False with the
// row's reason ("exists", "move-failed"); a result that cannot be given its
// folder's rights is removed again.
[[nodiscard]] bool PlaceResult(const std::wstring& part, const std::wstring& destination, bool replace, TRow& row);

}  // namespace owner::tree
