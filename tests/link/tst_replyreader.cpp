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
//   T=TEXT  a query whose reply is any text gives this reply; T-: none
//   I=TEXT  an "*IDN?" query's read gives this reply; I-: none
//   O=TEXT  an "*ODN?" query's read gives this reply; O-: none
//   m=TEXT  what comes when the identity is next asked ("\c" alone: nothing)
//   M=TEXT  what comes whenever the identity is asked from now on ("\c": nothing)
//   k=N     the identity has been asked N times (since the link was made: "i")
//   s=1|0   the reader is in step, or not
//   a=N     N asks are counted
//   o=N     N old identities are owed
//   d=TEXT  the identity known is TEXT
//   p=MS    time passes, quiet
//   z=MS    quiet ticks of 400 ms each, for so long
//   n       the link opened again: the reader is reset
//   N       a new link made (the link button): the identity's text is learnt
//           anew, and the line opened again
//   i       a fresh link: the identity "ID,1" is learnt from the reader's asks
// A read's reply must be a number or one of the words ON and OFF; a text
// query's, any text (so do the identity and model queries').
void TestReplyReader::replies_data()
{
    QTest::addColumn<QString>("script");

    // A fresh link: out of step, no query written, until two answers to the
    // reader's own asks agree.
    QTest::newRow("learning: two answers that agree")
        << "t | m=ID,1\n | x | k=2 | s=0 | d= | p=300 | t | m=ID,1\n | q | s=1 | d=ID,1 | k=3 | a=0";
    QTest::newRow("learning: the first answer late")
        << "t | m=\\c | x | k=1 | +ID,1\n | t | m=ID,1\n | q | s=1 | d=ID,1 | k=2";
    QTest::newRow("learning: answers that differ teach nothing")
        << "t | m=ID,1\n | x | p=300 | t | m=ID,2\n | x | s=0 | d= | p=300 | t | m=ID,2\n | q | s=1 | d=ID,2";
    QTest::newRow("learning: a number is no identity")
        << "t | m=1234.5\n | x | k=1 | d= | p=300 | t | m=ID,1\n | x | p=300 | t | m=ID,1\n | q | d=ID,1";
    QTest::newRow("learning: asks that go unanswered are owed")
        << "t | m=\\c | x | p=300 | t | x | e | a=2 | +ID,1\n | w | a=2 | +ID,1\n | w | d=ID,1 | s=1 | a=0";
    // Answers that always come after the window (a slow instrument): the
    // asks at once after each do not keep the reader out of step.
    QTest::newRow("learning: answers later than the window")
        << "t | m=\\c | x | +ID,1\n | w | a=1 | t | m=\\c | x | a=2 | +ID,1\n | w | d=ID,1 | s=1 | a=0";
    QTest::newRow("learning: asked again only after the repeat time while nothing comes")
        << "t | m=\\c | x | x | e | k=1 | t | e | k=1 | p=300 | t | e | k=2";
    // Identities glued together (line ends lost) count as the text once.
    QTest::newRow("learning: an identity twice over in one line is one answer")
        << "t | m=ID,1ID,1\n | x | d= | k=2 | p=300 | t | m=ID,1\n | q | d=ID,1 | s=1";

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
        << "i | t | q | m=\\c | r- | t | x | +1.5\n | +ID,1\n | t | q | +3\n | r=3 | k=1";
    // A line after the identity that would step in is read out of step
    // first: the identity is asked once more.
    QTest::newRow("a line after the identity: asked once more")
        << "i | t | q | m=\\c | r- | t | x | +1.5\n | +ID,1\n | +2\n | t | m=ID,1\n | q | +3\n | r=3 | k=2";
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
    // A reply that lost its line end, glued to the identity: the reply to the
    // query that did not come, so nothing older is owed; the identity in it
    // answers nothing, but the next ask goes at once.
    QTest::newRow("reply without its line end, the identity glued to it")
        << "i | t | q | M=ID,1\n | +12 | r- | s=1 | a=0 | o=1 | k=2 | q | +2\n | r=2 | o=0";
    // An identity that lost its line end, glued to what came next, is
    // nobody's reply: not a word query's, not the model query's.
    QTest::newRow("identity glued to a word: not the text query's")
        << "i | t | q | m=ID,1\n | +ID,1 | +MODE\n | T- | s=1 | q | +CURR\n | T=CURR";
    QTest::newRow("identity glued to the model text: not the model query's")
        << "i | t | q | m=\\c | +ID,1LOAD-7\n | O- | s=0 | a=2";
    QTest::newRow("identity twice over in a window: nobody's reply")
        << "i | t | q | m=ID,1\n | +ID,1ID,1\n | T- | s=1 | q | +2\n | r=2";
    QTest::newRow("out of step, the identity twice over answers two asks")
        << "i | t | q | m=\\c | r- | a=1 | p=300 | t | m=\\c | x | a=2 | +ID,1ID,1\n | w | a=0 | s=1";
    QTest::newRow("a line that ends with the identity answers nothing")
        << "i | t | q | m=\\c | r- | a=1 | +MODEID,1\n | w | a=1 | s=0";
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
    QTest::newRow("model reply not seen: owed until identities answer it")
        << "i | t | q | m=\\c | O- | a=2 | +LOAD-7\n | w | a=2 | s=0 | +ID,1\n | w | a=1 | +ID,1\n | w | s=1 "
           "| t | q | +LOAD-7\n | O=LOAD-7 | q | m=\\c | O- | a=1";
    // Only the model query's own reply taken in step tells what it gives:
    // an empty line in the meantime does not.
    QTest::newRow("model reply not seen: an empty line teaches nothing")
        << "i | t | q | m=\\c | O- | a=2 | +\n | w | a=2 | +ID,1\n | +ID,1\n | w | s=1 | t | q | +ID,1\n | O=ID,1";
    QTest::newRow("model reply not seen: the tail of a reply cut by a reopen teaches nothing")
        << "i | t | q | m=\\c | O- | a=2 | n | +AD-7\n | w | a=2 | +ID,1\n | +ID,1\n | w | s=1 | t | q | +ID,1\n "
           "| O=ID,1";
    QTest::newRow("an identity query that does not fit is owed")
        << "i | t | q | m=\\c | +5\n | I- | a=2 | s=0";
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
    // Two asks in a row without an identity, other lines in the window of
    // the second: the identity has changed and is learnt again; no query is
    // written meanwhile.
    QTest::newRow("identity not recognised is learnt again")
        << "i | t | q | m=\\c | r- | p=400 | t | m=ID,9\n | x | d= | M=ID,9\n | p=400 | t | q | s=1 | d=ID,9 "
           "| +ID,9\n | I=ID,9 | +4\n | r=4";
    // The window opens a silent port again between the asks: another
    // instrument there is learnt all the same.
    QTest::newRow("another instrument while the port is opened again and again")
        << "i | t | q | m=\\c | r- | n | p=400 | t | m=ID,9\n | x | d= | n | M=ID,9\n | p=400 | t | q | d=ID,9 | s=1";

    // What the old identities owed are cleared by, and what not.
    QTest::newRow("pieces of the identity, empty, blank and overlong lines clear nothing; other text does")
        << "i | t | q | m=\\c | r- | p=400 | t | m=ID,1\n | q | s=1 | o=1 | q | m=\\c | r- | s=0 | o=1 | +,1\n | +ID,\n "
           "| +\n | +  \r\n | +~5000 | +\n | w | o=1 | +5\n | w | o=0 | a=1";
    // A new link while the instrument still owes replies: what it owes keeps
    // coming, and answers nothing of the new link's.
    QTest::newRow("a new link while replies are owed")
        << "i | t | q | m=\\c | r- | p=400 | t | x | p=400 | t | m=ID,1\n | q | s=1 | o=2 | q | m=\\c | r- | s=0 "
           "| N | d= | o=2 | a=1 | t | m=ID,1\n | x | +ID,1\n | w | d=ID,1 | s=0 | +7\n | w | o=0 | s=0 "
           "| +ID,1\n | w | s=0 | p=400 | t | m=ID,1\n | q | s=1 | +8\n | r=8";
    // Asks lost in a long silence are owed; once the instrument answers on
    // time, three asks in a row each answered alone show that those asked
    // long before are lost for good.
    QTest::newRow("a long silence, then faults: asks lost for good are forgotten")
        << "i | t | q | m=\\c | r- | z=40000 | M=ID,1\n | p=400 | t | q | s=1 | +1\n | r=1 | o=0 "
           "| M=\\c | q | m=\\c | r- | z=40000 | M=ID,1\n | p=400 | t | q | s=1 | q | r- | s=1 | q | +2\n | r=2";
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
            ReplyReader::Fits check;
            if (query == "Q?\n")
                check = fits;
            else if (query == "T?\n")
                check = [](const QByteArray &l) { return !l.trimmed().isEmpty(); };
            const ReplyReader::Result result = reader.readLine(&reply, query, check);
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
        } else if (step.startsWith(QLatin1String("I")) || step.startsWith(QLatin1String("O"))
                   || step.startsWith(QLatin1String("T"))) {
            const QByteArray query = step.startsWith(QLatin1Char('I'))   ? ReplyReader::identityQuery()
                                     : step.startsWith(QLatin1Char('O')) ? QByteArray("*ODN?\n")
                                                                         : QByteArray("T?\n");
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
        } else if (step.startsWith(QLatin1String("M="))) {
            const QByteArray bytes = bytesOf(step.mid(2));
            line.onEveryIdentity(bytes == "\\c" ? QByteArray() : bytes);
        } else if (step.startsWith(QLatin1String("z="))) {
            for (qint64 left = step.mid(2).toInt(); left > 0; left -= 400) {
                line.pass(400);
                reader.beginTick();
                reader.endTick();
            }
        } else if (step == QLatin1String("N")) {
            reader.forgetIdentity();
            reader.reset();
        } else if (step.startsWith(QLatin1String("o="))) {
            QVERIFY2(reader.oldIdentities() == step.mid(2).toInt(),
                     qPrintable(where + QStringLiteral(": %1 old identities").arg(reader.oldIdentities())));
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
