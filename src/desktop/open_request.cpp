/*
 * Writes and reads the message that carries addresses between two processes. encode gives the
 * whole message or nothing. feed collects chunks and parses them from the start until the state is
 * Complete or Invalid, and then drops the buffer.
 */
#include "open_request.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {

void appendUint32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

// Two addresses of 5 and 7 bytes make 8 + 4 + 9 + 11 = 32 bytes. An empty list is a valid message
// of 12 bytes, distinct from the empty result of a broken limit.
QByteArray OpenRequest::encode(const QStringList& addresses) {
    if (addresses.size() > maxAddresses)
        return {};
    QByteArray out(magic, magicSize);
    appendUint32(out, quint32(addresses.size()));
    for (const QString& address : addresses) {
        const QByteArray utf8 = address.toUtf8();
        if (utf8.isEmpty() || utf8.size() > maxAddressBytes || utf8.contains('\0'))
            return {};
        appendUint32(out, quint32(utf8.size()));
        out.append(utf8);
        if (out.size() > maxMessageBytes)
            return {};
    }
    return out;
}

OpenRequest::State OpenRequest::feed(const QByteArray& bytes) {
    // Extra bytes turn even a Complete request Invalid, and addresses() is empty from then on.
    if (m_state != State::Incomplete) {
        if (!bytes.isEmpty())
            m_state = State::Invalid;
        return m_state;
    }
    m_buffer.append(bytes);
    m_state = parse();
    if (m_state != State::Incomplete)
        m_buffer.clear();
    return m_state;
}

// Reads from the start each time: messages are small and arrive in few chunks.
OpenRequest::State OpenRequest::parse() {
    if (m_buffer.size() > maxMessageBytes)
        return State::Invalid;
    // Compares just the part received, so a wrong first byte is refused without waiting for all
    // eight.
    const qsizetype magicAvailable = std::min<qsizetype>(m_buffer.size(), magicSize);
    if (m_buffer.left(magicAvailable) != QByteArray(magic, magicAvailable))
        return State::Invalid;
    qsizetype at = magicSize;
    auto readUint32 = [&](quint32* value) {
        if (m_buffer.size() < at + 4)
            return false;
        *value = qFromBigEndian<quint32>(m_buffer.constData() + at);
        at += 4;
        return true;
    };
    quint32 count = 0;
    if (!readUint32(&count))
        return State::Incomplete;
    if (count > quint32(maxAddresses))
        return State::Invalid;
    QStringList addresses;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!readUint32(&length))
            return State::Incomplete;
        // Checked before waiting for the bytes, so an impossible length ends the request at once.
        if (length == 0 || length > quint32(maxAddressBytes))
            return State::Invalid;
        if (m_buffer.size() < at + qsizetype(length))
            return State::Incomplete;
        const QByteArray utf8 = m_buffer.mid(at, length);
        at += length;
        // Stateless makes a sequence cut off at the end an error instead of holding it for a later
        // call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString address = decoder(utf8);
        if (decoder.hasError() || address.contains(QChar(0)))
            return State::Invalid;
        addresses << address;
    }
    if (m_buffer.size() != at)
        return State::Invalid;
    // Set only when the entire buffer has been accounted for.
    m_addresses = addresses;
    return State::Complete;
}
