/*
 * Reads Markdown line by line with plain string searches. lines_of cuts a text into lines, and the
 * other readers each scan such a vector in one pass of their own, sharing no state. Only a line
 * that begins with ``` at its first column counts as a fence: fenced_blocks collects what stands
 * between two of them, while links and heading_anchors skip it.
 */
#include "tests/readme/markdown.h"

#include <cctype>

namespace collector::readme {

namespace {

bool is_fence(const std::string& line) { return line.rfind("```", 0) == 0; }

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The cells of a table row "| a | b |": split at each "|" that no backslash escapes.
std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  std::string body = trimmed(row);
  if (!body.empty() && body.front() == '|') body.erase(0, 1);
  // An unescaped closing "|" goes first, or the push after the loop would add an empty cell: "a |
  // b |" gives "a" and "b".
  if (!body.empty() && body.back() == '|' && (body.size() < 2 || body[body.size() - 2] != '\\')) {
    body.pop_back();
  }
  for (size_t i = 0; i < body.size(); ++i) {
    // Tested before the bare "|", so that "x\|y" stays one cell, "x|y".
    if (body[i] == '\\' && i + 1 < body.size() && body[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (body[i] == '|') {
      cells.push_back(trimmed(cell));
      cell.clear();
    } else {
      cell += body[i];
    }
  }
  cells.push_back(trimmed(cell));
  return cells;
}

// The line without its code spans, so that no text inside them reads as a link.
std::string without_code_spans(const std::string& line) {
  std::string text;
  // Starts afresh on each call, so a span left open ends with its line.
  bool in_span = false;
  for (char c : line) {
    if (c == '`') {
      in_span = !in_span;
    } else if (!in_span) {
      text += c;
    }
  }
  return text;
}

}  // namespace

// A final line feed adds no empty line, but empty lines inside stay: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<FencedBlock> fenced_blocks(const std::vector<std::string>& lines) {
  std::vector<FencedBlock> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!is_fence(lines[i])) continue;
    FencedBlock block;
    block.info = trimmed(lines[i].substr(3));
    block.line = i + 1;
    std::vector<std::string> body;
    // Leaves i on the closing fence, which the outer ++i then steps over; otherwise it would open
    // a new block. A block without a closing fence runs to the last line.
    for (++i; i < lines.size() && !is_fence(lines[i]); ++i) body.push_back(lines[i]);
    for (size_t k = 0; k < body.size(); ++k) {
      if (k > 0) block.text += '\n';
      block.text += body[k];
    }
    blocks.push_back(block);
  }
  return blocks;
}

std::vector<std::vector<std::string>> table_rows(const std::vector<std::string>& lines,
                                                 const std::string& header) {
  std::vector<std::vector<std::string>> rows;
  // With no such header i stops at lines.size(), and the += 2 below keeps it past the end, so no
  // row is read.
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind(header, 0) != 0) ++i;
  // The header row, then the delimiter row "|---|---|".
  for (i += 2; i < lines.size() && trimmed(lines[i]).rfind('|', 0) == 0; ++i) {
    rows.push_back(cells_of(lines[i]));
  }
  return rows;
}

std::string code_text(const std::string& cell) {
  // The size test keeps a lone "`" from counting as both ends.
  if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
    return cell.substr(1, cell.size() - 2);
  }
  return cell;
}

std::vector<Link> links(const std::vector<std::string>& lines) {
  std::vector<Link> found;
  bool in_block = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_fence(lines[i])) in_block = !in_block;
    // The closing fence has already cleared in_block, so it needs the second test to be skipped.
    if (in_block || is_fence(lines[i])) continue;
    std::string text = without_code_spans(lines[i]);
    // "](" closes a link's text and opens its target, which ends at the first blank or ")".
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      size_t start = at + 2;
      size_t end = text.find_first_of(" )", start);
      if (end == std::string::npos || end == start) continue;
      found.push_back(Link{text.substr(start, end - start), i + 1});
    }
  }
  return found;
}

std::vector<std::string> heading_anchors(const std::vector<std::string>& lines) {
  std::vector<std::string> anchors;
  bool in_block = false;
  for (const std::string& line : lines) {
    if (is_fence(line)) in_block = !in_block;
    if (in_block || line.rfind('#', 0) != 0) continue;
    // Trimmed first, or the blank after the "#" signs would become a leading "-".
    std::string title = trimmed(line.substr(line.find_first_not_of('#')));
    // GitHub keeps letters, digits, "-" and "_", turns each blank into "-" and drops the rest.
    std::string anchor;
    // Unsigned, because std::isalnum is undefined for negative values other than EOF. "A & B"
    // gives "a--b": the "&" goes, both blanks stay.
    for (unsigned char c : title) {
      if (std::isalnum(c) || c == '-' || c == '_') {
        anchor += static_cast<char>(std::tolower(c));
      } else if (c == ' ') {
        anchor += '-';
      }
    }
    anchors.push_back(anchor);
  }
  return anchors;
}

}  // namespace collector::readme
