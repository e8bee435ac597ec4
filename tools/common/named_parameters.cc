#include "tools/common/named_parameters.h"

namespace collector {

namespace {

bool starts_name(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool in_name(char c) { return starts_name(c) || (c >= '0' && c <= '9'); }

// Where the quoted text that opens at sql[start] ends (one past its closing quote, or the end).
size_t past_quoted(std::string_view sql, size_t start) {
  const char quote = sql[start];
  size_t i = start + 1;
  while (i < sql.size()) {
    if (sql[i] == '\\' && quote != '`') {
      i += 2;
    } else if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;  // a doubled quote stands for itself
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return sql.size();
}

// Where the comment that opens at sql[start] ends, or start when none opens there.
size_t past_comment(std::string_view sql, size_t start) {
  std::string_view rest = sql.substr(start);
  // MariaDB takes "--" as a comment only when a space or control character follows.
  const bool line = rest[0] == '#' || (rest.size() > 2 && rest.substr(0, 2) == "--" &&
                                       static_cast<unsigned char>(rest[2]) <= ' ');
  if (line) {
    size_t end = sql.find('\n', start);
    return end == std::string_view::npos ? sql.size() : end + 1;
  }
  if (rest.substr(0, 2) == "/*") {
    size_t end = sql.find("*/", start + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
  }
  return start;
}

}  // namespace

PositionalSql positional_sql(std::string_view sql) {
  PositionalSql result;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    size_t next = i + 1;
    if (c == '\'' || c == '"' || c == '`') {
      next = past_quoted(sql, i);
    } else if (size_t end = past_comment(sql, i); end != i) {
      next = end;
    } else if (c == ':' && i + 1 < sql.size() && starts_name(sql[i + 1])) {
      next = i + 2;
      while (next < sql.size() && in_name(sql[next])) ++next;
      result.names.emplace_back(sql.substr(i, next - i));
      result.sql += '?';
      i = next;
      continue;
    }
    result.sql.append(sql.substr(i, next - i));
    i = next;
  }
  return result;
}

}  // namespace collector
