// The reply reader on a line whose bytes the test hands in between the
// reader's steps: what reaches a query as its reply when earlier replies come
// late, in pieces, too long, unasked or not at all, and how the reader gets
// back in step with the instrument's identity.

#include "ReplyReader.h"
#include "ScriptedLine.h"

#include <QtTest>

namespace {
const int kWindowMs = 30;
const int kExpiryMs = 300;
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
//   t       a tick begins
//   q       a query is to be written: the reader must be ready for it
//   x       a query's turn comes, and the reader is not ready: it is not written
//   r=TEXT  the query's read gives this reply (without its line end)
//   r-      the query's read gives no reply
//   I=TEXT  an "*IDN?" query's read gives this reply; "I-": none
//   e       the tick ends
//   w       a setting is written: settle, then discard the input
//   m=TEXT  what comes when the identity is next asked ("\c" alone: nothing)
//   k=N     the identity has been asked N times
//   s=1|0   the reader is in step, or not
//   a=N     N asks are counted
//   p=MS    time passes, quiet
//   n       a link opened again: the reader is reset
//   i       linking: the identity "ID,1" is learnt from two "*IDN?" replies
// A read's reply must be a number or one of the words ON and OFF.
void TestReplyReader::replies_data()
{
    QTest::addColumn<QString>("script");

    // While the identity is not known, the first line in the window is the
    // reply, and a window without one is followed by a quiet one.
    QTest::newRow("learning: on time") << "q | +1.5\n | r=1.5 | q | +2\n | r=2 | s=1";
    QTest::newRow("learning: late reply settled away")
        << "q | r- | w | +1.5\n | q | +2\n | r=2 | s=1";
    QTest::newRow("learning: reply cut short, its rest dropped")
        << "q | +1. | r- | +5\n | q | +2\n | r=2";
    QTest::newRow("learning: overlong line") << "q | +~5000 | +\n | r- | q | +2\n | r=2";
    QTest::newRow("learning: one identity reply is not enough")
        << "t | q | +ID,1\n | I=ID,1 | s=1 | a=0 | q | +1\n | r=1";
    QTest::newRow("learning: two identity replies that differ teach nothing")
        << "t | q | +ID,1\n | I=ID,1 | m=ID,2\n | e | k=1 | t | q | r- | s=1";
    QTest::newRow("learning: a number is no identity")
        << "t | q | +1234.5\n | I=1234.5 | m=1234.5\n | e | k=0 | t | q | +9\n | r=9 | s=1";

    // In step.
    QTest::newRow("on time") << "i | t | q | +1.5\n | r=1.5 | q | +ON\n | r=ON | s=1 | k=1";
    QTest::newRow("reply in pieces") << "i | t | q | +1. | +5\n | r=1.5 | s=1";
    // An ignored query costs its own reply: the identity is asked at once,
    // and the tick goes on in step.
    QTest::newRow("ignored query, the next keeps its reply")
        << "i | t | q | m=ID,1\n | r- | s=1 | q | +2\n | r=2 | q | +3\n | r=3 | k=2";
    // A late reply is never taken, however late.
    QTest::newRow("late reply dropped")
        << "i | t | q | m=\\c | r- | s=0 | a=1 | +1.5\n | t | x | +ID,1\n | t | q | +2\n | r=2 | k=2";
    // The ask's identity late too: the reply before it is still nobody's.
    QTest::newRow("late reply and late identity")
        << "i | t | q | m=\\c | r- | t | x | +1.5\n | +ID,1\n | +2\n | t | q | +3\n | r=3 | k=2";
    QTest::newRow("late reply, then the identity before the next query")
        << "i | t | q | m=1.5\nID,1\n | r- | s=1 | q | +2\n | r=2";
    QTest::newRow("a late reply and an ignored query")
        << "i | t | q | m=\\c | r- | +1.5\n | +ID,1\n | t | q | m=ID,1\n | r- | s=1 | q | +4\n | r=4 | k=3";
    // At most one ask per tick; a second fault waits for the next tick.
    QTest::newRow("one ask per tick")
        << "i | t | q | m=ID,1\n | r- | q | m=\\c | r- | s=0 | x | k=2 | t | m=ID,1\n | q | +5\n | r=5 | k=3";
    // While an ask is counted the instrument is let answer it, however late.
    QTest::newRow("late instrument: not asked again while an ask is counted")
        << "i | t | q | m=\\c | r- | t | +1.5\n | x | p=200 | t | x | k=2 | +ID,1\n | t | q | +3\n | r=3 | k=2";
    // An ask not answered in its time may be lost: the identity is asked
    // again, and the first ask is still counted.
    QTest::newRow("silent line: asked again after its time")
        << "i | t | q | m=\\c | r- | p=200 | t | x | k=2 | p=200 | t | x | k=3 | a=2";
    // A line that does not fit its query is not taken and puts the reader
    // out of step: the reply after it is not shifted onto the next query.
    QTest::newRow("unsolicited line in a window")
        << "i | t | q | m=\\c | +junk\n | +1.5\n | r- | s=0 | +ID,1\n | t | q | +2\n | r=2";
    // A line outside every window is dropped, whole or begun.
    QTest::newRow("unsolicited line between queries")
        << "i | t | q | +1\n | r=1 | +2\n | q | s=1 | +3\n | r=3 | k=1";
    QTest::newRow("unsolicited line begun between queries")
        << "i | t | q | +1\n | r=1 | +FLO | q | +OD\n | +3\n | r=3 | s=1 | k=1";
    QTest::newRow("overlong line") << "i | t | q | m=ID,1\n | +~5000 | +\n | r- | s=1 | q | +2\n | r=2";
    // An identity only an identity query takes, and only with no ask counted.
    QTest::newRow("stray identity dropped in a window") << "i | t | q | +ID,1\n | +2\n | r=2 | s=1";
    QTest::newRow("identity query takes the identity") << "i | t | q | +ID,1\n | I=ID,1 | s=1";
    QTest::newRow("identity query without a reply counts as an ask")
        << "i | t | q | m=ID,1\n | I- | a=1 | k=1 | +ID,1\n | t | q | +3\n | r=3";
    // An identity in the window of the newest ask answers an ask written
    // after the reply that did not come: in step, the rest still counted.
    QTest::newRow("lost ask: in step on an identity in the new ask's window")
        << "i | t | q | m=\\c | r- | p=400 | w | a=1 | s=0 | t | m=ID,1\n | q | s=1 | +ID,1\n | +2\n | r=2 | a=0";
    QTest::newRow("late ask: its identity in a later window is dropped")
        << "i | t | q | m=\\c | r- | p=400 | t | m=ID,1\n | q | s=1 | +7\n | r=7 | +ID,1\n | q | +8\n | r=8";
    QTest::newRow("a new link: out of step until the identity comes")
        << "i | n | s=0 | t | m=ID,1\n | q | s=1 | +2\n | r=2";
    QTest::newRow("a new link on a silent line") << "i | n | t | x | x | k=2 | a=1";
    QTest::newRow("a new link: an ask from before is answered first")
        << "i | t | q | m=\\c | r- | a=1 | n | a=0 | t | m=ID,1\n | x | +ID,1\n | t | q | s=1";
    // Asks forgotten while other lines come: the identity has changed and is
    // learnt again; no query is written meanwhile.
    QTest::newRow("identity not recognised is learnt again")
        << "i | t | q | m=\\c | r- | +1\n | p=400 | t | m=\\c | x | +2\n | p=400 | t | m=\\c | x | +3\n | p=400 | t "
           "| x | s=0 | e | t | x | m=ID,9\n | e | t | x | m=ID,9\n | e | t | q | s=1 | +ID,9\n | I=ID,9 | +4\n | r=4 | k=6";
    QTest::newRow("a silent line forgets nothing")
        << "i | t | q | m=\\c | r- | p=400 | t | x | p=400 | t | x | p=400 | t | x | p=400 | m=ID,1\n | t | q | s=1";
}

void TestReplyReader::replies()
{
    QFETCH(QString, script);

    ScriptedLine line;
    ReplyReader reader(kWindowMs);
    reader.setClock(line.clock());
    reader.setDevice(&line);
    reader.setAskExpiryMs(kExpiryMs);
    reader.setAskWriter([&line](const QByteArray &query) { return line.ask(query); });
    const auto fits = [](const QByteArray &l) {
        const QByteArray t = l.trimmed();
        bool number = false;
        t.toDouble(&number);
        return number || t == "ON" || t == "OFF";
    };
    const auto bytesOf = [](const QString &text) {
        QByteArray bytes = text.toLatin1();
        if (bytes.startsWith('~'))
            return QByteArray(bytes.mid(1).toInt(), 'x');
        bytes.replace("\\n", "\n");
        return bytes;
    };

    const QStringList steps = script.split(QStringLiteral(" | "));
    for (int i = 0; i < steps.size(); ++i) {
        const QString step = steps.at(i);
        const QString where = QStringLiteral("step %1 (%2)").arg(i + 1).arg(step);
        const auto read = [&](const QByteArray &query, const QString &expected) {
            QByteArray reply;
            const ReplyReader::Result result = reader.readLine(&reply, query, fits);
            if (expected == QLatin1String("-")) {
                QVERIFY2(result != ReplyReader::Complete, qPrintable(where + QStringLiteral(": got ") + reply));
            } else {
                QVERIFY2(result == ReplyReader::Complete, qPrintable(where + QStringLiteral(": no reply")));
                QCOMPARE(reply, expected.toLatin1() + '\n');
            }
        };
        if (step.startsWith(QLatin1Char('+'))) {
            line.arrive(bytesOf(step.mid(1)));
        } else if (step == QLatin1String("t")) {
            reader.beginTick();
        } else if (step == QLatin1String("e")) {
            reader.endTick();
        } else if (step == QLatin1String("q") || step == QLatin1String("x")) {
            reader.settle();
            reader.discardInput();
            const bool ready = reader.readyForQuery();
            QVERIFY2(ready == (step == QLatin1String("q")), qPrintable(where));
        } else if (step == QLatin1String("w")) {
            reader.settle();
            reader.discardInput();
        } else if (step.startsWith(QLatin1String("r="))) {
            read("Q?\n", step.mid(2));
        } else if (step == QLatin1String("r-")) {
            read("Q?\n", QStringLiteral("-"));
        } else if (step.startsWith(QLatin1String("I"))) {
            read(ReplyReader::identityQuery(), step.mid(step == QLatin1String("I-") ? 1 : 2));
        } else if (step == QLatin1String("i")) {
            reader.beginTick();
            line.arrive("ID,1\n");
            read(ReplyReader::identityQuery(), QStringLiteral("ID,1"));
            line.onIdentity("ID,1\n");
            reader.endTick();
            QCOMPARE(reader.identity(), QByteArray("ID,1"));
        } else if (step.startsWith(QLatin1String("m="))) {
            const QByteArray bytes = bytesOf(step.mid(2));
            line.onIdentity(bytes == "\\c" ? QByteArray() : bytes);
        } else if (step.startsWith(QLatin1String("k="))) {
            QVERIFY2(line.identityQueries() == step.mid(2).toInt(),
                     qPrintable(where + QStringLiteral(": asked %1 times").arg(line.identityQueries())));
        } else if (step.startsWith(QLatin1String("s="))) {
            QVERIFY2(reader.inStep() == (step.mid(2) == QLatin1String("1")), qPrintable(where));
        } else if (step.startsWith(QLatin1String("a="))) {
            QVERIFY2(reader.asksCounted() == step.mid(2).toInt(),
                     qPrintable(where + QStringLiteral(": %1 asks").arg(reader.asksCounted())));
        } else if (step.startsWith(QLatin1String("p="))) {
            line.pass(step.mid(2).toInt());
        } else if (step == QLatin1String("n")) {
            reader.reset();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown ") + where));
        }
    }
}

QTEST_MAIN(TestReplyReader)
#include "tst_replyreader.moc"
