#pragma once
// Between page JSON and SQLite values: binding numbered placeholders and
// reading typed columns.
#include <string>

#include "core/json.h"

struct sqlite3_stmt;

namespace talvex::sql {

// Binds `values` to the statement's placeholders by number: "$N" (and "?N")
// takes values[N-1] wherever it stands. SQLite numbers "$N" names in order of
// first appearance, so binding by position would swap values. False with a
// reason for a placeholder that is not numbered or has no value.
bool bind_numbered(sqlite3_stmt* stmt, const Json& values, std::string& error);

// One column of the current row with SQLite's own type. Integers beyond
// JavaScript's exact range (±(2^53 - 1)) come back as their decimal text, so
// the page never receives a silently rounded number.
Json column_value(sqlite3_stmt* stmt, int column);

// The same rule for a bare 64-bit integer (last insert id).
Json integer_value(long long v);

}  // namespace talvex::sql
