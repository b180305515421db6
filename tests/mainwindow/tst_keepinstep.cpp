// Replies kept in step with their queries, over TCP and over a pty pair used
// as a serial port, against the instrument simulator: a query the instrument
// ignores costs its own reply and nothing more, in the static page's
// read-back and under polling with the input on, and replies later than the
// read window are never taken for another query's.

#include "LinkedSim.h"

using namespace keepinstep;

class tst_KeepInStep : public QObject
{
    Q_OBJECT

private slots:
    void ignoredInTheReadBack_data() { addLinkRows(); }
    void ignoredInTheReadBack();
    void ignoredUnderPolling_data() { addLinkRows(); }
    void ignoredUnderPolling();
    void lateRepliesAreNeverTaken_data() { addLateRows(); }
    void lateRepliesAreNeverTaken();
};

// The instrument gives no reply to one query of the read-back: every other
// setting read back carries the instrument's value.
void tst_KeepInStep::ignoredInTheReadBack()
{
    QFETCH(int, link);
    LinkedSim s(link);
    QVERIFY(s.start(kSettings));
    QVERIFY(s.sim.controlApply("SIM:ANSWER:ONCE CURR:SLEW:RISE?=\\c"));

    CCCVPage *page = s.enterStaticPage();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(s.sim.receivedLines(s.channel()).contains("CURR:SLEW:RISE?"), kMustComeMs);
    QTRY_VERIFY_WITH_TIMEOUT(s.sim.receivedLines(s.channel()).contains("FUNC?") && !page->isSynchronising(),
                             kMustComeMs);
    QTest::qWait(2000);

    // Every query of the read-back but the ignored one got its reply.
    QSet<QString> asked;
    for (const DataPack &p : s.prog.fixture.sent->packs)
        if (p.needReply == 1 && p.pageId == 1 && !p.data.startsWith("MEAS:") && !p.data.startsWith("CURR:SLEW:RISE?"))
            asked.insert(p.key);
    const QSet<QString> right = s.checkRepliesToPage();
    QVERIFY(!s.wrong);
    QVERIFY2(asked.size() >= 10, qPrintable(QString("%1 queries asked").arg(asked.size())));
    const QSet<QString> missing = asked - right;
    QVERIFY2(missing.isEmpty(), qPrintable(QStringList(missing.values()).join(", ") + " got no reply"));
    // The boxes show it.
    const struct { const char *box; double truth; } boxes[] = {
        {"SpinLimitOVP", 77.7}, {"SpinLimitOCP", 41.5}, {"SpinLimitOPP", 333}, {"SpinSetCurr", 1.25}};
    for (const auto &b : boxes) {
        auto *box = page->findChild<QDoubleSpinBox *>(b.box);
        QVERIFY2(box, b.box);
        QVERIFY2(qAbs(box->value() - b.truth) < 1e-3,
                 qPrintable(QString("%1 shows %2; the instrument holds %3").arg(b.box).arg(box->value()).arg(b.truth)));
    }
    QCOMPARE(s.prog.fixture.text("labelLinkStatus"), QString("ON"));
}

// With the input on, one reading query goes unanswered: the readings follow
// the instrument again and the link is kept.
void tst_KeepInStep::ignoredUnderPolling()
{
    QFETCH(int, link);
    LinkedSim s(link);
    QVERIFY(s.start({"CURR 1"}));
    CCCVPage *page = s.enterWithInputOn();
    QVERIFY(page);
    auto *volt = page->findChild<QLabel *>("labelVoltage");

    const int asked = s.sim.receivedLines(s.channel()).count("MEAS:ALL:INFO?");
    QVERIFY(s.sim.controlApply("SIM:ANSWER:ONCE MEAS:ALL:INFO?=\\c"));
    QTRY_VERIFY_WITH_TIMEOUT(s.sim.receivedLines(s.channel()).count("MEAS:ALL:INFO?") > asked + 1, kMustComeMs);
    const double before = labelValue(volt);
    QVERIFY(s.sim.controlApply("SIM:SOURCE 23.45"));
    const double truth = s.sim.controlQuery("MEAS:VOLT?").toDouble();
    QVERIFY2(qAbs(truth - before) > 5, qPrintable(QString("%1 -> %2").arg(before).arg(truth)));
    const int repliesBefore = s.replies().packs.size();
    QTRY_VERIFY2_WITH_TIMEOUT(qAbs(labelValue(volt) - truth) < 0.05,
                              qPrintable(QString("shows %1 V; the instrument reads %2 V").arg(volt->text()).arg(truth)),
                              kMustComeMs);
    // Replies come again: more answered than not in the seconds after.
    QTest::qWait(4000);
    int received = 0, missed = 0;
    for (const DataPack &p : s.replies().packs.mid(repliesBefore))
        (p.status == DataPack::Received ? received : missed)++;
    QVERIFY2(received > 2 * missed, qPrintable(QString("%1 replies, %2 missed").arg(received).arg(missed)));
    QCOMPARE(s.prog.fixture.text("labelLinkStatus"), QString("ON"));
    QVERIFY(s.prog.fixture.dialogs.messages.isEmpty());
    QVERIFY(page->isOutputOn());
}

// Every reply late during the read-back and the polls after it, then on time:
// no reply that reaches the page carries another query's answer.
void tst_KeepInStep::lateRepliesAreNeverTaken()
{
    QFETCH(int, link);
    QFETCH(int, lateMs);
    LinkedSim s(link);
    QVERIFY(s.start(kSettings));
    QVERIFY(s.sim.controlApply("SIM:DELAY " + QByteArray::number(lateMs)));
    CCCVPage *page = s.enterStaticPage();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(s.sim.receivedLines(s.channel()).contains("POW:PROT?"), kMustComeMs);
    QTest::qWait(8000);
    QVERIFY(s.sim.controlApply("SIM:DELAY 0"));
    QTest::qWait(3000);
    s.checkRepliesToPage();
    QVERIFY(!s.wrong);
}

QTEST_MAIN(tst_KeepInStep)
#include "tst_keepinstep.moc"
