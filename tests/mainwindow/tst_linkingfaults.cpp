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
    void identityFaultAtLinking_data();
    void identityFaultAtLinking();
};

void tst_LinkingFaults::identityFaultAtLinking_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<QStringList>("simArgs");
    const QStringList ignoredTwice{"--answer-once", "*IDN?=\\c", "--answer-once", "*IDN?=\\c"};
    for (int link : {int(Serial), int(Tcp)}) {
        const char *name = link == Serial ? "serial" : "tcp";
        QTest::addRow("%s, first two identity queries ignored", name) << link << ignoredTwice;
        for (int ms : {500, 1500})
            QTest::addRow("%s, first identity reply %d ms late", name, ms) << link << identityLate(ms, 1);
    }
}

// The linking's first identity queries go unanswered, or the first is
// answered late (the replies after it wait behind it).
void tst_LinkingFaults::identityFaultAtLinking()
{
    QFETCH(int, link);
    QFETCH(QStringList, simArgs);
    LinkedSim s(link);
    QVERIFY(startLinkingAtOwnPeriod(s, simArgs));
    identifiedThenReadBack(s);
}

QTEST_MAIN(tst_LinkingFaults)
#include "tst_linkingfaults.moc"
