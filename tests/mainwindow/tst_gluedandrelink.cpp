// Over TCP and over a pty pair used as a serial port, against the instrument
// simulator: an identity reply that loses its line end, glued to the line
// sent after it, and the link button pressed twice while every reply comes
// late. Afterwards no box of the static page shows another query's value,
// the window shows the instrument's model and the readings follow the
// instrument.

#include "LinkingFaults.h"

using namespace keepinstep;

namespace {

const QByteArray kIdentityQuery = "*IDN?";
// The read-back query whose reply goes wrong once.
const QByteArray kReadBackQuery = "VOLT:PROT?";
// A source voltage far from the one the readings show before.
const double kNewSourceVolts = 23.45;

int received(const LinkedSim &s, const QString &line)
{
    return s.sim.receivedLines(s.channel()).count(line);
}

CCCVPage *shownPage(LinkedSim &s)
{
    return qobject_cast<CCCVPage *>(s.prog.fixture.widget<QStackedWidget>("stackedWidgetPower")->currentWidget());
}

// The model shown and the lamp on, the static page's read-back ended with
// the instrument's values, and the voltage reading following a change of
// the instrument's source with the input on.
void modelBoxesAndReadings(LinkedSim &s, CCCVPage *page)
{
    QuellonFixture &f = s.prog.fixture;
    // Waited for without the test library's second wait after a failure.
    const bool modelShown = QTest::qWaitFor([&] { return f.text("labelMaster") == kModel; }, kMustComeMs);
    QVERIFY2(modelShown, qPrintable(QString("the model shown is \"%1\", not %2").arg(f.text("labelMaster"), kModel)));
    const bool lampOn = QTest::qWaitFor([&] { return f.text("labelLinkStatus") == "ON"; }, kMustComeMs);
    QVERIFY2(lampOn, qPrintable("the lamp shows " + f.text("labelLinkStatus")));
    if (!page) {
        const QString why = s.readBackEndsWithSettings();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        page = shownPage(s);
        QVERIFY(page);
    }
    // Checked while the instrument still holds what was read back (the
    // input's state changes next).
    s.checkRepliesToPage();
    QVERIFY2(!s.wrong, "a reply that reached the page was another query's (see the warnings)");
    QVERIFY(s.switchInputOn(page));
    const QString why = s.readingFollowsSource(page, kNewSourceVolts);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(f.text("labelMaster"), QString(kModel));
    QCOMPARE(f.text("labelLinkStatus"), QString("ON"));
    QVERIFY(f.dialogs.messages.isEmpty());
}

} // namespace

class tst_GluedAndRelink : public QObject
{
    Q_OBJECT

private slots:
    void gluedIdentityInTheReadBack_data();
    void gluedIdentityInTheReadBack();
    void windowIdentityLateAndGlued_data();
    void windowIdentityLateAndGlued();
    void linkPressedTwiceWhileLate_data() { addLinkRows(); }
    void linkPressedTwiceWhileLate();
};

void tst_GluedAndRelink::gluedIdentityInTheReadBack_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<QByteArray>("fault");
    const QByteArray late = "SIM:DELAY:ONCE " + kReadBackQuery + "=700";
    const QByteArray ignored = "SIM:ANSWER:ONCE " + kReadBackQuery + "=\\c";
    for (int link : {int(Serial), int(Tcp)}) {
        const char *name = link == Serial ? "serial" : "tcp";
        QTest::addRow("%s, a reply late", name) << link << late;
        QTest::addRow("%s, a reply left out", name) << link << ignored;
    }
}

// One reply of the static page's read-back is late or left out, so the
// reader asks for the identity; that identity reply loses its line end and
// is glued to the line sent after it.
void tst_GluedAndRelink::gluedIdentityInTheReadBack()
{
    QFETCH(int, link);
    QFETCH(QByteArray, fault);
    LinkedSim s(link);
    QVERIFY(s.start(kSettings));
    const int identitiesBefore = received(s, kIdentityQuery);
    QVERIFY(s.sim.controlApply(fault));
    QVERIFY(s.sim.controlApply("SIM:LOSEEND:ONCE " + kIdentityQuery));

    const QString why = s.readBackEndsWithSettings();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The reader did ask, and more than once: the first answer lost its end.
    QVERIFY2(received(s, kIdentityQuery) >= identitiesBefore + 2,
             qPrintable(QString("%1 identity queries after the fault").arg(received(s, kIdentityQuery) - identitiesBefore)));
    modelBoxesAndReadings(s, shownPage(s));
}

void tst_GluedAndRelink::windowIdentityLateAndGlued_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<QStringList>("simArgs");
    // Identity queries that must have come for the reply that lost its end
    // to be glued to another line: the one it answers and one after it.
    QTest::addColumn<int>("identityQueries");
    // A fresh link's first two identity queries are the reader's own, which
    // learn the identity (two answers in a row); the window's own comes
    // third. The lose-end option takes the next reply's end, so the third
    // reply's lost end is written as its text without a line end.
    const QString identity = QString("Darvik,%1,SIM000001,V1.00").arg(kModel);
    const QStringList first{"--delay-once", "*IDN?=300", "--lose-end-once", "*IDN?"};
    const QStringList windows{"--delay-once", "*IDN?=0",   "--delay-once",  "*IDN?=0",
                              "--delay-once", "*IDN?=300", "--answer-once", "*IDN?=" + identity,
                              "--answer-once", "*IDN?=" + identity, "--answer-once", "*IDN?=" + identity + "\\c"};
    for (int link : {int(Serial), int(Tcp)}) {
        const char *name = link == Serial ? "serial" : "tcp";
        QTest::addRow("%s, the first identity reply", name) << link << first << 2;
        QTest::addRow("%s, the window's identity reply", name) << link << windows << 4;
    }
}

// At the linking an identity reply comes 300 ms late (after its read window)
// and loses its line end, so it is glued to the line sent after it.
void tst_GluedAndRelink::windowIdentityLateAndGlued()
{
    QFETCH(int, link);
    QFETCH(QStringList, simArgs);
    QFETCH(int, identityQueries);
    LinkedSim s(link);
    QVERIFY(startLinkingAtOwnPeriod(s, simArgs));
    identifiedThenReadBack(s);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(received(s, kIdentityQuery) >= identityQueries,
             qPrintable(QString("%1 identity queries").arg(received(s, kIdentityQuery))));
    modelBoxesAndReadings(s, shownPage(s));
}

// Every reply 1.5 s late; the link button is pressed twice (let go, linked
// again); then the instrument answers on time again.
void tst_GluedAndRelink::linkPressedTwiceWhileLate()
{
    QFETCH(int, link);
    LinkedSim s(link);
    QVERIFY(s.start(kSettings));
    QVERIFY(s.sim.controlApply("SIM:DELAY 1500"));
    QPushButton *button = s.linkButton();
    const QString linkText = button->text();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->text() != linkText);
    // Pressed again until the window asks for the link (a TCP link lets
    // the button rest for a tick or two after a let-go).
    const bool asked = QTest::qWaitFor(
        [&] {
            if (!button->isEnabled() || button->text() == linkText)
                return true;
            QTest::mouseClick(button, Qt::LeftButton);
            return !button->isEnabled() || button->text() == linkText;
        },
        kMustComeMs);
    QVERIFY2(asked, "the link button did not take the second press");
    // Late replies for a while after the new link.
    QTest::qWait(5000);
    QVERIFY(s.sim.controlApply("SIM:DELAY 0"));
    modelBoxesAndReadings(s, nullptr);
}

QTEST_MAIN(tst_GluedAndRelink)
#include "tst_gluedandrelink.moc"
