// The static mode page in the whole program across a lost TCP connection:
// the instrument closes the connection and takes no new one for a while; the
// operator switches the input off and types a CC current meanwhile. Once the
// program has linked again by itself, the instrument and the window agree.

#include "../mainwindow/LinkedProgram.h"
#include "CCCVPage.h"
#include "LineState.h"
#include "LoadSim.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include <cmath>

namespace {
// The drop, then the window's relink, then the read-back: generous.
const int kAfterRelinkMs = 60000;
}

class TestCCCVOutage : public QObject
{
    Q_OBJECT
private slots:
    void operatorActsWhileTheLinkIsDown()
    {
        LoadSim sim;
        QVERIFY(sim.start({QStringLiteral("--model"), QStringLiteral("KTR8548")}));
        QVERIFY(sim.controlApply("CURR 1\n"));

        LinkedProgram prog;
        QuellonFixture &f = prog.fixture;
        Quellon *w = f.window.get();
        f.widget<QComboBox>("comboBoxInterface")->setCurrentIndex(1);
        f.widget<QLineEdit>("lineEditIP")->setText(QStringLiteral("127.0.0.1"));
        f.widget<QLineEdit>("lineEditProt")->setText(QString::number(sim.port()));
        f.widget<QPushButton>("connectServer")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.limits->isEmpty(), kMustComeMs);
        f.widget<QPushButton>("pushButtonEnterCCCV")->click();
        auto *page = qobject_cast<CCCVPage *>(f.widget<QStackedWidget>("stackedWidgetPower")->currentWidget());
        QVERIFY(page);
        auto *curr = page->findChild<QDoubleSpinBox *>(QStringLiteral("SpinSetCurr"));
        auto *inputSwitch = page->findChild<QPushButton *>(QStringLiteral("pushButtonOutSW"));
        auto *switchState = page->findChild<QLabel *>(QStringLiteral("label_Sw_State"));
        QVERIFY(curr && inputSwitch && switchState);
        QTRY_VERIFY_WITH_TIMEOUT(
            sim.receivedLines(QStringLiteral("tcp")).contains(QStringLiteral("CURR:RANG?")) && !page->isSynchronising(),
            kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(curr->value(), 1.0, kMustComeMs);

        inputSwitch->click();
        QVERIFY(page->isOutputOn());
        QTRY_COMPARE_WITH_TIMEOUT(sim.controlQuery("INP?\n"), QStringLiteral("ON"), kMustComeMs);

        // The program's own poll period from here on: the window counts the
        // replies missed per poll, and at the test's quicker period it would
        // give a 12 s outage up as a lost link.
        w->pollTimer()->start(1000);
        sim.control("SIM:DROP 12\n");
        QTRY_COMPARE_WITH_TIMEOUT(w->lineState(), int(LineState::Down), kMustComeMs);

        // While the line is down: the input off, and 3.3 A typed and confirmed.
        inputSwitch->click();
        QVERIFY(!page->isOutputOn());
        curr->setFocus();
        curr->selectAll();
        QTest::keyClicks(curr, QStringLiteral("3.3"));
        QTest::keyClick(curr, Qt::Key_Return);
        QCOMPARE(curr->value(), 3.3);
        QCOMPARE(w->lineState(), int(LineState::Down));

        // The program links again by itself and the line comes back in step.
        QTRY_VERIFY2_WITH_TIMEOUT(w->lineState() == LineState::InStep, "the line did not come back", kAfterRelinkMs);
        // After the relink the instrument's input is off and the switch says so.
        QTRY_VERIFY_WITH_TIMEOUT(sim.controlQuery("INP?\n") == QLatin1String("OFF") && !page->isOutputOn()
                                     && switchState->text() == QLatin1String("OFF"),
                                 kAfterRelinkMs);
        // The box and the instrument hold the same current.
        QTRY_VERIFY_WITH_TIMEOUT(w->lineState() == LineState::InStep && !page->isSynchronising()
                                     && std::abs(sim.controlQuery("CURR?\n").toDouble() - curr->value()) < 1e-6,
                                 kAfterRelinkMs);
        QCOMPARE(sim.controlQuery("INP?\n"), QStringLiteral("OFF"));
        QVERIFY(!page->isOutputOn());
        // Linked again, not given up.
        QVERIFY(f.dialogs.texts().isEmpty());
        QCOMPARE(f.text("labelLinkStatus"), QStringLiteral("ON"));
    }
};

QTEST_MAIN(TestCCCVOutage)
#include "tst_cccvoutage.moc"
