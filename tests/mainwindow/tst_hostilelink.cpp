// The window, the link workers and the static mode page against a
// misbehaving instrument simulator over TCP: a flood, a silence, late
// replies, a reply sent byte by byte, and the give-up with the input on.

#include "CCCVPage.h"
#include "LinkedProgram.h"
#include "LoadSim.h"

#include <QDoubleSpinBox>
#include <QStackedWidget>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {
const int kSimModelCurr = 80; // KTR8674: 80 A

// Resident memory of this process in KiB.
qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QStringLiteral("^VmRSS:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

void linkTcp(LinkedProgram &prog, quint16 port)
{
    QuellonFixture &f = prog.fixture;
    f.widget<QComboBox>("comboBoxInterface")->setCurrentIndex(1);
    f.widget<QLineEdit>("lineEditIP")->setText("127.0.0.1");
    f.widget<QLineEdit>("lineEditProt")->setText(QString::number(port));
    QTest::mouseClick(f.widget<QPushButton>("connectServer"), Qt::LeftButton);
}

// Identified, and polling: the identification's queries are through.
bool identified(LinkedProgram &prog, const QString &model)
{
    QuellonFixture &f = prog.fixture;
    return QTest::qWaitFor([&] { return f.text("labelMaster") == model; }, kMustComeMs)
           && QTest::qWaitFor([&] { return f.text("labelLinkStatus") == "ON"; }, kMustComeMs)
           && QTest::qWaitFor([&] { return prog.remoteReplies(*prog.tcpReplies, DataPack::Received) >= 1; },
                              kMustComeMs);
}

// The instrument's input state as the simulator reports it.
bool inputOn(LoadSim &sim)
{
    const QString s = sim.controlQuery("INP?").trimmed();
    return s == "1" || s.compare("ON", Qt::CaseInsensitive) == 0;
}

// Enters the static mode page and switches the input on once its read-back is over.
bool pageWithInputOn(LinkedProgram &prog, LoadSim &sim)
{
    QuellonFixture &f = prog.fixture;
    QTest::mouseClick(f.widget<QPushButton>("pushButtonEnterCCCV"), Qt::LeftButton);
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto *sw = f.window->findChild<QPushButton *>("pushButtonOutSW");
        if (sw)
            sw->click(); // refused with a message while the page still syncs
        if (QTest::qWaitFor([&] { return inputOn(sim); }, 2000))
            return true;
    }
    return false;
}

// Links over TCP at the window's own poll period, enters the static mode page
// and waits until it has read the instrument's settings back.
CCCVPage *staticPageInSync(LinkedProgram &prog, LoadSim &sim, const QString &model)
{
    QuellonFixture &f = prog.fixture;
    linkTcp(prog, sim.port());
    if (!identified(prog, model))
        return nullptr;
    f.window->pollTimer()->start(1000);
    QTest::mouseClick(f.widget<QPushButton>("pushButtonEnterCCCV"), Qt::LeftButton);
    auto *page = qobject_cast<CCCVPage *>(f.widget<QStackedWidget>("stackedWidgetPower")->currentWidget());
    if (!page || !QTest::qWaitFor([&] { return sim.receivedLines("tcp").contains("FUNC?") && !page->isSynchronising(); },
                                  kMustComeMs))
        return nullptr;
    page->setOutputSwitchPause(0);
    return page;
}

} // namespace

class tst_HostileLink : public QObject
{
    Q_OBJECT

private slots:
    void floodKeepsMemoryFlat();
    void giveUpSwitchesTheInputOffFirst();
    void shortSilenceKeepsTheLink();
    void lateRepliesAreNotTakenForLaterQueries();
    void byteByByteIdentification();
    void repliesLaterThanTheSettlingAreNotTakenForOthers();
    void commandIsNotHeldBackByPolls_data();
    void commandIsNotHeldBackByPolls();
};

