#include "preferences.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>

// File layout: the line "QuorlinSettings 1", then for each key
//   <key bytes> <type> <value bytes>\n<key><value>\n
// with the type one of s (UTF-8 text), d (double), b (bool), i (integer),
// v (any other QVariant through QDataStream).

namespace {

constexpr char header[] = "QuorlinSettings 1\n";

QByteArray encode(const QVariant& value, char& type) {
    switch (value.metaType().id()) {
    case QMetaType::QString:
        type = 's';
        return value.toString().toUtf8();
    case QMetaType::Double:
    case QMetaType::Float:
        type = 'd';
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::Bool:
        type = 'b';
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
        type = 'i';
        return QByteArray::number(value.toLongLong());
    default: {
        type = 'v';
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
        return bytes;
    }
    }
}

bool isPlainDataType(quint32 typeId) {
    switch (typeId) {
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QRect:
    case QMetaType::QRectF:
        return true;
    default:
        return false;
    }
}

// False when the value is malformed; an invalid `value` for one of a type we
// do not read back, which is then left out.
bool decode(char type, const QByteArray& bytes, QVariant& value) {
    bool ok = true;
    switch (type) {
    case 's':
        value = QString::fromUtf8(bytes);
        return true;
    case 'd':
        value = bytes.toDouble(&ok);
        return ok;
    case 'b':
        value = bytes == "true";
        return bytes == "true" || bytes == "false";
    case 'i':
        value = bytes.toLongLong(&ok);
        return ok;
    case 'v': {
        // Only plain data types are read back: a file must not make us build
        // arbitrary objects (cursors, pixmaps, user types) from its bytes.
        QDataStream peek(bytes);
        quint32 typeId = 0;
        peek >> typeId;
        if (peek.status() != QDataStream::Ok)
            return false;
        if (!isPlainDataType(typeId)) {
            value = QVariant();
            return true;
        }
        if (typeId == QMetaType::QStringList) {
            // The reader makes room for the count it is given before it reads
            // the texts; each takes four bytes at least, so a larger count is
            // a broken file, not a list to make room for.
            qint8 isNull = 0;
            quint32 count = 0;
            peek >> isNull >> count;
            if (peek.status() != QDataStream::Ok || count > quint32(bytes.size() / 4))
                return false;
        }
        QDataStream stream(bytes);
        stream >> value;
        return stream.status() == QDataStream::Ok;
    }
    default:
        return false;
    }
}

} // namespace

bool Preferences::readStore(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray data = device.readAll();
    if (data.isEmpty())
        return true;
    if (!data.startsWith(header))
        return false;
    qsizetype pos = qsizetype(sizeof(header) - 1);
    while (pos < data.size()) {
        const qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            return false;
        const QList<QByteArray> fields = data.mid(pos, end - pos).split(' ');
        if (fields.size() != 3 || fields[1].size() != 1)
            return false;
        bool keyOk = false, valueOk = false;
        const qsizetype keyLength = fields[0].toLongLong(&keyOk);
        const qsizetype valueLength = fields[2].toLongLong(&valueOk);
        const qsizetype start = end + 1;
        if (!keyOk || !valueOk || keyLength < 0 || valueLength < 0 || keyLength > data.size() - start ||
            valueLength > data.size() - start - keyLength)
            return false;
        const qsizetype after = start + keyLength + valueLength;
        if (after >= data.size() || data.at(after) != '\n')
            return false;
        QVariant value;
        if (!decode(fields[1].at(0), data.mid(start + keyLength, valueLength), value))
            return false;
        if (value.isValid())
            map.insert(QString::fromUtf8(data.mid(start, keyLength)), value);
        pos = after + 1;
    }
    return true;
}

bool Preferences::writeStore(QIODevice& device, const QSettings::SettingsMap& map) {
    if (device.write(header, qint64(sizeof(header) - 1)) < 0)
        return false;
    const auto writeHead = [&device](const QByteArray& key, char type, qint64 size) {
        const QByteArray line = QByteArray::number(key.size()) + ' ' + type + ' ' + QByteArray::number(size) + '\n';
        return device.write(line) >= 0 && device.write(key) >= 0;
    };
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QByteArray key = it.key().toUtf8();
        if (it.value().metaType() == QMetaType::fromType<StreamedText>()) {
            const TextSource& source = *it.value().value<StreamedText>().source;
            const qint64 size = source.utf8Size();
            // A source that wrote other than it said would break every value after it.
            if (!writeHead(key, 's', size) || source.writeUtf8(device) != size)
                return false;
        } else {
            char type = 's';
            const QByteArray value = encode(it.value(), type);
            if (!writeHead(key, type, value.size()) || device.write(value) < 0)
                return false;
        }
        if (device.write("\n", 1) < 0)
            return false;
    }
    return true;
}

namespace Preferences {

QSettings::Format format() {
    static const QSettings::Format registered = [] {
        // Read from the store's memory before the file is read again.
        QMetaType::registerConverter<StreamedText, QString>([](const StreamedText& text) {
            QByteArray utf8;
            utf8.reserve(text.source->utf8Size());
            QBuffer buffer(&utf8);
            buffer.open(QIODevice::WriteOnly);
            text.source->writeUtf8(buffer);
            return QString::fromUtf8(utf8);
        });
        return QSettings::registerFormat(QStringLiteral("conf"), readStore, writeStore, Qt::CaseSensitive);
    }();
    return registered;
}

std::unique_ptr<QSettings> open() {
    return std::make_unique<QSettings>(format(), QSettings::UserScope, QStringLiteral("Quorlin"),
                                       QStringLiteral("Quorlin"));
}

std::unique_ptr<QSettings> openFile(const QString& path) { return std::make_unique<QSettings>(path, format()); }

QString homeSiteHostPrefix() {
    // Read once a run: it is a setting of the installation, not something users change.
    static const QString prefix =
        open()->value(QStringLiteral("homeSiteHostPrefix"), QStringLiteral("quorlin.")).toString();
    return prefix;
}

} // namespace Preferences
