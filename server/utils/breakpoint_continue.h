#pragma once
// The chunk store of resumable uploads.
//
// Chunk n of the file f uploaded with digest d lives in
// "./breakpointDir/<d>/<f>_<n>"; the merged file is "./fileDir/<f>".
// Relative to the working directory (the workspace).
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz::utils {

// A path with the outcome of the operation that made it; the path is set
// also on most failures, as callers answer it either way.
struct PathResult {
  std::string path;
  Status status;
  bool ok() const { return status.ok(); }
};

// A file name or digest usable as one path component of the chunk store:
// not empty, not "." or "..", without "..", "/" or NUL.
bool ValidChunkName(std::string_view name);

// Stores one chunk (0666); the chunk total is not used. The chunk is
// written under a temporary name and renamed into place once complete, so
// a write that fails leaves no chunk file (and an earlier copy of the chunk
// as it was). A file name or digest that is not a valid component answers
// "文件名或路径不合法" and creates nothing.
PathResult BreakPointContinue(std::string_view content, const std::string& file_name, int64_t chunk_number,
                              int64_t chunk_total, const std::string& file_md5);

// Merges the file's chunks 0..n into "./fileDir/<f>" (0644). Only entries
// named "<f>_<number>" count, and every number from 0 to the highest must
// be there and readable; the merge is written to a temporary file and
// renamed into place, so an existing file is replaced whole, never appended
// to or left half-written. The chunks stay. The path is returned also on
// failure.
PathResult MakeFile(const std::string& file_name, const std::string& file_md5);

// Merges as MakeFile does, but never over bytes that may belong to another
// upload: the target is "./fileDir/<f>" only while no file of that name
// exists and name_claimed is false (the caller knows of a record of other
// content that points there); otherwise "./fileDir/<d>/<f>", a place that
// only merges of the same digest and name write to, replaced whole.
// With chunks > 0 exactly chunks 0..chunks-1 are merged and each must be
// stored ("缺少分片: <f>_<n>" otherwise); with 0, as many as are stored in
// a row from 0. The merged bytes must have the MD5 file_md5 (lower-case
// hexadecimal, as MD5V writes it); otherwise nothing is placed. A failure
// answers "./fileDir/<f>" and leaves no merged file.
PathResult MakeOwnFile(const std::string& file_name, const std::string& file_md5, uint64_t chunks,
                       bool name_claimed);

// Removes the digest's chunk directory with everything in it.
Status RemoveChunk(const std::string& file_md5);

}  // namespace kvz::utils
