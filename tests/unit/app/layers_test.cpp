// The back end is built in layers, each folder of src/ on one of them, in
// the order src/layers.txt gives (lowest first, one line a layer); CMake
// collects the back end's sources from the same file.
//
// A file may include its own folder and the folders below it, never one
// above it, and never a folder beside it on the same layer. This test reads
// every source and header under src/ and names each include that breaks
// the order, so a new one fails here instead of growing into a circle.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessavon {
namespace {

namespace fs = std::filesystem;

fs::path source_dir() { return fs::path(TESSAVON_SOURCE_DIR) / "src"; }

// Each folder's layer: the number of its line in src/layers.txt, counting
// only the lines that name folders.
std::map<std::string, int> read_layers(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::map<std::string, int> order;
  int layer = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream folders(line);
    std::string folder;
    bool any = false;
    while (folders >> folder) {
      order.emplace(folder, layer);
      any = true;
    }
    if (any) ++layer;
  }
  return order;
}

const std::map<std::string, int>& layers() {
  static const std::map<std::string, int> order = read_layers(source_dir() / "layers.txt");
  return order;
}

// The layer folder a path under src/ (or an include written from src/)
// starts with; none for a name without one (a file beside the includer, a
// generated header, the program entry).
std::optional<std::string> layer_folder(const std::string& path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto folder = path.substr(0, slash);
  if (!layers().contains(folder)) return std::nullopt;
  return folder;
}

struct UpwardInclude {
  std::string file;
  std::string include;
};

std::vector<UpwardInclude> includes_against_the_layers(const fs::path& src) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<UpwardInclude> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".h" && extension != ".cpp" && extension != ".in") continue;
    const auto file = fs::relative(entry.path(), src).generic_string();
    const auto from = layer_folder(file);
    if (!from) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const auto include = m[1].str();
      const auto to = layer_folder(include);
      if (!to || *to == *from) continue;
      if (layers().at(*to) >= layers().at(*from)) found.push_back({file, include});
    }
  }
  return found;
}

TEST(Layers, NoIncludeRunsUpOrAcross) {
  const fs::path src = source_dir();
  ASSERT_TRUE(fs::is_directory(src)) << src;
  for (const auto& folder : fs::directory_iterator(src)) {
    if (!folder.is_directory()) continue;
    EXPECT_TRUE(layers().contains(folder.path().filename().string()))
        << "src/" << folder.path().filename().string() << " has no place in the layer order";
  }
  std::ostringstream report;
  for (const auto& [file, include] : includes_against_the_layers(src)) report << "\n  " << file << " -> " << include;
  EXPECT_EQ(report.str(), "") << "includes that run up or across the layers:";
}

}  // namespace
}  // namespace tessavon
