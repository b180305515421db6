// Replies kept in step with their queries, over TCP and over a pty pair used
// as a serial port, against the instrument simulator: a query the instrument
// ignores costs its own reply and nothing more, in the static page's
// read-back and under polling with the input on, and replies later than the
// read window are never taken for another query's, after a silence or a late
// spell too; a query a model never answers costs little.

#include "CCCVPage.h"
#include "LinkedProgram.h"
#include "LoadSim.h"
#include "TestProcess.h"

#include <QDoubleSpinBox>
#include <algorithm>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {
const char *const kModel = "KTR8548";
enum Link { Serial = 0, Tcp = 1 };

double labelValue(const QLabel *label);

// The simulator on the chosen link, the window linked to it and the model
// identified, polling at the window's own period.
class LinkedSim
{
public:
    explicit LinkedSim(int link)
        : link(link)
    {
    }

    bool start(const QStringList &settings)
    {
        if (!sim.startOn(link == Serial ? &pty : nullptr, {"--model", kModel})) {
            qWarning("%s", qPrintable(sim.output()));
            return false;
        }
        for (const QString &c : settings)
            sim.control(c.toLatin1());
        QuellonFixture &f = prog.fixture;
        if (link == Serial) {
            // The first tick's port list replaces the combo box; the pty end is added after it.
            if (!QTest::qWaitFor([&] { return f.serialKeys().count("SERIAL:ports") == 1; }, kMustComeMs))
                return false;
            QTest::qWait(500);
            auto *ports = f.widget<QComboBox>("comboSerialPort");
            ports->addItem(pty.a());
            ports->setCurrentIndex(ports->count() - 1);
            QTest::mouseClick(f.widget<QPushButton>("pushButtonSerialSW"), Qt::LeftButton);
        } else {
            f.widget<QComboBox>("comboBoxInterface")->setCurrentIndex(1);
            f.widget<QLineEdit>("lineEditIP")->setText("127.0.0.1");
            f.widget<QLineEdit>("lineEditProt")->setText(QString::number(sim.port()));
            QTest::mouseClick(f.widget<QPushButton>("connectServer"), Qt::LeftButton);
        }
        if (!QTest::qWaitFor([&] { return f.text("labelMaster") == kModel; }, kMustComeMs)
            || !QTest::qWaitFor([&] { return f.text("labelLinkStatus") == "ON"; }, kMustComeMs)
            || !QTest::qWaitFor([&] { return prog.remoteReplies(replies(), DataPack::Received) >= 1; },
                                kMustComeMs))
            return false;
        f.window->pollTimer()->start(1000);
        return true;
    }

    const PackCapture &replies() const { return link == Serial ? *prog.serialReplies : *prog.tcpReplies; }
    QString channel() const { return link == Serial ? "serial" : "tcp"; }

    // The static page entered, its read-back done and the input switched on
    // with the voltage reading shown; null when that did not come.
    CCCVPage *enterWithInputOn()
    {
        CCCVPage *page = enterStaticPage();
        if (!page
            || !QTest::qWaitFor([&] { return sim.receivedLines(channel()).contains("FUNC?") && !page->isSynchronising(); },
                                kMustComeMs))
            return nullptr;
        page->setOutputSwitchPause(0);
        page->findChild<QPushButton *>("pushButtonOutSW")->click();
        auto *volt = page->findChild<QLabel *>("labelVoltage");
        if (!QTest::qWaitFor([&] { return sim.receivedLines(channel()).contains("INP ON"); }, kMustComeMs)
            || !QTest::qWaitFor([&] { return labelValue(volt) > 1; }, kMustComeMs))
            return nullptr;
        return page;
    }

    CCCVPage *enterStaticPage()
    {
        QuellonFixture &f = prog.fixture;
        QTest::mouseClick(f.widget<QPushButton>("pushButtonEnterCCCV"), Qt::LeftButton);
        return qobject_cast<CCCVPage *>(f.widget<QStackedWidget>("stackedWidgetPower")->currentWidget());
    }

