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
static_assert(6 * 3 * sliceLength + 16 < bufferSize);

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Sixteen bytes at a time, in the compiler's vector types (as GCC and Clang have them).
using Bytes = unsigned char __attribute__((vector_size(16)));

// All ones in each lane that needs escaping.
Bytes escapes(Bytes bytes) { return Bytes((bytes < 0x20) | (bytes == '"') | (bytes == '\\')); }

// The lanes before the first one set, given the two halves of lanes that are all ones or all zeros.
int lanesBefore(std::uint64_t low, std::uint64_t high) {
    const auto before = [](std::uint64_t half) {
        return (std::endian::native == std::endian::little ? std::countr_zero(half) : std::countl_zero(half)) / 8;
    };
    return low ? before(low) : 8 + before(high);
}

// The bytes `utf8` takes once escaped, counted sixteen at a time: measuring
// the state must cost far less than writing it.
qsizetype escapedLength(const char* utf8, qsizetype length) {
    qsizetype total = length;
    qsizetype at = 0;
    while (length - at >= 16) {
        // Each lane counts one per escape, and four more per \u escape; 255 rounds fit a byte.
        Bytes escaped = {}, longForms = {};
        for (int round = 0; round < 255 && length - at >= 16; ++round, at += 16) {
            Bytes bytes;
            std::memcpy(&bytes, utf8 + at, 16);
            const auto shortForm =
                (bytes == '\b') | (bytes == '\t') | (bytes == '\n') | (bytes == '\f') | (bytes == '\r');
            escaped -= escapes(bytes);
            longForms -= Bytes((bytes < 0x20) & ~shortForm);
        }
        for (int lane = 0; lane < 16; ++lane)
            total += escaped[lane] + 4 * longForms[lane];
    }
    for (; at < length; ++at) {
        const auto c = static_cast<unsigned char>(utf8[at]);
        if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
            total += 1;
        else if (c < 0x20)
            total += 5;
    }
    return total;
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

void JsonTextWriter::value(QUtf8StringView text) {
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
        appendEscapedSlice(utf8.constData(), utf8.size());
        at += length;
    }
    appendRaw("\"", 1);
}

void JsonTextWriter::appendQuoted(QUtf8StringView text) {
    appendRaw("\"", 1);
    // Only single bytes are escaped: a slice may end inside a character.
    for (qsizetype at = 0; at < text.size(); at += sliceLength)
        appendEscapedSlice(text.data() + at, std::min(sliceLength, text.size() - at));
    appendRaw("\"", 1);
}

void JsonTextWriter::appendEscapedSlice(const char* utf8, qsizetype length) {
    if (m_device)
        appendEscaped(utf8, length);
    else
        m_flushed += escapedLength(utf8, length);
}

void JsonTextWriter::appendEscaped(const char* utf8, qsizetype length) {
    // Sixteen spare bytes: clean runs are copied sixteen bytes at a time, past what they keep.
    reserve(6 * length + 16);
    char* out = m_end;
    const char* at = utf8;
    const char* const end = utf8 + length;
    while (at < end) {
        if (end - at >= 16) {
            Bytes bytes;
            std::memcpy(&bytes, at, 16);
            std::memcpy(out, at, 16);
            const Bytes escaped = escapes(bytes);
            std::uint64_t halves[2];
            std::memcpy(halves, &escaped, 16);
            if (!(halves[0] | halves[1])) {
                out += 16;
                at += 16;
                continue;
            }
            const int clean = lanesBefore(halves[0], halves[1]);
            out += clean;
            at += clean;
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
