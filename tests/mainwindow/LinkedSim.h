#pragma once

// The instrument simulator on a serial line (a socat pty pair) or TCP, the
// window linked to it and the model identified, for the tests of replies
// kept in step.

#include "CCCVPage.h"
#include "LinkedProgram.h"
#include "LoadSim.h"
#include "TestProcess.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>

namespace keepinstep {
inline const char *const kModel = "KTR8548";
enum Link { Serial = 0, Tcp = 1 };

inline double labelValue(const QLabel *label);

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
        if (!startLinking(settings))
            return false;
        QuellonFixture &f = prog.fixture;
        if (!QTest::qWaitFor([&] { return f.text("labelMaster") == kModel; }, kMustComeMs)
            || !QTest::qWaitFor([&] { return f.text("labelLinkStatus") == "ON"; }, kMustComeMs)
            || !QTest::qWaitFor([&] { return prog.remoteReplies(replies(), DataPack::Received) >= 1; },
                                kMustComeMs))
            return false;
        f.window->pollTimer()->start(1000);
        return true;
    }

    // The simulator started with `simArgs` after the model, the settings
    // applied and the window told to link; returns without waiting for the
    // identity (the poll period is left as it is).
    bool startLinking(const QStringList &settings, const QStringList &simArgs = {})
    {
        if (!sim.startOn(link == Serial ? &pty : nullptr, QStringList{"--model", kModel} + simArgs)) {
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
        return switchInputOn(page) ? page : nullptr;
    }

    // The static page's input switched on and the voltage reading shown.
    bool switchInputOn(CCCVPage *page)
    {
        page->setOutputSwitchPause(0);
        page->findChild<QPushButton *>("pushButtonOutSW")->click();
        auto *volt = page->findChild<QLabel *>("labelVoltage");
        return QTest::qWaitFor([&] { return sim.receivedLines(channel()).contains("INP ON"); }, kMustComeMs)
               && QTest::qWaitFor([&] { return labelValue(volt) > 1; }, kMustComeMs);
    }

    // With the page's input on, the instrument's source changes to `volts`:
    // empty when the voltage reading follows it, otherwise what it shows.
    QString readingFollowsSource(CCCVPage *page, double volts)
    {
        auto *volt = page->findChild<QLabel *>("labelVoltage");
        const double before = labelValue(volt);
        if (!sim.controlApply("SIM:SOURCE " + QByteArray::number(volts)))
            return "the simulator took no new source";
        const double truth = sim.controlQuery("MEAS:VOLT?").toDouble();
        if (qAbs(truth - before) < 1)
            return QString("the reading %1 V and the instrument's %2 V are too close to tell").arg(before).arg(truth);
        if (!QTest::qWaitFor([&] { return qAbs(labelValue(volt) - truth) < 0.05; }, kMustComeMs))
            return QString("the reading shows %1; the instrument reads %2 V").arg(volt->text()).arg(truth);
        return {};
    }

    // The link button of this link (it reads "connect" or "disconnect").
    QPushButton *linkButton() const
    {
        return prog.fixture.widget<QPushButton>(link == Serial ? "pushButtonSerialSW" : "connectServer");
    }

    CCCVPage *enterStaticPage()
    {
        QTest::mouseClick(prog.fixture.widget<QPushButton>("pushButtonEnterCCCV"), Qt::LeftButton);
        return shownStaticPage();
    }

    // The static page when it is the page shown; null otherwise.
    CCCVPage *shownStaticPage() const
    {
        return qobject_cast<CCCVPage *>(prog.fixture.widget<QStackedWidget>("stackedWidgetPower")->currentWidget());
    }

    // The static page entered: its read-back done, every box of kSettingBoxes
    // shows the instrument's value and no reply that reached the page was
    // another query's. Empty when so, otherwise what went wrong.
    QString readBackEndsWithSettings();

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
inline const QStringList kSettings{"CURR 1.25",      "VOLT 33.5",      "RES 47",          "POW 210",
                            "VOLT:PROT 77.7", "CURR:PROT 41.5", "POW:PROT 333",    "CURR:SLEW:RISE 0.11",
                            "CURR:SLEW:FALL 0.22"};

// The static page's boxes for kSettings, with the values the instrument holds.
struct SettingBox
{
    const char *box;
    double truth;
};
inline const SettingBox kSettingBoxes[] = {{"SpinLimitOVP", 77.7}, {"SpinLimitOCP", 41.5},
                                           {"SpinLimitOPP", 333},  {"SpinSetCurr", 1.25},
                                           {"SpinSetCCRiseSlope", 0.11}, {"SpinSetCCFallSlope", 0.22}};

inline QString LinkedSim::readBackEndsWithSettings()
{
    CCCVPage *page = enterStaticPage();
    if (!page)
        return "the static page did not come";
    if (!QTest::qWaitFor([&] { return sim.receivedLines(channel()).contains("FUNC?") && !page->isSynchronising(); },
                         kMustComeMs))
        return "the read-back did not end";
    const auto boxesWrong = [&] {
        QStringList wrongBoxes;
        for (const SettingBox &b : kSettingBoxes) {
            auto *box = page->findChild<QDoubleSpinBox *>(b.box);
            if (!box)
                wrongBoxes << QString("no box %1").arg(b.box);
            else if (qAbs(box->value() - b.truth) >= 1e-3)
                wrongBoxes << QString("%1 shows %2; the instrument holds %3").arg(b.box).arg(box->value()).arg(b.truth);
        }
        return wrongBoxes.join("; ");
    };
    QString why;
    QTest::qWaitFor([&] { return (why = boxesWrong()).isEmpty(); }, kMustComeMs);
    if (!why.isEmpty())
        return why;
    // Late replies still on their way have come in by now.
    QTest::qWait(2000);
    checkRepliesToPage();
    if (wrong)
        return "a reply that reached the page was another query's (see the warnings)";
    return boxesWrong();
}

inline double labelValue(const QLabel *label)
{
    QString t = label->text();
    t.chop(1); // the unit
    return t.toDouble();
}

// A row for each link.
inline void addLinkRows()
{
    QTest::addColumn<int>("link");
    QTest::newRow("serial") << int(Serial);
    QTest::newRow("tcp") << int(Tcp);
}

// A row for each link and lateness.
inline void addLateRows()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("lateMs");
    QTest::newRow("serial, 650 ms") << int(Serial) << 650;
    QTest::newRow("serial, 1100 ms") << int(Serial) << 1100;
    QTest::newRow("tcp, 650 ms") << int(Tcp) << 650;
    QTest::newRow("tcp, 1100 ms") << int(Tcp) << 1100;
}
} // namespace keepinstep
