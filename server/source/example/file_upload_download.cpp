// "exa_file_upload_and_downloads": two example entries of the file library.
#include "model/example/records.h"
#include "source/system/common.h"

namespace kvz::source {

namespace {

using model::example::ExaFileUploadAndDownload;

// The seed for "exa_file_upload_and_downloads": it migrates the table, inserts two example entries
// in one transaction and checks for the second one to tell whether seeding already ran.
class InitExaFile final : public SubInitializer {
 public:
  std::string InitializerName() const override { return "exa_file_upload_and_downloads"; }

  Result<InitContext> MigrateTable(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    auto st = db->AutoMigrate<ExaFileUploadAndDownload>();
    if (!st.ok()) return st.error();
    return ctx;
  }

  bool TableCreated(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    // False without a handle or when the catalogue query fails.
    return db && TablesExist<ExaFileUploadAndDownload>(*db);
  }

  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    std::vector<ExaFileUploadAndDownload> rows(2);
    rows[0].Name = "10.png";
    rows[0].Url = "https://www.gravatar.com/avatar/?d=identicon&s=200";
    rows[0].Tag = "png";
    rows[0].Key = "158787308910.png";
    rows[1].Name = "logo.png";
    rows[1].Url = "https://www.gravatar.com/avatar/?d=retro&s=200";
    rows[1].Tag = "png";
    rows[1].Key = "1587973709logo.png";
    auto st = CreateAll(*db, rows);
    // The wrap puts the seed's name before the message and keeps the database cause after it.
    if (!st.ok()) return Wrap(InitializerName() + "表数据初始化失败!", st.error());
    return ctx;
  }

  // Only the "logo.png" row is probed, by name and key. Because CreateAll is all-or-none, finding
  // it stands for both rows. The "key" column goes through the dialect's quoting because it is a
  // reserved word in some SQL dialects. Present counts a query error as found.
  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    ExaFileUploadAndDownload f;
    return Present(db->Model<ExaFileUploadAndDownload>()
                       .Where("name = ? AND " + db->dialect().Quote("key") + " = ?", "logo.png", "1587973709logo.png")
                       .First(f));
  }
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitExaFile() { return std::make_shared<InitExaFile>(); }

}  // namespace kvz::source
