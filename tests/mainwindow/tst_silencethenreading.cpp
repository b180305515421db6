// Polling with the input on, over TCP and over a pty pair used as a serial
// port, against the instrument simulator: after a long silence the
// instrument answers again, and a reading that changes a little later is
// shown soon after.

#include "LinkedSim.h"

using namespace keepinstep;

namespace {

const int kSilenceSecs = 20;
// The source changes this long after the silence ends.
const int kChangeAfterMs = 3000;
// The reading must follow the change within this: a few polls, with room for
// a loaded machine.
const int kFollowMs = 12000;

} // namespace

class tst_SilenceThenReading : public QObject
{
    Q_OBJECT

private slots:
    void readingFollowsAfterASilence_data() { addLinkRows(); }
    void readingFollowsAfterASilence();
};

// The instrument answers nothing for 20 s, then every query at once again;
// 3 s later its reading changes: the window shows the new reading within a
// few polls and holds the link with the input on.
void tst_SilenceThenReading::readingFollowsAfterASilence()
{
    QFETCH(int, link);
    LinkedSim s(link);
    QVERIFY(s.start({"CURR 1"}));
    CCCVPage *page = s.enterWithInputOn();
    QVERIFY(page);
    auto *volt = page->findChild<QLabel *>("labelVoltage");

    QVERIFY(s.sim.controlApply("SIM:SILENCE " + QByteArray::number(kSilenceSecs)));
    // The silence started before controlApply returned: it is over 20 s from now.
    QElapsedTimer silence;
    silence.start();
    QTest::qWait(int(qMax<qint64>(0, kSilenceSecs * 1000 + kChangeAfterMs - silence.elapsed())));

    const double before = labelValue(volt);
    QVERIFY(s.sim.controlApply("SIM:SOURCE 23.45"));
    QElapsedTimer since;
    since.start();
    const double truth = s.sim.controlQuery("MEAS:VOLT?").toDouble();
    QVERIFY2(qAbs(truth - before) > 5, qPrintable(QString("%1 -> %2").arg(before).arg(truth)));
    // Waited for longer than the bound, so that a failure tells how late it came.
    const bool followed = QTest::qWaitFor([&] { return qAbs(labelValue(volt) - truth) < 0.05; }, kMustComeMs + kFollowMs);
    const qint64 followedMs = since.elapsed();
    QVERIFY2(followed, qPrintable(QString("still shows %1; the instrument reads %2 V").arg(volt->text()).arg(truth)));
    qInfo("the reading followed the instrument %lld ms after it changed", followedMs);
    QVERIFY2(followedMs <= kFollowMs,
             qPrintable(QString("the reading followed %1 ms after the change; expected within %2 ms")
                            .arg(followedMs)
                            .arg(kFollowMs)));
    QCOMPARE(s.prog.fixture.text("labelLinkStatus"), QString("ON"));
    QVERIFY(s.prog.fixture.dialogs.messages.isEmpty());
    QVERIFY(page->isOutputOn());
}

QTEST_MAIN(tst_SilenceThenReading)
#include "tst_silencethenreading.moc"
