// A small reader for one line of the emulator's event stream (events.jsonl):
// a JSON object whose values are strings, numbers, booleans, null, arrays
// and nested objects. Integers are kept exactly (virtual times in ns need
// all 64 bits).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace jsonl {

// One JSON value of any kind. `kind` tells which of the other members count; the rest keep their
// defaults. Arrays and objects own their children, so copying a Value copies the whole tree below
// it.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    bool is_uint = false; // a non-negative integer that fits 64 bits
    uint64_t u = 0;
    // Set for every number, also when u holds the exact value; above 2^53 a double can no longer
    // tell all integers apart, so read u for times in ns.
    double d = 0;
    std::string s;
    std::vector<Value> items;
    std::map<std::string, Value> fields;

    // Null when the key is absent or this value is not an object, so lookups need no check of the
    // kind first. The pointer leads into this Value and lasts only as long as the field does.
    const Value *get(const std::string &key) const {
        const auto it = fields.find(key);
        return kind == Object && it != fields.end() ? &it->second : nullptr;
    }
    std::string str(const std::string &key, const std::string &fallback = "") const {
        const Value *v = get(key);
        return v && v->kind == String ? v->s : fallback;
    }
    // A negative number, a fraction, one with an exponent or one too large for 64 bits gives the
    // fallback, just as a missing key does.
    uint64_t num(const std::string &key, uint64_t fallback = 0) const {
        const Value *v = get(key);
        return v && v->kind == Number && v->is_uint ? v->u : fallback;
    }
    bool has(const std::string &key) const { return get(key) != nullptr; }
};

// A recursive descent parser over one text. i_ is the next unread byte, and the helpers move it
// forward only. The first failure sets why_ and passes up as false, leaving i_ where it stopped
// for the column in the message.
class Parser {
  public:
    explicit Parser(const std::string &text) : t_(text) {}

    // The whole text as one value; false with a reason (and its column).
    bool parse(Value &out, std::string &why) {
        // `out` should be a fresh Value: parsing fills it without clearing it, and null leaves its
        // kind untouched. After a failure it may be partly filled.
        if (!value(out, 0)) {
            why = why_ + " at column " + std::to_string(i_ + 1);
            return false;
        }
        space();
        // Only white space may follow the value, so two objects on one line are refused.
        if (i_ != t_.size()) {
            why = "text after the value at column " + std::to_string(i_ + 1);
            return false;
        }
        return true;
    }

  private:
    // A reference, not a copy: the text must outlive the parser.
    const std::string &t_;
    std::size_t i_ = 0;
    std::string why_;

