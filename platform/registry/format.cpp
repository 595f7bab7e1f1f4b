// Writing and reading the text form of the registry file.
#include "registry/format.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace qlp::registry {
namespace {

// Converts a registry tree to line-based text and back. Writing walks the tree depth first, giving
// each key a line with its full path and then its values, with bytes that would break the line
// format escaped. Reading takes one line at a time and keeps the last key as the target of the
// value lines that follow, so order matters. Reading stops at the first bad line and reports its
// number and reason. The tree is handed over only after the last line has been accepted. The type
// names are shared by both directions.
constexpr std::string_view kHeaderWord = "QLREGISTRY";
constexpr unsigned kVersion = 1;

struct TypeName {
  DWORD type;
  std::string_view name;
};
constexpr std::array<TypeName, 6> kTypeNames = {{
    {REG_NONE, "REG_NONE"},
    {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},
    {REG_MULTI_SZ, "REG_MULTI_SZ"},
}};

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

void appendHexNumber(std::string& out, DWORD number) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(number));
  out += text;
}

// ---- writing ----

void appendKeyName(std::string& out, std::string_view name) {
  // Escapes what would be confused with the path syntax or lost at a line's edge: "a b" stays as
  // it is, " a" becomes "%20a" and "50%" becomes "50%25". Inner spaces can stay because the path
  // runs to the end of its line.
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    bool edgeSpace = byte == ' ' && (i == 0 || i + 1 == name.size());
    if (byte < 0x20 || byte >= 0x7F || byte == '%' || byte == '\\' || edgeSpace) {
      out += '%';
      out += kUpperHexDigits[byte >> 4];
      out += kUpperHexDigits[byte & 0xF];
    } else {
      out += static_cast<char>(byte);
    }
  }
}

void appendQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Everything outside printable ASCII is written as exactly two hex digits, so the byte
        // 0xE9 becomes \xe9 and a digit after it cannot be taken as part of the escape.
        if (byte < 0x20 || byte >= 0x7F) {
          out += "\\x";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Writes the name, the type and the data in a form chosen from the type. The reader recognises the
// data by its form alone, not by the type.
void appendValue(std::string& out, const Value& value) {
  out += "  value ";
  appendQuoted(out, value.name);
  out += ' ';
  bool named = false;
  for (const TypeName& t : kTypeNames) {
    if (t.type == value.type) {
      out += t.name;
      named = true;
    }
  }
  // A type outside the table is written as a number, which parseType accepts in place of a name,
  // so unknown types survive a round trip.
  if (!named) appendHexNumber(out, value.type);
  out += ' ';
  const std::vector<BYTE>& data = value.data;
  // Only a REG_DWORD of exactly 4 bytes can be written as a number; another length falls through
  // to hex: and keeps its bytes. The bytes 01 02 00 00 are stored low byte first and appear as
  // 0x00000201.
  if (value.type == REG_DWORD && data.size() == 4) {
    appendHexNumber(out, DWORD{data[0]} | DWORD{data[1]} << 8 | DWORD{data[2]} << 16 | DWORD{data[3]} << 24);
  } else if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ) {
    // Written with its full stored length, so terminating and embedded NULs appear as \0 and a
    // string stored without a NUL comes back without one.
    appendQuoted(out, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  } else {
    out += "hex:";
    // Empty data leaves a bare "hex:", which parseHexBytes reads back as no bytes.
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (i != 0) out += ',';
      out += kHexDigits[data[i] >> 4];
      out += kHexDigits[data[i] & 0xF];
    }
  }
  out += '\n';
}

// One path buffer serves the whole recursion: each call appends its own name and cuts the buffer
// back to the earlier length before returning, so siblings start from the same prefix.
void appendKey(std::string& out, std::string& path, const Key& key, bool isRoot) {
  std::size_t mark = path.size();
  if (!isRoot) path += '\\';
  appendKeyName(path, key.name);
  // A root without values needs no line of its own, because the paths of its subkeys name it.
  // Other keys are written even when empty, or they would be lost.
  if (!isRoot || !key.values.empty()) {
    out += "key ";
    out += path;
    out += '\n';
    for (const Value& value : key.values) appendValue(out, value);
  }
  for (const auto& [name, subkey] : key.subkeys) appendKey(out, path, *subkey, false);
  path.resize(mark);
}

