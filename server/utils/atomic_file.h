#pragma once
// Replacing a file's content so that a reader sees either the old or the
// new bytes, never a mix, and a crash never leaves a half-written file.
#include <string>
#include <string_view>
#include <sys/types.h>

#include "utils/error.h"

namespace kvz::utils {

// Writes data to a temporary file in the target's directory (named "." +
// the target's name + ".tmp-" + six characters, readable by its owner only
// while it is written), flushes it to disk and renames it over the target.
// - An existing target keeps its owner and mode; a new one gets new_mode.
// - A symbolic link is followed: its final target is replaced, the link stays.
// - Where the rename cannot be done (a file bind-mounted into place, a
//   directory the process may not write), the file is rewritten in place.
// Errors read like "open config.yaml: permission denied".
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t new_mode = 0600);

// Removes the temporary files that WriteFileAtomic of this path left behind
// when it was killed midway (beside the file a symbolic link ends at); a
// file that a live writer still holds is left alone. Answers how many were
// removed.
int RemoveStaleTemporaries(const std::string& path);

// The path a chain of symbolic links ends at (the path itself when it is no
// link). The end need not exist.
std::string ResolveSymlinks(const std::string& path);

}  // namespace kvz::utils
