#pragma once

// The linking against a simulator that misbehaves from the link's first
// byte: the window, polling at its own period from the start, must identify
// the model, keep it, and read back the instrument's own values on the
// static page.

#include "LinkedSim.h"

namespace keepinstep {

// The window's own poll period.
inline const int kLinkPollMs = 1000;
// How long the lamp and the model are watched once both show.
inline const int kHoldMs = 3000;

// The simulator started with `simArgs` and kSettings, the window polling at
// its own period and told to link.
inline bool startLinkingAtOwnPeriod(LinkedSim &s, const QStringList &simArgs)
{
    s.prog.fixture.window->pollTimer()->start(kLinkPollMs);
    return s.startLinking(kSettings, simArgs);
}

// The lamp shows "ON" and the model is shown, and both stay so; then the
// static page's read-back ends with the instrument's values and the link is
// held without a message.
inline void identifiedThenReadBack(LinkedSim &s)
{
    QuellonFixture &f = s.prog.fixture;
    // Waited for without the test library's second wait after a failure.
    const bool lampOn = QTest::qWaitFor([&] { return f.text("labelLinkStatus") == "ON"; }, kMustComeMs);
    QVERIFY2(lampOn, qPrintable("the lamp shows " + f.text("labelLinkStatus")));
    const bool modelShown = QTest::qWaitFor([&] { return f.text("labelMaster") == kModel; }, kMustComeMs);
    QVERIFY2(modelShown, qPrintable(QString("the model shown is \"%1\", not %2").arg(f.text("labelMaster"), kModel)));
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < kHoldMs) {
        QTest::qWait(50);
        QCOMPARE(f.text("labelLinkStatus"), QString("ON"));
        QCOMPARE(f.text("labelMaster"), QString(kModel));
    }
    const QString why = s.readBackEndsWithSettings();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(f.text("labelLinkStatus"), QString("ON"));
    QCOMPARE(f.text("labelMaster"), QString(kModel));
    QVERIFY(f.dialogs.messages.isEmpty());
}

// Options making the next `count` identity queries' replies `ms` late.
inline QStringList lateIdentityArgs(int ms, int count)
{
    QStringList args;
    for (int i = 0; i < count; ++i)
        args << "--delay-once" << "*IDN?=" + QString::number(ms);
    return args;
}

} // namespace keepinstep
