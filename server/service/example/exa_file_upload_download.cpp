#include "service/example/exa_file_upload_download.h"

#include <mutex>
#include <set>

#include "global/db.h"
#include "utils/orm/associations.h"
#include "utils/upload/upload.h"

namespace kvz::example {

using model::example::ExaFileChunk;

namespace {

Result<orm::DB> Db() {
  orm::DB db = global::KVZ_DB();
  if (!db) return Error("db no init");
  return db;
}

}  // namespace

std::string FileTag(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

Result<ExaFileUploadAndDownload> FileUploadAndDownloadService::UploadFile(const upload::FileHeader& file,
                                                                          const std::string& no_save) const {
  auto stored = upload::NewOss().UploadFile(file);
  if (!stored.ok()) return stored.error();
  ExaFileUploadAndDownload f;
  f.Url = stored->url;
  f.Key = stored->key;
  f.Name = file.Filename;
  f.Tag = FileTag(file.Filename);
  if (no_save == "0") {
    auto db = Db();
    if (!db.ok()) return db.error();
    ExaFileUploadAndDownload copy = f;
    if (auto st = db->Create(copy); !st.ok()) return st.error();
  }
  return f;
}

Result<FileRecordPage> FileUploadAndDownloadService::GetFileRecordInfoList(const request::PageInfo& info) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  auto q = db->Model<ExaFileUploadAndDownload>();
  if (!info.Keyword.empty()) q.Where("name LIKE ?", "%" + info.Keyword + "%");
  FileRecordPage page;
  auto n = q.Count();
  if (!n.ok()) return n.error();
  page.total = *n;
  // A size of 0 reads no rows, a negative size sets no limit, and a skip
  // that is not positive skips nothing.
  if (info.PageSize == 0) return page;
  int64_t offset = static_cast<int64_t>(info.PageSize) * (static_cast<int64_t>(info.Page) - 1);
  q.Order("updated_at desc").Order("id desc");
  if (info.PageSize > 0) q.Limit(info.PageSize);
  if (offset > 0 && info.PageSize > 0) q.Offset(offset);
  if (auto st = q.Find(page.list); !st.ok()) return st.error();
  return page;
}

Status FileUploadAndDownloadService::EditFileName(const ExaFileUploadAndDownload& file) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  ExaFileUploadAndDownload found;
  if (auto st = db->Model<ExaFileUploadAndDownload>().Where("id = ?", file.Model.ID).First(found); !st.ok()) return st;
  auto n = db->Model<ExaFileUploadAndDownload>()
               .Where("id = ?", found.Model.ID)
               .UpdateColumns({{"name", file.Name}, {"updated_at", Time::Now()}});
  return n.ok() ? Ok() : Status(n.error());
}

Result<ExaFileUploadAndDownload> FileUploadAndDownloadService::FindFile(uint64_t id) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  ExaFileUploadAndDownload f;
  if (auto st = db->Model<ExaFileUploadAndDownload>().Where("id = ?", id).First(f); !st.ok()) return st.error();
  return f;
}

Status FileUploadAndDownloadService::DeleteFile(const ExaFileUploadAndDownload& file) const {
  auto found = FindFile(file.Model.ID);
  if (!found.ok()) return found.error();
  if (auto st = upload::NewOss().DeleteFile(found->Key); !st.ok()) return Error("文件删除失败", st.error());
  auto db = Db();
  if (!db.ok()) return db.error();
  auto n = db->Model<ExaFileUploadAndDownload>().Unscoped().Where("id = ?", file.Model.ID).Delete();
  return n.ok() ? Ok() : Status(n.error());
}

Result<ExaFile> FileUploadAndDownloadService::FindOrCreateFile(const std::string& file_md5, const std::string& file_name,
                                                               int64_t chunk_total) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  ExaFile finished;
  auto st = db->Model<ExaFile>().Where("file_md5 = ? AND is_finish = ?", file_md5, true).First(finished);
  // A failed lookup is a failure, not a sign that the content exists.
  if (!st.ok() && !orm::IsNotFound(st.error())) return st.error();
  if (st.ok()) {
    // The content is stored already: a new finished record points at it.
    ExaFile f;
    f.FileName = file_name;
    f.FileMd5 = file_md5;
    f.ChunkTotal = chunk_total;
    f.IsFinish = true;
    f.FilePath = finished.FilePath;
    auto c = db->Create(f);
    if (!c.ok()) return c.error();
    return f;
  }
  // The first chunks of one file often arrive in parallel: the lookup and
  // the insert of its record run under one lock so that they share a
  // single record.
  static std::mutex create_mu;
  std::lock_guard<std::mutex> lock(create_mu);
  auto q = db->Model<ExaFile>().Where("file_md5 = ? AND file_name = ?", file_md5, file_name);
  if (chunk_total != 0) q.Where("chunk_total = ?", chunk_total);
  std::vector<ExaFile> found(1);
  st = q.First(found[0]);
  if (st.ok()) {
    if (auto p = orm::PreloadHasMany(*db, found, &ExaFile::ExaFileChunk, "id", "exa_file_id"); !p.ok()) return p.error();
    return found[0];
  }
  if (!orm::IsNotFound(st.error())) return st.error();
  ExaFile f;
  f.FileName = file_name;
  f.FileMd5 = file_md5;
  f.ChunkTotal = chunk_total;
  if (auto c = db->Create(f); !c.ok()) return c.error();
  return f;
}

