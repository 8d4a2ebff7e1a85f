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

}  // namespace

Result<Bytes> WriteJet4Properties(const std::vector<PropertyMap>& maps) {
  std::vector<std::u16string> names;
  for (const auto& m : maps) {
    for (const auto& p : m.properties) {
      std::u16string n = FromUtf8(p.name);
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
  }
  Bytes out;
  if (names.empty()) return out;
  out = {'M', 'R', '2', 0};

  // Block of names: length (4, including itself), type 0x80, then each
  // name as length (2) and UCS-2.
  size_t start = out.size();
  Put32(out, 0);
  Put16(out, 0x80);
  for (const auto& n : names) {
    Put16(out, static_cast<uint32_t>(n.size() * 2));
    PutUcs2(out, n);
  }
  Set32(out, start, static_cast<uint32_t>(out.size() - start));

  for (const auto& m : maps) {
    if (m.properties.empty()) continue;
    start = out.size();
    Put32(out, 0);
    Put16(out, m.block_type);
    // The map's name part: its own length (4), then the name's (2) and the name.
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
      uint16_t index = static_cast<uint16_t>(
          std::find(names.begin(), names.end(), FromUtf8(p.name)) - names.begin());
      // Entry: length (2, including itself), DDL flag, type, name index, value length, value.
      Put16(out, static_cast<uint32_t>(8 + value.size()));
      out.push_back(p.ddl ? 1 : 0);
      out.push_back(p.type);
      Put16(out, index);
      Put16(out, static_cast<uint32_t>(value.size()));
      out.insert(out.end(), value.begin(), value.end());
    }
    Set32(out, start, static_cast<uint32_t>(out.size() - start));
  }
  return out;
}

}  // namespace jet
