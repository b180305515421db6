// The link workers' command queue: which packs a repeated poll joins.

#include "PackQueue.h"

#include <QtTest>

// Checks which packs a PackQueue joins into one waiting entry with a copy count, and which stay
// separate. `pack()` builds a request pack from a short word. Each test pushes a sequence of
// packs, then `shown()` takes every waiting pack and prints it with its copies for one string
// compare. The rows show that repeated queries join, that a different page or key keeps them
// apart, that a setting or return to local between two queries ends the join, and that settings
// are never joined.
class TestPackQueue : public QObject
{
    Q_OBJECT
private slots:
    void joining_data();
    void joining();
    void fullQueueStartsAgain();
};

namespace {
// "?CMD[@page][#key]" a query, "!CMD" a setting, "L" the return to local;
// "_" stands for a blank.
DataPack pack(QString word)
{
    // Blanks come in as "_" because `joining()` splits the pushed words on spaces; "!CURR_5"
    // becomes the setting "CURR 5".
    word.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (word == QLatin1String("L"))
        return makeRequestPack(QStringLiteral("SYS:LOC:P"), 1, QStringLiteral("SYST:LOC\n"), 0);
    QString text = word.mid(1);
    QString key = QStringLiteral("CC:CURR:L");
    int page = 1;
    // The key is cut off before the page, so "?MEAS?@1#A:M" gives key "A:M", page 1 and text
    // "MEAS?".
    const int hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        key = text.mid(hash + 1);
        text.truncate(hash);
    }
    const int at = text.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        page = text.mid(at + 1).toInt();
        text.truncate(at);
    }
    // The second argument is 1 for a "?" query and 0 for a "!" setting.
    return makeRequestPack(key, word.startsWith(QLatin1Char('?')) ? 1 : 0, text + QLatin1Char('\n'), page);
}

// The waiting packs as "CMD" or "CMD*copies".
QString shown(PackQueue &queue)
{
    QVector<int> copies;
    const QVector<DataPack> packs = queue.takeAll(true, &copies);
    QStringList out;
    for (int i = 0; i < packs.size(); ++i) {
        // Trimming drops the line end that `pack()` added.
        QString s = packs.at(i).data.trimmed();
        if (copies.at(i) != 1)
            s += QStringLiteral("*%1").arg(copies.at(i));
        out << s;
    }
    return out.join(QStringLiteral(" | "));
}
} // namespace

void TestPackQueue::joining_data()
{
    QTest::addColumn<QString>("pushed");
    QTest::addColumn<QString>("waiting");

    QTest::newRow("repeated poll") << "?MEAS? ?MEAS? ?MEAS?" << "MEAS?*3";
    QTest::newRow("polls in between") << "?MEAS? ?FUNC? ?MEAS? ?FUNC?" << "MEAS?*2 | FUNC?*2";
    QTest::newRow("another page asks on its own") << "?MEAS?@1 ?MEAS?@0" << "MEAS?@1 | MEAS?@0";
    QTest::newRow("another key asks on its own") << "?MEAS?#A:M ?MEAS?#B:M" << "MEAS? | MEAS?";
    QTest::newRow("setting after it: asked again") << "?CURR? !CURR_5 ?CURR?" << "CURR? | CURR_5 | CURR?";
    QTest::newRow("joins the one after the setting")
        << "?CURR? !CURR_5 ?CURR? ?CURR?" << "CURR? | CURR_5 | CURR?*2";
    QTest::newRow("return to local after it: asked again") << "?REM? L ?REM?" << "REM? | SYST:LOC | REM?";
    QTest::newRow("settings are never joined") << "!INP_ON !INP_ON" << "INP_ON | INP_ON";
    QTest::newRow("nor the return to local") << "L L" << "SYST:LOC | SYST:LOC";
}

void TestPackQueue::joining()
{
    QFETCH(QString, pushed);
    QFETCH(QString, waiting);

    PackQueue queue;
    for (const QString &word : pushed.split(QLatin1Char(' ')))
        queue.push(pack(word));
    QString expected = waiting;
    expected.replace(QLatin1Char('_'), QLatin1Char(' '));
    // The page never reaches the pack's text, so "MEAS?@1" is compared as "MEAS?".
    expected.remove(QRegularExpression(QStringLiteral("@\\d")));
    QCOMPARE(shown(queue), expected);
}

// Distinct packs still fill the 100 slots, and the 101st starts again.
void TestPackQueue::fullQueueStartsAgain()
{
    PackQueue queue;
    for (int i = 0; i < PackQueue::kSlots; ++i)
        queue.push(pack(QStringLiteral("?Q%1").arg(i)));
    // This duplicate joins the first "Q0" pack, so the count stays at `kSlots`.
    queue.push(pack(QStringLiteral("?Q0")));
    QCOMPARE(queue.count(), PackQueue::kSlots);
    queue.push(pack(QStringLiteral("?NEW")));
    QCOMPARE(shown(queue), QString("NEW"));
}

QTEST_MAIN(TestPackQueue)
#include "tst_packqueue.moc"