Status FileUploadAndDownloadService::CreateFileChunk(uint64_t file_id, const std::string& chunk_path,
                                                     int64_t chunk_number) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  ExaFileChunk c;
  c.ExaFileID = file_id;
  c.FileChunkPath = chunk_path;
  c.FileChunkNumber = chunk_number;
  return db->Create(c);
}

Status FileUploadAndDownloadService::DeleteFileChunk(const std::string& file_md5, const std::string& file_path) const {
  auto db = Db();
  if (!db.ok()) return db.error();
  ExaFile f;
  if (auto st = db->Model<ExaFile>().Where("file_md5 = ? ", file_md5).First(f); !st.ok()) return st;
  auto u = db->Model<ExaFile>()
               .Where("id = ?", f.Model.ID)
               .UpdateColumns({{"is_finish", true}, {"file_path", file_path}, {"updated_at", Time::Now()}});
  if (!u.ok()) return u.error();
  auto d = db->Model<ExaFileChunk>().Unscoped().Where("exa_file_id = ?", f.Model.ID).Delete();
  return d.ok() ? Ok() : Status(d.error());
}

// Records point at their own bytes: a merge never replaces a file that a
// finished record of other content points at, and never a merged file that
// is already there (it may be another upload's, finished or not); such a
// merge goes to the digest's own folder instead. The upload must have every
// chunk its record expects, stored and recorded (a chunk row of that number
// and path): an unfinished record of this digest and name, or, when none is
// left, any record of them. The merged bytes must then match the digest.
utils::PathResult FileUploadAndDownloadService::MergeFile(const std::string& file_md5,
                                                          const std::string& file_name) const {
  const std::string shared_path = "./fileDir/" + file_name;
  // Names that are no single path component are refused by the merge itself.
  if (!utils::ValidChunkName(file_name) || !utils::ValidChunkName(file_md5))
    return utils::MakeOwnFile(file_name, file_md5, 0, false);
  auto db = Db();
  if (!db.ok()) return {shared_path, db.error()};
  std::vector<ExaFile> records;
  if (auto st = db->Model<ExaFile>().Where("file_md5 = ? AND file_name = ?", file_md5, file_name).Order("id").Find(records);
      !st.ok())
    return {shared_path, st};
  if (records.empty()) return {shared_path, Error("no upload record of " + file_name)};
  bool any_open = false;
  for (const auto& r : records) any_open = any_open || !r.IsFinish;
  int64_t need = -1;
  std::vector<uint64_t> ids;
  for (const auto& r : records) {
    if (any_open && r.IsFinish) continue;
    ids.push_back(r.Model.ID);
    int64_t total = r.ChunkTotal < 0 ? 0 : r.ChunkTotal;
    if (need < 0 || total < need) need = total;
  }
  // Chunks 0..need-1 as the chunk rows of those records name them. A total
  // of 0 (none given) leaves the count to the store and the digest.
  if (need > 0) {
    std::vector<ExaFileChunk> rows;
    if (auto st = db->Model<ExaFileChunk>().Where("exa_file_id IN ?", ids).Find(rows); !st.ok())
      return {shared_path, st};
    const std::string dir = "./breakpointDir/" + file_md5 + "/" + file_name + "_";
    std::set<int64_t> recorded;
    for (const auto& c : rows)
      if (c.FileChunkNumber >= 0 && c.FileChunkNumber < need && c.FileChunkPath == dir + std::to_string(c.FileChunkNumber))
        recorded.insert(c.FileChunkNumber);
    if (static_cast<int64_t>(recorded.size()) < need) {
      int64_t missing = 0;
      while (recorded.count(missing)) ++missing;
      return {shared_path, Error("缺少分片记录: " + file_name + "_" + std::to_string(missing))};
    }
  }
  auto claimed = db->Model<ExaFile>()
                     .Unscoped()
                     .Where("file_path = ? AND is_finish = ? AND file_md5 <> ?", shared_path, true, file_md5)
                     .Count();
  if (!claimed.ok()) return {shared_path, claimed.error()};
  return utils::MakeOwnFile(file_name, file_md5, static_cast<uint64_t>(need), *claimed > 0);
}

}  // namespace kvz::example
