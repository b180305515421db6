// The linking, over TCP and over a pty pair used as a serial port, against an
// instrument simulator whose first identity replies are lost or late: the
// window identifies the model and keeps it, and the static page entered
// afterwards reads back the instrument's own values.

#include "LinkingFaults.h"

using namespace keepinstep;

class tst_LinkingFaults : public QObject
{
    Q_OBJECT

private slots:
    void identityIgnored_data() { addLinkRows(); }
    void identityIgnored();
    void identityLate_data();
    void identityLate();
};

// The linking's first two identity queries go unanswered.
void tst_LinkingFaults::identityIgnored()
{
    QFETCH(int, link);
    LinkedSim s(link);
    QVERIFY(startLinkingAtOwnPeriod(s, {"--answer-once", "*IDN?=\\c", "--answer-once", "*IDN?=\\c"}));
    identifiedThenReadBack(s);
}

void tst_LinkingFaults::identityLate_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("lateMs");
    for (int link : {int(Serial), int(Tcp)})
        for (int ms : {500, 1500})
            QTest::addRow("%s, %d ms", link == Serial ? "serial" : "tcp", ms) << link << ms;
}

// The linking's first identity query answered late (the replies after it
// wait behind it).
void tst_LinkingFaults::identityLate()
{
    QFETCH(int, link);
    QFETCH(int, lateMs);
    LinkedSim s(link);
    QVERIFY(startLinkingAtOwnPeriod(s, lateIdentityArgs(lateMs, 1)));
    identifiedThenReadBack(s);
}

QTEST_MAIN(tst_LinkingFaults)
#include "tst_linkingfaults.moc"
