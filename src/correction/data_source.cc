#include "correction/data_source.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "correction/utf8.h"

namespace correction {

namespace fs = std::filesystem;

namespace {

// Case folding for the names we meet: ASCII and Latin-1 (æ ø å and the
// like). Windows folds more of Unicode; names outside Latin-1 must match
// exactly.
std::u16string Fold(const std::string& utf8) {
  std::u16string s = Utf8ToUtf16(utf8);
  for (char16_t& c : s) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 0x20;
    else if (c == 0xFF) c = 0x178;
  }
  return s;
}

bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The entry of `dir` named `name`, or one that matches it case-insensitively
// (the first in name order, so the answer does not depend on the directory's
// order), or `name` itself.
std::string MatchComponent(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dir / name, ec))) return name;
  std::u16string want = Fold(name);
  std::string best;
  fs::directory_iterator it(dir, ec);
  if (ec) return name;
  for (const fs::directory_entry& e : it) {
    std::string candidate = e.path().filename().string();
    if (Fold(candidate) == want && (best.empty() || candidate < best)) best = candidate;
  }
  return best.empty() ? name : best;
}

}  // namespace

std::string DefaultWinePrefix() {
  if (const char* p = std::getenv("WINEPREFIX"); p != nullptr && *p != '\0') return p;
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  return home + "/.wine";
}

std::string ResolveDataSource(const std::string& data_source, const std::string& wine_prefix) {
  if (!data_source.empty() && data_source.front() == '/') return data_source;
  bool drive = data_source.size() >= 2 && data_source[1] == ':' &&
               ((data_source[0] >= 'A' && data_source[0] <= 'Z') ||
                (data_source[0] >= 'a' && data_source[0] <= 'z'));
  if (!drive) return data_source;

  char letter = static_cast<char>(data_source[0] | 0x20);
  fs::path prefix(wine_prefix);
  fs::path root = prefix / "dosdevices" / (std::string(1, letter) + ":");
  if (!IsDirectory(root)) root = prefix / (std::string("drive_") + letter);

  // Components after "X:"; "." and ".." are folded away as Windows does
  // before it looks anything up.
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (size_t i = 2; i < data_source.size(); ++i) {
    char c = data_source[i];
    if (c == '\\' || c == '/') flush();
    else part.push_back(c);
  }
  flush();

  fs::path p = root;
  bool matching = true;
  for (const std::string& name : parts) {
    std::string actual = matching ? MatchComponent(p, name) : name;
    p /= actual;
    matching = matching && IsDirectory(p);
  }
  return p.string();
}

std::string ResolveDataSource(const std::string& data_source) {
  return ResolveDataSource(data_source, DefaultWinePrefix());
}

std::string ResolveLinkedFile(const std::string& stored, const std::string& linking_file,
                              const std::string& wine_prefix) {
  if (stored.empty() || stored.front() == '/' || stored.front() == '\\') return stored;
  if (stored.size() >= 2 && stored[1] == ':') return ResolveDataSource(stored, wine_prefix);
  fs::path p = fs::path(linking_file).parent_path();
  std::string part;
  bool matching = IsDirectory(p);
  auto flush = [&] {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      p = p.parent_path();
    } else {
      p /= matching ? MatchComponent(p, part) : part;
      matching = matching && IsDirectory(p);
    }
    part.clear();
  };
  for (char c : stored) {
    if (c == '\\' || c == '/') flush();
    else part.push_back(c);
  }
  flush();
  return p.string();
}

std::string ResolveLinkedFile(const std::string& stored, const std::string& linking_file) {
  return ResolveLinkedFile(stored, linking_file, DefaultWinePrefix());
}

}  // namespace correction
