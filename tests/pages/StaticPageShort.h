#pragma once

// For the run pages' end-to-end tests: a short circuit left on at the static
// mode page, as an operator leaves it.

#include "CCCVPage.h"
#include "LoadSim.h"
#include "../mainwindow/QuellonFixture.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

// Enters the static mode page of the linked window, waits until it has read
// the instrument's settings back and presses its short-circuit switch (the
// input stays off). The page, or nullptr when it did not come or is still
// reading back.
inline CCCVPage *pressShortCircuitAtStaticPage(QuellonFixture &f, const LoadSim &sim, int waitMs)
{
    f.widget<QPushButton>("pushButtonEnterCCCV")->click();
    auto *cccv = qobject_cast<CCCVPage *>(f.widget<QStackedWidget>("stackedWidgetPower")->currentWidget());
    if (!cccv
        || !QTest::qWaitFor(
            [&] { return sim.receivedLines(QStringLiteral("tcp")).contains(QStringLiteral("CURR:RANG?")) && !cccv->isSynchronising(); },
            waitMs))
        return nullptr;
    auto *shortSw = cccv->findChild<QPushButton *>(QStringLiteral("pushButtonShoutSw"));
    if (!shortSw)
        return nullptr;
    shortSw->click();
    return cccv;
}