// ---- reading ----

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one line's fields; every failure leaves the reason in why.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}

  std::string why;

  void skipBlanks() {
    while (!rest_.empty() && isBlank(rest_.front())) rest_.remove_prefix(1);
  }
  bool atEnd() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  // The next run of non-blank characters.
  std::string_view word() {
    skipBlanks();
    std::size_t length = 0;
    while (length < rest_.size() && !isBlank(rest_[length])) ++length;
    std::string_view w = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return w;
  }

  // Appends the decoded text to out and leaves the reader just after the closing quote. On failure
  // out may hold part of the text, so callers must discard it.
  bool quoted(std::string& out) {
    skipBlanks();
    if (rest_.empty() || rest_.front() != '"') return fail("a quoted string was expected");
    rest_.remove_prefix(1);
    while (true) {
      if (rest_.empty()) return fail("the quoted string is not closed");
      char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (rest_.empty()) return fail("the quoted string is not closed");
      char e = rest_.front();
      rest_.remove_prefix(1);
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '0': out += '\0'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          // Both digits are read only when two characters are left; otherwise -1 sends the short
          // escape to the same error as a bad digit.
          int high = rest_.size() >= 2 ? hexDigit(rest_[0]) : -1;
          int low = rest_.size() >= 2 ? hexDigit(rest_[1]) : -1;
          if (high < 0 || low < 0) return fail("\\x must be followed by two hexadecimal digits");
          out += static_cast<char>(high << 4 | low);
          rest_.remove_prefix(2);
          break;
        }
        default:
          return fail(std::string("unknown escape \\") + e);
      }
    }
  }

  // Always returns false, so a parsing step can record the reason and fail in a single return.
  bool fail(std::string reason) {
    why = std::move(reason);
    return false;
  }

 private:
  std::string_view rest_;
};

// Accepts 0x with one to eight digits, which is what fits in a DWORD without losing high bits.
// number may hold a partial result when false is returned.
bool parseHexNumber(std::string_view text, DWORD& number) {
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  number = 0;
  for (char c : text.substr(2)) {
    int digit = hexDigit(c);
    if (digit < 0) return false;
    number = number << 4 | static_cast<DWORD>(digit);
  }
  return true;
}

bool parseType(std::string_view text, DWORD& type) {
  for (const TypeName& t : kTypeNames) {
    if (text == t.name) {
      type = t.type;
      return true;
    }
  }
  return parseHexNumber(text, type);
}

// Requires pairs separated by single commas: "01,ff" gives two bytes, while "01," fails because a
// pair must follow the comma. Empty text is valid and gives no bytes.
bool parseHexBytes(std::string_view text, std::vector<BYTE>& data) {
  if (text.empty()) return true;
  while (true) {
    if (text.size() < 2 || hexDigit(text[0]) < 0 || hexDigit(text[1]) < 0) return false;
    data.push_back(static_cast<BYTE>(hexDigit(text[0]) << 4 | hexDigit(text[1])));
    text.remove_prefix(2);
    if (text.empty()) return true;
    if (text.front() != ',') return false;
    text.remove_prefix(1);
  }
}

// A key line's path; null with why set when it is not acceptable.
Key* parseKeyPath(Tree& tree, std::string_view text, std::string& why) {
  KeyPath path;
  std::string name;
  bool rawEdgeSpace = false;
  // Runs one step past the end so that the last name is completed by the same branch as one ended
  // by a backslash. An escaped backslash, %5C, is decoded further down and does not split the
  // path.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\') {
      if (name.empty()) {
        why = "empty key name in the path";
        return nullptr;
      }
      // Looks at the raw text, not the decoded name, so a space written as %20 passes at either
      // edge. The index is at least 1 here, since an empty name was refused just before.
      if (rawEdgeSpace || text[i - 1] == ' ') {
        why = "a key name starts or ends with a space (write it as %20)";
        return nullptr;
      }
      // Measured after decoding, so an escape counts as one character.
      if (name.size() > kMaxKeyNameLength) {
        why = "key name longer than 255 characters";
        return nullptr;
      }
      path.push_back(std::move(name));
      name.clear();
      rawEdgeSpace = false;
      continue;
    }
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20) {
      why = "control character in a key path (write it as %XX)";
      return nullptr;
    }
    if (byte == '%') {
      int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        why = "% in a key path must be followed by two hexadecimal digits";
        return nullptr;
      }
      name += static_cast<char>(high << 4 | low);
      i += 2;
      continue;
    }
    // Only the first character of a name can find it empty, so this marks a literal leading space;
    // the refusal waits until the name ends.
    if (byte == ' ' && name.empty()) rawEdgeSpace = true;
    name += text[i];
  }
  // The root is checked before create runs, so a path under an unknown root adds nothing to the
  // tree.
  if (tree.root(path[0]) == nullptr) {
    why = "unknown root \"" + path[0] + "\" (HKEY_LOCAL_MACHINE or HKEY_USERS)";
    return nullptr;
  }
  return tree.create(path);
}

