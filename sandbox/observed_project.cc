#include "sandbox/observed_project.h"

#include <ctime>

namespace collector {

JobSpec science_job(int n, const ObservedProjectOptions& options) {
  JobSpec job;
  job.name = "sci_" + std::to_string(n);
  job.seconds = options.job_seconds * (1.0 + (n % 3) * 0.5);
  job.inputs = {{"sci_" + std::to_string(n) + "_in", 4096u * static_cast<unsigned>(1 + n % 4)}};
  job.output_bytes = {static_cast<std::size_t>(20000 + 1000 * n), 3000};
  job.memory_bytes = static_cast<std::size_t>(16 + 8 * (n % 3)) << 20;
  if (options.mt_every > 0 && n % options.mt_every == 0) job.app_version = kScienceMtVersion;
  return job;
}

ProjectSpec observed_project(const ObservedProjectOptions& options) {
  ProjectSpec project;
  project.url_path = "sbx";
  project.project_name = "Sandbox";
  project.hostid = 4242;
  AppVersionSpec mt;
  mt.plan_class = "mt";
  mt.avg_ncpus = 2;
  AppVersionSpec collector;
  collector.app_name = "collector";
  collector.app_friendly_name = "Collector";
  CollectorVersion bundled = collector_version();
  collector.version_num = bundled.version_num;
  collector.files = bundled.files;
  // It mostly sleeps: as a CPU task it would hold a CPU and be preempted for science tasks.
  collector.non_cpu_intensive = true;
  collector.avg_ncpus = 0.01;
  project.more_versions = {mt, collector};

  JobSpec observe;
  observe.name = kCollectorJob;
  observe.app_version = kCollectorVersion;
  observe.command_line = "-p " + std::to_string(options.client_port) + " -c " +
                         std::to_string(options.cycle_seconds) + " -n " +
                         std::to_string(options.cycles) + (options.all_tasks ? " -a" : "");
  observe.seconds = static_cast<double>(options.cycle_seconds) * options.cycles;
  observe.output_bytes = {0};
  observe.output_open_names = {"out"};
  observe.report_deadline =
      static_cast<double>(time(nullptr)) + options.collector_deadline_days * 86400.0;
  project.jobs = {observe};
  for (int n = 1; n <= options.seeded_jobs; ++n) {
    project.jobs.push_back(science_job(n, options));
  }
  for (int n = options.seeded_jobs + 1; n <= options.seeded_jobs + options.queued_jobs; ++n) {
    project.queued_jobs.push_back(science_job(n, options));
  }
  return project;
}

}  // namespace collector
