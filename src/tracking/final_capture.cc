#include "tracking/final_capture.h"

#include "common_defs.h"
#include "text/text.h"

namespace collector {

namespace {

constexpr const char* kStateLoadFailed = "%s Erreur wu_terminee (chargement state)\n";

// What the client tells of a task that is done.
struct FinalValues {
  std::string cpu_time;
  std::string elapsed_time;
  std::string plan_class;
};

void complete_task_values(TrackingState& tables, const std::string& name,
                          const FinalValues& final) {
  const std::string& identity = tables.Result[name];
  if (tables.Duree.find(name) == tables.Duree.end()) {
    tables.Duree[name] = identity + ";" + final.cpu_time + ";" + final.elapsed_time;
  }
  auto size = tables.Size_result.find(name);
  if (size != tables.Size_result.end()) {
    tables.Upload[name] = identity + ";" + size->second + ";" + final.cpu_time;
    tables.Size_result.erase(size);
  }
  auto download = tables.Download.find(name);
  if (download != tables.Download.end() &&
      download->second.state == InputDownload::State::kAwaitingFinal) {
    // Without a final CPU time the value still awaits one: a later capture adds its plan class
    // and time after this one's plan class.
    download->second.text += ";" + final.plan_class;
    if (!final.cpu_time.empty()) {
      download->second.text += ";" + final.cpu_time;
      download->second.state = InputDownload::State::kComplete;
    }
  }
}

// client_state.xml keeps the state as the text of a number; only its exact decimal form counts.
bool state_is(const std::string& text, int state) { return text == std::to_string(state); }

}  // namespace

FinalCapture wu_terminee(Services& s, TrackingState& tables, const std::string& task_name) {
  if (!s.client.ensure_loaded(s.origin())) {
    diag(s.platform, kStateLoadFailed, s.platform.msg_prefix().c_str());
    return FinalCapture::kStateUnavailable;
  }
  FinalValues final;
  if (s.client.source() == StateSource::kFile) {
    std::optional<StateFileResult> result = s.client.file_result(task_name);
    if (!result) return FinalCapture::kStateAvailable;
    if (state_is(result->state, RESULT_FILES_UPLOADING)) return FinalCapture::kStillUploading;
    for (int before = RESULT_NEW; before <= RESULT_FILES_DOWNLOADED; ++before) {
      if (state_is(result->state, before)) return FinalCapture::kStillComputing;
    }
    if (!state_is(result->state, RESULT_FILES_UPLOADED)) return FinalCapture::kStateAvailable;
    final = FinalValues{result->final_cpu_time, result->final_elapsed_time, result->plan_class};
  } else {
    const ListedResult* result = s.client.listed_result(task_name);
    if (!result) return FinalCapture::kStateAvailable;
    if (result->state == RESULT_FILES_UPLOADING && !result->ready_to_report) {
      return FinalCapture::kStillUploading;
    }
    if (result->state <= RESULT_FILES_DOWNLOADED && !result->ready_to_report) {
      return FinalCapture::kStillComputing;
    }
    if (!result->ready_to_report || result->state != RESULT_FILES_UPLOADED) {
      return FinalCapture::kStateAvailable;
    }
    // "%f", the form the client itself writes into client_state.xml: a task's times read the
    // same whichever source closed it.
    final = FinalValues{six_decimals(result->final_cpu_time),
                        six_decimals(result->final_elapsed_time), one_line(result->plan_class)};
  }
  complete_task_values(tables, task_name, final);
  return FinalCapture::kStateAvailable;
}

}  // namespace collector
