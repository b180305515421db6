/*
 * Builds one BATPage per test, with a scratch application folder, a reset process-wide battery
 * state that reads a fake clock, a recorder for message boxes and a capture of every pack the page
 * emits. The constructor clears the global model and short-circuit flags, creates the recorder
 * before the page, and stops the page's poll timer so that only tick() drives timerTimeOut. The
 * destructor releases these in reverse order, then restores the clock and the folder. Helpers find
 * widgets by object name, invoke slots by name, feed replies and advance the clock.
 */
#pragma once

// A battery test page of its own with the poll timer stopped (the tests drive
// the ticks on a clock they set), its commands and message boxes recorded.

#include "AppDirectory.h"
#include "BATPage.h"
#include "BATProcessState.h"
#include "DialogRecorder.h"
#include "ModelFlags.h"
#include "PackCapture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace batfixture {
// Milliseconds returned by the fake clock. Only tick() advances it, and every fixture starts it at
// 0, so run times in a case count from zero.
inline qint64 g_now = 0;
inline qint64 fakeClock() { return g_now; }
} // namespace batfixture

class BATPageFixture
{
public:
    BATPageFixture()
    {
        // The page reads these globals. Each case starts with every flag false and model series 0,
        // so the 85/86 series gives MODE 6.
        acModeFlag = acDcModelFlag = noParallelModelFlag = parallelFlag = shortCircuitFlag = false;
        modelSeriesFlag = 0;
        batfixture::g_now = 0;
        // The record log's folder goes below a scratch application folder.
        AppDirectory::setOverride(appDir.path());
        BATProcessState::reset();
        BATProcessState::setClock(batfixture::fakeClock);
        rec = std::make_unique<DialogRecorder>();
        page = std::make_unique<BATPage>();
        // Each tick() both moves g_now and invokes timerTimeOut, so ticks and clock stay in step
        // and no real timeout slips in between.
        page->pollTimer()->stop();
        sent = std::make_unique<PackCapture>(page.get(), SIGNAL(BATsendSriealFun(DataPack)));
    }
    ~BATPageFixture()
    {
        // Torn down in reverse order of construction: the capture, then the page, then the
        // recorder. Only after that are the clock and process state cleared.
        sent.reset();
        page.reset();
        rec.reset();
        BATProcessState::setClock(nullptr);
        BATProcessState::reset();
        shortCircuitFlag = false;
        AppDirectory::setOverride(QString());
    }

    template <typename T>
    T *w(const char *name) const
    {
        // qFatal aborts the whole test binary on a wrong object name, not just the current case.
        T *o = page->findChild<T *>(QLatin1String(name));
        if (!o)
            qFatal("no widget %s", name);
        return o;
    }
    QString text(const char *label) const { return w<QLabel>(label)->text(); }
    QString style(const char *widget) const { return w<QWidget>(widget)->styleSheet(); }
    bool call(const char *slot) { return QMetaObject::invokeMethod(page.get(), slot); }
    bool call(const char *slot, int arg) { return QMetaObject::invokeMethod(page.get(), slot, Q_ARG(int, arg)); }
    void reply(const QString &key, const QString &data, int status = DataPack::Received)
    {
        page->BATrecvSerialFun(makeReplyPack(key, 0, 1, status, data, DataPack::BatteryPage));
    }
    void tick(qint64 advanceMs = 100)
    {
        batfixture::g_now += advanceMs;
        QMetaObject::invokeMethod(page.get(), "timerTimeOut");
    }
    void ticks(int n, qint64 advanceMs = 100)
    {
        for (int i = 0; i < n; ++i)
            tick(advanceMs);
    }
    // Linked and identified, without the START take-over.
    void makeReady()
    {
        // STATUS with the link up and devStatus 1 marks the page identified without the read-back
        // that START starts.
        page->BATreceDevFun(true, 1, QStringLiteral("STATUS"));
        sent->clear();
    }
    // START, the read-back answered up to its end; the cut-offs as given.
    void takeOver(bool timeCutoff = true, bool voltCutoff = false, bool capCutoff = false)
    {
        // START on an identified link sends the input-offs, the mode and the read-back. Only the
        // three enable keys are answered here, and the time enable comes last so that it ends the
        // read-back.
        page->BATreceDevFun(true, 1, QStringLiteral("START"));
        const QString on = QStringLiteral("ON\n"), off = QStringLiteral("OFF\n");
        reply(QStringLiteral("SYS:BAT:VSTOP_EN:L"), voltCutoff ? on : off);
        reply(QStringLiteral("SYS:BAT:CSTOP_EN:L"), capCutoff ? on : off);
        reply(QStringLiteral("SYS:BAT:TMSTOP_EN:L"), timeCutoff ? on : off);
        sent->clear();
        rec->clear();
    }
    // Commands sent, as text.
    QStringList datas() const { return sent->datas(); }
    int count(const QString &data) const { return sent->datas().count(data); }

    QTemporaryDir appDir;
    std::unique_ptr<DialogRecorder> rec;
    std::unique_ptr<BATPage> page;
    std::unique_ptr<PackCapture> sent;
};
