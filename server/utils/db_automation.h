#pragma once
// Pruning old rows of a table.
#include <string>

#include "utils/error.h"

namespace kvz::orm {
class DB;
}

namespace kvz::utils {

// Deletes for good (soft delete or not) every row of the table whose column
// holds a time earlier than now minus the interval (a standard duration
// text, no day suffix). The table and the column come from the
// configuration: both must exist, and they enter the statement only as
// quoted identifiers. The statement is logged.
Status ClearTable(const orm::DB& db, const std::string& table_name, const std::string& compare_field,
                  const std::string& interval);

}  // namespace kvz::utils
