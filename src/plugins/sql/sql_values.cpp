/*
 * Moves values between page JSON and SQLite in both directions. On the way in, bind_numbered walks
 * the statement's parameter slots, turns each slot's name into a number and hands the matching
 * JSON value to bind_one, which picks the SQLite type. On the way out, column_value needs a
 * current row and maps the column's stored type to JSON, passing integers through integer_value.
 */
#include "plugins/sql/sql_values.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <limits>

namespace talvex::sql {
namespace {

constexpr long long kMaxExact = (1LL << 53) - 1;

bool placeholder_number(const char* name, int position, long long& number) {
  if (!name) {  // a bare "?"
    number = position;
    return true;
  }
  // The length limit leaves at most nine digits, so number cannot overflow. Names such as :id or
  // @id fail here, and $0 fails the final check because numbering starts at 1.
  if ((name[0] != '$' && name[0] != '?') || name[1] == '\0' || std::strlen(name) > 10) return false;
  number = 0;
  for (const char* p = name + 1; *p; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    number = number * 10 + (*p - '0');
  }
  return number >= 1;
}

int bind_one(sqlite3_stmt* stmt, int index, const Json& v, std::string& error) {
  switch (v.type()) {
    case Json::value_t::null: return sqlite3_bind_null(stmt, index);
    case Json::value_t::boolean: return sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer: return sqlite3_bind_int64(stmt, index, v.get<long long>());
    case Json::value_t::number_unsigned: {
      const auto u = v.get<unsigned long long>();
      // The first value refused is 2^63, 9223372036854775808; a cast would turn it negative.
      if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        error = "the value " + std::to_string(u) + " is beyond a 64-bit integer";
        return SQLITE_RANGE;
      }
      return sqlite3_bind_int64(stmt, index, static_cast<long long>(u));
    }
    case Json::value_t::number_float: return sqlite3_bind_double(stmt, index, v.get<double>());
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: {
      // Arrays and objects are stored as their JSON text.
      const std::string s = v.dump();
      // SQLITE_TRANSIENT makes SQLite copy the text during the call, since s is gone once this
      // function returns.
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

}  // namespace

bool bind_numbered(sqlite3_stmt* stmt, const Json& values, std::string& error) {
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    long long number = 0;
    if (!placeholder_number(name, i, number)) {
      error = std::string("the placeholder ") + name + " is not numbered; write $1, $2 ...";
      return false;
    }
    if (number > static_cast<long long>(values.size())) {
      error = "no value for $" + std::to_string(number) + " (" + std::to_string(values.size()) + " given)";
      return false;
    }
    // If $2 appears before $1, slot 1 is named $2 and takes values[1], and slot 2 takes values[0].
    // The size check above keeps the index in range.
    const int rc = bind_one(stmt, i, values[static_cast<std::size_t>(number - 1)], error);
    if (rc != SQLITE_OK) {
      if (error.empty()) error = sqlite3_errstr(rc);
      return false;
    }
  }
  return true;
}

Json integer_value(long long v) {
  // 9007199254740991 stays a number, while 9007199254740992 becomes text.
  if (v > kMaxExact || v < -kMaxExact) return Json(std::to_string(v));
  return Json(v);
}

Json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return integer_value(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return Json(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, so the count is that of the UTF-8 form.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return Json(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      const int n = sqlite3_column_bytes(stmt, column);
      // A blob becomes an array of numbers from 0 to 255, and an empty blob an empty array. An
      // array stored through bind_one comes back as JSON text instead.
      Json bytes = Json::array();
      for (int i = 0; i < n; ++i) bytes.push_back(p[i]);
      return bytes;
    }
    default: return nullptr;
  }
}

}  // namespace talvex::sql