    // Every reply with status 0 that reached the page against what the
    // instrument holds; queries whose reply is not a fixed value are skipped.
    // Returns the keys whose replies were right; a wrong one fails.
    QSet<QString> checkRepliesToPage()
    {
        QuellonFixture &f = prog.fixture;
        QHash<QString, QString> commandOf;
        for (const DataPack &p : f.sent->packs)
            if (p.needReply == 1)
                commandOf.insert(p.key, p.data.trimmed());
        QSet<QString> right;
        for (const DataPack &r : f.toPage->packs) {
            const QString command = commandOf.value(r.key);
            if (r.status != DataPack::Received || command.isEmpty() || command.startsWith("MEAS:"))
                continue;
            const QString truth = sim.controlQuery(command.toLatin1());
            if (r.data.trimmed() != truth) {
                qWarning("%s (%s) got %s, the instrument says %s", qPrintable(r.key), qPrintable(command),
                         qPrintable(r.data.trimmed()), qPrintable(truth));
                wrong = true;
            }
            right.insert(r.key);
        }
        return right;
    }

    int link;
    PtyPair pty;
    LoadSim sim;
    LinkedProgram prog;
    bool wrong = false;
};

// Settings that differ from each other and from the defaults, so that a
// reply taken for another query's shows.
const QStringList kSettings{"CURR 1.25",      "VOLT 33.5",      "RES 47",          "POW 210",
                            "VOLT:PROT 77.7", "CURR:PROT 41.5", "POW:PROT 333",    "CURR:SLEW:RISE 0.11",
                            "CURR:SLEW:FALL 0.22"};

double labelValue(const QLabel *label)
{
    QString t = label->text();
    t.chop(1); // the unit
    return t.toDouble();
}
} // namespace

class tst_KeepInStep : public QObject
{
    Q_OBJECT

private slots:
    void ignoredInTheReadBack_data();
    void ignoredInTheReadBack();
    void ignoredUnderPolling_data();
    void ignoredUnderPolling();
    void lateRepliesAreNeverTaken_data();
    void lateRepliesAreNeverTaken();
    void lateSpellThenIgnored_data();
    void lateSpellThenIgnored();
    void silenceThenLateReplies_data();
    void silenceThenLateReplies();
    void neverAnsweredPoll_data();
    void neverAnsweredPoll();
    void readBackMeetsASilence_data();
    void readBackMeetsASilence();
};

void tst_KeepInStep::ignoredInTheReadBack_data()
{
    QTest::addColumn<int>("link");
    QTest::newRow("serial") << int(Serial);
    QTest::newRow("tcp") << int(Tcp);
}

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

void tst_KeepInStep::ignoredUnderPolling_data()
{
    ignoredInTheReadBack_data();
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

void tst_KeepInStep::lateRepliesAreNeverTaken_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("lateMs");
    QTest::newRow("serial, 650 ms") << int(Serial) << 650;
    QTest::newRow("serial, 1100 ms") << int(Serial) << 1100;
    QTest::newRow("tcp, 650 ms") << int(Tcp) << 650;
    QTest::newRow("tcp, 1100 ms") << int(Tcp) << 1100;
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

void tst_KeepInStep::lateSpellThenIgnored_data()
{
    ignoredInTheReadBack_data();
}

// Every reply 650 ms late for 8 s, then on time but for one query the
// instrument ignores: the readings follow the instrument again soon after,
// the link is held and the input stays on.
void tst_KeepInStep::lateSpellThenIgnored()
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

void tst_KeepInStep::silenceThenLateReplies_data()
{
    lateRepliesAreNeverTaken_data();
}

// From the read-back's first query the instrument answers nothing for 4 s,
// then every reply late: no reply that reaches the page is another query's,
// and once it answers on time again the settings read back are its own.
void tst_KeepInStep::silenceThenLateReplies()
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

void tst_KeepInStep::neverAnsweredPoll_data()
{
    ignoredInTheReadBack_data();
}

// A model that never answers one polled query ("INP:SHOR?"), while its
// reading changes every second: the window shows nearly as many readings
// as when the query is answered, holds the link, and asks the identity at
// most once for each query not answered.
void tst_KeepInStep::neverAnsweredPoll()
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

void tst_KeepInStep::readBackMeetsASilence_data()
{
    ignoredInTheReadBack_data();
}

// The instrument answers nothing for 4 s from the static page's read-back
// on, then on time: the settings boxes end with the instrument's values.
void tst_KeepInStep::readBackMeetsASilence()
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

QTEST_MAIN(tst_KeepInStep)
#include "tst_keepinstep.moc"