// A peer that sends as fast as it can: the program's memory stays flat, the
// GUI thread keeps running its timers, and once the flood stops the link
// answers again.
void tst_HostileLink::floodKeepsMemoryFlat()
{
    LoadSim sim;
    QVERIFY2(sim.start({"--model", "KTR8674"}), qPrintable(sim.output()));
    LinkedProgram prog;
    linkTcp(prog, sim.port());
    QVERIFY(identified(prog, "KTR8674"));

    int guiTicks = 0;
    QTimer gui;
    connect(&gui, &QTimer::timeout, [&] { ++guiTicks; });
    gui.start(100);

    sim.control("SIM:FLOOD:TEXT 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\\c");
    sim.control("SIM:FLOOD 0");
    QTest::qWait(1500);
    const qint64 before = residentKiB();
    QVERIFY(before > 0);
    qint64 peak = before;
    // FLOOD_SECONDS=60 runs the full minute by hand; the suite floods for 6 s.
    const int halfSeconds = 2 * qEnvironmentVariableIntValue("FLOOD_SECONDS");
    for (int i = 0; i < (halfSeconds > 0 ? halfSeconds : 12); ++i) {
        QTest::qWait(500);
        peak = std::max(peak, residentKiB());
    }
    qInfo("flood: resident %lld KiB before, peak %lld KiB, %d GUI ticks", before, peak, guiTicks);
    sim.control("SIM:FLOOD OFF");
    // Unbounded reading grew by gigabytes within seconds; a bounded one by
    // next to nothing. (AddressSanitizer keeps up to 256 MB of freed memory
    // back before it reuses it.)
#if defined(__SANITIZE_ADDRESS__)
    const qint64 boundKiB = 512 * 1024;
#else
    const qint64 boundKiB = 64 * 1024;
#endif
    QVERIFY2(peak - before < boundKiB, qPrintable(QString("grew %1 KiB").arg(peak - before)));
    QVERIFY2(guiTicks >= 20, qPrintable(QString("%1 GUI ticks").arg(guiTicks)));

    if (halfSeconds > 0)
        return; // a minute of missed replies is a lost link: the window gave it up

    // Healthy again: remote-state replies come back.
    prog.tcpReplies->clear();
    QTRY_VERIFY_WITH_TIMEOUT(prog.remoteReplies(*prog.tcpReplies, DataPack::Received) >= 2, kMustComeMs);
    QCOMPARE(prog.fixture.text("labelLinkStatus"), QString("ON"));
}

// Giving the link up after the missed replies: the page's input-off and the
// return to local reach the instrument before the link is closed.
void tst_HostileLink::giveUpSwitchesTheInputOffFirst()
{
    LoadSim sim;
    QVERIFY2(sim.start({"--model", "KTR8548"}), qPrintable(sim.output()));
    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    linkTcp(prog, sim.port());
    QVERIFY(identified(prog, "KTR8548"));
    QVERIFY(pageWithInputOn(prog, sim));

    // The missed replies are played to the window at once; the link itself
    // is healthy, so the commands of the give-up meet a live socket.
    f.window->pollTimer()->stop();
    const int linesBefore = sim.receivedLines("tcp").size();
    for (int i = 0; i < 82; ++i)
        f.feed("SYS:REM:P", "err", DataPack::NoReply);
    QCOMPARE(f.dialogs.texts().last(), QString("与服务器断开,请检查网络"));
    QTRY_VERIFY_WITH_TIMEOUT(!inputOn(sim), kMustComeMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines("tcp").mid(linesBefore).contains("SYST:LOC"), kMustComeMs);
    // The last lines the instrument got: the three input-off, then local.
    QTest::qWait(500);
    const QStringList after = sim.receivedLines("tcp").mid(linesBefore);
    const int local = after.lastIndexOf("SYST:LOC");
    QVERIFY2(local >= 3 && after.mid(local - 3, 3) == QStringList({"INP OFF", "INP OFF", "INP OFF"}),
             qPrintable(after.join(" | ")));
    QCOMPARE(local, after.size() - 1); // and nothing after it
}

// Two missed replies ask for a re-link of a socket that is still connected;
// the link stays up through the watchdog's time and answers again when the
// instrument does.
void tst_HostileLink::shortSilenceKeepsTheLink()
{
    LoadSim sim;
    QVERIFY2(sim.start({"--model", "KTR8674"}), qPrintable(sim.output()));
    LinkedProgram prog(4); // the watchdog gives an attempt up after 2 s
    QuellonFixture &f = prog.fixture;
    linkTcp(prog, sim.port());
    QVERIFY(identified(prog, "KTR8674"));
    f.tcpRequests->clear();
    prog.tcpReplies->clear();

    // Steady polling: the identification's backlog of queries is through
    // (on a busy machine it can take seconds), so the silence meets the
    // remote-state queries.
    QTRY_VERIFY_WITH_TIMEOUT(prog.tcpReplies->packs.size() >= 3
                                 && prog.tcpReplies->keys().mid(prog.tcpReplies->packs.size() - 3)
                                        == QStringList({"SYS:REM:P", "SYS:REM:P", "SYS:REM:P"}),
                             30000);
    prog.tcpReplies->clear();
    QVERIFY(sim.controlApply("SIM:SILENCE 8"));
    QTRY_VERIFY_WITH_TIMEOUT(f.tcpKeys().contains("TCP:R:link"), kMustComeMs);
    QTRY_VERIFY_WITH_TIMEOUT(prog.remoteReplies(*prog.tcpReplies, DataPack::Received) >= 1, kMustComeMs);
    // Longer than the watchdog's time after the last re-link request.
    QTest::qWait(3500);
    prog.tcpReplies->clear();
    QTRY_VERIFY_WITH_TIMEOUT(prog.remoteReplies(*prog.tcpReplies, DataPack::Received) >= 2, kMustComeMs);
    QCOMPARE(f.text("labelLinkStatus"), QString("ON"));
    QVERIFY(!f.dialogs.texts().contains("服务器未响应，请检查IP是否正确！"));
    QCOMPARE(f.widget<QPushButton>("connectServer")->text(), QString("断开"));
}

