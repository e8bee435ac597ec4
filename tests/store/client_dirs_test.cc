/*
 * Checks how folder paths are worked out from a working directory or a project URL, and how a
 * table of file sizes loses the entries whose files are gone. Most path cases are pure text, kept
 * as tables of input and expected result, and a failed check prints its input. The pruning tests
 * and one path test go through SystemDisk instead, inside a TempDir wherever they create files.
 */
#include "store/client_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/system_disk.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

struct BoincDirCase {
  std::string working_dir;
  std::string boinc_dir;
};

// The result is as if backslashes became forward slashes and the text from the last slash on was
// then cut twice. A cut that finds no slash changes nothing, so "C:\slot" ends as "C:" and
// "noslash" comes back whole. A final slash counts as a level: "/var/lib/boinc/slots/0/" loses
// only the empty end and "0".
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
  std::filesystem::current_path("data/slots/4");
  // On Windows the working directory comes with backslashes, and the folder with forward ones.
  const std::string real = std::filesystem::canonical(dir.path()).generic_string();
  SystemDisk disk;
  // The expected path went through canonical() because the system may report the working folder
  // with symbolic links resolved.
  EXPECT_EQ(derive_boinc_dir(disk.working_dir()), real + "/data");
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
  // The separator is added whatever the data directory ends with, hence the double slash.
  EXPECT_EQ(project_directory("/data/", "http://host/"), "/data//projects/host");
}

TEST(PruneFileTable, EmptyTableStaysEmpty) {
  SystemDisk disk;
  TrackingState tables;
  prune_file_table(disk, tables);
  EXPECT_TRUE(tables.File.empty());
}

TEST(PruneFileTable, AllPresentKeepsEveryEntry) {
  TempDir dir;
  SystemDisk disk;
  write_file(dir.file("in_a"), "aaaa");
  // Presence decides, not size: an empty file keeps its entry of 0.0.
  write_file(dir.file("in_b"), "");
  TrackingState tables;
  tables.File[dir.file("in_a")] = 4.0;
  tables.File[dir.file("in_b")] = 0.0;
  RealTable before = tables.File;
  prune_file_table(disk, tables);
  EXPECT_EQ(tables.File, before);
}

TEST(PruneFileTable, VanishedFilesAreDropped) {
  TempDir dir;
  SystemDisk disk;
  write_file(dir.file("kept"), "k");
  write_file(dir.file("plain"), "p");
  TrackingState tables;
  tables.File[dir.file("kept")] = 1.0;
  tables.File[dir.file("gone")] = 2.0;
  // "plain" is a regular file, so on POSIX a lookup below it fails with ENOTDIR, not ENOENT; the
  // entry must go all the same.
  tables.File[dir.file("plain/under_a_file")] = 3.0;
  tables.File[dir.file("also_gone")] = 4.0;
  prune_file_table(disk, tables);
  EXPECT_EQ(tables.File, (RealTable{{dir.file("kept"), 1.0}}));
}

// One cut instead of two, and without a slash the result is "", where derive_boinc_dir returns its
// input.
TEST(ParentOfSlot, IsTheFolderAboveTheWorkingFolder) {
  const struct {
    const char* working_dir;
    const char* parent;
  } cases[] = {{"/var/lib/boinc/slots/3", "/var/lib/boinc/slots"},
               {"C:\\ProgramData\\BOINC\\slots\\0", "C:/ProgramData/BOINC/slots"},
               {"/slot", ""},
               {"slot", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(parent_of_slot(c.working_dir), c.parent) << c.working_dir;
}

}  // namespace
}  // namespace collector