// Reads name, type and data, and changes the key only after the whole line has been accepted.
bool parseValue(LineReader& reader, Key& key) {
  std::string name;
  if (!reader.quoted(name)) return false;
  DWORD type = 0;
  std::string_view typeWord = reader.word();
  if (typeWord.empty()) return reader.fail("the value has no type");
  if (!parseType(typeWord, type)) return reader.fail("unknown value type \"" + std::string(typeWord) + "\"");
  reader.skipBlanks();
  std::vector<BYTE> data;
  std::string_view rest = reader.rest();
  if (rest.starts_with('"')) {
    std::string text;
    if (!reader.quoted(text)) return false;
    data.assign(text.begin(), text.end());
  } else {
    std::string_view dataWord = reader.word();
    DWORD number = 0;
    // Unquoted data is hex: bytes or a number, and a number always becomes four bytes, low byte
    // first: 0x1 gives 01 00 00 00.
    if (dataWord.starts_with("hex:")) {
      if (!parseHexBytes(dataWord.substr(4), data)) {
        return reader.fail("hex: must be followed by comma-separated two-digit bytes");
      }
    } else if (parseHexNumber(dataWord, number)) {
      data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
              static_cast<BYTE>(number >> 24)};
    } else {
      return reader.fail(dataWord.empty() ? "the value has no data"
                                          : "unreadable value data \"" + std::string(dataWord) + "\"");
    }
  }
  reader.skipBlanks();
  if (!reader.atEnd()) return reader.fail("unexpected text after the value data");
  if (data.size() > std::numeric_limits<DWORD>::max()) return reader.fail("value data too long");
  // A repeated name is refused instead of letting the later line silently replace the earlier one.
  if (key.value(name) != nullptr) return reader.fail("second value of the same name in one key");
  key.setValue(name, type, data);
  return true;
}

}  // namespace

std::string formatTree(const Tree& tree) {
  std::string out(kHeaderWord);
  out += ' ';
  out += std::to_string(kVersion);
  out += '\n';
  std::string path;
  // The top node has no line of its own; its children are the roots where paths begin.
  for (const auto& [name, root] : tree.top().subkeys) appendKey(out, path, *root, true);
  return out;
}

ParseResult parseTree(std::string_view text) {
  ParseResult result;
  auto tree = std::make_unique<Tree>();
  Key* current = nullptr;
  std::size_t lineNumber = 0;
  bool sawHeader = false;
  // result.tree is set only at the very end, so a failed parse does not hand over the keys read so
  // far.
  auto fail = [&](std::string why) {
    result.line = lineNumber;
    result.why = std::move(why);
    return std::move(result);
  };
  while (!text.empty() || !sawHeader) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a newline the rest is the last line, so a final line end is optional.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);  // never written raw, so a line end
    ++lineNumber;

    LineReader reader(line);
    if (!sawHeader) {
      if (reader.word() != kHeaderWord) return fail("not a registry file (the first line must be \"QLREGISTRY 1\")");
      std::string_view version = reader.word();
      reader.skipBlanks();
      if (version != std::to_string(kVersion) || !reader.atEnd()) {
        return fail("unsupported registry file version \"" + std::string(line) + "\"");
      }
      sawHeader = true;
      continue;
    }
    reader.skipBlanks();
    // Blank lines and lines starting with # are skipped, but only after the header, which has to
    // be the first line.
    if (reader.atEnd() || reader.rest().starts_with('#')) continue;
    std::string_view keyword = reader.word();
    if (keyword == "key") {
      // Exactly one space separates the keyword from the path. The rest is taken whole because
      // names may contain spaces, so a second space counts as the name's own leading space and is
      // refused.
      if (reader.rest().empty() || reader.rest().front() != ' ') return fail("a key line needs a key path");
      std::string why;
      current = parseKeyPath(*tree, reader.rest().substr(1), why);
      if (current == nullptr) return fail(why);
    } else if (keyword == "value") {
      if (current == nullptr) return fail("a value line before the first key line");
      if (!parseValue(reader, *current)) return fail(reader.why);
    } else {
      return fail("unknown line (a line starts with \"key\" or \"value\")");
    }
  }
  result.tree = std::move(tree);
  return result;
}

}  // namespace qlp::registry
