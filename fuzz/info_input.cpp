/*
 * Describes the same bytes first as VEK and then as XM, and gives the first finding of the two. A
 * refusal has to carry a message; a description has its text checked as UTF-8, then its JSON as
 * UTF-8 and by JsonReader, a small recursive reader that keeps only a position in the text. A
 * standard exception on the way becomes a finding too.
 */
#include <cctype>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "format/vek_info.h"
#include "format/xm_info.h"
#include "fuzz/inputs.h"

namespace vek::fuzz {

namespace {

// Whether text is valid UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = uint8_t(s[i]);
        // How many continuation bytes follow the lead byte; 4 marks a byte that cannot lead, 80h
        // to BFh or F8h and up.
        size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (extra == 4 || c == 0xC0 || c == 0xC1 || (extra > 0 && i + extra >= s.size())) return false;
        // The shift leaves the lead byte's payload bits: with extra 2 the mask is 0Fh, so E2 82 AC
        // gives 2, then 82h, then 20ACh.
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = uint8_t(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = code << 6 | (d & 0x3F);
        }
        // Two-byte overlong forms need no test here, since C0h and C1h were refused above.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// A strict reader of one JSON value: says whether the whole text is one.
class JsonReader {
  public:
    explicit JsonReader(std::string_view s) : s_(s) {}
    bool whole() {
        if (!value(0)) return false;
        // Space may follow the value, but other text leaves at_ short of the end, so "1 2" is
        // refused.
        space();
        return at_ == s_.size();
    }

  private:
    // Bounds the recursion of value(), so that a deeply nested text is refused instead of using up
    // the stack.
    static constexpr int kDeepest = 64;
    void space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    // Skips white space even when the character then does not match; callers can go on from there,
    // as space may stand at that place anyway.
    bool eat(char c) {
        space();
        if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
        return false;
    }
    bool word(std::string_view w) {
        if (s_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }
    bool string() {
        if (!eat('"')) return false;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') return true;
            // The cast keeps UTF-8 bytes from 80h up, negative where char is signed, from counting
            // as control characters.
            if (uint8_t(c) < 0x20) return false;
            if (c != '\\') continue;
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++at_)
                    if (at_ >= s_.size() || !std::isxdigit(uint8_t(s_[at_]))) return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }
    bool number() {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        const size_t digits = at_;
        while (at_ < s_.size() && std::isdigit(uint8_t(s_[at_]))) ++at_;
        // A lone 0 passes and 01 does not; counting from after the sign lets -0 pass as well.
        if (at_ == digits || (s_[digits] == '0' && at_ - digits > 1)) return false;
        if (at_ < s_.size() && s_[at_] == '.') {
            const size_t fraction = ++at_;
            while (at_ < s_.size() && std::isdigit(uint8_t(s_[at_]))) ++at_;
            if (at_ == fraction) return false;
        }
        return at_ > start;
    }
    bool value(int depth) {
        if (depth > kDeepest) return false;
        space();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            // An empty container ends here; from here on a value must follow each comma, so [1,]
            // is refused.
            if (eat(close)) return true;
            do {
                if (c == '{' && !(string() && eat(':'))) return false;
                if (!value(depth + 1)) return false;
            } while (eat(','));
            return eat(close);
        }
        if (c == '"') return string();
        if (c == 't') return word("true");
        if (c == 'f') return word("false");
        if (c == 'n') return word("null");
        return number();
    }

    std::string_view s_;
    size_t at_ = 0;
};

std::string described(const format::InfoResult& result, const char* as) {
    if (!result.info) return result.error.empty() ? std::string(as) + ": refused without a message" : std::string();
    const std::string text = format::info_text(*result.info);
    if (!valid_utf8(text)) return std::string(as) + ": the text description is not valid UTF-8";
    const std::string json = format::info_json(*result.info);
    if (!valid_utf8(json)) return std::string(as) + ": the JSON description is not valid UTF-8";
    if (!JsonReader(json).whole()) return std::string(as) + ": the JSON description is not one JSON value";
    return {};
}

}  // namespace

std::string info_input(std::span<const uint8_t> file) {
    try {
        std::string finding = described(format::describe_vek(file), "as VEK");
        if (finding.empty()) finding = described(format::describe_xm(file), "as XM");
        return finding;
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
}

}  // namespace vek::fuzz
