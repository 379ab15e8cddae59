// The simulator's scenario files: the folder an installed or a built
// simulator takes them from, --scenario by name, and the list --help prints.
#include "scenario_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TempTree
{
	fs::path root;
	TempTree()
	{
		root = fs::temp_directory_path() / ("quen-scenarios-" + std::to_string(std::random_device{}()));
		fs::remove_all(root);
		fs::create_directories(root);
	}
	~TempTree() { fs::remove_all(root); }
	fs::path write(const fs::path &rel, const std::string &text)
	{
		const fs::path p = root / rel;
		fs::create_directories(p.parent_path());
		std::ofstream(p) << text;
		return p;
	}
};

} // namespace

TEST(ScenarioFiles, FolderBesideAnInstalledProgramElseTheSourceTree)
{
	TempTree t;
	const fs::path source = t.root / "src" / "scenarios";
	fs::create_directories(source);
	// A build folder: nothing beside the program.
	fs::create_directories(t.root / "build" / "sim");
	EXPECT_EQ(quensim::scenario_folder(t.root / "build" / "sim", source), source);
	EXPECT_EQ(quensim::scenario_folder("", source), source);
	// <prefix>/bin with <prefix>/share/quendariset/scenarios.
	fs::create_directories(t.root / "usr" / "bin");
	fs::create_directories(t.root / "usr" / "share" / "quendariset" / "scenarios");
	EXPECT_EQ(quensim::scenario_folder(t.root / "usr" / "bin", source),
		t.root / "usr" / "share" / "quendariset" / "scenarios");
	// A folder with the program and "scenarios" in it (Windows).
	fs::create_directories(t.root / "Quendariset" / "scenarios");
	EXPECT_EQ(quensim::scenario_folder(t.root / "Quendariset", source), t.root / "Quendariset" / "scenarios");
}

TEST(ScenarioFiles, ArgumentIsAFileOrTheNameOfAShippedOne)
{
	TempTree t;
	const fs::path folder = t.root / "scenarios";
	const fs::path faults = t.write("scenarios/faults.json", "{}");
	const fs::path own = t.write("own.json", "{}");
	const fs::path plain = t.write("faults", "{}"); // a file named like a scenario, in the working folder
	const fs::path before = fs::current_path();
	fs::current_path(t.root);
	struct Case
	{
		std::string argument;
		std::string expected;
	} cases[] = {
		{own.string(), own.string()},
		{"faults.json", faults.string()},
		{"faults", "faults"},                   // the file of that name comes first
		{"missing", "missing"},                 // left for the loader to report
		{"sub/faults.json", "sub/faults.json"}, // a path is never looked up by name
		{"", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(quensim::resolve_scenario(c.argument, folder), c.expected) << c.argument;
	fs::remove(plain);
	EXPECT_EQ(quensim::resolve_scenario("faults", folder), faults.string());
	fs::current_path(before);
}

TEST(ScenarioFiles, ListSortedWithDescriptionsAndUnreadableFilesSaySo)
{
	TempTree t;
	t.write("b.json", R"({"name": "b", "description": "Second"})");
	t.write("a.json", R"({"name": "a"})");
	t.write("c.json", R"({"devices": 3})");
	t.write("notes.txt", "not a scenario");
	const auto list = quensim::list_scenarios(t.root);
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[0].name, "a");
	EXPECT_EQ(list[0].description, "");
	EXPECT_TRUE(list[0].readable);
	EXPECT_EQ(list[1].name, "b");
	EXPECT_EQ(list[1].description, "Second");
	EXPECT_EQ(list[2].name, "c");
	EXPECT_FALSE(list[2].readable);
	EXPECT_NE(list[2].description.find("devices"), std::string::npos) << list[2].description;
	EXPECT_TRUE(quensim::list_scenarios(t.root / "missing").empty());
}

// Every scenario that comes with the simulator loads and says in one line
// what it is, for the list of --help.
TEST(ScenarioFiles, ShippedScenariosAreDescribed)
{
	const auto list = quensim::list_scenarios(QUEN_SIM_SCENARIOS);
	ASSERT_FALSE(list.empty());
	bool has_default = false;
	for (const auto &e : list)
	{
		EXPECT_TRUE(e.readable) << e.name << ": " << e.description;
		EXPECT_FALSE(e.description.empty()) << e.name;
		has_default = has_default || e.name == "default";
	}
	EXPECT_TRUE(has_default);
}
