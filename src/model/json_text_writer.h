#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringView>
#include <QUtf8StringView>
#include <memory>

class QIODevice;

// Compact JSON text, byte for byte as nlohmann's dump(-1) writes it (UTF-8
// kept as it is, only quotes, backslashes and control characters escaped),
// made straight from QStrings and UTF-8. Each string is converted (a QString)
// and escaped in slices through one small buffer that goes to the device
// whenever it fills, so a text of any size is written without ever being held
// whole: the state's tens of megabytes cost little more than writing them.
// Without a device the text is only measured.
class JsonTextWriter {
public:
    explicit JsonTextWriter(QIODevice* device = nullptr);
    ~JsonTextWriter();
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Inside an object: the name of the value that follows.
    void key(QLatin1StringView name);
    void value(QStringView text);
    void value(QUtf8StringView text);
    void value(double number);
    void value(int number);
    void value(bool flag);

    // Hands what is buffered to the device; false when any write failed.
    bool finish();
    // Bytes of text so far.
    qint64 size() const { return m_flushed + (m_end - m_buffer.get()); }

private:
    void separate();
    void appendRaw(const char* bytes, qsizetype length);
    void appendQuoted(QStringView text);
    void appendQuoted(QUtf8StringView text);
    // One slice of a string: escaped into the buffer, or only measured.
    void appendEscapedSlice(const char* utf8, qsizetype length);
    void appendEscaped(const char* utf8, qsizetype length);
    // Makes room for `length` more bytes, handing the buffer over first if it must.
    void reserve(qsizetype length);
    void flush();

    QIODevice* m_device;
    std::unique_ptr<char[]> m_buffer;
    char* m_end;
    qint64 m_flushed = 0;
    bool m_failed = false;
    bool m_needsComma = false;
};
