// Replies after a silence, over TCP and over a pty pair used as a serial port,
// against the instrument simulator: a silence then late replies, and a
// silence during the static page's read-back.

#include "LinkedSim.h"

using namespace keepinstep;

class tst_OutOfStep : public QObject
{
    Q_OBJECT

private slots:
    void silenceThenLateReplies_data() { addLateRows(); }
    void silenceThenLateReplies();
    void readBackMeetsASilence_data() { addLinkRows(); }
    void readBackMeetsASilence();
};

// From the read-back's first query the instrument answers nothing for 4 s,
// then every reply late: no reply that reaches the page is another query's,
// and once it answers on time again the settings read back are its own.
void tst_OutOfStep::silenceThenLateReplies()
{
    QFETCH(int, link);
    QFETCH(int, lateMs);
    LinkedSim s(link);
    QVERIFY(s.start(kSettings));
    QVERIFY(s.sim.controlApply("SIM:DELAY " + QByteArray::number(lateMs)));
    QVERIFY(s.sim.controlApply("SIM:SILENCE 4"));
    CCCVPage *page = s.enterStaticPage();
    QVERIFY(page);
    QTest::qWait(12000);
    s.checkRepliesToPage();
    QVERIFY(!s.wrong);
    QVERIFY(s.sim.controlApply("SIM:DELAY 0"));
    QTest::qWait(6000);
    s.checkRepliesToPage();
    QVERIFY(!s.wrong);
    // No box shows another setting's value.
    const struct { const char *box; double truth; } boxes[] = {
        {"SpinLimitOVP", 77.7}, {"SpinLimitOCP", 41.5}, {"SpinLimitOPP", 333}, {"SpinSetCurr", 1.25},
        {"SpinSetCCRiseSlope", 0.11}, {"SpinSetCCFallSlope", 0.22}};
    QStringList values;
    for (const auto &b : boxes)
        values << QString::number(b.truth);
    for (const auto &b : boxes) {
        auto *box = page->findChild<QDoubleSpinBox *>(b.box);
        QVERIFY2(box, b.box);
        const bool other = std::any_of(std::begin(boxes), std::end(boxes), [&](const auto &o) {
            return o.truth != b.truth && qAbs(box->value() - o.truth) < 1e-3;
        });
        QVERIFY2(!other, qPrintable(QString("%1 shows %2, another setting's value").arg(b.box).arg(box->value())));
    }
}

// The instrument answers nothing for 4 s from the static page's read-back
// on, then on time: the settings boxes end with the instrument's values.
void tst_OutOfStep::readBackMeetsASilence()
{
    QFETCH(int, link);
    LinkedSim s(link);
    QVERIFY(s.start(kSettings));
    QVERIFY(s.sim.controlApply("SIM:SILENCE 4"));
    CCCVPage *page = s.enterStaticPage();
    QVERIFY(page);
    const struct { const char *box; double truth; } boxes[] = {
        {"SpinLimitOVP", 77.7}, {"SpinLimitOCP", 41.5}, {"SpinLimitOPP", 333}, {"SpinSetCurr", 1.25},
        {"SpinSetCCRiseSlope", 0.11}, {"SpinSetCCFallSlope", 0.22}};
    for (const auto &b : boxes) {
        auto *box = page->findChild<QDoubleSpinBox *>(b.box);
        QVERIFY2(box, b.box);
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(box->value() - b.truth) < 1e-3,
                                  qPrintable(QString("%1 shows %2; the instrument holds %3")
                                                 .arg(b.box)
                                                 .arg(box->value())
                                                 .arg(b.truth)),
                                  kMustComeMs);
    }
    s.checkRepliesToPage();
    QVERIFY(!s.wrong);
    QCOMPARE(s.prog.fixture.text("labelLinkStatus"), QString("ON"));
}

QTEST_MAIN(tst_OutOfStep)
#include "tst_outofstep.moc"
