#include "store/client_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace collector {
namespace {

struct BoincDirCase {
  std::string working_dir;
  std::string boinc_dir;
};

TEST(DeriveBoincDir, CutsTwoLevels) {
  const BoincDirCase cases[] = {
      {"/var/lib/boinc/slots/0", "/var/lib/boinc"},
      {"C:\\ProgramData\\BOINC\\slots\\3", "C:/ProgramData/BOINC"},
      {"C:\\slot", "C:"},
      {"noslash", "noslash"},
      {"", ""},
      {"/slot", ""},
      {"/var/lib/boinc/slots/0/", "/var/lib/boinc/slots"},
      {"D:/mixed\\boinc/slots\\12", "D:/mixed/boinc"},
  };
  for (const BoincDirCase& c : cases) {
    EXPECT_EQ(derive_boinc_dir(c.working_dir), c.boinc_dir) << c.working_dir;
  }
}

TEST(DeriveBoincDir, FromTheWorkingDirectory) {
  TempDir dir;
  std::filesystem::create_directories("data/slots/4");
  ASSERT_EQ(chdir("data/slots/4"), 0);
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(derive_boinc_dir_from_cwd(), std::string(real) + "/data");
  free(real);
}

struct ProjectDirCase {
  std::string url;
  std::string directory;
};

// The directory names are those the client itself makes (escape_project_url): the scheme and
// "://" go, every character but letters, digits, ".", "-" and "_" becomes "_", and one final
// "_" is dropped (a final "." stays).
TEST(ProjectDirectory, NamesTheClientsOwnFolder) {
  const ProjectDirCase cases[] = {
      {"http://host/path/", "/var/lib/boinc/projects/host_path"},
      {"https://project.example.org/", "/var/lib/boinc/projects/project.example.org"},
      {"http://host:8080/path/", "/var/lib/boinc/projects/host_8080_path"},
      {"http://host/path", "/var/lib/boinc/projects/host_path"},
      {"https://x/y/z/", "/var/lib/boinc/projects/x_y_z"},
      {"http://h/p_/", "/var/lib/boinc/projects/h_p_"},
      {"http://boinc.example.org./", "/var/lib/boinc/projects/boinc.example.org."},
      {"http://host/a.", "/var/lib/boinc/projects/host_a."},
      {"", ""},
      {"http://", ""},
      {"http:///", ""},
  };
  for (const ProjectDirCase& c : cases) {
    EXPECT_EQ(project_directory("/var/lib/boinc", c.url), c.directory) << c.url;
  }
}

TEST(ProjectDirectory, JoinsTheDataDirectoryUnchanged) {
  EXPECT_EQ(project_directory("C:/ProgramData/BOINC", "http://host/path/"),
            "C:/ProgramData/BOINC/projects/host_path");
  EXPECT_EQ(project_directory("/data/", "http://host/"), "/data//projects/host");
}

TEST(PruneFileTable, EmptyTableStaysEmpty) {
  TrackingState tables;
  tables.Erase_list = {"left over"};
  prune_file_table(tables);
  EXPECT_TRUE(tables.File.empty());
  EXPECT_TRUE(tables.Erase_list.empty());
}

TEST(PruneFileTable, AllPresentKeepsEveryEntry) {
  TempDir dir;
  write_file(dir.file("in_a"), "aaaa");
  write_file(dir.file("in_b"), "");
  TrackingState tables;
  tables.File[dir.file("in_a")] = 4.0;
  tables.File[dir.file("in_b")] = 0.0;
  RealTable before = tables.File;
  prune_file_table(tables);
  EXPECT_EQ(tables.File, before);
  EXPECT_TRUE(tables.Erase_list.empty());
}

TEST(PruneFileTable, VanishedFilesAreDropped) {
  TempDir dir;
  write_file(dir.file("kept"), "k");
  write_file(dir.file("plain"), "p");
  TrackingState tables;
  tables.File[dir.file("kept")] = 1.0;
  tables.File[dir.file("gone")] = 2.0;
  tables.File[dir.file("plain/under_a_file")] = 3.0;
  tables.File[dir.file("also_gone")] = 4.0;
  tables.Erase_list = {"left over"};
  prune_file_table(tables);
  EXPECT_EQ(tables.File, (RealTable{{dir.file("kept"), 1.0}}));
  EXPECT_EQ(tables.Erase_list,
            (TextList{dir.file("also_gone"), dir.file("gone"), dir.file("plain/under_a_file")}));
}

}  // namespace
}  // namespace collector
