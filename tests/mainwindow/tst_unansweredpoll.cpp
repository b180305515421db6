// Polling with the input on, over TCP and over a pty pair used as a serial
// port, against the instrument simulator: a late spell then a query ignored,
// and a model that never answers one polled query.

#include "LinkedSim.h"

using namespace keepinstep;

class tst_UnansweredPoll : public QObject
{
    Q_OBJECT

private slots:
    void lateSpellThenIgnored_data() { addLinkRows(); }
    void lateSpellThenIgnored();
    void neverAnsweredPoll_data() { addLinkRows(); }
    void neverAnsweredPoll();
};

// Every reply 650 ms late for 8 s, then on time but for one query the
// instrument ignores: the readings follow the instrument again soon after,
// the link is held and the input stays on.
void tst_UnansweredPoll::lateSpellThenIgnored()
{
    QFETCH(int, link);
    LinkedSim s(link);
    QVERIFY(s.start({"CURR 1", "SIM:SOURCE 12.34"}));
    CCCVPage *page = s.enterWithInputOn();
    QVERIFY(page);
    auto *volt = page->findChild<QLabel *>("labelVoltage");

    QVERIFY(s.sim.controlApply("SIM:DELAY 650"));
    const int linesBefore = s.sim.receivedLines(s.channel()).size();
    QTest::qWait(8000);
    const QStringList spell = s.sim.receivedLines(s.channel()).mid(linesBefore);
    const int identities = spell.count("*IDN?");
    const int queries = int(std::count_if(spell.begin(), spell.end(), [](const QString &l) { return l.endsWith('?'); }));
    qInfo("during 8 s of replies 650 ms late: %d queries written, %d of them identity queries", queries, identities);
    QVERIFY(s.sim.controlApply("SIM:ANSWER:ONCE MEAS:ALL:INFO?=\\c"));
    QVERIFY(s.sim.controlApply("SIM:DELAY 0"));
    const int asked = s.sim.receivedLines(s.channel()).count("MEAS:ALL:INFO?");
    QTRY_VERIFY_WITH_TIMEOUT(s.sim.receivedLines(s.channel()).count("MEAS:ALL:INFO?") > asked + 1, kMustComeMs);
    QElapsedTimer since;
    since.start();
    QVERIFY(s.sim.controlApply("SIM:SOURCE 23.45"));
    const double truth = s.sim.controlQuery("MEAS:VOLT?").toDouble();
    QTRY_VERIFY2_WITH_TIMEOUT(qAbs(labelValue(volt) - truth) < 0.05,
                              qPrintable(QString("shows %1; the instrument reads %2 V").arg(volt->text()).arg(truth)),
                              kMustComeMs);
    qInfo("the reading followed the instrument %lld ms after it changed", since.elapsed());
    QCOMPARE(s.prog.fixture.text("labelLinkStatus"), QString("ON"));
    QVERIFY(s.prog.fixture.dialogs.messages.isEmpty());
    QVERIFY(page->isOutputOn());
    QVERIFY(s.sim.controlQuery("INP?") == "ON" || s.sim.controlQuery("INP?") == "1");
}

// A model that never answers one polled query ("INP:SHOR?"), while its
// reading changes every second: the window shows nearly as many readings
// as when the query is answered, holds the link, and asks the identity at
// most once for each query not answered.
void tst_UnansweredPoll::neverAnsweredPoll()
{
    QFETCH(int, link);
    LinkedSim s(link);
    QVERIFY(s.start({"CURR 1"}));
    CCCVPage *page = s.enterWithInputOn();
    QVERIFY(page);
    auto *volt = page->findChild<QLabel *>("labelVoltage");

    // The readings shown while the source changes every second.
    const int seconds = 20;
    double source = 10;
    const auto readingsShown = [&] {
        QSet<QString> shown;
        for (int i = 0; i < seconds; ++i) {
            source += 0.25;
            s.sim.control("SIM:SOURCE " + QByteArray::number(source));
            for (int t = 0; t < 20; ++t) {
                QTest::qWait(50);
                shown.insert(volt->text());
            }
        }
        return shown.size();
    };
    const int answered = readingsShown();
    QVERIFY(s.sim.controlApply("SIM:ANSWER INP:SHOR?=\\c"));
    const QStringList before = s.sim.receivedLines(s.channel());
    const int unanswered = readingsShown();
    const QStringList during = s.sim.receivedLines(s.channel()).mid(before.size());
    qInfo("%d readings shown with the query answered, %d without; %d identity queries for %d unanswered",
          answered, unanswered, int(during.count("*IDN?")), int(during.count("INP:SHOR?")));
    QVERIFY2(unanswered * 10 >= answered * 8, qPrintable(QString("%1 of %2").arg(unanswered).arg(answered)));
    QVERIFY(during.count("INP:SHOR?") > 0);
    QVERIFY(during.count("*IDN?") <= during.count("INP:SHOR?") + 1);
    QCOMPARE(s.prog.fixture.text("labelLinkStatus"), QString("ON"));
    QVERIFY(s.prog.fixture.dialogs.messages.isEmpty());
}

QTEST_MAIN(tst_UnansweredPoll)
#include "tst_unansweredpoll.moc"
