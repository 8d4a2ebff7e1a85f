// New databases (jet::CreateDatabase, what the companion's --create runs)
// through the whole stack: a new Jet 4 or Jet 3 file, then fuzzed data
// definition, writes and reads on it through the engine storage. The new
// file must pass the integrity checker and every table in it must read; a
// refused one must leave no file behind; a statement that fails must leave
// the file byte for byte as it was; after the statements the file,
// reopened from disk, must pass the checker and every table must read to
// the end, every value of every row.
//
// Input: byte 0: bit 0 picks the format (Jet 4, Jet 3); with bit 1 the
// first line is a title and an author (split at the first tab, any bytes)
// to make the file with, else the process's one new file of that format is
// used. Then up to six statements, one a line, as Windows-1252 bytes (a new
// file has no tables: the first statements make them).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/database_creator.h"
#include "write_support.h"

namespace {

constexpr double kCreated = 45000.25;  // a fixed date: reproducible files

// Makes a new database at the scratch path and returns its bytes; false
// when the options were refused (with a message, leaving no file).
bool Create(jet::JetVersion version, std::string_view title, std::string_view author,
            std::vector<uint8_t>* bytes) {
  static const std::string path = fuzz::ScratchPath("-new.mdb");
  ::unlink(path.c_str());
  jet::NewDatabase options;
  options.version = version;
  options.created = kCreated;
  options.title = std::string(title);
  options.author = std::string(author);
  const jet::Status made = jet::CreateDatabase(path, options);
  if (!made.ok()) {
    if (made.message().empty()) fuzz::Fail("a new database was refused without a message", title);
    if (::access(path.c_str(), F_OK) == 0) fuzz::Fail("a refused new database left a file: " + made.message(), title);
    return false;
  }
  if (!fuzz::ReadFileInto(path, bytes)) fuzz::Fail("the new database cannot be read", title);
  std::string problems;
  if (!fuzz::Sound(path, &problems)) fuzz::Fail("a new database is damaged:" + problems, title);
  if (!fuzz::TablesRead(path, &problems)) fuzz::Fail("a new database's table does not read: " + problems, title);
  ::unlink(path.c_str());
  return true;
}

// The process's new file of each format, made once.
const std::vector<uint8_t>& Fresh(jet::JetVersion version) {
  static std::vector<uint8_t> made[2];
  std::vector<uint8_t>& m = made[version == jet::JetVersion::kJet3 ? 1 : 0];
  if (m.empty() && !Create(version, "", "", &m)) fuzz::Fail("a new database without options was refused", "");
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const jet::JetVersion version = data[0] & 1 ? jet::JetVersion::kJet3 : jet::JetVersion::kJet4;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  static std::vector<uint8_t> own;
  const std::vector<uint8_t>* base = &Fresh(version);
  if (data[0] & 2) {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    const size_t tab = line.find('\t');
    const std::string_view title = line.substr(0, tab);
    const std::string_view author = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    if (!Create(version, title, author, &own)) return 0;
    base = &own;
  }
  bool changed = false;
  const std::string path = fuzz::RunStatements(*base, fuzz::SplitStatements(input, 6), true, &changed);
  if (!changed) return 0;  // the file was found to hold the new database again
  std::string problems;
  if (!fuzz::Sound(path, &problems)) fuzz::Fail("the written file is damaged:" + problems, input);
  if (!fuzz::TablesRead(path, &problems)) fuzz::Fail("a table does not read: " + problems, input);
  return 0;
}
