// What the reply reader counts as owed: old identities answered before
// asks, cleared and forgotten as a whole, and a long silence that keeps the
// counts but not an entry per ask.

#include "OwedAsks.h"

#include <QtTest>

class TestOwedAsks : public QObject
{
    Q_OBJECT
private slots:
    void oldIdentitiesComeFirst();
    void clearingAndForgetting_data();
    void clearingAndForgetting();
    void longSilenceKeepsCountsInBoundedMemory();
};

void TestOwedAsks::oldIdentitiesComeFirst()
{
    OwedAsks owed;
    QVERIFY(!owed.answerOldest()); // nothing owed: a stray identity
    owed.push(0);
    owed.push(100);
    owed.makeAllOld();
    owed.push(200);
    QCOMPARE(owed.old(), 2);
    QCOMPARE(owed.asks(), 1);
    QVERIFY(!owed.answerOldest());
    QVERIFY(!owed.answerOldest());
    QVERIFY(owed.answerOldest());
    QCOMPARE(owed.asks() + owed.old(), 0);
}

// Three old identities asked at 0, 10 and 20 s, two asks at 40 and 50 s.
void TestOwedAsks::clearingAndForgetting_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("old");
    QTest::addColumn<int>("asks");
    QTest::newRow("old identities cleared") << "clear" << 0 << 2;
    QTest::newRow("nothing asked before 0") << "forget 0" << 3 << 2;
    QTest::newRow("asked before 15 s forgotten") << "forget 15000" << 1 << 2;
    QTest::newRow("asked before 45 s forgotten, old first") << "forget 45000" << 0 << 1;
    QTest::newRow("everything forgotten") << "forget 60000" << 0 << 0;
}

void TestOwedAsks::clearingAndForgetting()
{
    QFETCH(QString, step);
    QFETCH(int, old);
    QFETCH(int, asks);
    OwedAsks owed;
    for (qint64 ms : {0, 10000, 20000})
        owed.push(ms);
    owed.makeAllOld();
    owed.push(40000);
    owed.push(50000);
    if (step == QLatin1String("clear"))
        owed.clearOld();
    else
        owed.forgetBefore(step.section(' ', 1).toLongLong());
    QCOMPARE(owed.old(), old);
    QCOMPARE(owed.asks(), asks);
}

// A day of asks every 3 s that nobody answers: every one is still owed,
// those older than the span are one entry, and forgetting what is older
// than the span leaves exactly the asks within it.
void TestOwedAsks::longSilenceKeepsCountsInBoundedMemory()
{
    OwedAsks owed;
    const qint64 day = 24 * 3600 * 1000LL;
    int pushed = 0;
    qint64 now = 0;
    for (; now <= day; now += 3000) {
        owed.push(now);
        if (++pushed == 1000)
            owed.makeAllOld();
    }
    now -= 3000;
    QCOMPARE(owed.old() + owed.asks(), pushed);
    QCOMPARE(owed.old(), 1000);
    QVERIFY2(owed.entries() <= int(OwedAsks::kSpanMs / 3000) + 2, qPrintable(QString::number(owed.entries())));
    // The oldest answered first, through the merged entry.
    QVERIFY(!owed.answerOldest());
    QCOMPARE(owed.old(), 999);
    owed.forgetBefore(now - OwedAsks::kSpanMs);
    QCOMPARE(owed.old(), 0);
    QCOMPARE(owed.asks(), int(OwedAsks::kSpanMs / 3000) + 1);
}

QTEST_GUILESS_MAIN(TestOwedAsks)
#include "tst_owedasks.moc"
