/*
 * Runs a main window against a scratch application folder and records what it emits, so that a
 * test can drive it by hand. The constructor sets the folder override first. `create()` then
 * builds the window and attaches every recorder, so anything emitted while the window is being
 * built goes unrecorded. From then on, `feed()` pushes replies in and `tick()` stands in for the
 * stopped timer. `openLink()` and `identify()` act as the workers and the instrument would, to
 * reach a linked state and then an identified one.
 */
#pragma once

// Shared set-up for the main window tests: a window whose application folder
// is a scratch folder, whose poll timer is stopped (the tests drive the tick),
// and whose message boxes, commands and status messages are recorded. The
// commands a let-go hands over in one call are recorded with the others, in
// their order; `batches` has the calls themselves.

#include "AppDirectory.h"
#include "DataPack.h"
#include "DialogRecorder.h"
#include "PackCapture.h"
#include "ModelFlags.h"
#include "Quellon.h"
#include "elcLimitParam.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// One `setDevStatus` emission, with its three arguments in signal order; `lastStatus()` fills the
// fields from argument indices 0, 1 and 2.
struct StatusMessage
{
    bool connectStatus;
    int devStatusFlag;
    QString cmd;
};

class QuellonFixture
{
public:
    // Prepare the scratch folder before the window is built (conf.txt etc.).
    explicit QuellonFixture(bool build = true)
    {
        // The override must be set before `create()`, because the window reads the folder while it
        // is built. With `build` false, a test can write files into `dir` first and then call
        // `create()` itself.
        AppDirectory::setOverride(dir.path());
        if (build)
            create();
    }
    ~QuellonFixture()
    {
        // The window goes first, while the override and the folder it points at still exist.
        window.reset();
        AppDirectory::setOverride(QString());
    }

    void create()
    {
        window = std::make_unique<Quellon>();
        // With the timer stopped, the poll state moves only when `tick()` calls `timerTimeOut`,
        // once per tick.
        window->pollTimer()->stop();
        sent = std::make_unique<PackCapture>(window.get(), SIGNAL(sendSriealFun(DataPack)));
        batches = std::make_unique<QSignalSpy>(window.get(), &Quellon::sendPackBatch);
        // Each pack of a batch is also pushed into `sent`, in batch order, so `sent` shows
        // commands sent singly and in batches as one ordered list.
        QObject::connect(window.get(), &Quellon::sendPackBatch, sent.get(),
                         [capture = sent.get()](const DataPackBatch &batch) {
                             for (const DataPack &p : batch.packs)
                                 capture->capture(p);
                         });
        toPage = std::make_unique<PackCapture>(window.get(), SIGNAL(sendModeDataFun(DataPack)));
        serialRequests = std::make_unique<QSignalSpy>(window.get(), &Quellon::getSerialInfoFun);
        tcpRequests = std::make_unique<QSignalSpy>(window.get(), &Quellon::getTcpInfoFun);
        status = std::make_unique<QSignalSpy>(window.get(), &Quellon::setDevStatus);
        limits = std::make_unique<QSignalSpy>(window.get(), &Quellon::sendLimitParam);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    template <class T>
    T *widget(const char *name) const
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        // A wrong widget name aborts the whole run here, instead of handing a null pointer to the
        // test.
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QString text(const char *labelName) const { return widget<QLabel>(labelName)->text(); }

    static DataPack reply(const QString &key, const QString &data, int status = DataPack::Received,
                          int pageId = DataPack::MainWindowPage)
    {
        return makeReplyPack(key, 0, 1, status, data, pageId);
    }
    void feed(const QString &key, const QString &data, int status = DataPack::Received)
    {
        window->recvSerialFun(reply(key, data, status));
    }
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            window->timerTimeOut();
    }

    // Interface 0 (serial) or 1 (LAN), then the worker reports the link open.
    void openLink(int interfaceIndex = 0)
    {
        widget<QComboBox>("comboBoxInterface")->setCurrentIndex(interfaceIndex);
        // Index 0 answers as the serial worker would; any other index answers as the TCP worker.
        if (interfaceIndex == 0) {
            SerialLinkPack r;
            r.key = QStringLiteral("SERIAL:link");
            r.code = SerialLinkPack::Ok;
            r.linkOn = true;
            window->recvSerialInfoFun(r);
        } else {
            TcpLinkPack r;
            r.key = QStringLiteral("TCP:link");
            r.code = TcpLinkPack::Connected;
            r.linkOn = true;
            window->recvTcpInfoFun(r);
        }
    }
    // Link open and the model reply in: the window is identified.
    void identify(const QString &model = QStringLiteral("KTR8548"), int interfaceIndex = 0)
    {
        openLink(interfaceIndex);
        // The model name is the second comma-separated field of the reply, for example KTR8548 in
        // "Darvik,KTR8548,SN0001,V1.0\n".
        feed(QStringLiteral("SYS:DEVTYPE:P"), QStringLiteral("Darvik,%1,SN0001,V1.0\n").arg(model));
    }

    StatusMessage lastStatus() const
    {
        const QList<QVariant> a = status->last();
        return {a.at(0).toBool(), a.at(1).toInt(), a.at(2).toString()};
    }
    QStringList statusCmds() const
    {
        QStringList c;
        // Argument 2 of each emission is the command word, so this returns the commands in the
        // order they were emitted.
        for (const auto &a : *status)
            c << a.at(2).toString();
        return c;
    }
    elcLimitParam lastLimits() const { return limits->last().at(0).value<elcLimitParam>(); }
    QStringList serialKeys() const
    {
        QStringList k;
        // Only the key of each request is kept. Open and close requests share a key and differ in
        // `linkOn`.
        for (const auto &a : *serialRequests)
            k << a.at(0).value<SerialLinkPack>().key;
        return k;
    }
    QStringList tcpKeys() const
    {
        QStringList k;
        for (const auto &a : *tcpRequests)
            k << a.at(0).value<TcpLinkPack>().key;
        return k;
    }
    void clearRecords()
    {
        // Only the records are emptied; the window keeps its link and identification state.
        sent->clear();
        batches->clear();
        toPage->clear();
        serialRequests->clear();
        tcpRequests->clear();
        status->clear();
        limits->clear();
        dialogs.clear();
    }

    // Declared first, so it is destroyed last, after the window and every recorder.
    QTemporaryDir dir;
    DialogRecorder dialogs;
    std::unique_ptr<Quellon> window;
    std::unique_ptr<PackCapture> sent;
    std::unique_ptr<QSignalSpy> batches;
    std::unique_ptr<PackCapture> toPage;
    std::unique_ptr<QSignalSpy> serialRequests;
    std::unique_ptr<QSignalSpy> tcpRequests;
    std::unique_ptr<QSignalSpy> status;
    std::unique_ptr<QSignalSpy> limits;
};
