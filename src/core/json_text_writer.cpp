#include "json_text_writer.h"

#include <QIODevice>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

// Small enough to stay in the processor's cache, large enough that writes are few.
constexpr qsizetype bufferSize = 256 * 1024;
// UTF-16 code units converted at a time: at most three bytes each, and an
// escape takes at most six bytes for one.
constexpr qsizetype sliceLength = 8 * 1024;
static_assert(6 * 3 * sliceLength + 8 < bufferSize);

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The high bit of each byte of `word` that needs escaping; the lowest one set
// is exact (a borrow only runs upwards from a byte that is flagged anyway).
std::uint64_t escapeMask(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    return (((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs;
}

char* writeEscape(char* out, unsigned char c) {
    *out++ = '\\';
    switch (c) {
    case '"':
    case '\\':
        *out++ = char(c);
        return out;
    case '\b':
        *out++ = 'b';
        return out;
    case '\f':
        *out++ = 'f';
        return out;
    case '\n':
        *out++ = 'n';
        return out;
    case '\r':
        *out++ = 'r';
        return out;
    case '\t':
        *out++ = 't';
        return out;
    default: {
        static const char hex[] = "0123456789abcdef";
        const char escaped[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        std::memcpy(out, escaped, sizeof escaped);
        return out + sizeof escaped;
    }
    }
}

} // namespace

JsonTextWriter::JsonTextWriter(QIODevice* device)
    : m_device(device), m_buffer(new char[bufferSize]), m_end(m_buffer.get()) {}

JsonTextWriter::~JsonTextWriter() = default;

void JsonTextWriter::separate() {
    if (m_needsComma)
        appendRaw(",", 1);
    m_needsComma = true;
}

void JsonTextWriter::beginObject() {
    separate();
    appendRaw("{", 1);
    m_needsComma = false;
}

void JsonTextWriter::endObject() {
    appendRaw("}", 1);
    m_needsComma = true;
}

void JsonTextWriter::beginArray() {
    separate();
    appendRaw("[", 1);
    m_needsComma = false;
}

void JsonTextWriter::endArray() {
    appendRaw("]", 1);
    m_needsComma = true;
}

void JsonTextWriter::key(QLatin1StringView name) {
    separate();
    appendRaw("\"", 1);
    appendEscaped(name.data(), name.size());
    appendRaw("\":", 2);
    m_needsComma = false;
}

void JsonTextWriter::value(QStringView text) {
    separate();
    appendQuoted(text);
}

void JsonTextWriter::value(double number) {
    // The library's own shortest round-trip form ("3.0", "1e+300", null for NaN).
    separate();
    const std::string text = nlohmann::ordered_json(number).dump();
    appendRaw(text.data(), qsizetype(text.size()));
}

void JsonTextWriter::value(int number) {
    separate();
    const std::string text = nlohmann::ordered_json(number).dump();
    appendRaw(text.data(), qsizetype(text.size()));
}

void JsonTextWriter::value(bool flag) {
    separate();
    if (flag)
        appendRaw("true", 4);
    else
        appendRaw("false", 5);
}

void JsonTextWriter::appendRaw(const char* bytes, qsizetype length) {
    reserve(length);
    std::memcpy(m_end, bytes, size_t(length));
    m_end += length;
}

void JsonTextWriter::appendQuoted(QStringView text) {
    appendRaw("\"", 1);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = std::min(sliceLength, text.size() - at);
        // A surrogate pair is converted whole; a lone half becomes "?", as QString::toUtf8 makes it.
        if (at + length < text.size() && text[at + length - 1].isHighSurrogate())
            --length;
        const QByteArray utf8 = text.sliced(at, length).toUtf8();
        appendEscaped(utf8.constData(), utf8.size());
        at += length;
    }
    appendRaw("\"", 1);
}

void JsonTextWriter::appendEscaped(const char* utf8, qsizetype length) {
    // Eight spare bytes: clean runs are copied a word at a time, past what they keep.
    reserve(6 * length + 8);
    char* out = m_end;
    const char* at = utf8;
    const char* const end = utf8 + length;
    while (at < end) {
        if constexpr (std::endian::native == std::endian::little) {
            if (end - at >= 8) {
                std::uint64_t word;
                std::memcpy(&word, at, 8);
                std::memcpy(out, at, 8);
                const std::uint64_t mask = escapeMask(word);
                if (!mask) {
                    out += 8;
                    at += 8;
                    continue;
                }
                const int clean = std::countr_zero(mask) / 8;
                out += clean;
                at += clean;
            }
        }
        const auto c = static_cast<unsigned char>(*at++);
        if (needsEscape(c))
            out = writeEscape(out, c);
        else
            *out++ = char(c);
    }
    m_end = out;
}

void JsonTextWriter::reserve(qsizetype length) {
    if (bufferSize - (m_end - m_buffer.get()) < length)
        flush();
}

void JsonTextWriter::flush() {
    const qsizetype used = m_end - m_buffer.get();
    if (m_device && !m_failed && used > 0)
        m_failed = m_device->write(m_buffer.get(), used) != used;
    m_flushed += used;
    m_end = m_buffer.get();
}

bool JsonTextWriter::finish() {
    flush();
    return !m_failed;
}
