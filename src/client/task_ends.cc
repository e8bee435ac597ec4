#include <cstdlib>

#include "client/client_state.h"
#include "text/text.h"

namespace collector {

namespace {

// The client's task states once a task has ended; state 4 (uploading) is not an end: its
// upload may yet fail.
bool ended_state(int state) {
  return state == RESULT_COMPUTE_ERROR || state == RESULT_FILES_UPLOADED ||
         state == RESULT_ABORTED || state == RESULT_UPLOAD_FAILED;
}

// client_state.xml keeps the state as the text of a number; only its exact decimal form counts.
// Every ended state is one digit, so the text is read as it stands, without a copy: every task
// of the file is tested at every cycle.
static_assert(RESULT_COMPUTE_ERROR < 10 && RESULT_FILES_UPLOADED < 10 && RESULT_ABORTED < 10 &&
              RESULT_UPLOAD_FAILED < 10);
bool ended_state_text(const char* text) {
  return text[0] >= '0' && text[0] <= '9' && text[1] == '\0' && ended_state(text[0] - '0');
}

// A time of the file ("%f" seconds) as whole seconds, as the deadline record writes them; empty
// when the element is missing.
std::string whole_seconds(pugi::xml_node element, const char* child) {
  pugi::xml_node found = element.child(child);
  if (!found) return std::string();
  return decimal_truncated(strtod(found.child_value(), nullptr));
}

TaskEnd listed_task_end(const ListedResult& r) {
  TaskEnd end;
  end.name = one_line(r.name);
  end.wu_name = one_line(r.wu_name);
  end.project_url = one_line(r.project_url);
  end.plan_class = one_line(r.plan_class);
  end.received_time = decimal_truncated(r.received_time);
  end.report_deadline = decimal_truncated(r.report_deadline);
  end.state = std::to_string(r.state);
  end.exit_status = std::to_string(r.exit_status);
  end.final_cpu_time = six_decimals(r.final_cpu_time);
  end.final_elapsed_time = six_decimals(r.final_elapsed_time);
  end.source = records::kFromTaskList;
  end.ended = ended_state(r.state);
  return end;
}

}  // namespace

TaskEnd history_task_end(const OLD_RESULT& old_result) {
  TaskEnd end;
  end.name = one_line(old_result.result_name);
  end.project_url = one_line(old_result.project_url);
  end.app_name = one_line(old_result.app_name);
  end.exit_status = std::to_string(old_result.exit_status);
  end.final_cpu_time = six_decimals(old_result.cpu_time);
  end.final_elapsed_time = six_decimals(old_result.elapsed_time);
  end.source = records::kFromHistory;
  end.ended = true;
  return end;
}

// The sum of the sizes the client gives the files a workunit or result refers to, or nothing
// when one of them is not described with its size.
std::string ClientState::described_bytes(pugi::xml_node holder) const {
  double total = 0.0;
  for (pugi::xml_node ref = holder.child("file_ref"); ref; ref = ref.next_sibling("file_ref")) {
    pugi::xml_node info =
        find_in_file(StateElement::kFileInfo, one_line(ref.child_value("file_name")));
    pugi::xml_node bytes = info.child("nbytes");
    if (!bytes) return std::string();
    total += strtod(bytes.child_value(), nullptr);
  }
  return six_decimals(total);
}

TaskEnd ClientState::file_task_end(pugi::xml_node result, const std::string& project_url) const {
  TaskEnd end;
  end.name = child_text(result, "name");
  end.wu_name = child_text(result, "wu_name");
  end.project_url = project_url;
  end.platform = child_text(result, "platform");
  end.plan_class = child_text(result, "plan_class");
  end.received_time = whole_seconds(result, "received_time");
  end.report_deadline = whole_seconds(result, "report_deadline");
  end.state = child_text(result, "state");
  end.exit_status = child_text(result, "exit_status");
  end.final_cpu_time = child_text(result, "final_cpu_time");
  end.final_elapsed_time = child_text(result, "final_elapsed_time");
  end.source = records::kFromStateFile;
  end.ended = ended_state_text(end.state.c_str());
  if (end.ended) {
    end.input_bytes = described_bytes(find_in_file(StateElement::kWorkunit, end.wu_name));
    end.output_bytes = described_bytes(result);
  }
  return end;
}

std::vector<TaskEnd> ClientState::ended_tasks(
    const std::function<bool(const std::string&)>& skip) const {
  std::vector<TaskEnd> ended;
  if (source_ == StateSource::kFile) {
    DocumentResults file = document_results(index_, document_);
    for (size_t i = 0; i < file.results.size(); ++i) {
      pugi::xml_node result = file.results[i];
      if (ended_state_text(result.child_value("state")) && !skip(child_text(result, "name"))) {
        ended.push_back(file_task_end(result, child_text(file.projects[i], "master_url")));
      }
    }
    return ended;
  }
  if (source_ != StateSource::kTaskList) return ended;
  for (const ListedResult* r : all_.results) {
    if (ended_state(r->state) && !skip(one_line(r->name))) ended.push_back(listed_task_end(*r));
  }
  return ended;
}

std::optional<TaskEnd> ClientState::task_end(const std::string& name) const {
  if (source_ == StateSource::kFile) {
    pugi::xml_node result = find_in_file(StateElement::kResult, name);
    if (!result) return std::nullopt;
    return file_task_end(result, child_text(result.previous_sibling("project"), "master_url"));
  }
  const ListedResult* r = source_ == StateSource::kTaskList ? listed_result(name) : nullptr;
  if (r == nullptr) return std::nullopt;
  return listed_task_end(*r);
}

}  // namespace collector
