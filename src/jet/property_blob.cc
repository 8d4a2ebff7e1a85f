#include "jet/property_blob.h"

#include <algorithm>

#include "jet/text.h"

namespace jet {
namespace {

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutUcs2(Bytes& b, std::u16string_view s) {
  for (char16_t c : s) Put16(b, c);
}

size_t NameIndex(const std::vector<std::u16string>& names, std::u16string_view n) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (EqualsIgnoreCase(names[i], n)) return i;
  }
  return names.size();
}

// Adds the names of `m` that `names` lacks to both `names` and `out` (as
// name-block entries: length 2, UCS-2).
void AddNames(const PropertyMap& m, std::vector<std::u16string>& names, Bytes* out) {
  for (const auto& p : m.properties) {
    std::u16string n = FromUtf8(p.name);
    if (NameIndex(names, n) < names.size()) continue;
    names.push_back(n);
    Put16(*out, static_cast<uint32_t>(n.size() * 2));
    PutUcs2(*out, n);
  }
}

// A value block: length (4, including itself), type, the map's name part
// (its own length 4, name length 2, name), then each entry: length (2,
// including itself), DDL flag, type, name index, value length, value.
Status PutBlock(const PropertyMap& m, const std::vector<std::u16string>& names, Bytes& out) {
  size_t start = out.size();
  Put32(out, 0);
  Put16(out, m.block_type);
  std::u16string map_name = FromUtf8(m.name);
  Put32(out, static_cast<uint32_t>(4 + 2 + map_name.size() * 2));
  Put16(out, static_cast<uint32_t>(map_name.size() * 2));
  PutUcs2(out, map_name);
  for (const auto& p : m.properties) {
    Bytes value;
    if (p.type == static_cast<uint8_t>(ColumnType::kBoolean) && p.value.kind() == Value::Kind::kBoolean) {
      value.push_back(p.value.boolean() ? 1 : 0);
    } else if (p.type == static_cast<uint8_t>(ColumnType::kMemo) && p.value.kind() == Value::Kind::kText) {
      PutUcs2(value, p.value.text());
    } else {
      return Status::InvalidArgument("property " + p.name + ": only Yes/No and text values are written");
    }
    if (value.size() > 0xFFF0) return Status::InvalidArgument("property " + p.name + " is too long");
    Put16(out, static_cast<uint32_t>(8 + value.size()));
    out.push_back(p.ddl ? 1 : 0);
    out.push_back(p.type);
    Put16(out, static_cast<uint32_t>(NameIndex(names, FromUtf8(p.name))));
    Put16(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
  }
  Set32(out, start, static_cast<uint32_t>(out.size() - start));
  return Status::OK();
}

}  // namespace

Result<Bytes> WriteJet4Properties(const std::vector<PropertyMap>& maps) {
  std::vector<std::u16string> names;
  Bytes name_entries;
  for (const auto& m : maps) AddNames(m, names, &name_entries);
  Bytes out;
  if (names.empty()) return out;
  out = {'M', 'R', '2', 0};
  Put32(out, static_cast<uint32_t>(6 + name_entries.size()));
  Put16(out, 0x80);
  out.insert(out.end(), name_entries.begin(), name_entries.end());
  for (const auto& m : maps) {
    if (!m.properties.empty()) JET_RETURN_IF_ERROR(PutBlock(m, names, out));
  }
  return out;
}

Result<Bytes> AddJet4PropertyBlock(const Bytes& blob, const PropertyMap& map) {
  if (blob.empty()) return WriteJet4Properties({map});
  if (blob.size() < 10 || blob[0] != 'M' || blob[1] != 'R' || blob[2] != '2' || blob[3] != 0) {
    return Status::Corrupt("properties: not a Jet 4 property blob");
  }
  // The name block comes first.
  const size_t len = blob[4] | blob[5] << 8 | blob[6] << 16 | size_t(blob[7]) << 24;
  const uint16_t type = static_cast<uint16_t>(blob[8] | blob[9] << 8);
  if (type != 0x80 || len < 6 || 4 + len > blob.size()) {
    return Status::Corrupt("properties: the name block is not first");
  }
  std::vector<std::u16string> names;
  for (size_t p = 10; p < 4 + len;) {
    size_t n = p + 2 <= 4 + len ? size_t(blob[p] | blob[p + 1] << 8) : 1;
    if (n % 2 || p + 2 + n > 4 + len) return Status::Corrupt("properties: name block cut short");
    std::u16string name;
    for (size_t i = 0; i < n; i += 2) name.push_back(static_cast<char16_t>(blob[p + 2 + i] | blob[p + 3 + i] << 8));
    names.push_back(std::move(name));
    p += 2 + n;
  }
  Bytes added;
  AddNames(map, names, &added);
  Bytes out(blob.begin(), blob.begin() + 4 + len);
  out.insert(out.end(), added.begin(), added.end());
  Set32(out, 4, static_cast<uint32_t>(len + added.size()));
  out.insert(out.end(), blob.begin() + 4 + len, blob.end());
  JET_RETURN_IF_ERROR(PutBlock(map, names, out));
  return out;
}

Result<Bytes> RemoveJet4ColumnBlock(const Bytes& blob, std::string_view column) {
  if (blob.empty()) return blob;
  if (blob.size() < 4 || blob[0] != 'M' || blob[1] != 'R' || blob[2] != '2' || blob[3] != 0) {
    return Status::Corrupt("properties: not a Jet 4 property blob");
  }
  const std::u16string want = FromUtf8(column);
  Bytes out(blob.begin(), blob.begin() + 4);
  for (size_t p = 4; p < blob.size();) {
    if (p + 6 > blob.size()) return Status::Corrupt("properties: block cut short");
    const size_t len = blob[p] | blob[p + 1] << 8 | blob[p + 2] << 16 | size_t(blob[p + 3]) << 24;
    const uint16_t type = static_cast<uint16_t>(blob[p + 4] | blob[p + 5] << 8);
    if (len < 6 || p + len > blob.size()) return Status::Corrupt("properties: block cut short");
    bool drop = false;
    if (type == 0x01 && len >= 12) {
      const size_t name_part = blob[p + 6] | blob[p + 7] << 8 | blob[p + 8] << 16 | size_t(blob[p + 9]) << 24;
      const size_t n = blob[p + 10] | blob[p + 11] << 8;
      if (name_part > 6 && 12 + n <= len) {
        std::u16string name;
        for (size_t i = 0; i + 1 < n; i += 2) name.push_back(static_cast<char16_t>(blob[p + 12 + i] | blob[p + 13 + i] << 8));
        drop = EqualsIgnoreCase(name, want);
      }
    }
    if (!drop) out.insert(out.end(), blob.begin() + p, blob.begin() + p + len);
    p += len;
  }
  return out;
}

}  // namespace jet
