#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/files.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

using testing::TempDir;

TEST(ReadRegularFile, ReadsFilesAndRefusesEverythingElseWithoutBlocking) {
  TempDir dir;
  testing::write_file(dir / "a.csv", "x;y\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");

  struct Case {
    std::string name;
    std::optional<FileReadFailure> failure;
  };
  const Case cases[] = {
      {"a.csv", std::nullopt},
      {"missing", FileReadFailure::not_found},
      {"fifo", FileReadFailure::not_regular},  // would block forever on a plain open
      {"folder", FileReadFailure::not_regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_regular_file(dir / c.name);
    auto checked = check_regular_file(dir / c.name);
    if (!c.failure) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, "x;y\n");
      ASSERT_TRUE(checked.has_value());
      EXPECT_EQ(*checked, 4u);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, *c.failure);
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().kind, *c.failure);
    }
  }
  EXPECT_EQ(read_regular_file("/dev/zero").error().kind, FileReadFailure::not_regular);
  EXPECT_EQ(read_regular_file(dir / "a.csv", 3).error().kind, FileReadFailure::too_large);
  EXPECT_TRUE(read_regular_file(dir / "a.csv", 4).has_value());
}

TEST(AtomicTarget, ReplacesTheTargetOnlyWhenCommitted) {
  TempDir dir;
  const auto target = dir / "export.pdf";
  testing::write_file(target, "old");
  {
    auto staged = AtomicTarget::beside(target);
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->temp_path().parent_path(), dir.path());
    ASSERT_TRUE(staged->write("half").has_value());
    // Dropped without commit: the target keeps its old content, no temp file is left.
  }
  EXPECT_EQ(testing::read_file(target), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  ASSERT_TRUE(write_file_atomically(target, "new").has_value());
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicTarget, AFailedWriteLeavesWhatWasThereAndNoTemporaryFile) {
  TempDir dir;
  EXPECT_FALSE(write_file_atomically(dir / "no" / "such" / "x.json", "{}").has_value());
  // The rename fails (the target is a folder with content); the folder and
  // its content stay, and the staged bytes are gone with the object.
  testing::write_file(dir / "busy" / "keep.txt", "old");
  EXPECT_FALSE(write_file_atomically(dir / "busy", "new").has_value());
  EXPECT_EQ(testing::read_file(dir / "busy" / "keep.txt"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ScopedTempDir, RemovesItsFolderWithEverythingInIt) {
  std::filesystem::path kept;
  {
    auto tmp = ScopedTempDir::create("tessavon-files-test-");
    ASSERT_TRUE(tmp.has_value());
    kept = tmp->path();
    testing::write_file(kept / "sub" / "f.shp", "x");
    EXPECT_TRUE(std::filesystem::exists(kept / "sub" / "f.shp"));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// The one check that a path stays within a folder, in both readings: the
// place on disk (links followed) and the text alone.
TEST(LiesInside, StrictlyBelowTheFolderComponentByComponent) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path folder = dir / "daten";
  fs::create_directories(folder / "a");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", folder / "out");  // inside, pointing out
  fs::create_directory_symlink(folder, dir / "way-in");             // outside, pointing in

  struct Case {
    fs::path path;
    bool resolved;
    bool as_written;
  };
  const std::string base = folder.string();
  const Case cases[] = {
      {folder / "a", true, true},
      {folder / "a" / "", true, true},              // a trailing separator does not count
      {folder / "missing" / "deeper", true, true},  // need not exist
      {base + "/./a/../a/f.pdf", true, true},
      {folder, false, false},  // the folder itself is not inside it
      {base + "/", false, false},
      {base + "/a/..", false, false},
      {base + "/a/../../elsewhere", false, false},
      {base + "x/a", false, false},         // a longer name is another folder
      {dir / "Daten" / "a", false, false},  // case matters
      {dir.path(), false, false},
      {"/", false, false},
      {folder / "out" / "f.pdf", false, true},        // the link leads outside
      {dir / "way-in" / "a" / "f.pdf", true, false},  // the link leads inside
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(lies_inside(folder, c.path, PathLinks::resolved), c.resolved);
    EXPECT_EQ(lies_inside(folder, c.path, PathLinks::as_written), c.as_written);
    // The folder written with a trailing separator is the same folder.
    EXPECT_EQ(lies_inside(base + "/", c.path, PathLinks::as_written), c.as_written);
  }
  EXPECT_FALSE(lies_inside("", folder / "a", PathLinks::resolved));  // an empty folder holds nothing
  EXPECT_FALSE(lies_inside("", "a", PathLinks::as_written));
}

TEST(LiesInside, TwoRelativePathsAsWrittenStayRelative) {
  struct Case {
    std::string folder;
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {"dokumente/pachtvertraege", "dokumente/pachtvertraege/vp-1/d-1/a.pdf", true},
      {"dokumente/pachtvertraege", "dokumente/pachtvertraege", false},
      {"dokumente/pachtvertraege", "dokumente/pachtvertraege/../x.pdf", false},
      {"dokumente/pachtvertraege", "dokumente/pachtvertraegeX/a.pdf", false},
      {"a", "../x/a/b", false},  // a detour above the common start counts as outside
      {"../a", "../a/b", true},
      {".", "b", true},
      {".", "../b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.path);
    EXPECT_EQ(lies_inside(c.folder, c.path, PathLinks::as_written), c.inside);
  }
}

}  // namespace
}  // namespace tessavon
