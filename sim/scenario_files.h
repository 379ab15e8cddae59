// The scenario files that come with the simulator: where they are, how a
// --scenario argument names one, and the list that --help prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quensim {

// The folder of the scenarios that come with the simulator. An installed
// simulator has them beside it: <prefix>/share/quendariset/scenarios for
// <prefix>/bin/quendariset-sim, or a "scenarios" folder next to the program
// (Windows); the first of these that exists is taken. A simulator run from
// its build folder has neither and uses source_folder (the source tree's).
std::filesystem::path scenario_folder(
	const std::filesystem::path &program_folder, const std::filesystem::path &source_folder);

// The folder of the running program ("" when it cannot be found out).
std::filesystem::path program_folder();

// A --scenario argument: a file that exists is taken as it is; otherwise a
// name ("faults" or "faults.json") of a file in folder, when there is one.
// Anything else comes back unchanged, for the loader to report.
std::string resolve_scenario(const std::string &argument, const std::filesystem::path &folder);

struct ScenarioEntry
{
	std::string name;        // the file name without ".json": what --scenario takes
	std::string description; // the file's "description", or why it cannot be read
	bool readable = true;
};

// Every *.json file of folder, sorted by name.
std::vector<ScenarioEntry> list_scenarios(const std::filesystem::path &folder);

} // namespace quensim
