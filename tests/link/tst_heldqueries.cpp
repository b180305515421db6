// The queries a link worker holds while the line is out of step: the order
// they go in once it is back, the polls that join them, and how long they
// wait.

#include "HeldQueries.h"

#include <QtTest>

namespace {
// Builds a pack whose needReply marks it as a query (1) or a setting (0); pageId defaults to 1, so
// two packs differ by page only when one passes another id.
DataPack pack(const QString &key, int needReply, const QString &data, int pageId = 1)
{
    DataPack p;
    p.key = key;
    p.needReply = needReply;
    p.data = data;
    p.pageId = pageId;
    return p;
}
// Two queries and one setting; the rows below tell held and taken packs apart by their data line.
const DataPack kVolt = pack("SYS:ALL:M", 1, "MEAS:ALL?\n");
const DataPack kCurr = pack("CC:CURR:L", 1, "CURR?\n");
const DataPack kSetCurr = pack("CC:CURR", 0, "CURR 2\n");
} // namespace

class TestHeldQueries : public QObject
{
    Q_OBJECT
private slots:
    void takeWith_data();
    void takeWith();
    void waitsWhileTheInstrumentAnswers_data();
    void waitsWhileTheInstrumentAnswers();
};

void TestHeldQueries::takeWith_data()
{
    QTest::addColumn<QVector<DataPack>>("held");
    QTest::addColumn<QVector<DataPack>>("taken");
    QTest::addColumn<QStringList>("order");   // the commands of the list, in order
    QTest::addColumn<QVector<int>>("copies"); // the queries each stands for

    QTest::newRow("nothing held") << QVector<DataPack>{} << QVector<DataPack>{kVolt, kSetCurr}
                                  << QStringList{"MEAS:ALL?\n", "CURR 2\n"} << QVector<int>{1, 1};
    // The taken CURR? after the setting is not folded into the held CURR?, since it must read what
    // the setting changed.
    QTest::newRow("held go first") << QVector<DataPack>{kCurr} << QVector<DataPack>{kSetCurr, kVolt}
                                   << QStringList{"CURR?\n", "CURR 2\n", "MEAS:ALL?\n"} << QVector<int>{1, 1, 1};
    // The taken MEAS:ALL? joins the held one with the same key and page, giving copies 2, while
    // CURR? keeps 1.
    QTest::newRow("a poll joins its like") << QVector<DataPack>{kVolt, kCurr} << QVector<DataPack>{kVolt}
                                           << QStringList{"MEAS:ALL?\n", "CURR?\n"} << QVector<int>{2, 1};
    // After a setting it must read what the setting did.
    QTest::newRow("not after a setting") << QVector<DataPack>{kCurr} << QVector<DataPack>{kSetCurr, kCurr}
                                         << QStringList{"CURR?\n", "CURR 2\n", "CURR?\n"} << QVector<int>{1, 1, 1};
    // Same key and command on page 3 against a held one on page 1 stays a second entry.
    QTest::newRow("another page's is its own")
        << QVector<DataPack>{kVolt} << QVector<DataPack>{pack("SYS:ALL:M", 1, "MEAS:ALL?\n", 3)}
        << QStringList{"MEAS:ALL?\n", "MEAS:ALL?\n"} << QVector<int>{1, 1};
}

// Each held pack goes in as one copy held since 0, and each taken pack counts one query; the list
// that comes back must name the commands and copies of its row, and nothing may stay held
// afterwards.
void TestHeldQueries::takeWith()
{
    QFETCH(QVector<DataPack>, held);
    QFETCH(QVector<DataPack>, taken);
    QFETCH(QStringList, order);
    QFETCH(QVector<int>, copies);

    HeldQueries queries;
    for (const DataPack &p : held)
        queries.hold({p, 1, 0});
    const QVector<HeldQueries::Entry> list = queries.takeWith(taken, QVector<int>(taken.size(), 1), 100);
    QStringList commands;
    QVector<int> counts;
    for (const HeldQueries::Entry &e : list) {
        commands << e.pack.data;
        counts << e.copies;
    }
    QCOMPARE(commands, order);
    QCOMPARE(counts, copies);
    QCOMPARE(queries.size(), 0); // handed over
}

void TestHeldQueries::waitsWhileTheInstrumentAnswers_data()
{
    QTest::addColumn<qint64>("since");
    QTest::addColumn<qint64>("lastAnswer");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<bool>("waits");

    // Times are in milliseconds; a lastAnswer of -1 stands for no answer yet.
    const qint64 hold = HeldQueries::kHoldMs;
    QTest::newRow("just held") << qint64(1000) << qint64(-1) << qint64(1000) << true;
    QTest::newRow("silent for the whole time") << qint64(1000) << qint64(-1) << 1000 + hold << false;
    // An answer at 900 came before the hold at 1000, so once kHoldMs has passed since the hold, it
    // no longer keeps the query waiting.
    QTest::newRow("silent since it was held") << qint64(1000) << qint64(900) << 1000 + hold << false;
    // An answer at 4000+kHoldMs, after the hold, keeps it waiting even though more than kHoldMs
    // has passed since 1000.
    QTest::newRow("answered a while ago") << qint64(1000) << 4000 + hold << 5000 + hold << true;
}

void TestHeldQueries::waitsWhileTheInstrumentAnswers()
{
    QFETCH(qint64, since);
    QFETCH(qint64, lastAnswer);
    QFETCH(qint64, now);
    QFETCH(bool, waits);
    QCOMPARE(HeldQueries::mayWait({kVolt, 1, since}, now, lastAnswer), waits);
}

// Runs the tests without a GUI; the moc include is needed because the Q_OBJECT class is declared
// in this file.
QTEST_GUILESS_MAIN(TestHeldQueries)
#include "tst_heldqueries.moc"
