// Indexes of the client's full state by the keys its lookups use (a project's master URL, a
// workunit's, application's or task's name, an application version's name and number), so that
// a pass over N tasks costs O(N) rather than one scan of the state per task. Keys are texts made
// one-line (control characters as blanks); among elements with equal keys the first wins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/listed_results.h"
#include "gui_rpc_client.h"

namespace collector {

// The kinds of element of client_state.xml (and of records of CC_STATE) that are looked up.
enum class StateElement : size_t {
  kProject,
  kWorkunit,
  kApp,
  kAppVersion,
  kResult,
  kFileInfo,
  kCount
};

// Elements of client_state.xml, each a direct child of a top-level <client_state>, in document
// order. An element is listed under the string value of each of its key children (an element
// with two <name> children answers to both), as a query comparing a key child to a value would
// select it; an element without its key child is not listed.
struct DocumentIndex {
  uint64_t load_serial = 0;
  bool built = false;
  std::array<const void*, 4> fingerprint{};
  // The elements of each kind in document order, sorted out in one walk over the document at its
  // first lookup: the state holds tens of thousands of elements, and each lookup kind, and the
  // walk over the tasks, then visits only its own.
  std::array<std::vector<pugi::xml_node>, static_cast<size_t>(StateElement::kCount)> members;
  // For each <result> of members, the <project> before it under the same <client_state> (the
  // task's project), or an empty node.
  std::vector<pugi::xml_node> result_projects;
  // Each kind is indexed by key at its first lookup in the document: a cycle that only asks for
  // a project does not pay for indexing thousands of workunits and results.
  std::array<bool, static_cast<size_t>(StateElement::kCount)> kind_built{};
  std::array<std::unordered_map<std::string, pugi::xml_node>,
             static_cast<size_t>(StateElement::kCount)>
      elements;
};

// Positions of records in the vectors of a GUI RPC answer; a position is checked against the
// record it names before use, so an outdated entry is never dereferenced past the vector.
struct RecordIndex {
  uint64_t load_serial = 0;
  bool built = false;
  const void* data = nullptr;
  size_t size = 0;
  std::unordered_map<std::string, size_t> positions;
};

// Everything indexed for the current state. Nodes and positions are only valid for the load
// they were built from, so each part remembers the load (load_serial) and the shape of what it
// indexed, and is rebuilt at its next use when either differs. The loaders of client_state.h
// count each load they attempt; a reset document is noticed by its shape. Code that refills the
// document or an answer by other means calls note_state_reloaded, since a refill of the same
// shape in the same memory cannot be told from the old one.
struct StateIndex {
  uint64_t load_serial = 0;
  DocumentIndex document;
  RecordIndex projects;
  RecordIndex apps;
  RecordIndex app_versions;
  RecordIndex workunits;
  RecordIndex all_results;
};

// Every index built before this call is outdated: the document was (re)loaded or reset, or an
// answer of the client was fetched again.
void note_state_reloaded(StateIndex& index);

// The text of an element's first child of that name, one-line; empty when there is none.
std::string child_text(pugi::xml_node element, const char* child);

// The key of an application version: its application name and its version number as text.
std::string app_version_key(const std::string& app_name, const std::string& version_text);

// The <result> elements of the document in document order, and for each the <project> before it
// under the same <client_state> (an empty node when there is none), at the same positions.
struct DocumentResults {
  const std::vector<pugi::xml_node>& results;
  const std::vector<pugi::xml_node>& projects;
};
DocumentResults document_results(StateIndex& index, const pugi::xml_document& document);

// The first element of the kind whose key equals key (for kAppVersion, an app_version_key), or
// an empty node.
pugi::xml_node find_element(StateIndex& index, const pugi::xml_document& document,
                            StateElement kind, const std::string& key);

// The first record of the GUI RPC answer with the given key, or nullptr.
const PROJECT* find_project(StateIndex& index, const CC_STATE& state, const std::string& url);
const APP* find_app(StateIndex& index, const CC_STATE& state, const std::string& name);
const APP_VERSION* find_app_version(StateIndex& index, const CC_STATE& state,
                                    const std::string& app_name, int version_num);
const WORKUNIT* find_workunit(StateIndex& index, const CC_STATE& state, const std::string& name);
const ListedResult* find_result(StateIndex& index, const ListedResults& results,
                                const std::string& name);

}  // namespace collector