    bool fail(const char *why) {
        why_ = why;
        return false;
    }
    void space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n')) i_++;
    }
    // Compares only the length of the word, so "truex" passes here and is refused by whoever looks
    // at the next character.
    bool literal(const char *word) {
        std::size_t n = 0;
        while (word[n]) n++;
        if (t_.compare(i_, n, word) != 0) return fail("unknown word");
        i_ += n;
        return true;
    }
    static void utf8(std::string &o, uint32_t c) {
        if (c < 0x80) {
            o += static_cast<char>(c);
        } else if (c < 0x800) {
            o += static_cast<char>(0xC0 | (c >> 6));
            o += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            o += static_cast<char>(0xE0 | (c >> 12));
            o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            o += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            o += static_cast<char>(0xF0 | (c >> 18));
            o += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            o += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Reads exactly four hex digits, the first the most significant, and leaves i_ after them,
    // where a second escape of a surrogate pair would start.
    bool hex4(uint32_t &c) {
        if (i_ + 4 > t_.size()) return fail("short \\u escape");
        c = 0;
        for (int k = 0; k < 4; k++) {
            const char h = t_[i_++];
            c <<= 4;
            if (h >= '0' && h <= '9')
                c |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                c |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                c |= static_cast<uint32_t>(h - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }
    // Called with i_ on the opening quote; appends the decoded text to `o` and stops after the
    // closing quote. Bytes from 0x80 up are copied as they are, without a check that they form
    // valid UTF-8.
    bool string(std::string &o) {
        i_++; // the opening quote
        while (i_ < t_.size()) {
            const unsigned char c = static_cast<unsigned char>(t_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                o += static_cast<char>(c);
                continue;
            }
            // A backslash as the last byte of the text ends up as an unterminated string.
            if (i_ >= t_.size()) break;
            const char e = t_[i_++];
            switch (e) {
            case '"':
                o += '"';
                break;
            case '\\':
                o += '\\';
                break;
            case '/':
                o += '/';
                break;
            case 'b':
                o += '\b';
                break;
            case 'f':
                o += '\f';
                break;
            case 'n':
                o += '\n';
                break;
            case 'r':
                o += '\r';
                break;
            case 't':
                o += '\t';
                break;
            case 'u': {
                uint32_t c1 = 0;
                if (!hex4(c1)) return false;
                if (c1 >= 0xD800 && c1 <= 0xDBFF && t_.compare(i_, 2, "\\u") == 0) {
                    i_ += 2;
                    uint32_t c2 = 0;
                    if (!hex4(c2)) return false;
                    if (c2 < 0xDC00 || c2 > 0xDFFF) return fail("bad surrogate pair");
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                } else if (c1 >= 0xD800 && c1 <= 0xDFFF) {
                    // A surrogate half on its own has no UTF-8 form, so the replacement character
                    // stands in for it. A high half followed by an escape that is not a low half
                    // is an error instead.
                    c1 = 0xFFFD;
                }
                utf8(o, c1);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    bool number(Value &v) {
        const std::size_t start = i_;
        if (t_[i_] == '-') i_++;
        bool digits = false, integer = true;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') i_++, digits = true;
        if (i_ < t_.size() && t_[i_] == '.') {
            integer = false;
            i_++;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') i_++;
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            integer = false;
            i_++;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) i_++;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') i_++;
        }
        if (!digits) return fail("bad number");
        const std::string text = t_.substr(start, i_ - start);
        v.kind = Value::Number;
        v.d = std::strtod(text.c_str(), nullptr);
        // 20 digits are as many as UINT64_MAX has. Anything longer, signed, or with a point or
        // exponent is kept in d alone.
        if (integer && text[0] != '-' && text.size() <= 20) {
            uint64_t u = 0;
            bool fits = true;
            for (char c : text) {
                const uint64_t dgt = static_cast<uint64_t>(c - '0');
                // Tests before multiplying, as the product would wrap unnoticed. After
                // 1844674407370955161 a last digit of 5 just fits, being UINT64_MAX itself, while
                // 6 does not. Once false, `fits` stays false, so a wrapped u is never stored.
                if (u > (UINT64_MAX - dgt) / 10) fits = false;
                u = u * 10 + dgt;
            }
            v.is_uint = fits;
            v.u = fits ? u : 0;
        }
        return true;
    }
    bool value(Value &v, int depth) {
        // Bounds the recursion, so deeply nested input ends with an error instead of exhausting
        // the stack. The outermost value has depth 0.
        if (depth > 32) return fail("nested too deeply");
        space();
        if (i_ >= t_.size()) return fail("value missing");
        const char c = t_[i_];
        if (c == '{') {
            v.kind = Value::Object;
            i_++;
            space();
            if (i_ < t_.size() && t_[i_] == '}') return i_++, true;
            for (;;) {
                space();
                if (i_ >= t_.size() || t_[i_] != '"') return fail("key missing");
                std::string key;
                if (!string(key)) return false;
                space();
                if (i_ >= t_.size() || t_[i_] != ':') return fail("':' missing");
                i_++;
                Value item;
                if (!value(item, depth + 1)) return false;
                // A key that appears twice keeps its last value.
                v.fields[key] = std::move(item);
                space();
                if (i_ < t_.size() && t_[i_] == ',') {
                    i_++;
                    // After a comma the loop demands another key, so a comma before the closing
                    // brace fails with "key missing".
                    continue;
                }
                if (i_ < t_.size() && t_[i_] == '}') return i_++, true;
                return fail("',' or '}' missing");
            }
        }
        if (c == '[') {
            v.kind = Value::Array;
            i_++;
            space();
            if (i_ < t_.size() && t_[i_] == ']') return i_++, true;
            for (;;) {
                Value item;
                // A comma before the closing bracket fails in here, where ']' cannot start a
                // value.
                if (!value(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                space();
                if (i_ < t_.size() && t_[i_] == ',') {
                    i_++;
                    continue;
                }
                if (i_ < t_.size() && t_[i_] == ']') return i_++, true;
                return fail("',' or ']' missing");
            }
        }
        if (c == '"') {
            v.kind = Value::String;
            return string(v.s);
        }
        if (c == 't') {
            v.kind = Value::Bool;
            v.b = true;
            return literal("true");
        }
        if (c == 'f') {
            v.kind = Value::Bool;
            return literal("false");
        }
        // Sets no kind, because a fresh Value is already Null.
        if (c == 'n') return literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        return fail("unexpected character");
    }
};

// The temporary parser lives until the call returns, so its reference to `line` holds throughout.
inline bool parse(const std::string &line, Value &out, std::string &why) {
    return Parser(line).parse(out, why);
}

} // namespace jsonl
