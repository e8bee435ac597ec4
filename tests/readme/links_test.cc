// Every relative link of README.md and of the pages under doc/ leads to a file or folder of the
// source tree, and a link to a heading of a Markdown page ("../README.md#the-records-of-out") to
// a heading that page has: moving a section or renaming a file breaks no reader's way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "support/test_paths.h"
#include "tests/readme/markdown.h"

namespace collector::readme {
namespace {

namespace fs = std::filesystem;

bool leaves_the_tree(const std::string& target) {
  return target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 ||
         target.rfind("mailto:", 0) == 0;
}

TEST(ReadmeLinks, EveryRelativeLinkLeadsToAFileOfTheSourceTree) {
  std::vector<fs::path> pages = {fs::path(source_dir()) / "README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(source_dir()) / "doc")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  int checked = 0;
  for (const fs::path& page : pages) {
    const std::vector<std::string> lines = lines_of(read_file(page.string()));
    for (const Link& link : links(lines)) {
      if (leaves_the_tree(link.target)) continue;
      ++checked;
      std::string where = page.lexically_relative(source_dir()).string() + " line " +
                          std::to_string(link.line) + ": " + link.target;
      size_t hash = link.target.find('#');
      std::string file = link.target.substr(0, hash);
      fs::path target = file.empty() ? page : page.parent_path() / file;
      if (!fs::exists(target)) {
        ADD_FAILURE() << where << " leads to no file";
        continue;
      }
      if (hash == std::string::npos || target.extension() != ".md") continue;
      std::vector<std::string> anchors = heading_anchors(lines_of(read_file(target.string())));
      bool named =
          std::find(anchors.begin(), anchors.end(), link.target.substr(hash + 1)) != anchors.end();
      EXPECT_TRUE(named) << where << " names no heading of " << target.filename().string();
    }
  }
  EXPECT_GT(checked, 0) << "no relative link found in README.md and doc/";
}

}  // namespace
}  // namespace collector::readme
