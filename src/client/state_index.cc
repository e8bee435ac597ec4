#include "client/state_index.h"

#include <cstring>
#include <vector>

#include "text/text.h"

namespace collector {
namespace {

// A key's parts are one-line texts, so a line feed cannot occur inside one of them.
constexpr char kKeySeparator = '\n';

size_t slot(StateElement kind) { return static_cast<size_t>(kind); }

// The string value of an element as a query sees it: the text of all its descendants, in
// document order. Walked without recursion, whatever the depth.
std::string string_value(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node node = element.first_child(); node;) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != element && !node.next_sibling()) node = node.parent();
    if (node == element) break;
    node = node.next_sibling();
  }
  return text;
}

std::vector<std::string> key_values(pugi::xml_node element, const char* key_child) {
  std::vector<std::string> values;
  for (pugi::xml_node child = element.child(key_child); child;
       child = child.next_sibling(key_child)) {
    values.push_back(one_line(string_value(child)));
  }
  return values;
}

// What the document holds at its top and under its first <client_state>: a reset or another
// load changes it, so the index is never used for a document it was not built from even when a
// load bypassed the loaders.
std::array<const void*, 4> document_fingerprint(const pugi::xml_document& document) {
  pugi::xml_node root = document.child("client_state");
  return {document.first_child().internal_object(), document.last_child().internal_object(),
          root.first_child().internal_object(), root.last_child().internal_object()};
}

// The kind of a top-level element by its name, told apart by the first letter before a whole
// comparison; kCount for an element of no looked-up kind.
StateElement kind_of(const char* name) {
  switch (name[0]) {
    case 'p':
      if (std::strcmp(name, "project") == 0) return StateElement::kProject;
      break;
    case 'w':
      if (std::strcmp(name, "workunit") == 0) return StateElement::kWorkunit;
      break;
    case 'a':
      if (std::strcmp(name, "app") == 0) return StateElement::kApp;
      if (std::strcmp(name, "app_version") == 0) return StateElement::kAppVersion;
      break;
    case 'r':
      if (std::strcmp(name, "result") == 0) return StateElement::kResult;
      break;
    case 'f':
      // The client describes its files as <file>; clients before 7 wrote <file_info>.
      if (std::strcmp(name, "file") == 0 || std::strcmp(name, "file_info") == 0) {
        return StateElement::kFileInfo;
      }
      break;
  }
  return StateElement::kCount;
}

const char* key_child_of(StateElement kind) {
  return kind == StateElement::kProject ? "master_url" : "name";
}

bool is_current(const StateIndex& index, const DocumentIndex& part,
                const pugi::xml_document& document) {
  return part.built && part.load_serial == index.load_serial &&
         part.fingerprint == document_fingerprint(document);
}

// Sorts the document's elements out by kind, dropping what was indexed of another document.
void classify_document(StateIndex& index, const pugi::xml_document& document) {
  DocumentIndex& part = index.document;
  for (auto& members : part.members) members.clear();
  part.result_projects.clear();
  for (auto& elements : part.elements) elements.clear();
  part.kind_built.fill(false);
  for (pugi::xml_node root = document.child("client_state"); root;
       root = root.next_sibling("client_state")) {
    pugi::xml_node project;
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
      StateElement kind = kind_of(element.name());
      if (kind == StateElement::kCount || element.type() != pugi::node_element) continue;
      part.members[slot(kind)].push_back(element);
      if (kind == StateElement::kProject) project = element;
      if (kind == StateElement::kResult) part.result_projects.push_back(project);
    }
  }
  part.load_serial = index.load_serial;
  part.fingerprint = document_fingerprint(document);
  part.built = true;
}

DocumentIndex& current_document_index(StateIndex& index, const pugi::xml_document& document) {
  if (!is_current(index, index.document, document)) classify_document(index, document);
  return index.document;
}

