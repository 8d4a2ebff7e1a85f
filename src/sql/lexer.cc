#include "sql/lexer.h"

#include <fmt/format.h>

#include "sql/text.h"

namespace sql {

namespace {

bool IsIdentStart(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F) && c != 0xFEFF &&
          c != 0x3000);
}
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsIdentPart(char16_t c) { return IsIdentStart(c) || IsDigit(c); }
bool IsSpace(char16_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == 0xA0 ||
         c == 0xFEFF;
}

}  // namespace

namespace {

// Words that end or shape a clause; a bare one cannot be a name or a value.
constexpr std::string_view kReserved[] = {
    "SELECT", "FROM",  "WHERE",   "GROUP",  "ORDER",    "HAVING", "UNION",  "ON",     "SET",
    "AND",    "OR",    "NOT",     "XOR",    "EQV",      "IMP",    "MOD",    "LIKE",   "BETWEEN",
    "IN",     "IS",    "AS",      "INNER",  "LEFT",     "RIGHT",  "JOIN",   "VALUES", "INTO",
    "UPDATE", "DELETE", "INSERT", "DISTINCT", "DISTINCTROW", "TOP", "BY",   "EXISTS", "ALL",
    "ANY",    "SOME",  "OUTER",   "ASC",    "DESC",     "PERCENT", "NULL",  "TRUE",   "FALSE",
    "YES",    "NO",    "OFF",     "CREATE", "ALTER",    "DROP",   "TABLE",  "WITH",
};

bool Reserved(std::u16string_view w) {
  if (w.size() > 11) return false;
  for (std::string_view r : kReserved)
    if (r.size() == w.size() && NameEquals(w, r)) return true;
  return false;
}

}  // namespace

std::string Describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::kEnd:
      return "the end of the statement";
    case TokenKind::kString:
      return fmt::format("the text '{}' at character {}", ToUtf8(t.text), t.pos);
    case TokenKind::kBracketIdent:
      return fmt::format("'[{}]' at character {}", ToUtf8(t.text), t.pos);
    case TokenKind::kDate:
      return fmt::format("'#{}#' at character {}", ToUtf8(t.text), t.pos);
    default:
      return fmt::format("'{}' at character {}", ToUtf8(t.text), t.pos);
  }
}

jet::Result<std::vector<Token>> Tokenize(std::u16string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = s.size();
  while (true) {
    while (i < n && IsSpace(s[i])) ++i;
    Token t;
    t.pos = i + 1;
    if (i >= n) {
      out.push_back(std::move(t));
      return out;
    }
    char16_t c = s[i];
    if (IsIdentStart(c)) {
      size_t j = i;
      while (j < n && IsIdentPart(s[j])) ++j;
      // Left$(...) and friends: the $ spelling of a string function.
      if (j + 1 < n && s[j] == '$' && s[j + 1] == '(') ++j;
      t.kind = TokenKind::kIdent;
      t.text = std::u16string(s.substr(i, j - i));
      t.reserved = Reserved(t.text);
      i = j;
    } else if (c == '[') {
      size_t j = s.find(u']', i + 1);
      if (j == std::u16string_view::npos)
        return jet::Status::InvalidArgument(
            fmt::format("Syntax error: the name starting with '[' at character {} has no closing ']'", t.pos));
      t.kind = TokenKind::kBracketIdent;
      t.text = std::u16string(s.substr(i + 1, j - i - 1));
      if (t.text.empty())
        return jet::Status::InvalidArgument(
            fmt::format("Syntax error: empty name '[]' at character {}", t.pos));
      i = j + 1;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      std::u16string v;
      // Sized once: a literal can be most of a very long line.
      size_t close = s.find(c, j);
      v.reserve((close == std::u16string_view::npos ? n : close) - j);
      bool closed = false;
      while (j < n) {
        if (s[j] == c) {
          if (j + 1 < n && s[j + 1] == c) {
            v += c;
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        v += s[j++];
      }
      if (!closed)
        return jet::Status::InvalidArgument(fmt::format(
            "Syntax error: the text literal starting at character {} has no closing quote", t.pos));
      t.kind = TokenKind::kString;
      t.text = std::move(v);
      i = j;
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) {
      size_t j = i;
      while (j < n && IsDigit(s[j])) ++j;
      if (j < n && s[j] == '.') {
        ++j;
        while (j < n && IsDigit(s[j])) ++j;
      }
      if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < n && IsDigit(s[k])) {
          j = k;
          while (j < n && IsDigit(s[j])) ++j;
        }
      }
      if (j < n && IsIdentStart(s[j]))
        return jet::Status::InvalidArgument(fmt::format(
            "Syntax error: malformed number '{}' at character {}", ToUtf8(s.substr(i, j + 1 - i)), t.pos));
      t.kind = TokenKind::kNumber;
      t.text = std::u16string(s.substr(i, j - i));
      i = j;
    } else if (c == '#') {
      size_t j = s.find(u'#', i + 1);
      if (j == std::u16string_view::npos)
        return jet::Status::InvalidArgument(fmt::format(
            "Syntax error: the date starting with '#' at character {} has no closing '#'", t.pos));
      t.kind = TokenKind::kDate;
      t.text = std::u16string(s.substr(i + 1, j - i - 1));
      i = j + 1;
    } else if (c == '?') {
      t.kind = TokenKind::kParam;
      t.text = u"?";
      ++i;
    } else {
      static const char16_t* kTwo[] = {u"<>", u"<=", u">=", u"=<", u"=>", u"><"};
      t.kind = TokenKind::kSymbol;
      bool two = false;
      if (i + 1 < n) {
        for (const char16_t* op : kTwo) {
          if (s[i] == op[0] && s[i + 1] == op[1]) {
            t.text = std::u16string(op, 2);
            // Jet reads the reversed spellings as the usual operators.
            if (t.text == u"=<") t.text = u"<=";
            if (t.text == u"=>") t.text = u">=";
            if (t.text == u"><") t.text = u"<>";
            i += 2;
            two = true;
            break;
          }
        }
      }
      if (!two) {
        static const std::u16string_view kOne = u"+-*/\\^&=<>(),.;!";
        if (kOne.find(c) == std::u16string_view::npos)
          return jet::Status::InvalidArgument(fmt::format(
              "Syntax error: invalid character '{}' at character {}", ToUtf8(s.substr(i, 1)), t.pos));
        t.text = std::u16string(1, c);
        ++i;
      }
    }
    out.push_back(std::move(t));
  }
}

}  // namespace sql
