// What the README tests read of a Markdown file: its fenced code blocks, the rows of a table, its
// relative links and the anchors of its headings, in the forms GitHub renders.
#pragma once

#include <string>
#include <vector>

namespace collector::readme {

std::vector<std::string> lines_of(const std::string& text);

// A block between two ``` fences: the word after the opening fence ("sql", "text"), its lines
// joined with "\n", and the line number (from 1) of its opening fence.
struct FencedBlock {
  std::string info;
  std::string text;
  size_t line = 0;
};
std::vector<FencedBlock> fenced_blocks(const std::vector<std::string>& lines);

// The rows of the table whose header row starts with header (the header row and the delimiter
// row left out), each row's cells trimmed, with "\|" read as "|". Empty when there is no such
// table.
std::vector<std::vector<std::string>> table_rows(const std::vector<std::string>& lines,
                                                 const std::string& header);

// The text of a code span: `x` gives x; any other text comes back as it is.
std::string code_text(const std::string& cell);

// A link [text](target) outside code blocks and code spans, with the line it is on.
struct Link {
  std::string target;
  size_t line = 0;
};
std::vector<Link> links(const std::vector<std::string>& lines);

// The anchors GitHub gives the headings of a Markdown file ("## The records of \"out\"" is
// #the-records-of-out).
std::vector<std::string> heading_anchors(const std::vector<std::string>& lines);

}  // namespace collector::readme
