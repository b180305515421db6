// The window's relay of the link workers' line states to the pages: only the
// held link's line is passed on, each change once; a link that ends or a new
// one leaves no page with the state of a line that is gone; a page that asks
// for the link state learns a line that is not in step.

#include "LineState.h"
#include "QuellonFixture.h"

namespace {
// One step of a case, in a few letters:
//   open:S, open:T   the worker reports the serial port open / the LAN link connected
//   S:n, T:n         the serial / TCP worker reports line state n
//   ident            the model reply: the instrument is identified
//   press:S, press:T the operator presses the link button (disconnect, or connect)
//   loc              the answer to the return to local (the let-go link closes)
//   local            the instrument reports local mode (the window lets go)
//   unreach          the TCP worker gives the connection up (code 7)
//   quit             the program quits
//   tick             one poll tick
//   ask              the page asks for the link state
void play(QuellonFixture &f, const QString &step)
{
    Quellon *w = f.window.get();
    const QStringList parts = step.split(':');
    const QString what = parts.first();
    if (what == "open") {
        f.openLink(parts.at(1) == "S" ? 0 : 1);
    } else if (what == "S" || what == "T") {
        w->recvLineState(what == "S" ? DataPack::SerialLink : DataPack::TcpLink, parts.at(1).toInt());
    } else if (what == "ident") {
        f.feed("SYS:DEVTYPE:P", "Darvik,KTR8548,SN0001,V1.0\n");
    } else if (what == "press") {
        f.widget<QPushButton>(parts.at(1) == "S" ? "pushButtonSerialSW" : "connectServer")->click();
    } else if (what == "loc") {
        f.feed("SYS:LOC:P", "1");
    } else if (what == "local") {
        f.feed("SYS:REM:P", "0\n");
    } else if (what == "unreach") {
        TcpLinkPack r;
        r.key = "TCP:link";
        r.code = TcpLinkPack::Unreachable;
        w->recvTcpInfoFun(r);
    } else if (what == "quit") {
        w->releaseLink();
    } else if (what == "tick") {
        f.tick();
    } else if (what == "ask") {
        w->recvRequest();
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
}
} // namespace

class tst_LineState : public QObject
{
    Q_OBJECT

private slots:
    void relay_data();
    void relay();
    void letGoTellsAfterTheLinkIsGone();
};

void tst_LineState::relay_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("told");  // the states passed on, in order
    QTest::addColumn<int>("finalState"); // lineState() at the end

    QTest::newRow("held serial: each change once") << "open:S S:0 S:0 S:1 S:1 S:2" << "0 1 2" << 2;
    QTest::newRow("held LAN") << "open:T T:1" << "1" << 1;
    QTest::newRow("serial held, TCP worker ignored") << "open:S T:0 T:1" << "" << 2;
    QTest::newRow("LAN held, serial worker ignored") << "open:T S:0" << "" << 2;
    QTest::newRow("no link held") << "S:0 T:1" << "" << 2;
    QTest::newRow("LAN connecting") << "press:T T:0" << "" << 2;
    QTest::newRow("serial opening") << "press:S S:0" << "" << 2;
    QTest::newRow("no such state") << "open:S S:3 S:-1" << "" << 2;
    QTest::newRow("new link starts in step") << "open:T T:1 T:2" << "1 2" << 2;

    // The link ends: the pages are not left with its line's state, and what
    // its worker reports afterwards is not passed on.
    QTest::newRow("operator disconnects serial")
        << "open:S ident S:0 press:S S:1 loc S:0 tick" << "0 2" << 2;
    QTest::newRow("operator disconnects LAN before identification")
        << "open:T T:1 press:T T:0 loc" << "1 2" << 2;
    QTest::newRow("local mode") << "open:T ident T:1 local T:0" << "1 2" << 2;
    QTest::newRow("program quits") << "open:S ident S:0 quit S:1" << "0 2" << 2;
    QTest::newRow("LAN given up, pages learn on the tick")
        << "open:T ident T:0 unreach T:1 tick" << "0 2" << 2;
    QTest::newRow("LAN given up before identification, new link")
        << "open:T T:0 unreach T:1 open:T" << "0 2" << 2;
    QTest::newRow("let go in step: nothing to tell") << "open:S ident press:S loc" << "" << 2;
    QTest::newRow("other interface after a let-go")
        << "open:S S:0 press:S loc open:T S:1 T:1" << "0 2 1" << 1;

    // A page that asks for the link state (a page just made).
    QTest::newRow("page asks, line down") << "open:S ident S:0 ask" << "0 0" << 0;
    QTest::newRow("page asks, out of step") << "open:T T:1 ask ask" << "1 1 1" << 1;
    QTest::newRow("page asks, in step") << "open:S S:0 S:2 ask" << "0 2" << 2;
    QTest::newRow("page asks, no link held") << "S:0 ask" << "" << 2;
}

void tst_LineState::relay()
{
    QFETCH(QString, steps);
    QFETCH(QString, told);
    QFETCH(int, finalState);
    QuellonFixture f;
    QSignalSpy passed(f.window.get(), &Quellon::sendLineState);
    for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
        play(f, step);
        if (QTest::currentTestFailed())
            return;
    }
    QStringList got;
    for (const auto &args : passed)
        got << args.at(0).toString();
    QCOMPARE(got.join(' '), told);
    QCOMPARE(f.window->lineState(), finalState);
}

// The page learns that the link is gone before it is told that the line is
// in step again, and what it sends on hearing it stays with the program
// (only an input-off goes out while the link is let go).
void tst_LineState::letGoTellsAfterTheLinkIsGone()
{
    QuellonFixture f;
    f.identify("KTR8548", 1);
    f.window->recvLineState(DataPack::TcpLink, LineState::Down);
    QStringList events;
    Quellon *w = f.window.get();
    QObject::connect(w, &Quellon::setDevStatus, w, [&](bool, int flag, const QString &cmd) {
        events << QString("status %1 %2").arg(cmd).arg(flag);
    });
    QObject::connect(w, &Quellon::sendLineState, w, [&](int state) {
        events << QString("line %1").arg(state);
        w->recvModeDtatFun(makeRequestPack("CC:CURR", 0, "CURR 5\n", DataPack::StaticModePage));
        w->recvModeDtatFun(makeRequestPack("SYS:OFF", 0, "INP OFF\n", DataPack::StaticModePage));
    });
    f.sent->clear();
    f.widget<QPushButton>("connectServer")->click();
    QCOMPARE(events, (QStringList{"status OUT_SW_0_LINK_OFF 1", "status STATUS 0", "line 2"}));
    QCOMPARE(f.sent->datas(), (QStringList{"INP OFF\n", "SYST:LOC\n"}));
}

QTEST_MAIN(tst_LineState)
#include "tst_linestate.moc"