// Replies 300 ms late during the page's read-back, then on time: no reply
// that reaches the page carries another query's answer.
void tst_HostileLink::lateRepliesAreNotTakenForLaterQueries()
{
    LoadSim sim;
    QVERIFY2(sim.start({"--model", "KTR8548"}), qPrintable(sim.output()));
    // Settings that differ from each other, so a shifted reply shows.
    for (const char *c : {"CURR 1.25", "VOLT 33.5", "RES 47", "POW 210", "VOLT:PROT 77.7",
                          "CURR:PROT 41.5", "POW:PROT 333", "CURR:SLEW:RISE 0.11", "CURR:SLEW:FALL 0.22"})
        sim.control(c);
    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    linkTcp(prog, sim.port());
    QVERIFY(identified(prog, "KTR8548"));

    sim.control("SIM:DELAY 300");
    QTest::mouseClick(f.widget<QPushButton>("pushButtonEnterCCCV"), Qt::LeftButton);
    QTest::qWait(6000);
    sim.control("SIM:DELAY 0");
    // A second read-back, on time.
    QTest::mouseClick(f.widget<QPushButton>("pushButtonEnterCCCV"), Qt::LeftButton);
    QTest::qWait(6000);

    // The command of each key, from what was sent.
    QHash<QString, QString> commandOf;
    for (const DataPack &p : f.sent->packs)
        if (p.needReply == 1)
            commandOf.insert(p.key, p.data.trimmed());
    int checked = 0;
    for (const DataPack &r : f.toPage->packs) {
        if (r.status != DataPack::Received || !commandOf.contains(r.key))
            continue;
        const QString command = commandOf.value(r.key);
        if (command.startsWith("MEAS:"))
            continue; // readings are no fixed answer
        const QString truth = sim.controlQuery(command.toLatin1());
        QVERIFY2(r.data.trimmed() == truth,
                 qPrintable(QString("%1 (%2) got %3, the instrument says %4")
                                .arg(r.key, command, r.data.trimmed(), truth)));
        ++checked;
    }
    QVERIFY2(checked >= 10, qPrintable(QString("only %1 replies checked").arg(checked)));
}

// An identification sent one byte at a time still names the model, so the
// limits are the model's and not the defaults.
void tst_HostileLink::byteByByteIdentification()
{
    LoadSim sim;
    // 20 ms a byte: a reply of some 30 bytes takes 0.6 s to come in.
    QVERIFY2(sim.start({"--model", "KTR8674", "--bytewise", "20"}), qPrintable(sim.output()));
    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    linkTcp(prog, sim.port());
    QTRY_VERIFY_WITH_TIMEOUT(!f.limits->isEmpty(), kMustComeMs);
    QCOMPARE(f.lastLimits().limitMaxCurr, float(kSimModelCurr));
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelMaster"), QString("KTR8674"), kMustComeMs);
}

