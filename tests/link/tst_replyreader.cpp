// The reply reader on a line whose bytes the test hands in between the
// reader's steps: what reaches a query as its reply when earlier replies come
// late, in pieces, too long, unasked or not at all, and how the reader gets
// back in step with the instrument's identity.

#include "ReplyReader.h"
#include "ScriptedLine.h"

#include <QtTest>

namespace {
const int kWindowMs = 30;
const int kRepeatMs = 300;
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
//   e       the tick ends
//   q       a query is to be written: the reader must be ready for it
//   x       a query's turn comes, and the reader is not ready: it is not written
//   w       a setting is written: the input is read away
//   r=TEXT  the query's read gives this reply (without its line end); r-: none
//   I=TEXT  an "*IDN?" query's read gives this reply; I-: none
//   O=TEXT  an "*ODN?" query's read gives this reply; O-: none
//   m=TEXT  what comes when the identity is next asked ("\c" alone: nothing)
//   k=N     the identity has been asked N times (since the link was made: "i")
//   s=1|0   the reader is in step, or not
//   a=N     N asks are counted
//   d=TEXT  the identity known is TEXT
//   p=MS    time passes, quiet
//   n       the link opened again: the reader is reset
//   i       a fresh link: the identity "ID,1" is learnt from the reader's asks
// A read's reply must be a number or one of the words ON and OFF (the
// identity and model queries take any text).
void TestReplyReader::replies_data()
{
    QTest::addColumn<QString>("script");

    // A fresh link: out of step, no query written, until two answers to the
    // reader's own asks agree.
    QTest::newRow("learning: two answers that agree")
        << "t | m=ID,1\n | x | k=2 | s=0 | d= | t | m=ID,1\n | q | s=1 | d=ID,1 | k=3 | a=0";
    QTest::newRow("learning: the first answer late")
        << "t | m=\\c | x | k=1 | +ID,1\n | t | m=ID,1\n | q | s=1 | d=ID,1 | k=2";
    QTest::newRow("learning: answers that differ teach nothing")
        << "t | m=ID,1\n | x | t | m=ID,2\n | x | s=0 | d= | t | m=ID,2\n | q | s=1 | d=ID,2";
    QTest::newRow("learning: a number is no identity")
        << "t | m=1234.5\n | x | k=1 | d= | t | m=ID,1\n | x | t | m=ID,1\n | q | d=ID,1";
    QTest::newRow("learning: asks that go unanswered are owed")
        << "t | m=\\c | x | t | x | e | a=2 | +ID,1\n | +ID,1\n | w | d=ID,1 | s=1 | a=0";
    QTest::newRow("learning: asked once a tick while nothing comes")
        << "t | m=\\c | x | x | e | k=1 | t | e | k=2";

    // In step.
    QTest::newRow("on time") << "i | t | q | +1.5\n | r=1.5 | q | +ON\n | r=ON | s=1 | k=0";
    QTest::newRow("reply in pieces") << "i | t | q | +1. | +5\n | r=1.5 | s=1";
    // An ignored query costs its own reply: the identity is asked at once,
    // and the tick goes on in step.
    QTest::newRow("ignored query, the next keeps its reply")
        << "i | t | q | m=ID,1\n | r- | s=1 | q | +2\n | r=2 | q | +3\n | r=3 | k=1";
    QTest::newRow("a second fault in a tick is asked about at once")
        << "i | t | q | m=ID,1\n | r- | q | m=ID,1\n | r- | s=1 | q | +5\n | r=5 | k=2";
    // A late reply is never taken, however late.
    QTest::newRow("late reply dropped")
        << "i | t | q | m=\\c | r- | s=0 | a=1 | +1.5\n | t | x | +ID,1\n | t | q | +2\n | r=2 | k=1";
    QTest::newRow("late reply and late identity")
        << "i | t | q | m=\\c | r- | t | x | +1.5\n | +ID,1\n | +2\n | t | q | +3\n | r=3 | k=1";
    QTest::newRow("late reply, then the identity before the next query")
        << "i | t | q | m=1.5\nID,1\n | r- | s=1 | q | +2\n | r=2";
    QTest::newRow("a late reply and an ignored query")
        << "i | t | q | m=\\c | r- | +1.5\n | +ID,1\n | t | q | m=ID,1\n | r- | s=1 | q | +4\n | r=4 | k=2";
    // The instrument is let answer an ask, however late; it is asked again
    // once the ask may have been lost, and the first ask stays counted.
    QTest::newRow("late instrument: not asked again within the repeat time")
        << "i | t | q | m=\\c | r- | t | +1.5\n | x | p=200 | t | x | k=1 | +ID,1\n | t | q | +3\n | r=3 | k=1";
    QTest::newRow("silent line: asked again after the repeat time")
        << "i | t | q | m=\\c | r- | p=400 | t | x | k=2 | p=400 | t | x | k=3 | a=3";
    QTest::newRow("a silent line forgets nothing")
        << "i | t | q | m=\\c | r- | p=400 | t | x | p=400 | t | x | p=400 | t | x | p=400 | m=ID,1\n | t | q | s=1 | d=ID,1";
    // Identities keep coming while the reader is out of step: what they
    // answer is drained with asks at once.
    QTest::newRow("identities coming: asked again at once")
        << "i | t | q | m=\\c | r- | p=400 | t | m=\\c | x | a=2 | +ID,1\n | m=ID,1\n | q | s=1 | k=3";
    // A line that does not fit its query is not taken and puts the reader
    // out of step: the reply after it is not shifted onto the next query.
    QTest::newRow("unsolicited line in a window")
        << "i | t | q | m=\\c | +junk\n | +1.5\n | r- | s=0 | +ID,1\n | t | q | +2\n | r=2";
    // A line outside every window is dropped, whole or begun.
    QTest::newRow("unsolicited line between queries")
        << "i | t | q | +1\n | r=1 | +2\n | q | s=1 | +3\n | r=3 | k=0";
    QTest::newRow("unsolicited line begun between queries")
        << "i | t | q | +1\n | r=1 | +FLO | q | +OD\n | +3\n | r=3 | s=1 | k=0";
    QTest::newRow("reply without its line end: the identity glued to it still answers")
        << "i | t | q | m=ID,1\n | +12 | r- | s=1 | q | +2\n | r=2 | k=1";
    QTest::newRow("overlong line") << "i | t | q | m=ID,1\n | +~5000 | +\n | r- | s=1 | q | +2\n | r=2";
    // The identity only an identity query takes.
    QTest::newRow("stray identity dropped in a window") << "i | t | q | +ID,1\n | +2\n | r=2 | s=1";
    QTest::newRow("identity query takes the identity") << "i | t | q | +ID,1\n | I=ID,1 | s=1";
    QTest::newRow("identity query given another text: out of step")
        << "i | t | q | m=\\c | +1.5\n | I- | s=0";
    QTest::newRow("identity query without a reply counts as an ask")
        << "i | t | q | m=\\c | I- | a=2 | s=0 | +ID,1\n | w | a=1 | s=0 | +ID,1\n | w | s=1 | a=0";
    // The window's "*ODN?": owed as an ask while its reply may be the identity.
    QTest::newRow("model reply seen to be the identity: owed when missing")
        << "i | t | q | +ID,1\n | O=ID,1 | q | m=\\c | O- | a=2";
    QTest::newRow("model reply seen to differ: not owed")
        << "i | t | q | +LOAD-7\n | O=LOAD-7 | q | m=\\c | O- | a=1";
    QTest::newRow("model reply not seen: an identity late pays it, no early step")
        << "i | t | q | m=\\c | O- | a=2 | +ID,1\n | w | s=0 | a=1 | +ID,1\n | w | s=1";
    QTest::newRow("model reply not seen: another text shows it differs")
        << "i | t | q | m=\\c | O- | a=2 | +LOAD-7\n | w | a=1 | s=0 | +ID,1\n | w | s=1 | t | q | +ID,1\n | O- | a=1";
    // An identity in the window of the newest ask answers an ask written
    // after the reply that did not come: in step, the rest owed as old
    // identities, which an identity query still takes the text of.
    QTest::newRow("lost ask: in step on an identity in the new ask's window")
        << "i | t | q | m=\\c | r- | p=400 | w | a=1 | s=0 | t | m=ID,1\n | q | s=1 | +ID,1\n | +2\n | r=2 | a=0";
    QTest::newRow("late ask: its identity in a later window is dropped")
        << "i | t | q | m=\\c | r- | p=400 | t | m=ID,1\n | q | s=1 | +7\n | r=7 | +ID,1\n | q | +8\n | r=8";
    QTest::newRow("old identities owed: an identity query takes the text")
        << "i | t | q | m=\\c | r- | p=400 | t | m=ID,1\n | q | s=1 | +ID,1\n | I=ID,1 | s=1";
    // A link opened again: out of step, the asks from before still counted.
    QTest::newRow("a new link: out of step until the identity comes")
        << "i | n | s=0 | t | m=ID,1\n | q | s=1 | +2\n | r=2";
    QTest::newRow("a new link on a silent line") << "i | n | t | x | x | k=1 | a=1";
    QTest::newRow("a new link: an ask from before is still answered")
        << "i | t | q | m=\\c | r- | a=1 | n | a=1 | +ID,1\n | w | s=1 | a=0";
    QTest::newRow("a silence over reopens: in step at the first ask answered")
        << "i | t | q | m=\\c | r- | p=400 | t | x | n | p=400 | t | x | n | a=3 | p=400 | t | m=ID,1\n | q | s=1 | a=0";
    // Asks unanswered while other lines come: the identity has changed and
    // is learnt again; no query is written meanwhile.
    QTest::newRow("identity not recognised is learnt again")
        << "i | t | q | m=\\c | r- | +1\n | p=400 | t | x | +2\n | p=400 | t | x | +3\n | p=400 | t | x | d= "
           "| t | m=ID,9\n | x | t | m=ID,9\n | q | s=1 | d=ID,9 | +ID,9\n | I=ID,9 | +4\n | r=4";
}

void TestReplyReader::replies()
{
    QFETCH(QString, script);

    ScriptedLine line;
    ReplyReader reader(kWindowMs);
    reader.setClock(line.clock());
    reader.setDevice(&line);
    reader.setAskRepeatMs(kRepeatMs);
    reader.forgetIdentity();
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
            const ReplyReader::Result result = reader.readLine(&reply, query, query == "Q?\n" ? ReplyReader::Fits(fits) : ReplyReader::Fits());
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
            const bool ready = reader.readyForQuery();
            QVERIFY2(ready == (step == QLatin1String("q")), qPrintable(where));
        } else if (step == QLatin1String("w")) {
            reader.discardInput();
        } else if (step.startsWith(QLatin1String("r="))) {
            read("Q?\n", step.mid(2));
        } else if (step == QLatin1String("r-")) {
            read("Q?\n", QStringLiteral("-"));
        } else if (step.startsWith(QLatin1String("I")) || step.startsWith(QLatin1String("O"))) {
            const QByteArray query = step.startsWith(QLatin1Char('I')) ? ReplyReader::identityQuery() : "*ODN?\n";
            read(query, step.mid(step.size() == 2 ? 1 : 2));
        } else if (step == QLatin1String("i")) {
            reader.forgetIdentity();
            line.onEveryIdentity("ID,1\n");
            reader.beginTick();
            reader.endTick();
            QCOMPARE(reader.identity(), QByteArray("ID,1"));
            QVERIFY(reader.inStep() && reader.asksCounted() == 0 && reader.oldIdentities() == 0);
            line.onEveryIdentity(QByteArray());
            line.countAfresh();
        } else if (step.startsWith(QLatin1String("m="))) {
            const QByteArray bytes = bytesOf(step.mid(2));
            line.onIdentity(bytes == "\\c" ? QByteArray() : bytes);
        } else if (step.startsWith(QLatin1String("k="))) {
            QVERIFY2(line.identityQueries() == step.mid(2).toInt(),
                     qPrintable(where + QStringLiteral(": asked %1 times").arg(line.identityQueries())));
        } else if (step.startsWith(QLatin1String("s="))) {
            QVERIFY2(reader.inStep() == (step.mid(2) == QLatin1String("1")), qPrintable(where));
        } else if (step.startsWith(QLatin1String("d="))) {
            QVERIFY2(reader.identity() == step.mid(2).toLatin1(), qPrintable(where + QStringLiteral(": ") + reader.identity()));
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
