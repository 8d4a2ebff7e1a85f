/*
 * Checks how a Windows-style database path is turned into a path on the host's file system through
 * a Wine prefix. The fixture builds a small prefix in a scratch folder, and most tests pass it in
 * explicitly so that the environment plays no part. Drive letters are mapped first, then each
 * folder and file name is matched against what is on disk; names without a match are kept as
 * written.
 */
#include "correction/data_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "scratch_dir.h"

namespace correction {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// A Wine prefix as winecfg leaves it: dosdevices/c: links to drive_c; drive d
// has no dosdevices entry.
class DataSourceTest : public ::testing::Test {
 protected:
  DataSourceTest() {
    dir.Write("wine/drive_c/Telvo/Ardelin.mdb", "");
    dir.Write("wine/drive_c/\xc3\x86r\xc3\xb8/x.mdb", "");  // Ærø
    dir.Write("wine/drive_d/Data/d.mdb", "");
    fs::create_directories(prefix() / "dosdevices");
    // The link target is relative to `dosdevices` itself, so `../drive_c` leads to the folder
    // beside it.
    fs::create_directory_symlink("../drive_c", prefix() / "dosdevices" / "c:");
  }
  fs::path prefix() const { return dir.path() / "wine"; }
  std::string Resolve(const std::string& source) { return ResolveDataSource(source, prefix()); }

  ScratchDir dir;
};

TEST_F(DataSourceTest, Table) {
  // Expected paths keep the `dosdevices/c:` link as it is; the resolver does not replace it with
  // the link's target.
  std::string c = (prefix() / "dosdevices" / "c:").string();
  std::string d = (prefix() / "drive_d").string();
  struct Case {
    std::string source;
    std::string expected;
  } cases[] = {
      {"C:\\Telvo\\Ardelin.mdb", c + "/Telvo/Ardelin.mdb"},
      {"c:\\TELVO\\ardelin.MDB", c + "/Telvo/Ardelin.mdb"},
      {"C:/telvo/Ardelin.mdb", c + "/Telvo/Ardelin.mdb"},
      {"C:\\Telvo\\.\\..\\Telvo\\\\Ardelin.mdb", c + "/Telvo/Ardelin.mdb"},
      {"C:\\\xc3\xa6R\xc3\x98\\X.MDB", c + "/\xc3\x86r\xc3\xb8/x.mdb"},  // ærø -> Ærø
      {"D:\\data\\D.mdb", d + "/Data/d.mdb"},  // no dosdevices entry: drive_d
      {"C:\\Nope\\Telvo\\a.mdb", c + "/Nope/Telvo/a.mdb"},  // kept as written
      {"C:\\Telvo\\Missing.mdb", c + "/Telvo/Missing.mdb"},
      {"/srv/db/Ardelin.mdb", "/srv/db/Ardelin.mdb"},  // POSIX: as it is
  };
  for (const Case& k : cases) EXPECT_EQ(Resolve(k.source), k.expected) << k.source;
}

// Needs a case-sensitive file system, as `Telvo` and `TELVO` must exist side by side.
TEST_F(DataSourceTest, AnExactNameWinsOverACaseInsensitiveOne) {
  dir.Write("wine/drive_c/TELVO/Ardelin.mdb", "");
  std::string c = (prefix() / "dosdevices" / "c:").string();
  EXPECT_EQ(Resolve("C:\\Telvo\\Ardelin.mdb"), c + "/Telvo/Ardelin.mdb");
  EXPECT_EQ(Resolve("C:\\TELVO\\Ardelin.mdb"), c + "/TELVO/Ardelin.mdb");
  // Neither folder matches `telvo` exactly, so the first in byte order is taken: `TELVO` sorts
  // before `Telvo` because `E` comes before `e`.
  EXPECT_EQ(Resolve("C:\\telvo\\Ardelin.mdb"), c + "/TELVO/Ardelin.mdb");  // first by name
}

TEST_F(DataSourceTest, ThePrefixComesFromWineprefixOrHome) {
  // The environment is shared by the whole process, so both variables are saved here and put back
  // at the end for later tests.
  std::string saved_prefix = getenv("WINEPREFIX") ? getenv("WINEPREFIX") : "";
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("WINEPREFIX", prefix().c_str(), 1);
  EXPECT_EQ(ResolveDataSource("C:\\telvo\\ardelin.mdb"),
            (prefix() / "dosdevices" / "c:" / "Telvo" / "Ardelin.mdb").string());
  unsetenv("WINEPREFIX");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DefaultWinePrefix(), "/home/someone/.wine");
  // Without a `dosdevices` entry to follow, the drive falls back to `drive_c`, and the names stay
  // as given.
  EXPECT_EQ(ResolveDataSource("C:\\Telvo\\Ardelin.mdb"),
            "/home/someone/.wine/drive_c/Telvo/Ardelin.mdb");
  if (saved_prefix.empty()) unsetenv("WINEPREFIX"); else setenv("WINEPREFIX", saved_prefix.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

// A link's stored path: a drive path as a data source; a relative one from
// the linking file's folder, matched case-insensitively the same way.
TEST_F(DataSourceTest, LinkedFiles) {
  dir.Write("front/Back/Data.mdb", "");
  std::string c = (prefix() / "dosdevices" / "c:").string();
  std::string front = (dir.path() / "front").string();
  // This file is never created, as only its folder matters. From `front`, `..\front\back\data.mdb`
  // goes up one level and down again, ending at `front/Back/Data.mdb` with no `..` left in the
  // result.
  std::string linking = front + "/Front.mdb";
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {"C:\\telvo\\ARDELIN.mdb", c + "/Telvo/Ardelin.mdb"},
      {"back\\data.MDB", front + "/Back/Data.mdb"},
      {".\\Back\\Data.mdb", front + "/Back/Data.mdb"},
      {"..\\front\\back\\data.mdb", front + "/Back/Data.mdb"},
      {"nope\\data.mdb", front + "/nope/data.mdb"},  // kept as written
      {"\\\\server\\share\\Data.mdb", "\\\\server\\share\\Data.mdb"},  // a share: not here
      {"/srv/db/Data.mdb", "/srv/db/Data.mdb"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ResolveLinkedFile(k.stored, linking, prefix()), k.expected) << k.stored;
  }
}

}  // namespace
}  // namespace correction
