// Writes MSysObjects.LvProp blobs for the properties DDL sets on a new
// table's columns (Required, DefaultValue). Jet 4 only. Byte layout:
// docs/format.md#properties; ParseProperties reads what this writes.
#pragma once

#include <string>
#include <vector>

#include "jet/bytes.h"
#include "jet/properties.h"

namespace jet {

// `maps` in order; the name block lists every property name once, in order
// of first use. Only Boolean and Memo (text) values are written; anything
// else is kInvalidArgument. An empty list (or maps without properties)
// gives an empty blob: the object has no properties and LvProp stays Null.
Result<Bytes> WriteJet4Properties(const std::vector<PropertyMap>& maps);

// `blob` (an object's LvProp, maybe empty) with the block `map` added at
// its end; names it lacks are added to the end of its name block, so the
// blocks already there keep their bytes and name numbers.
Result<Bytes> AddJet4PropertyBlock(const Bytes& blob, const PropertyMap& map);

// `blob` without the column block named `column` (case-insensitively); the
// name block and every other block keep their bytes. Unchanged when there
// is no such block.
Result<Bytes> RemoveJet4ColumnBlock(const Bytes& blob, std::string_view column);

}  // namespace jet
