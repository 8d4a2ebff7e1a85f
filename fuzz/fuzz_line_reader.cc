// The correction file reader: the input is a whole correction file. Every
// line is read, classified and converted as the run does; a read failure is
// a CorrectionFileError, anything else escaping is a bug.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "correction/correction_file_error.h"
#include "correction/cp1252.h"
#include "correction/line_reader.h"
#include "correction/parameter_markers.h"
#include "correction/update_line.h"
#include "scratch_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchPath(".txt");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    correction::LineReader reader(path);
    uint64_t total = 0;
    while (!reader.AtEnd()) {
      std::string line = reader.ReadLine();
      total += line.size();
      // CR, LF and Ctrl-Z never reach a line.
      if (line.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string::npos) __builtin_trap();
      if (correction::IsUpdateLine(line))
        (void)correction::ParseParameterMarkers(correction::Cp1252ToUtf16(line));
    }
    if (total > size || reader.bytes_read() > size) __builtin_trap();
  } catch (const correction::CorrectionFileError&) {
  }
  return 0;
}
