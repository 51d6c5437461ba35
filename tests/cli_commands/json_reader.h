// A small strict JSON reader for tests that check what the tool prints:
// the whole text must be one value, nothing after it.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vek::cli::test {

// Holds a parsed JSON value and the recursive reader that builds it from a text. The type tells
// which of the other members has meaning; the rest keep their defaults. Parsing goes down through
// value(), which looks at the first character and calls itself for the parts of objects and
// arrays, while one shared position moves forward through the text. A false from any step ends the
// whole parse, and the half-built value is thrown away.
struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    bool has(const std::string& key) const { return type == Type::Object && fields.count(key) > 0; }
    // A missing key throws std::out_of_range, which gtest reports as a failure. Ask has() first
    // where absence is a possible answer.
    const Json& operator[](const std::string& key) const { return fields.at(key); }
};

class JsonReader {
  public:
    // nullopt when the text is not exactly one JSON value (blanks around it allowed).
    static std::optional<Json> parse(const std::string& text) {
        JsonReader r(text);
        Json v;
        if (!r.value(v)) return std::nullopt;
        r.blanks();
        // Without this check a second value or stray output after the first would go unnoticed.
        if (r.pos_ != text.size()) return std::nullopt;
        return v;
    }

  private:
    explicit JsonReader(const std::string& t) : t_(t) {}

    void blanks() {
        while (pos_ < t_.size() && std::isspace(uint8_t(t_[pos_]))) ++pos_;
    }
    // Skips blanks first, so callers need not. On a mismatch the blanks stay skipped but the
    // character is left for the next attempt.
    bool take(char c) {
        blanks();
        if (pos_ < t_.size() && t_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Does not look at what follows the word. "truex" matches here and is refused afterwards,
    // because the x is neither a separator nor the end of the text.
    bool word(const char* w, Json& v, Json::Type type, bool b) {
        const std::string s(w);
        if (t_.compare(pos_, s.size(), s) != 0) return false;
        pos_ += s.size();
        v.type = type;
        v.boolean = b;
        return true;
    }
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (pos_ < t_.size()) {
            const char c = t_[pos_++];
            if (c == '"') return true;
            // Control characters must be escaped in JSON. The cast matters: where char is signed,
            // UTF-8 bytes are negative and would be refused as well.
            if (uint8_t(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= t_.size()) return false;
            const char e = t_[pos_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    // Checked before the digits are read, so a text that ends inside the escape
                    // fails without reading past its end.
                    if (pos_ + 4 > t_.size()) return false;
                    for (int i = 0; i < 4; ++i)
                        if (!std::isxdigit(uint8_t(t_[pos_ + size_t(i)]))) return false;
                    out += '?';  // the code point itself does not matter here
                    pos_ += 4;
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool value(Json& v) {
        blanks();
        if (pos_ >= t_.size()) return false;
        const char c = t_[pos_];
        if (c == '{') {
            ++pos_;
            v.type = Json::Type::Object;
            if (take('}')) return true;
            do {
                std::string key;
                blanks();
                if (!string(key) || !take(':')) return false;
                Json item;
                // A repeated key is an error, so an object printed with the same field twice does
                // not pass by keeping one of them.
                if (!value(item) || v.fields.count(key)) return false;
                v.fields.emplace(key, std::move(item));
            } while (take(','));
            // After a comma the loop demands another member, so a trailing comma as in {"a":1,}
            // fails.
            return take('}');
        }
        if (c == '[') {
            ++pos_;
            v.type = Json::Type::Array;
            if (take(']')) return true;
            do {
                Json item;
                if (!value(item)) return false;
                v.items.push_back(std::move(item));
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            v.type = Json::Type::String;
            return string(v.text);
        }
        if (c == 't') return word("true", v, Json::Type::Bool, true);
        if (c == 'f') return word("false", v, Json::Type::Bool, false);
        if (c == 'n') return word("null", v, Json::Type::Null, false);
        const char* begin = t_.c_str() + pos_;
        char* end = nullptr;
        v.number = std::strtod(begin, &end);
        // strtod takes forms that JSON does not, such as "+1" and ".5"; the test of the first
        // character turns those away.
        if (end == begin || (*begin != '-' && !std::isdigit(uint8_t(*begin)))) return false;
        v.type = Json::Type::Number;
        pos_ += size_t(end - begin);
        return true;
    }

    // Only a reference, which is enough because the private constructor is called from parse()
    // alone, whose argument outlives the reader.
    const std::string& t_;
    size_t pos_ = 0;
};

}  // namespace vek::cli::test
