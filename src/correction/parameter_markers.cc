#include "correction/parameter_markers.h"

namespace correction {

namespace {

bool EndsMarker(char16_t c) {
  return c == u' ' || c == u',' || c == u';' || c == u')' || c == u'\r' || c == u'\n';
}

bool IsQuote(char16_t c) { return c == u'\'' || c == u'"' || c == u'`'; }

}  // namespace

MarkedCommand ParseParameterMarkers(std::u16string_view sql) {
  MarkedCommand out;
  out.command_text.reserve(sql.size());
  char16_t quote = 0;  // the quote that opened the literal we are in, or 0
  size_t i = 0;
  while (i < sql.size()) {
    char16_t c = sql[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      out.command_text.push_back(c);
      ++i;
    } else if (IsQuote(c)) {
      quote = c;
      out.command_text.push_back(c);
      ++i;
    } else if (c == u':' && i + 1 < sql.size() && sql[i + 1] == u':') {
      out.command_text.push_back(u':');
      i += 2;
    } else if (c == u':') {
      size_t end = i + 1;
      while (end < sql.size() && !EndsMarker(sql[end])) ++end;
      out.parameters.emplace_back(sql.substr(i + 1, end - i - 1));
      out.command_text.push_back(u'?');
      i = end;
    } else {
      out.command_text.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace correction
