// A strict JSON reader for the tests of the dump documents: it accepts
// exactly the grammar of RFC 8259 (no trailing text, no unescaped control
// characters, no bad escapes) and keeps object members in document order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorlan::sjson {

// One parsed node; kind says which of the other fields carry data. Numbers stay as source text, so
// a large integer loses no digits on the way through a double.
struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value, or a number's source text
  std::vector<Value> items;
  // Object members in document order, as two parallel lists: a vector of
  // pairs would need Value complete here.
  std::vector<std::string> memberKeys;
  // Entry i belongs to memberKeys[i]. The reader appends to both lists together, and lookups rely
  // on their equal length.
  std::vector<Value> memberValues;

  bool isObject() const { return kind == Kind::Object; }
  bool isArray() const { return kind == Kind::Array; }
  bool isString() const { return kind == Kind::String; }
  bool isNumber() const { return kind == Kind::Number; }
  // The member of that key; throws when there is none.
  const Value& at(const std::string& key) const {
    // The search runs in document order, so with a duplicate key the first member is the one
    // returned. The reference points into this Value and lives no longer than it does.
    for (std::size_t i = 0; i < memberKeys.size(); ++i)
      if (memberKeys[i] == key) return memberValues[i];
    throw std::runtime_error("no member " + key);
  }
  bool has(const std::string& key) const {
    for (const std::string& k : memberKeys)
      if (k == key) return true;
    return false;
  }
  std::vector<std::string> keys() const {
    return memberKeys;
  }
  std::int64_t integer() const {
    if (kind != Kind::Number) throw std::runtime_error("not a number");
    // A number too large for the type makes stoll throw std::out_of_range.
    return std::stoll(text);
  }
};

// A recursive-descent parser in which p_ is the only moving state. It is never reset, so a Reader
// serves for one document.
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  Value document() {
    // Empty text fails here too: value() falls through to number(), which reports a bad value.
    Value v = value();
    ws();
    if (p_ != s_.size()) fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(what + " at offset " + std::to_string(p_));
  }
  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }
  // Returns NUL at the end of the text. No token starts with NUL, so callers can compare the
  // result without a bounds check of their own.
  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++p_;
  }
  void literal(const char* word) {
    for (const char* q = word; *q != '\0'; ++q) expect(*q);
  }

  // Picks the production from the first character after white space. White space behind the value
  // is left to the caller.
  Value value() {
    ws();
    Value v;
    const char c = peek();
    if (c == '{') {
      v.kind = Value::Kind::Object;
      ++p_;
      ws();
      // The empty object has to be settled before the loop, which demands a key after each comma
      // and so refuses {"a":1,}.
      if (peek() == '}') {
        ++p_;
        return v;
      }
      while (true) {
        ws();
        if (peek() != '"') fail("expected a key");
        std::string key = string();
        ws();
        expect(':');
        Value member = value();
        v.memberKeys.push_back(std::move(key));
        v.memberValues.push_back(std::move(member));
        ws();
        if (peek() == ',') {
          ++p_;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Value::Kind::Array;
      ++p_;
      ws();
      // As for objects, only an empty array may close here. In [1,] the value() call after the
      // comma meets the bracket and fails.
      if (peek() == ']') {
        ++p_;
        return v;
      }
      while (true) {
        v.items.push_back(value());
        ws();
        if (peek() == ',') {
          ++p_;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Value::Kind::String;
      v.text = string();
      return v;
    }
    if (c == 't') {
      literal("true");
      v.kind = Value::Kind::Bool;
      v.boolean = true;
      return v;
    }
    if (c == 'f') {
      literal("false");
      v.kind = Value::Kind::Bool;
      // boolean already defaults to false, just as kind defaults to Null for the null literal
      // below.
      return v;
    }
    if (c == 'n') {
      literal("null");
      return v;
    }
    v.kind = Value::Kind::Number;
    v.text = number();
    return v;
  }

  std::string number() {
    const std::size_t start = p_;
    if (peek() == '-') ++p_;
    if (peek() == '0') {
      // A leading zero ends the integer part. In 01 the 1 stays unread, and the caller then fails
      // on it.
      ++p_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++p_;
    } else {
      fail("bad value");
    }
    if (peek() == '.') {
      ++p_;
      if (!(peek() >= '0' && peek() <= '9')) fail("bad fraction");
      while (peek() >= '0' && peek() <= '9') ++p_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++p_;
      if (peek() == '+' || peek() == '-') ++p_;
      if (!(peek() >= '0' && peek() <= '9')) fail("bad exponent");
      while (peek() >= '0' && peek() <= '9') ++p_;
    }
    return s_.substr(start, p_ - start);
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string string() {
    expect('"');
    std::string out;
    while (true) {
      if (p_ >= s_.size()) fail("unterminated string");
      const char c = s_[p_++];
      if (c == '"') return out;
      // Where char is signed, bytes above 0x7f are negative and would pass for control characters
      // without the cast.
      if (static_cast<unsigned char>(c) < 0x20) fail("unescaped control character");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size()) fail("unterminated escape");
      const char e = s_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = p_ < s_.size() ? hexDigit(s_[p_]) : -1;
            if (d < 0) fail("bad unicode escape");
            // Shifts in one hex digit at a time: 0041 ends as 4 * 16 + 1 = 65, the letter A.
            code = code * 16 + static_cast<unsigned>(d);
            ++p_;
          }
          // The dumps escape only single bytes this way.
          if (code > 0xff) fail("unicode escape beyond one byte");
          out += static_cast<char>(code);
          break;
        }
        default:
          fail("bad escape");
      }
    }
  }

  // A reference, so the text must outlive the Reader; parse() keeps both within one expression.
  const std::string& s_;
  std::size_t p_ = 0;
};

inline Value parse(const std::string& text) { return Reader(text).document(); }

}  // namespace vorlan::sjson
