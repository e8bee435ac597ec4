// The portable programs are whole in themselves: read from their ELF headers, they name no
// program interpreter (PT_INTERP) and no shared library (DT_NEEDED), so the kernel runs them
// as they are, on a host without any library.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "support/test_paths.h"

namespace collector {
namespace {

// What a program asks of the dynamic loader.
struct DynamicNeeds {
  std::string interpreter;          // PT_INTERP, without its final NUL
  std::vector<std::string> needed;  // DT_NEEDED, in order
  std::string error;                // why the file could not be read as a 64-bit ELF program
};

template <typename T>
std::optional<T> read_at(const std::string& bytes, uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The file offset of a virtual address, through the loadable segments.
std::optional<uint64_t> file_offset(const std::vector<Elf64_Phdr>& segments, uint64_t address) {
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
        address < segment.p_vaddr + segment.p_filesz) {
      return segment.p_offset + (address - segment.p_vaddr);
    }
  }
  return std::nullopt;
}

std::string text_at(const std::string& bytes, uint64_t offset) {
  if (offset >= bytes.size()) return "";
  return std::string(bytes.c_str() + offset,
                     strnlen(bytes.c_str() + offset, bytes.size() - offset));
}

DynamicNeeds dynamic_needs(const std::string& path) {
  DynamicNeeds needs;
  const std::string bytes = read_file(path);
  auto header = read_at<Elf64_Ehdr>(bytes, 0);
  if (!header || memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64) {
    needs.error = path + ": not a 64-bit ELF file";
    return needs;
  }
  std::vector<Elf64_Phdr> segments;
  for (unsigned i = 0; i < header->e_phnum; ++i) {
    auto segment = read_at<Elf64_Phdr>(bytes, header->e_phoff + uint64_t{i} * header->e_phentsize);
    if (!segment) {
      needs.error = path + ": program headers cut short";
      return needs;
    }
    segments.push_back(*segment);
  }
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type == PT_INTERP) needs.interpreter = text_at(bytes, segment.p_offset);
    if (segment.p_type != PT_DYNAMIC) continue;
    std::vector<uint64_t> name_offsets;
    std::optional<uint64_t> strings;
    for (uint64_t at = segment.p_offset;
         at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz; at += sizeof(Elf64_Dyn)) {
      auto entry = read_at<Elf64_Dyn>(bytes, at);
      if (!entry || entry->d_tag == DT_NULL) break;
      if (entry->d_tag == DT_NEEDED) name_offsets.push_back(entry->d_un.d_val);
      if (entry->d_tag == DT_STRTAB) strings = file_offset(segments, entry->d_un.d_ptr);
    }
    for (uint64_t name : name_offsets) {
      needs.needed.push_back(strings ? text_at(bytes, *strings + name) : "?");
    }
  }
  return needs;
}

struct StaticCase {
  const char* name;
  std::string path;
};

class StaticProgram : public testing::TestWithParam<StaticCase> {};

TEST_P(StaticProgram, NamesNoInterpreterAndNoSharedLibrary) {
  const DynamicNeeds needs = dynamic_needs(GetParam().path);
  EXPECT_EQ(needs.error, "");
  EXPECT_EQ(needs.interpreter, "");
  EXPECT_EQ(needs.needed, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Portable, StaticProgram,
                         testing::Values(StaticCase{"collector", collector_program()},
                                         StaticCase{"gpu_detect", gpu_detect_program()}),
                         [](const testing::TestParamInfo<StaticCase>& info) {
                           return std::string(info.param.name);
                         });

// The reader itself, on a program that does use the loader: this test program, linked as
// Debian links programs.
TEST(DynamicNeeds, ReadsTheInterpreterAndTheLibrariesOfADynamicProgram) {
  const DynamicNeeds needs = dynamic_needs("/proc/self/exe");
  EXPECT_EQ(needs.error, "");
  EXPECT_EQ(needs.interpreter, "/lib64/ld-linux-x86-64.so.2");
  EXPECT_EQ(std::count(needs.needed.begin(), needs.needed.end(), "libc.so.6"), 1);
  EXPECT_EQ(std::count(needs.needed.begin(), needs.needed.end(), "libstdc++.so.6"), 1);
}

}  // namespace
}  // namespace collector
