#pragma once
// Moving files, trimming a record's texts, existence tests, and the small
// file-system helpers the chunk store and the archives share.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <type_traits>

#include "utils/error.h"
#include "utils/record/record.h"

namespace kvz::utils {

// Moves src to dst by one rename (an existing file there is replaced; a
// move across file systems fails). An empty dst does nothing. A missing
// directory of dst is created with its parents (0755).
Status FileMove(const std::string& src, const std::string& dst);

// True when the path names an existing entry that is not a directory (a
// symbolic link counts as itself); false for a directory or a missing path;
// true when looking fails for another reason.
bool FileExist(const std::string& path);

// The text without leading and trailing white space (Unicode spaces too).
std::string TrimSpaceText(std::string_view s);

// Trims every text field directly in the record (nested records, lists and
// optional members stay as they are); anything but a described record is
// left alone.
template <class T>
void TrimSpace(T& obj) {
  if constexpr (record::is_record_v<T>) {
    record::ForEach(obj, [](const auto&, auto& m) {
      using M = std::remove_cvref_t<decltype(m)>;
      if constexpr (std::is_same_v<M, std::string>) m = TrimSpaceText(m);
    });
  }
}

// mkdir -p with a mode (before the file-creation mask); an existing
// directory is fine, anything else in the way is an error.
Status MkdirAll(const std::string& path, mode_t mode);

// The reason text of an errno value, and "<op> <path>: <reason>".
std::string ErrnoText(int err);
Error SysError(std::string_view op, std::string_view path, int err);

// Reads the file in pieces, handing each to `piece`. Errors read
// "open <shown>: <reason>" / "read <shown>: <reason>", where `shown` is the
// path as the caller names it (the path itself when empty).
Status ReadChunks(const std::string& path, const std::function<void(const char*, size_t)>& piece,
                  std::string_view shown = {});

// The whole content of a file, with the errors of ReadChunks.
Result<std::string> ReadWholeFile(const std::string& path, std::string_view shown = {});

// The directory part of a slash-separated path ("." when there is none,
// "/" for a file in the root) and the last element.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace kvz::utils