// Every reply 600 ms late, past the read window and the settling after it:
// the static page's read-back shows no other query's value in the protection
// boxes (the instrument holds distinctive limits), only the right one or the
// box as it was.
void tst_HostileLink::repliesLaterThanTheSettlingAreNotTakenForOthers()
{
    LoadSim sim;
    QVERIFY2(sim.start({"--model", "KTR8548"}), qPrintable(sim.output()));
    for (const char *c : {"VOLT:PROT 155", "CURR:PROT 44", "POW:PROT 420", "CURR 1.25", "VOLT 33.5"})
        sim.control(c);
    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    linkTcp(prog, sim.port());
    QVERIFY(identified(prog, "KTR8548"));
    QVERIFY(sim.controlApply("SIM:DELAY 600"));

    QTest::mouseClick(f.widget<QPushButton>("pushButtonEnterCCCV"), Qt::LeftButton);
    auto *page = qobject_cast<CCCVPage *>(f.widget<QStackedWidget>("stackedWidgetPower")->currentWidget());
    QVERIFY(page);
    const struct { const char *box; double truth; } boxes[] = {
        {"SpinLimitOVP", 155}, {"SpinLimitOCP", 44}, {"SpinLimitOPP", 420}};
    QHash<QString, double> before;
    for (const auto &b : boxes)
        before.insert(b.box, page->findChild<QDoubleSpinBox *>(b.box)->value());
    // The read-back's queries, their late replies and polls after them.
    QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines("tcp").contains("POW:PROT?"), kMustComeMs);
    QTest::qWait(8000);

    for (const auto &b : boxes) {
        auto *box = page->findChild<QDoubleSpinBox *>(b.box);
        const double right = qBound(box->minimum(), b.truth, box->maximum());
        QVERIFY2(qFuzzyCompare(box->value(), right) || qFuzzyCompare(box->value(), before.value(b.box)),
                 qPrintable(QString("%1 shows %2; the instrument holds %3").arg(b.box).arg(box->value()).arg(b.truth)));
    }
    // No reply that reached the page carries another query's answer.
    QHash<QString, QString> commandOf;
    for (const DataPack &p : f.sent->packs)
        if (p.needReply == 1)
            commandOf.insert(p.key, p.data.trimmed());
    sim.control("SIM:DELAY 0");
    for (const DataPack &r : f.toPage->packs) {
        const QString command = commandOf.value(r.key);
        if (r.status != DataPack::Received || command.isEmpty() || command.startsWith("MEAS:"))
            continue;
        const QString truth = sim.controlQuery(command.toLatin1());
        QVERIFY2(r.data.trimmed() == truth, qPrintable(QString("%1 (%2) got %3, the instrument says %4")
                                                           .arg(r.key, command, r.data.trimmed(), truth)));
    }
}

void tst_HostileLink::commandIsNotHeldBackByPolls_data()
{
    QTest::addColumn<QByteArray>("misbehaviour");
    QTest::newRow("replies 650 ms late") << QByteArray("SIM:DELAY 650");
    QTest::newRow("replies 1100 ms late") << QByteArray("SIM:DELAY 1100");
    QTest::newRow("no replies") << QByteArray("SIM:SILENCE 600");
}

// With every reply late or missing, each query waits out its read window;
// the polls queued meanwhile do not pile up ahead of the operator's command:
// between the press of the input switch and "INP ON" on the wire only the
// few polls already on their way go out.
void tst_HostileLink::commandIsNotHeldBackByPolls()
{
    QFETCH(QByteArray, misbehaviour);
    LoadSim sim;
    QVERIFY2(sim.start({"--model", "KTR8548"}), qPrintable(sim.output()));
    LinkedProgram prog;
    CCCVPage *page = staticPageInSync(prog, sim, "KTR8548");
    QVERIFY(page);

    QVERIFY(sim.controlApply(misbehaviour));
    // Long enough for the polls to pile up behind the late or missing
    // replies, short of the window's give-up on a silent instrument.
    QTest::qWait(10000);
    QCOMPARE(prog.fixture.text("labelLinkStatus"), QString("ON"));

    const int before = sim.log().size();
    const QDateTime pressed = QDateTime::currentDateTime();
    page->findChild<QPushButton *>("pushButtonOutSW")->click();
    QVERIFY(page->isOutputOn());
    QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines("tcp").mid(before).contains("INP ON"), 2 * kMustComeMs);
    const QList<LoadSim::Entry> after = sim.log().mid(before);
    int queries = 0;
    qint64 ms = -1;
    for (const LoadSim::Entry &e : after) {
        if (e.line == "INP ON") {
            ms = pressed.msecsTo(e.time);
            break;
        }
        queries += e.channel == "tcp" && e.line.endsWith('?');
    }
    qInfo("\"INP ON\" after %lld ms, behind %d queries", ms, queries);
    // What was on its way: the rest of the worker's round and one round of
    // the distinct polls (the page's and the window's).
    QVERIFY2(queries <= 10, qPrintable(QString("%1 queries went out first").arg(queries)));
    sim.control("SIM:SILENCE 0");
    sim.control("SIM:DELAY 0");
}

QTEST_MAIN(tst_HostileLink)
#include "tst_hostilelink.moc"
