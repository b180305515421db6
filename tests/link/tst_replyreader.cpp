// The reply reader on a line whose bytes the test hands in between the
// reader's steps: what reaches a query as its reply when earlier replies come
// late, in pieces, too long, or not at all.

#include "ReplyReader.h"
#include "ScriptedLine.h"

#include <QThread>
#include <QtTest>

#include <algorithm>

namespace {
const int kWindowMs = 30;
const int kNeverMs = 3600 * 1000;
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
//   i       the instrument tells its identity, "ID,1", in answer to "*IDN?"
//   m=TEXT  what comes when the identity is next asked to keep in step
//           ("\c" alone: nothing)
//   k=N     the identity has been asked N times to keep in step
//   g       time passes, quiet, beyond the least gap between such asks
void TestReplyReader::replies_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<int>("expiryMs");
    QTest::addColumn<int>("gapMs");

    QTest::newRow("on time") << "w | +1.5\n | r=1.5 | w | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("late reply, then the next in its window")
        << "w | r- | w | +1.5\n | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;
    // Every reply one query late: none is taken for the next query's.
    QTest::newRow("steadily late")
        << "w | r- | w | +1.5\n | r- | w | +2\n | r- | w | +3\n | r- | w | +4\n | +5\n | r=5" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("two late replies in one window")
        << "w | r- | w | r- | w | +1.5\n | +2\n | +3\n | r=3" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("late reply comes before the next write")
        << "w | r- | +1.5\n | w | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("late reply split over the discard")
        << "w | r- | +1. | w | +5\n | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("reply cut short, its rest in the next window")
        << "w | +1. | r- | w | +5\n | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("rest of an overlong line in the next window")
        << "w | +~5000 | r- | w | +yy\n | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("overlong line, its end already in")
        << "w | +~5000 | +\n | r- | w | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("stray line with nothing owed is dropped")
        << "w | +1.5\n | r=1.5 | +junk\n | w | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;
    // An instrument that dropped the query: a quiet line forgives its reply.
    QTest::newRow("quiet line forgives") << "w | r- | w | r- | z | w | +2\n | r=2" << 200 << kNeverMs << kNeverMs;
    // A query the instrument dropped while it answers the others: its debt is
    // given up after its time, however busy the line, and later replies
    // are taken again.
    QTest::newRow("owed reply given up after its time")
        << "w | r- | w | +2\n | r- | z | w | +3\n | r=3" << kNeverMs << 200 << kNeverMs;
    QTest::newRow("new link starts clean") << "w | r- | n | w | +2\n | r=2" << kNeverMs << kNeverMs << kNeverMs;