// Indexes the elements of one kind by key.
void index_kind(DocumentIndex& part, StateElement kind) {
  auto& elements = part.elements[slot(kind)];
  elements.clear();
  for (pugi::xml_node element : part.members[slot(kind)]) {
    if (kind == StateElement::kAppVersion) {
      std::vector<std::string> numbers = key_values(element, "version_num");
      for (const std::string& app_name : key_values(element, "app_name")) {
        for (const std::string& number : numbers) {
          elements.try_emplace(app_version_key(app_name, number), element);
        }
      }
      continue;
    }
    for (std::string& key : key_values(element, key_child_of(kind))) {
      elements.try_emplace(std::move(key), element);
    }
  }
  part.kind_built[slot(kind)] = true;
}

template <typename Record>
bool is_current(const StateIndex& index, const RecordIndex& part,
                const std::vector<Record*>& records) {
  return part.built && part.load_serial == index.load_serial && part.data == records.data() &&
         part.size == records.size();
}

template <typename Record, typename KeyOf>
void build_record_index(StateIndex& index, RecordIndex& part, const std::vector<Record*>& records,
                        KeyOf key_of) {
  part.positions.clear();
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i] != nullptr) part.positions.try_emplace(key_of(*records[i]), i);
  }
  part.load_serial = index.load_serial;
  part.data = records.data();
  part.size = records.size();
  part.built = true;
}

// The position found is checked against the record it names; an index that disagrees with the
// vector (the answer was fetched again without a load being counted) is rebuilt once.
template <typename Record, typename KeyOf>
const Record* find_record(StateIndex& index, RecordIndex& part, const std::vector<Record*>& records,
                          const std::string& key, KeyOf key_of) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 || !is_current(index, part, records)) {
      build_record_index(index, part, records, key_of);
    }
    auto found = part.positions.find(key);
    if (found == part.positions.end()) return nullptr;
    size_t position = found->second;
    if (position < records.size() && records[position] != nullptr &&
        key_of(*records[position]) == key) {
      return records[position];
    }
  }
  return nullptr;
}

std::string project_key(const PROJECT& project) { return one_line(project.master_url); }
std::string app_key(const APP& app) { return one_line(app.name); }
std::string workunit_key(const WORKUNIT& workunit) { return one_line(workunit.name); }
std::string result_key(const ListedResult& result) { return one_line(result.name); }
std::string version_key(const APP_VERSION& version) {
  return app_version_key(version.app_name, std::to_string(version.version_num));
}

}  // namespace

void note_state_reloaded(StateIndex& index) { ++index.load_serial; }

std::string child_text(pugi::xml_node element, const char* child) {
  return one_line(element.child_value(child));
}

std::string app_version_key(const std::string& app_name, const std::string& version_text) {
  return one_line(app_name) + kKeySeparator + one_line(version_text);
}

DocumentResults document_results(StateIndex& index, const pugi::xml_document& document) {
  DocumentIndex& part = current_document_index(index, document);
  return {part.members[slot(StateElement::kResult)], part.result_projects};
}

pugi::xml_node find_element(StateIndex& index, const pugi::xml_document& document,
                            StateElement kind, const std::string& key) {
  DocumentIndex& part = current_document_index(index, document);
  if (!part.kind_built[slot(kind)]) index_kind(part, kind);
  const auto& elements = part.elements[slot(kind)];
  auto found = elements.find(kind == StateElement::kAppVersion ? key : one_line(key));
  return found == elements.end() ? pugi::xml_node() : found->second;
}

const PROJECT* find_project(StateIndex& index, const CC_STATE& state, const std::string& url) {
  return find_record(index, index.projects, state.projects, one_line(url), project_key);
}

const APP* find_app(StateIndex& index, const CC_STATE& state, const std::string& name) {
  return find_record(index, index.apps, state.apps, one_line(name), app_key);
}

const APP_VERSION* find_app_version(StateIndex& index, const CC_STATE& state,
                                    const std::string& app_name, int version_num) {
  return find_record(index, index.app_versions, state.app_versions,
                     app_version_key(app_name, std::to_string(version_num)), version_key);
}

const WORKUNIT* find_workunit(StateIndex& index, const CC_STATE& state, const std::string& name) {
  return find_record(index, index.workunits, state.wus, one_line(name), workunit_key);
}

const ListedResult* find_result(StateIndex& index, const ListedResults& results,
                                const std::string& name) {
  return find_record(index, index.all_results, results.results, one_line(name), result_key);
}

}  // namespace collector
