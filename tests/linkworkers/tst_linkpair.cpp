// Both link workers on their real ticks, fed from one signal as the window
// feeds them, and from the signal that hands over a let-go's commands in one
// call: each writes only the packs for its own link, in their order.

#include "LinkRig.h"
#include "PackCapture.h"
#include "TcpPort.h"
#include "TestProcess.h"
#include "serialPort.h"

#include <QTest>
#include <QVector>

// Stands in for the window's command signal.
class CommandSource : public QObject
{
    Q_OBJECT
signals:
    void sendSriealFun(DataPack str);
    void sendPackBatch(DataPackBatch batch);
};

class TestLinkPair : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerLinkTypes(); }
    void eachWorkerWritesItsOwnLink();
};

void TestLinkPair::eachWorkerWritesItsOwnLink()
{
    PtyPair pty;
    QVERIFY(pty.start());
    PtyPeer serialPeer;
    QVERIFY(serialPeer.open(pty.b()));
    TcpPeer tcpPeer;
    QVERIFY(tcpPeer.listen());
    serialPeer.answer("*IDN?\n", {{60, "SERIAL-KTR\n"}});
    tcpPeer.answer("*IDN?\n", {{90, "TCP-KTR\n"}});

    WorkerThread<serialPort> serial(serialPort::kTickMs, kContentWindowMs);
    WorkerThread<TcpPort> tcp(TcpPort::kTickMs, kContentWindowMs);
    CommandSource window;
    QObject::connect(&window, SIGNAL(sendSriealFun(DataPack)), serial.worker, SLOT(recvPackFun(DataPack)));
    QObject::connect(&window, SIGNAL(sendSriealFun(DataPack)), tcp.worker, SLOT(recvPackFun(DataPack)));
    QObject::connect(&window, SIGNAL(sendPackBatch(DataPackBatch)), serial.worker,
                     SLOT(recvPackBatch(DataPackBatch)));
    QObject::connect(&window, SIGNAL(sendPackBatch(DataPackBatch)), tcp.worker,
                     SLOT(recvPackBatch(DataPackBatch)));
    PackCapture serialReplies(serial.worker, SIGNAL(sendPackFun(DataPack)), Qt::QueuedConnection);
    PackCapture tcpReplies(tcp.worker, SIGNAL(sendPackFun(DataPack)), Qt::QueuedConnection);
    LinkCapture links;
    QObject::connect(serial.worker, &serialPort::sendSerialInfo, &links, &LinkCapture::onSerial);
    QObject::connect(tcp.worker, &TcpPort::sendTcpInfo, &links, &LinkCapture::onTcp);

    SerialLinkPack openSerial;
    openSerial.key = "SERIAL:link";
    openSerial.linkOn = true;
    openSerial.portName = pty.a();
    QMetaObject::invokeMethod(serial.worker, "getSerialInfoFun", Q_ARG(SerialLinkPack, openSerial));
    TcpLinkPack openTcp;
    openTcp.key = "TCP:link";
    openTcp.linkOn = true;
    openTcp.hostAddress = "127.0.0.1";
    openTcp.port = tcpPeer.port();
    QMetaObject::invokeMethod(tcp.worker, "getTcpInfoFun", Q_ARG(TcpLinkPack, openTcp));
    QVERIFY(links.waitForSerial(1));
    QVERIFY(links.waitForTcp(1));
    QCOMPARE(links.serial[0].code, 0);
    QCOMPARE(links.tcp[0].code, 0);

    emit window.sendSriealFun(request("SYS:ON", 0, "INP ON\n", DataPack::SerialLink, 0));
    emit window.sendSriealFun(request("SYS:DEVTYPE:P", 1, "*IDN?\n", DataPack::SerialLink, 0));
    emit window.sendSriealFun(request("SYS:ON", 0, "INP OFF\n", DataPack::TcpLink, 0));
    emit window.sendSriealFun(request("SYS:DEVTYPE:P", 1, "*IDN?\n", DataPack::TcpLink, 0));

    QVERIFY(serialReplies.waitForCount(1));
    QVERIFY(tcpReplies.waitForCount(1));
    QTest::qWait(1300); // two more ticks of each
    // Each worker learns the identity of its own instrument from two asks of
    // its own that agree, before the window's "*IDN?" is written; once in
    // step it asks no more. Whether the link's first tick had the window's
    // commands or was idle, the setting goes in its turn, before the asks or
    // after them.
    const auto writtenInOrder = [](const QList<QByteArray> &lines, const QByteArray &setting) {
        return lines == QList<QByteArray>{setting, "*IDN?\n", "*IDN?\n", "*IDN?\n"}
               || lines == QList<QByteArray>{"*IDN?\n", "*IDN?\n", setting, "*IDN?\n"};
    };
    QVERIFY2(writtenInOrder(serialPeer.lines(), "INP ON\n"), serialPeer.received().constData());
    QVERIFY2(writtenInOrder(tcpPeer.lines(), "INP OFF\n"), tcpPeer.received().constData());
    QCOMPARE(serialReplies.datas(), QStringList{"SERIAL-KTR\n"});
    QCOMPARE(tcpReplies.datas(), QStringList{"TCP-KTR\n"});

    serialPeer.clear();
    tcpPeer.clear();
    DataPackBatch batch;
    batch.packs = {request("SYS:ON", 0, "INP OFF\n", DataPack::SerialLink, 1),
                   request("SYS:ON", 0, "INP OFF\n", DataPack::TcpLink, 1),
                   request("SYS:ON", 0, "INP ON\n", DataPack::SerialLink, 2),
                   request("SYS:LOC:P", 0, "SYST:LOC\n", DataPack::TcpLink, 0),
                   request("SYS:LOC:P", 0, "SYST:LOC\n", DataPack::SerialLink, 0)};
    emit window.sendPackBatch(batch);
    QVERIFY(serialPeer.waitForLines(3));
    QVERIFY(tcpPeer.waitForLines(2));
    QCOMPARE(serialPeer.lines(), (QList<QByteArray>{"INP OFF\n", "INP ON\n", "SYST:LOC\n"}));
    QCOMPARE(tcpPeer.lines(), (QList<QByteArray>{"INP OFF\n", "SYST:LOC\n"}));
}

QTEST_GUILESS_MAIN(TestLinkPair)
#include "tst_linkpair.moc"