    // Keeping in step with the identity. A query the instrument ignored
    // while it answers the others at once costs its own reply only.
    QTest::newRow("ignored query, the next keeps its reply")
        << "i | w | r- | w | m=ID,1\n | +2\n | r=2 | w | +3\n | r=3 | w | +4\n | r=4 | k=1" << kNeverMs << kNeverMs << 0;
    QTest::newRow("ignored query during a read-back")
        << "i | w | +1\n | r=1 | w | r- | w | m=ID,1\n | +3\n | r=3 | w | +4\n | r=4 | w | +5\n | r=5 | k=1"
        << kNeverMs << kNeverMs << 0;
    // A late reply and the asked query's own before the identity: the line
    // just before the identity is the query's.
    QTest::newRow("late reply, then the query's own, then the identity")
        << "i | w | r- | w | m=2\nID,1\n | +1.5\n | r=2 | w | +3\n | r=3 | k=1" << kNeverMs << kNeverMs << 0;
    // The identity not back within the window: the query gets no reply, and
    // every line before the identity is dropped, wherever it comes.
    QTest::newRow("identity late: nothing before it is taken")
        << "i | w | r- | w | m=\\c | +1.5\n | r- | w | +2\n | +ID,1\n | +3\n | r=3 | k=1" << kNeverMs << kNeverMs << 0;
    QTest::newRow("identity late, in the settling")
        << "i | w | r- | w | m=\\c | +1.5\n | r- | +2\n | +ID,1\n | w | +3\n | r=3" << kNeverMs << kNeverMs << 0;
    // An identity that came late: the instrument is late, and is not asked
    // again until a reply comes on time.
    QTest::newRow("late instrument asked again only once on time")
        << "i | w | r- | w | m=\\c | +1.5\n | r- | w | +2\n | +ID,1\n | r- | w | +3\n | r- | k=1 | w | +4\n | +5\n "
           "| r=5 | w | +7\n | r=7 | w | r- | w | m=ID,1\n | +6\n | r=6 | k=2"
        << kNeverMs << kNeverMs << 0;
    QTest::newRow("silent line asks nothing") << "i | w | r- | w | r- | w | r- | w | r- | k=0" << kNeverMs << kNeverMs << 0;
    // Asked at most once in the gap: within it, a line paying the reply of
    // an ignored query is taken as before; after it, the next ask keeps the
    // query's reply.
    QTest::newRow("asked at most once in the gap")
        << "i | w | r- | w | m=ID,1\n | +2\n | r=2 | w | r- | w | +3\n | r- | k=1" << kNeverMs << kNeverMs << kNeverMs;
    QTest::newRow("asked again after the gap")
        << "i | w | r- | w | m=ID,1\n | +2\n | r=2 | w | r- | g | w | m=ID,1\n | +4\n | r=4 | k=2" << kNeverMs
        << kNeverMs << 200;
    // An identity that never comes back while other lines do is given up:
    // the count of replies owed goes on alone.
    QTest::newRow("identity not recognised is given up")
        << "i | w | r- | w | m=\\c | +2\n | r- | w | +5\n | z | w | r- | w | m=\\c | +3\n | r- | w | +6\n | z "
           "| w | r- | w | +4\n | r- | k=2"
        << kNeverMs << 200 << 0;
    QTest::newRow("a new link keeps the identity")
        << "i | n | w | r- | w | m=ID,1\n | +2\n | r=2 | k=1" << kNeverMs << kNeverMs << 0;
}

void TestReplyReader::replies()
{
    QFETCH(QString, script);
    QFETCH(int, quietMs);
    QFETCH(int, expiryMs);
    QFETCH(int, gapMs);

    ScriptedLine line;
    ReplyReader reader(kWindowMs);
    reader.setDevice(&line);
    reader.setQuietForgivesMs(quietMs);
    reader.setOwedExpiryMs(expiryMs);
    reader.setMarkerGapMs(gapMs);
    reader.setMarkerWriter([&line](const QByteArray &query) { return line.ask(query); });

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
        } else if (step == QLatin1String("i")) {
            reader.settle();
            reader.discardInput();
            line.arrive("ID,1\n");
            QByteArray reply;
            QCOMPARE(reader.readLine(&reply, ReplyReader::markerQuery()), ReplyReader::Complete);
            QCOMPARE(reply, QByteArray("ID,1\n"));
        } else if (step.startsWith(QLatin1String("m="))) {
            QByteArray bytes = step.mid(2).toLatin1();
            bytes.replace("\\n", "\n");
            line.onIdentity(bytes == "\\c" ? QByteArray() : bytes);
        } else if (step.startsWith(QLatin1String("k="))) {
            QVERIFY2(line.identityQueries() == step.mid(2).toInt(),
                     qPrintable(where + QStringLiteral(": asked %1 times").arg(line.identityQueries())));
        } else if (step == QLatin1String("g")) {
            QThread::msleep(ulong(2 * gapMs));
        } else if (step == QLatin1String("n")) {
            reader.reset();
        } else if (step.startsWith(QLatin1Char('r'))) {
            QByteArray reply;
            const ReplyReader::Result result = reader.readLine(&reply, "Q?\n");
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
