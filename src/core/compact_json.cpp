/*
 * Serialises a JSON value without whitespace straight into a QByteArray. A first walk over the
 * value estimates the output size, and a second, recursive walk writes it. Strings and keys take a
 * fast path that copies stretches of unescaped bytes whole; strings with invalid UTF-8, as well as
 * numbers, booleans and null, are left to the library's dump().
 */
#include "compact_json.h"

#include <cstring>

namespace {

using Json = nlohmann::ordered_json;

// The length of the valid UTF-8 sequence at `at`, or 0 when it is not one.
size_t utf8SequenceLength(const unsigned char* at, const unsigned char* end) {
    // Reads the lead byte at once, so `at` must lie before `end`.
    const unsigned char lead = at[0];
    size_t length = 0;
    // Bounds for the second byte only. They are narrowed after E0 and F0, where lower values would
    // be overlong forms, and after F4, where higher ones would pass U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Covers stray continuation bytes, the overlong leads C0 and C1, and everything above F4.
        return 0;
    }
    // Must come before the reads of at[1] and beyond, since the text may end in the middle of a
    // sequence.
    if (size_t(end - at) < length)
        return 0;
    if (at[1] < low || at[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (at[i] < 0x80 || at[i] > 0xBF)
            return 0;
    }
    return length;
}

// Appends the quoted string, or returns false (having appended nothing) when
// it is not valid UTF-8 and the library's own replacement rules must apply.
bool appendString(QByteArray& out, const std::string& text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const qsizetype start = out.size();
    out.append('"');
    // Start of the bytes not yet copied. For a"b the loop flushes a, appends the escaped quote,
    // moves `run` to b, and the append after the loop writes b.
    const unsigned char* run = begin;
    for (const unsigned char* at = begin; at < end;) {
        const unsigned char c = *at;
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++at;
            continue;
        }
        if (c >= 0x80) {
            const size_t length = utf8SequenceLength(at, end);
            if (length == 0) {
                // Also removes the opening quote and any stretches already copied, so the caller
                // can write the whole string anew.
                out.truncate(start);
                return false;
            }
            at += length;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), at - run);
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escaped, sizeof escaped);
        }
        }
        run = ++at;
    }
    out.append(reinterpret_cast<const char*>(run), end - run);
    out.append('"');
    return true;
}

void appendDumped(QByteArray& out, const Json& value) {
    // No indentation, and non-ASCII characters stay as they are. The replace handler puts U+FFFD
    // in place of invalid bytes, where the default handler would throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.append(text.data(), qsizetype(text.size()));
}

void append(QByteArray& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        out.append('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            if (!appendString(out, it.key()))
                appendDumped(out, Json(it.key()));
            out.append(':');
            // Recurses once per nesting level, so the depth of the value sets the stack use.
            append(out, it.value());
        }
        out.append('}');
        break;
    }
    case Json::value_t::array: {
        out.append('[');
        bool first = true;
        for (const Json& element : value) {
            if (!first)
                out.append(',');
            first = false;
            append(out, element);
        }
        out.append(']');
        break;
    }
    case Json::value_t::string:
        if (!appendString(out, value.get_ref<const std::string&>()))
            appendDumped(out, value);
        break;
    default:
        appendDumped(out, value);
        break;
    }
}

// The bytes of every string, for sizing the output once.
size_t stringBytes(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        size_t total = 0;
        // The 8 extra bytes cover the key's quotes, the colon and the comma, with some to spare.
        for (auto it = value.begin(); it != value.end(); ++it)
            total += it.key().size() + stringBytes(it.value()) + 8;
        return total;
    }
    case Json::value_t::array: {
        size_t total = 0;
        for (const Json& element : value)
            total += stringBytes(element) + 2;
        return total;
    }
    case Json::value_t::string:
        return value.get_ref<const std::string&>().size() + 2;
    default:
        // Room for a number; the longest 64-bit integer takes 20 characters.
        return 24;
    }
}

} // namespace

QByteArray compactJson(const nlohmann::ordered_json& value) {
    QByteArray out;
    // One sixteenth is added for escapes, so an estimate of 1600 reserves 1764 bytes. A low
    // estimate costs only a reallocation, since the array still grows on append.
    out.reserve(qsizetype(stringBytes(value) + stringBytes(value) / 16 + 64));
    append(out, value);
    return out;
}
