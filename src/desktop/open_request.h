#pragma once

#include <QByteArray>
#include <QStringList>

// The one message one Quorlin process sends another: a list of addresses to
// open, and nothing else. Binary and strict so that another program writing
// to the socket can only ever make the receiver open addresses:
//   "QRLNOPEN" | uint32 count | count x (uint32 length | UTF-8 bytes)
// all integers big-endian. The receiver answers "OK\n" once it has the whole
// message.
class OpenRequest {
public:
    static constexpr char magic[] = "QRLNOPEN";
    static constexpr int magicSize = 8;
    static constexpr int maxAddresses = 1000;
    static constexpr int maxAddressBytes = 4 * 8192; // UTF-8 of the longest address
    static constexpr int maxMessageBytes = 1024 * 1024;
    static inline const QByteArray reply = QByteArrayLiteral("OK\n");

    enum class State { Incomplete, Complete, Invalid };

    // The message for `addresses`; empty when they break a limit.
    static QByteArray encode(const QStringList& addresses);

    // Feeds received bytes; the state says whether the message is whole yet.
    // Bytes past a complete message, or any broken rule, make it Invalid.
    State feed(const QByteArray& bytes);
    State state() const { return m_state; }
    // The addresses of a Complete message.
    QStringList addresses() const { return m_state == State::Complete ? m_addresses : QStringList(); }

private:
    State parse();

    QByteArray m_buffer;
    QStringList m_addresses;
    State m_state = State::Incomplete;
};
