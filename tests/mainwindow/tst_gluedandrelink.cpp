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
        page = s.shownStaticPage();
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


// One reply of the static page's read-back goes wrong as `fault` says, so
// the reader asks for the identity; that identity reply loses its line end
// and is glued to the line sent after it.
void readBackMeetsAGluedIdentity(int link, const QByteArray &fault)
{
    LinkedSim s(link);
    QVERIFY(s.start(kSettings));
    const int identitiesBefore = received(s, kIdentityQuery);
    QVERIFY(s.sim.controlApply(fault));
    QVERIFY(s.sim.controlApply("SIM:LOSEEND:ONCE " + kIdentityQuery));

    const QString why = s.readBackEndsWithSettings();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The reader did ask, and more than once: the first answer lost its end.
    const int asked = received(s, kIdentityQuery) - identitiesBefore;
    QVERIFY2(asked >= 2, qPrintable(QString("%1 identity queries after the fault").arg(asked)));
    modelBoxesAndReadings(s, s.shownStaticPage());
}

// The link made against a simulator started with `simArgs`, which make an
// identity reply of the linking 300 ms late (after its read window) and
// lose its line end, so that it is glued to the line sent after it. At least
// `identityQueries` identity queries must have come: the one it answers and
// one after it. `windowsOwn`: the reply is the window's own query's.
void linkingMeetsAGluedIdentity(int link, const QStringList &simArgs, int identityQueries, bool windowsOwn)
{
    LinkedSim s(link);
    QVERIFY(startLinkingAtOwnPeriod(s, simArgs));
    identifiedThenReadBack(s);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(received(s, kIdentityQuery) >= identityQueries,
             qPrintable(QString("%1 identity queries").arg(received(s, kIdentityQuery))));
    if (windowsOwn) {
        // The window's first identity query went without its reply (it came
        // after its window): the misbehaviour hit it, not one of the reader's.
        const QList<DataPack> replies = s.replies().withKey("SYS:UDEVTYPE:P");
        QVERIFY2(!replies.isEmpty() && replies.first().status == DataPack::NoReply,
                 "the window's first identity query got its reply in time: the late reply was another's");
    }
    modelBoxesAndReadings(s, s.shownStaticPage());
}

} // namespace

// Two rows a function, so that each stays well within the test library's
// time limit on a slow run.
class tst_GluedAndRelink : public QObject
{
    Q_OBJECT

private slots:
    void gluedIdentityAfterALateReply_data() { addLinkRows(); }
    void gluedIdentityAfterALateReply();
    void gluedIdentityAfterAMissingReply_data() { addLinkRows(); }
    void gluedIdentityAfterAMissingReply();
    void firstIdentityLateAndGlued_data() { addLinkRows(); }
    void firstIdentityLateAndGlued();
    void windowIdentityLateAndGlued_data() { addLinkRows(); }
    void windowIdentityLateAndGlued();
    void linkPressedTwiceWhileLate_data() { addLinkRows(); }
    void linkPressedTwiceWhileLate();
};

// A read-back reply comes 700 ms late, after its window.
void tst_GluedAndRelink::gluedIdentityAfterALateReply()
{
    QFETCH(int, link);
    readBackMeetsAGluedIdentity(link, "SIM:DELAY:ONCE " + kReadBackQuery + "=700");
}

// A read-back reply is left out.
void tst_GluedAndRelink::gluedIdentityAfterAMissingReply()
{
    QFETCH(int, link);
    readBackMeetsAGluedIdentity(link, "SIM:ANSWER:ONCE " + kReadBackQuery + "=\\c");
}

// The linking's first identity reply (to the reader's first ask).
void tst_GluedAndRelink::firstIdentityLateAndGlued()
{
    QFETCH(int, link);
    linkingMeetsAGluedIdentity(link, {"--delay-once", "*IDN?=300", "--lose-end-once", "*IDN?"}, 2, false);
}

// The window's own identity query's reply. A fresh link's first two
// identity queries are the reader's own, which learn the identity (two
// answers in a row); the window's own comes third. The lose-end option
// takes the next reply's end, so the third reply's lost end is written as
// its text without a line end.
void tst_GluedAndRelink::windowIdentityLateAndGlued()
{
    QFETCH(int, link);
    const QString identity = QString("Darvik,%1,SIM000001,V1.00").arg(kModel);
    linkingMeetsAGluedIdentity(link,
                               {"--delay-once", "*IDN?=0", "--delay-once", "*IDN?=0", "--delay-once", "*IDN?=300",
                                "--answer-once", "*IDN?=" + identity, "--answer-once", "*IDN?=" + identity,
                                "--answer-once", "*IDN?=" + identity + "\\c"},
                               4, true);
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
