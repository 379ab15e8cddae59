/*
 * Finds the folder of the bundled scenarios, turns a --scenario argument into a path, and lists a
 * folder's scenarios with their descriptions. scenario_folder picks the folder from the program's
 * folder with a fallback, and resolve_scenario and list_scenarios search a folder they are given.
 * Every file-system query here passes an error_code, so a missing or unreadable path reads as
 * false or empty instead of throwing.
 */
#include "scenario_files.h"

#include "scenario.h"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace quensim {

namespace {

bool is_folder(const fs::path &p)
{
	std::error_code ec;
	return fs::is_directory(p, ec);
}

bool is_file(const fs::path &p)
{
	std::error_code ec;
	return fs::is_regular_file(p, ec);
}

} // namespace

fs::path scenario_folder(const fs::path &program_folder, const fs::path &source_folder)
{
	if (!program_folder.empty())
	{
		// The share path is tried before the sibling folder, so when both exist share wins;
		// lexically_normal removes the ".." from the returned path.
		for (const fs::path &p :
			{program_folder / ".." / "share" / "quendariset" / "scenarios", program_folder / "scenarios"})
		{
			if (is_folder(p))
				return p.lexically_normal();
		}
	}
	return source_folder;
}

fs::path program_folder()
{
#ifdef _WIN32
	wchar_t buf[MAX_PATH];
	const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
	// A result equal to MAX_PATH means the name was cut short, so a truncated path is never
	// returned.
	if (n == 0 || n >= MAX_PATH)
		return {};
	return fs::path(std::wstring(buf, n)).parent_path();
#else
	std::error_code ec;
	// On Linux /proc/self/exe links to the running executable; any error gives an empty path.
	const fs::path self = fs::read_symlink("/proc/self/exe", ec);
	return ec ? fs::path() : self.parent_path();
#endif
}

std::string resolve_scenario(const std::string &argument, const fs::path &folder)
{
	if (argument.empty() || is_file(argument))
		return argument;
	// A bare name only: a path that does not exist stays as it is.
	if (argument.find_first_of("/\\") != std::string::npos)
		return argument;
	fs::path candidate = folder / argument;
	// "faults" becomes "faults.json" and "faults.json" stays as it is, but "faults.txt" becomes
	// "faults.txt.json".
	if (candidate.extension() != ".json")
		candidate += ".json";
	return is_file(candidate) ? candidate.string() : argument;
}

std::vector<ScenarioEntry> list_scenarios(const fs::path &folder)
{
	std::vector<ScenarioEntry> list;
	std::error_code ec;
	// A folder that cannot be opened, or any error while iterating, ends the loop and keeps the
	// entries gathered so far.
	for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
	{
		const fs::path &p = it->path();
		if (p.extension() != ".json" || !is_file(p))
			continue;
		ScenarioEntry e;
		e.name = p.stem().string();
		// Each file is loaded in full only to read its description; a file that fails to load
		// stays in the list, with the error text as its description.
		try
		{
			e.description = load_scenario_file(p.string()).description;
		}
		catch (const ScenarioError &err)
		{
			e.description = err.what();
			e.readable = false;
		}
		list.push_back(e);
	}
	std::sort(list.begin(), list.end(), [](const ScenarioEntry &a, const ScenarioEntry &b) { return a.name < b.name; });
	return list;
}

} // namespace quensim
