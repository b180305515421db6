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
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelLinkStatus"), QString("ON"), kMustComeMs);
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelMaster"), QString(kModel), kMustComeMs);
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
inline QStringList identityLate(int ms, int count)
{
    QStringList args;
    for (int i = 0; i < count; ++i)
        args << "--delay-once" << "*IDN?=" + QString::number(ms);
    return args;
}

} // namespace keepinstep
