// The linking, over TCP and over a pty pair used as a serial port, against an
// instrument simulator that answers late from the link's first byte: the
// first two identity replies late, or every reply late for a while. Once it
// answers on time the window shows the model and keeps it, and the static
// page reads back the instrument's own values.

#include "LinkingFaults.h"

using namespace keepinstep;

namespace {
// Every reply late until the lamp is on, but no longer than this.
const int kLateSpellMs = 8000;
} // namespace

class tst_LateLinking : public QObject
{
    Q_OBJECT

private slots:
    void identityRepliesLate_data();
    void identityRepliesLate();
    void lateFromTheFirstByte_data();
    void lateFromTheFirstByte();
};

void tst_LateLinking::identityRepliesLate_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("lateMs");
    for (int link : {int(Serial), int(Tcp)})
        for (int ms : {500, 1500})
            QTest::addRow("%s, %d ms", link == Serial ? "serial" : "tcp", ms) << link << ms;
}

// Both identity queries of the linking's first tick answered late (the
// replies after them wait behind them).
void tst_LateLinking::identityRepliesLate()
{
    QFETCH(int, link);
    QFETCH(int, lateMs);
    LinkedSim s(link);
    QVERIFY(startLinkingAtOwnPeriod(s, lateIdentityArgs(lateMs, 2)));
    identifiedThenReadBack(s);
}

void tst_LateLinking::lateFromTheFirstByte_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("lateMs");
    for (int link : {int(Serial), int(Tcp)})
        for (int ms : {250, 400})
            QTest::addRow("%s, %d ms", link == Serial ? "serial" : "tcp", ms) << link << ms;
}

// Every reply late from the link's first byte until the lamp is on (or a
// while has passed), then on time.
void tst_LateLinking::lateFromTheFirstByte()
{
    QFETCH(int, link);
    QFETCH(int, lateMs);
    LinkedSim s(link);
    QVERIFY(startLinkingAtOwnPeriod(s, {"--delay", QString::number(lateMs)}));
    const bool lampOn = QTest::qWaitFor([&] { return s.prog.fixture.text("labelLinkStatus") == "ON"; }, kLateSpellMs);
    qInfo("every reply late: the lamp %s, the model shown \"%s\"", lampOn ? "came on" : "stayed off",
          qPrintable(s.prog.fixture.text("labelMaster")));
    QVERIFY(s.sim.controlApply("SIM:DELAY 0"));
    identifiedThenReadBack(s);
}

QTEST_MAIN(tst_LateLinking)
#include "tst_latelinking.moc"
