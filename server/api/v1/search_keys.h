#pragma once
// The search keys of the list routes: the request keys that filter, order
// or page each list, as its service reads them. The list requests embed
// whole records, whose other keys are read and ignored; the API
// description offers only these.
#include "core/typed/route.h"
#include "service/system/sys_api.h"

namespace kvz::v1 {

// Lists that are only paged.
inline const typed::Keys kPagedKeys = {"page", "pageSize"};
// The upload list also matches the file name with the keyword.
inline const typed::Keys kFileListKeys = {"page", "pageSize", "keyword"};
inline const typed::Keys kApiListKeys = {"path", "description", "apiGroup", "method",
                                         "page", "pageSize",    "orderKey", "desc"};
inline const typed::Keys kDictionaryListKeys = {"name", "type", "status", "desc", "page", "pageSize"};
inline const typed::Keys kDictionaryDetailListKeys = {"label", "value", "status", "sysDictionaryID", "page", "pageSize"};
// The API list orders by one of the service's keys, or by group when empty.
inline constexpr char kOrderKey[] = "OrderKey";
using ApiOrderKey = typed::OneOf<kOrderKey, &kvz::system::ApiOrderKeys>;
inline const typed::Keys kOperationRecordListKeys = {"method", "path", "status", "page", "pageSize"};

}  // namespace kvz::v1
