// The reply reader on a line whose bytes the test hands in between the
// reader's steps: what reaches a query as its reply when earlier replies come
// late, in pieces, too long, or not at all.

#include "ReplyReader.h"

#include <QIODevice>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {
const int kWindowMs = 30;
const int kNeverMs = 3600 * 1000;

// A line whose incoming bytes are what the test says has arrived so far.
class ScriptedLine : public QIODevice
{
public:
    ScriptedLine() { open(QIODevice::ReadWrite); }
    void arrive(const QByteArray &bytes) { m_in += bytes; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }
    bool waitForReadyRead(int ms) override
    {
        if (m_in.isEmpty())
            QThread::msleep(ulong(std::max(ms, 0)));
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
    qint64 writeData(const char *, qint64 size) override { return size; }

private:
    QByteArray m_in;
};
} // namespace

class TestReplyReader : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
};

// A script of steps, separated by " | ":
//   +TEXT   these bytes arrive now (\n is a line end; "~N" stands for N bytes "x")
//   w       what a worker does before each write: settle, then discard the input
//   r=TEXT  a query's read gives this reply (without its line end)
//   r-      a query's read gives no reply
//   z       time passes, quiet, beyond the forgiving time or the age at
//           which an owed reply is given up, whichever is shorter
//   n       a new link: the reader is reset
void TestReplyReader::replies_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<int>("expiryMs");

    QTest::newRow("on time") << "w | +1.5\n | r=1.5 | w | +2\n | r=2" << kNeverMs << kNeverMs;
    QTest::newRow("late reply, then the next in its window")
        << "w | r- | w | +1.5\n | +2\n | r=2" << kNeverMs << kNeverMs;
    // Every reply one query late: none is taken for the next query's.
    QTest::newRow("steadily late")
        << "w | r- | w | +1.5\n | r- | w | +2\n | r- | w | +3\n | r- | w | +4\n | +5\n | r=5" << kNeverMs << kNeverMs;
    QTest::newRow("two late replies in one window")
        << "w | r- | w | r- | w | +1.5\n | +2\n | +3\n | r=3" << kNeverMs << kNeverMs;
    QTest::newRow("late reply comes before the next write")
        << "w | r- | +1.5\n | w | +2\n | r=2" << kNeverMs << kNeverMs;
    QTest::newRow("late reply split over the discard")
        << "w | r- | +1. | w | +5\n | +2\n | r=2" << kNeverMs << kNeverMs;
    QTest::newRow("reply cut short, its rest in the next window")
        << "w | +1. | r- | w | +5\n | +2\n | r=2" << kNeverMs << kNeverMs;
    QTest::newRow("rest of an overlong line in the next window")
        << "w | +~5000 | r- | w | +yy\n | +2\n | r=2" << kNeverMs << kNeverMs;
    QTest::newRow("overlong line, its end already in")
        << "w | +~5000 | +\n | r- | w | +2\n | r=2" << kNeverMs << kNeverMs;
    QTest::newRow("stray line with nothing owed is dropped")
        << "w | +1.5\n | r=1.5 | +junk\n | w | +2\n | r=2" << kNeverMs << kNeverMs;
    // An instrument that dropped the query: a quiet line forgives its reply.
    QTest::newRow("quiet line forgives") << "w | r- | w | r- | z | w | +2\n | r=2" << 200 << kNeverMs;
    // A query the instrument dropped while it answers the others: its debt is
    // given up after its time, however busy the line, and later replies
    // are taken again.
    QTest::newRow("owed reply given up after its time")
        << "w | r- | w | +2\n | r- | z | w | +3\n | r=3" << kNeverMs << 200;
    QTest::newRow("new link starts clean") << "w | r- | n | w | +2\n | r=2" << kNeverMs << kNeverMs;
}

void TestReplyReader::replies()
{
    QFETCH(QString, script);
    QFETCH(int, quietMs);
    QFETCH(int, expiryMs);

    ScriptedLine line;
    ReplyReader reader(kWindowMs);
    reader.setDevice(&line);
    reader.setQuietForgivesMs(quietMs);
    reader.setOwedExpiryMs(expiryMs);

    const QStringList steps = script.split(QStringLiteral(" | "));
    for (int i = 0; i < steps.size(); ++i) {
        const QString step = steps.at(i);
        const QString where = QStringLiteral("step %1 (%2)").arg(i + 1).arg(step);
        if (step.startsWith(QLatin1Char('+'))) {
            QByteArray bytes = step.mid(1).toLatin1();
            if (bytes.startsWith('~'))
                bytes = QByteArray(bytes.mid(1).toInt(), 'x');
            bytes.replace("\\n", "\n");
            line.arrive(bytes);
        } else if (step == QLatin1String("w")) {
            reader.settle();
            reader.discardInput();
        } else if (step == QLatin1String("z")) {
            QThread::msleep(ulong(3 * std::min(quietMs, expiryMs)));
        } else if (step == QLatin1String("n")) {
            reader.reset();
        } else if (step.startsWith(QLatin1Char('r'))) {
            QByteArray reply;
            const ReplyReader::Result result = reader.readLine(&reply);
            if (step == QLatin1String("r-")) {
                QVERIFY2(result != ReplyReader::Complete, qPrintable(where + QStringLiteral(": got ") + reply));
            } else {
                QVERIFY2(result == ReplyReader::Complete, qPrintable(where + QStringLiteral(": no reply")));
                QCOMPARE(reply, step.mid(2).toLatin1() + '\n');
            }
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown ") + where));
        }
    }
}

QTEST_MAIN(TestReplyReader)
#include "tst_replyreader.moc"
