// The README's table of the records of "out" against the catalogue the collector writes them
// from (src/text/records.h): one row per record, its tag and as many fields as the format.
//
// A record of the catalogue is a format constant whose text ends with a line feed (the others are
// values and words that records carry). Its tag is the head the reader dispatches on
// (outfile::heads::head_of) less a closing ";" or tab: "upload", "conso|", "method 3",
// "Activetask". Its fields are the text after that head, split at each ";": a conversion that
// writes several fields at once ("%s" of an identity) counts as one, an empty field (";;", a
// closing ";") counts too, and a "|" splits nothing.
//
// The table is the one whose header row starts with "| Tag | Fields after the tag |". A row
// gives the tag in its first cell and the fields in its second, both as code spans; its fields
// are split at each ";" outside braces, so that a group written by one conversion is shown as
// "{IDENTITY;OUTBYTES;CPU}". A "|" outside braces must stand where the format writes one itself
// ("APP|FRIENDLY" for "%s|%s"), and nowhere else. The four "run" records share their tag and
// differ in their fields, so a row stands for the record of its tag with as many fields.
#include <gtest/gtest.h>

#include <cinttypes>
#include <string>
#include <vector>

#include "outfile/record_heads.h"
#include "sandbox/file_text.h"
#include "support/test_paths.h"
#include "tests/readme/markdown.h"

namespace collector::readme {
namespace {

struct CatalogueRecord {
  std::string name;  // kUpload
  std::string tag;
  std::vector<std::string> fields;
};

struct TableRow {
  std::string tag;
  std::vector<std::string> fields;
  bool matched = false;
};

// Splits at each ";" outside braces, braces kept.
std::vector<std::string> split_fields(const std::string& text) {
  std::vector<std::string> fields(1);
  int depth = 0;
  for (char c : text) {
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (c == ';' && depth == 0) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The text of the C string literals that follow "=" in source, up to the ";" that ends the
// declaration, with PRId64 read as the macro's own text: the constant as the compiler sees it.
std::string literal_text(const std::string& source, size_t at) {
  std::string text;
  while (at < source.size() && source[at] != ';') {
    if (source[at] == '"') {
      for (++at; at < source.size() && source[at] != '"'; ++at) {
        if (source[at] != '\\') {
          text += source[at];
          continue;
        }
        char escaped = source[++at];
        text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      }
      ++at;
    } else if (source.compare(at, 6, "PRId64") == 0) {
      text += PRId64;
      at += 6;
    } else {
      ++at;
    }
  }
  return text;
}

std::vector<CatalogueRecord> catalogue_records() {
  const std::string source = read_file(source_dir() + "/src/text/records.h");
  const std::string declaration = "constexpr const char* ";
  std::vector<CatalogueRecord> records;
  for (size_t at = source.find(declaration); at != std::string::npos;
       at = source.find(declaration, at + 1)) {
    size_t name_start = at + declaration.size();
    size_t equals = source.find(" = ", name_start);
    std::string format = literal_text(source, equals + 3);
    if (format.empty() || format.back() != '\n') continue;
    format.pop_back();
    std::string_view head = outfile::heads::head_of(format);
    CatalogueRecord record;
    record.name = source.substr(name_start, equals - name_start);
    record.tag = std::string(head);
    if (!record.tag.empty() && (record.tag.back() == ';' || record.tag.back() == '\t')) {
      record.tag.pop_back();
    }
    record.fields = split_fields(format.substr(format.find(head) + head.size()));
    records.push_back(record);
  }
  return records;
}

std::vector<TableRow> readme_rows() {
  std::vector<TableRow> rows;
  for (const std::vector<std::string>& cells : table_rows(
           lines_of(read_file(source_dir() + "/README.md")), "| Tag | Fields after the tag |")) {
    if (cells.size() < 2) continue;
    rows.push_back(TableRow{code_text(cells[0]), split_fields(code_text(cells[1]))});
  }
  return rows;
}

bool braced(const std::string& field) { return !field.empty() && field.front() == '{'; }

std::string joined(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : ";") + field;
  return text;
}

TEST(ReadmeRecordsTable, ListsEachRecordOfTheCatalogueOnceWithTheFieldsOfItsFormat) {
  const std::vector<CatalogueRecord> records = catalogue_records();
  std::vector<TableRow> rows = readme_rows();
  ASSERT_FALSE(records.empty()) << "no record format read from src/text/records.h";
  ASSERT_FALSE(rows.empty()) << "no table headed \"| Tag | Fields after the tag |\" in README.md";

  for (const CatalogueRecord& record : records) {
    std::vector<TableRow*> same_tag;
    TableRow* row = nullptr;
    for (TableRow& candidate : rows) {
      if (candidate.tag != record.tag) continue;
      same_tag.push_back(&candidate);
      if (candidate.fields.size() != record.fields.size()) continue;
      if (row != nullptr) {
        ADD_FAILURE() << record.name << ": two rows of tag \"" << record.tag << "\" list "
                      << record.fields.size() << " fields";
      }
      row = &candidate;
    }
    if (row == nullptr) {
      std::string listed = same_tag.empty() ? "none" : "";
      for (const TableRow* other : same_tag) {
        listed += (listed.empty() ? "\"" : " \"") + joined(other->fields) + "\"";
      }
      ADD_FAILURE() << record.name << ": no row of tag \"" << record.tag << "\" lists "
                    << record.fields.size() << " fields, as its format \"" << joined(record.fields)
                    << "\" has; the table's rows of that tag: " << listed;
      continue;
    }
    row->matched = true;
    for (size_t i = 0; i < record.fields.size(); ++i) {
      if (braced(row->fields[i])) continue;
      bool row_bar = row->fields[i].find('|') != std::string::npos;
      bool format_bar = record.fields[i].find('|') != std::string::npos;
      EXPECT_EQ(row_bar, format_bar)
          << record.name << ": field " << i + 1 << " is \"" << row->fields[i]
          << "\" in the table and \"" << record.fields[i] << "\" in the format";
    }
  }
  for (const TableRow& row : rows) {
    EXPECT_TRUE(row.matched) << "the row of tag \"" << row.tag << "\" with the fields \""
                             << joined(row.fields) << "\" is no record of src/text/records.h";
  }
}

}  // namespace
}  // namespace collector::readme
