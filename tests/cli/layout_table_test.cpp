// The README's table of floors ("Where things live") against the build: every
// folder of src/ has its row, and every library or program links only
// folders on its own floor or below, as the link lines of CMakeLists.txt
// state them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// Folder (as under src/, without the closing slash) -> floor, from the rows
// "| floor | `folder/` | ... |" of the README's section "Where things live".
std::map<std::string, int> readmeFloors() {
  std::istringstream readme(readWholeFile(SURFCOEF_SOURCE_DIR "/README.md"));
  const std::regex row(R"(^\| *([0-9]+) *\| *`([a-z_/]+)/` *\|)");
  std::map<std::string, int> floors;
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Where things live";
    std::smatch match;
    if (inSection && std::regex_search(line, match, row)) floors[match[2]] = std::stoi(match[1]);
  }
  return floors;
}

struct Command {
  std::string name;
  std::vector<std::string> args;
};

// The commands of a CMake file with their arguments split at white space;
// comments dropped, quoted arguments kept whole, nested parentheses kept
// inside their argument.
std::vector<Command> cmakeCommands(const std::string& text) {
  std::vector<Command> commands;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '#') {
      at = text.find('\n', at);
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(text[at])) && text[at] != '_') {
      ++at;
      continue;
    }
    Command command;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
      command.name += text[at++];
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size() || text[at] != '(') continue;
    ++at;
    int depth = 1;
    std::string arg;
    bool quoted = false;
    auto endArg = [&] {
      if (!arg.empty()) command.args.push_back(arg);
      arg.clear();
    };
    for (; at < text.size() && depth > 0; ++at) {
      const char c = text[at];
      if (quoted) {
        if (c == '"') quoted = false;
        arg += c;
      } else if (c == '"') {
        quoted = true;
        arg += c;
      } else if (c == '#') {
        endArg();
        at = std::min(text.find('\n', at), text.size()) - 1;  // the loop steps onto the line end
      } else if (c == '(' || c == ')') {
        depth += c == '(' ? 1 : -1;
        if (depth > 0) arg += c;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        endArg();
      } else {
        arg += c;
      }
    }
    endArg();
    commands.push_back(command);
  }
  return commands;
}

// The folder of src/ that a source path such as "src/apps/surfcoef.cpp"
// lies in, or "" for any other path.
std::string sourceFolder(const std::string& path) {
  if (path.rfind("src/", 0) != 0) return "";
  const size_t slash = path.find('/', 4);
  return slash == std::string::npos ? "" : path.substr(4, slash - 4);
}

bool isLinkKeyword(const std::string& word) {
  return word == "PUBLIC" || word == "PRIVATE" || word == "INTERFACE";
}

// The build's targets that come from src/: each one's folder and the targets
// it links.
struct Targets {
  std::map<std::string, std::string> folder;
  std::map<std::string, std::set<std::string>> links;
};

Targets readTargets() {
  Targets targets;
  for (const Command& c : cmakeCommands(readWholeFile(SURFCOEF_SOURCE_DIR "/CMakeLists.txt"))) {
    if (c.args.empty()) continue;
    const std::string& name = c.args[0];
    if (c.name == "surfcoef_library" && c.args.size() >= 2) {
      targets.folder[name] = c.args[1];
      targets.links[name].insert(c.args.begin() + 2, c.args.end());
    } else if (c.name == "add_library" || c.name == "add_executable") {
      for (const std::string& arg : c.args) {
        if (!sourceFolder(arg).empty()) {
          targets.folder[name] = sourceFolder(arg);
          break;
        }
      }
    } else if (c.name == "target_link_libraries") {
      for (size_t k = 1; k < c.args.size(); ++k)
        if (!isLinkKeyword(c.args[k])) targets.links[name].insert(c.args[k]);
    }
  }
  return targets;
}

TEST(LayoutTable, NamesEveryFolderOfSrc) {
  const std::map<std::string, int> floors = readmeFloors();
  const std::filesystem::path src = SURFCOEF_SOURCE_DIR "/src";
  std::set<std::string> folders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src))
    if (entry.is_directory()) folders.insert(entry.path().lexically_relative(src).string());
  ASSERT_FALSE(folders.empty());
  for (const std::string& folder : folders)
    EXPECT_TRUE(floors.count(folder)) << "src/" << folder << "/ has no row in the README's table";
  for (const auto& [folder, floor] : floors)
    EXPECT_TRUE(folders.count(folder)) << "the README's table names " << folder << "/, which src/ lacks";
}

TEST(LayoutTable, EveryFolderLinksOnlyItsOwnFloorOrBelow) {
  const std::map<std::string, int> floors = readmeFloors();
  const Targets targets = readTargets();
  std::set<std::string> built;
  for (const auto& [target, folder] : targets.folder) {
    built.insert(folder);
    EXPECT_TRUE(floors.count(folder)) << folder << "/ (" << target << ") has no row in the README's table";
  }
  // Every folder directly under src/ is built: the parsing found them all.
  for (const auto& [folder, floor] : floors) {
    if (folder.find('/') == std::string::npos) {
      EXPECT_TRUE(built.count(folder)) << folder << "/ is built by no target of CMakeLists.txt";
    }
  }
  if (HasFailure()) return;
  for (const auto& [target, links] : targets.links) {
    const auto folder = targets.folder.find(target);
    if (folder == targets.folder.end()) continue;  // a test, tool or benchmark
    for (const std::string& dependency : links) {
      const auto dependencyFolder = targets.folder.find(dependency);
      if (dependencyFolder == targets.folder.end()) continue;  // not a library of src/
      const int floor = floors.at(folder->second), dependencyFloor = floors.at(dependencyFolder->second);
      EXPECT_LE(dependencyFloor, floor) << target << " (" << folder->second << "/, floor " << floor
                                        << ") links " << dependency << " (" << dependencyFolder->second
                                        << "/, floor " << dependencyFloor << ")";
    }
  }
}

}  // namespace
