// Seeding a throw-away BOINC client data folder, before the client starts, with the projects of
// the sandbox: account files, client_state.xml, application files and seeded input files.
#pragma once

#include <string>
#include <vector>

#include "sandbox/project.h"
#include "sandbox/project_server.h"

namespace collector {

// Writes every project into data_dir and registers it with the (started) server, which answers
// for it and hands out its queued jobs.
bool seed_projects(const std::string& data_dir, ProjectServer& server,
                   const std::vector<ProjectSpec>& projects, std::string* error);

// The result names of every seeded job of the projects, in order.
std::vector<std::string> result_names(const std::vector<ProjectSpec>& projects);

// data_dir/projects/<escaped master URL>, as the client names it.
std::string project_dir(const std::string& data_dir, const std::string& master_url);

}  // namespace collector
