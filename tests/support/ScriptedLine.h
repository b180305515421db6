#pragma once

// A line to the instrument whose incoming bytes are what a test or a fuzz
// input says has arrived so far, for the reply reader. When the identity
// query is written, what was set to come with it arrives. Time on it is the
// test's own: a wait with nothing to come moves its clock on, no real time
// passes (give the reader clock()).

#include "ReplyReader.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

class ScriptedLine : public QIODevice
{
public:
    ScriptedLine() { open(QIODevice::ReadWrite); }
    // The line's clock, in ms, for the reader.
    ReplyReader::Clock clock()
    {
        return [this] { return m_now; };
    }
    void pass(qint64 ms) { m_now += ms; }
    void arrive(const QByteArray &bytes) { m_in += bytes; }
    // What arrives when the identity is next asked.
    void onIdentity(const QByteArray &bytes) { m_onIdentity = bytes; }
    // What arrives whenever the identity is asked, until set empty.
    void onEveryIdentity(const QByteArray &bytes) { m_onEveryIdentity = bytes; }
    int identityQueries() const { return m_identityQueries; }
    void countAfresh() { m_identityQueries = 0; }
    // Written the way a worker writes it, to this line.
    bool ask(const QByteArray &query)
    {
        write(query);
        return true;
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }
    bool waitForReadyRead(int ms) override
    {
        if (m_in.isEmpty())
            m_now += std::max(ms, 1); // a wait of nothing still moves time on
        return !m_in.isEmpty();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_in.size());
        if (n > 0) // a read of nothing may come with no buffer
            std::memcpy(data, m_in.constData(), size_t(n));
        m_in.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (QByteArray(data, int(size)) == ReplyReader::identityQuery()) {
            ++m_identityQueries;
            m_in += m_onIdentity.isEmpty() ? m_onEveryIdentity : m_onIdentity;
            m_onIdentity.clear();
        }
        return size;
    }

private:
    qint64 m_now = 0;
    QByteArray m_in;
    QByteArray m_onIdentity;
    QByteArray m_onEveryIdentity;
    int m_identityQueries = 0;
};
